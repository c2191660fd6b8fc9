/*
 * Computes a shadow map for each light by casting the captured table geometry onto the playfield
 * from many points of that light, and hands maps and light terms to the playfield program.
 * CaptureDraw collects the casters between two calls of Tick, and the second one passes on to
 * LoadOrBuild. BuildMaps sets up a pass, averages the casts on an off-screen surface and copies
 * the result into a layer of mapArray_. A light's index in lights_ is also its layer, so lights
 * and layers must be added and removed in step. Init creates the GL objects that the rest relies
 * on.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include "render/shadows/shadows_on_playfield.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "elements/host_element_wrappers.h"
#include "elements/host_object_registry.h"
#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/hud_draw.h"
#include "hud/keys.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "render/shadows/ball_shadows.h"
#include "core/shader_loader.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace shadows {
// A negative value means that no key toggles the shadows.
int ToggleKey = -1;
bool ShadowSwitch = true;
float PlaneOffset = 0.0f;
// Number of casts between two waits for the GPU; AccumulateSample raises it on a fast machine.
int FlushBatch = 25;

// Once a frame: the playfield's uniforms are uploaded once per playfield
// draw, which may come more than once a frame.
void PollToggleKey() {
  if (ToggleKey >= 0 && KeyPollEvent(ToggleKey)) ShadowSwitch = !ShadowSwitch;
}
}  // namespace shadows

namespace {
ShadowsOnPlayfield_t g_instance;
bool g_removeFlippers = true;
// Casts left before the next wait for the GPU.
int g_flushCountdown = 25;

// Host lights: where a sample's light stands, from its element.
void RefreshSampleGeometry(ShadowLightSample& s) {
  if (!s.host) return;
  // The position goes through a local copy, so a sample keeps its old place when the element
  // reports none.
  float position[3];
  if (s.host->GetLightInfo(nullptr, position, nullptr)) std::memcpy(s.position, position, sizeof position);
}
}  // namespace

ShadowsOnPlayfield_t* const g_ShadowsOnPlayfield = &g_instance;

// GetLightRow and the editor's candidates both build their labels from these prefixes. The labels
// are compared as whole strings, so both sides must go on using this one function.
const char* LightLabelPrefix(int type) {
  switch (type) {
    case kLightAmbient: return " #cfff#";
    case kLightFlasher: return " #c777##-#-Flasher: #cfff##+#+";
    case kLightBulb: return " #c777##-#-Bulb: #cfff##+#+";
    default: return "";
  }
}

// Keeps the low byte of each character. Names that differ above it become equal: U+0141 turns into
// 0x41, the letter A.
std::string NarrowName(const std::wstring& name) {
  std::string out;
  out.reserve(name.size());
  for (wchar_t c : name) out += char(uint32_t(c) & 0xFF);
  return out;
}

// Ends in ApplyDefaults, which resets the amount, the passes and the type's other values for the
// whole light. Set custom values after the last sample has been added.
void ShadowLight::AddSample(const std::wstring& name, float radius) {
  ShadowLightSample s;
  s.name = name;
  s.host = FindHostObject(name.c_str());
  s.radius = radius;
  samples.push_back(s);
  ApplyDefaults();
}

// For a bulb or flasher this also reads the samples' places again and copies the first one into
// the light's position, which UploadUniforms compares with the GL lights. An ambient light gets no
// position here, as it is tied to GL light 0 instead.
void ShadowLight::ApplyDefaults() {
  switch (type) {
    case kLightAmbient:
      amount = 300;
      passes = 4;
      break;
    case kLightFlasher:
    case kLightBulb:
      for (ShadowLightSample& s : samples) RefreshSampleGeometry(s);
      if (!samples.empty()) std::memcpy(position, samples[0].position, sizeof position);
      passes = 1;
      brightness = 1.0f;
      if (type == kLightFlasher) {
        amount = 700;
        spotlightRange = 1.0f;
      } else {
        amount = 1000;
        whiteLight = 0.15f;
        spotlightRange = 1.5f;
        reflection = 0.15f;
      }
      break;
    default:
      amount = passes = 0;
      break;
  }
}

ShadowsOnPlayfield_t::ShadowsOnPlayfield_t() = default;

// ---- GL objects ------------------------------------------------------------

namespace {
// Every GL 3 entry point the maps use; without them (no GL loader yet, an old
// driver) the maps stay off rather than calling through null.
bool MapEntryPointsPresent() {
  return glGenFramebuffers && glGenRenderbuffers && glGenVertexArrays && glGenBuffers && glCreateShader &&
         glBlendFuncSeparate && glBlendEquationSeparate && glBlendColor && glTexImage3D && glCopyTexSubImage3D &&
         glDrawElementsBaseVertex && glUniformMatrix4fv;
}
}  // namespace

void ShadowsOnPlayfield_t::Init() {
  casterDraws_.reserve(500);
  // Leaving here creates no framebuffer and no cast program, and BuildMaps does nothing without
  // them.
  if (!MapEntryPointsPresent()) {
    WriteDebugLog("Shadow maps: the driver lacks OpenGL 3 framebuffers, arrays or shaders; no shadows.\n");
    return;
  }
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, mapWidth_, mapHeight_, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenRenderbuffers(1, &depthStencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  // The stencil part is needed by the casts: it lets a pixel be darkened once per cast, however
  // many triangles cover it.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, mapWidth_, mapHeight_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  // The draw buffer is state of the framebuffer object, so setting it once while bound is enough.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) JIX_hudDebugLong("fail!? - no shadows :(");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // Four quads: unused, the full surface, the preview and the preview while
  // the HUD sits on the right.
  static const float kQuads[16][4] = {
      {0.5f, 0, 0, 0},        {0.9f, 0, 1, 0},       {0.9f, 0.9f, 1, 1},   {0.5f, 0.9f, 0, 1},
      {-1, -1, 0, 0},         {1, -1, 1, 0},         {1, 1, 1, 1},         {-1, 1, 0, 1},
      {790, 80, 0, 0},        {1060, 80, 1, 0},      {1060, 620, 1, 1},    {790, 620, 0, 1},
      {-630, 80, 0, 0},       {-360, 80, 1, 0},      {-360, 620, 1, 1},    {-630, 620, 0, 1},
  };
  // One set of indices serves the quads through the base vertex: 4 draws the full surface, 8 the
  // preview and 12 the preview's other place.
  static const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
  // The host's vertex array is put back below; otherwise its next draw would read the quads.
  GLint previousArray = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGenVertexArrays(1, &quadArray_);
  glBindVertexArray(quadArray_);
  glGenBuffers(1, &quadBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuads, kQuads, GL_STATIC_DRAW);
  glGenBuffers(1, &quadIndices_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadIndices, kQuadIndices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // A vertex is 16 bytes: two floats of position at offset 0 and two of texture coordinate at
  // offset 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  // The array is unbound first because it remembers its index buffer. Unbinding that buffer while
  // the array is still bound would strip the quads of their indices.
  glBindVertexArray(GLuint(previousArray));
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  previewProgram_ = BuildShaderProgram("vsShadowsPreview", nullptr, "fsShadowsPreview");
  blendProgram_ = BuildShaderProgram("vsShadowsBlend", nullptr, "fsShadowsBlend");
  castProgram_ = BuildShaderProgram("vsCastShadow", nullptr, "fsCastShadow");
  // GL ignores a uniform write to location -1, so a program that failed to build needs no test at
  // each upload.
  previewMvp_ = previewProgram_ ? glGetUniformLocation(previewProgram_, "MVP") : -1;
  previewLayer_ = previewProgram_ ? glGetUniformLocation(previewProgram_, "texLayer") : -1;
  blendLayer_ = blendProgram_ ? glGetUniformLocation(blendProgram_, "texLayer") : -1;
  if (castProgram_) {
    castP_ = glGetUniformLocation(castProgram_, "P");
    castLdir_ = glGetUniformLocation(castProgram_, "ldir");
    castLsrc_ = glGetUniformLocation(castProgram_, "lsrc");
    castLev_ = glGetUniformLocation(castProgram_, "lev");
    castClipMin_ = glGetUniformLocation(castProgram_, "clipMin");
    castClipMax_ = glGetUniformLocation(castProgram_, "clipMax");
  }
  mapArray_ = 0;
  layerCount_ = 0;
  previewIndex_ = noLayer_ = -1;
  // Arms Tick, which captures one frame of draws and then loads or builds the maps.
  capture_ = loadPending_ = true;
  frameCounter_ = 0;
  casts_ = 0;
  shadows::PlaneOffset = 0.0f;
}

// Clearing casterMeshBuilt_ makes the next AccumulateSample weld the mesh anew from the captured
// draws.
void ShadowsOnPlayfield_t::DeleteCasterMesh() {
  if (casterArray_) glDeleteVertexArrays(1, &casterArray_);
  if (casterBuffer_) glDeleteBuffers(1, &casterBuffer_);
  if (casterIndexBuffer_) glDeleteBuffers(1, &casterIndexBuffer_);
  casterArray_ = casterBuffer_ = casterIndexBuffer_ = 0;
  casterIndexCount_ = 0;
  casterMeshBuilt_ = false;
}

// Needs the GL context that owns the objects to be current. The handles are zeroed, so a second
// call deletes nothing twice, and with capture_ off Tick stays idle until Init arms it again.
void ShadowsOnPlayfield_t::Release() {
  for (GLuint* p : {&previewProgram_, &blendProgram_, &castProgram_})
    if (*p) glDeleteProgram(*p), *p = 0;
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (colour_) glDeleteTextures(1, &colour_);
  if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
  if (mapArray_) glDeleteTextures(1, &mapArray_);
  if (quadArray_) glDeleteVertexArrays(1, &quadArray_);
  if (quadBuffer_) glDeleteBuffers(1, &quadBuffer_);
  if (quadIndices_) glDeleteBuffers(1, &quadIndices_);
  fbo_ = colour_ = depthStencil_ = mapArray_ = quadArray_ = quadBuffer_ = quadIndices_ = 0;
  layerCount_ = 0;
  DeleteCasterMesh();
  lights_.clear();
  flippers_.clear();
  casterDraws_.clear();
  casterDrawList_.clear();
  capture_ = loadPending_ = false;
  frameCounter_ = 0;
  g_removeFlippers = false;
}

// The first call after Init drops the draws recorded so far, so that the capture starts on a frame
// boundary. The draws up to the next call form the caster set; that call ends the capture and runs
// LoadOrBuild once. A further capture needs frameCounter_ back at 0 as well as capture_ set.
void ShadowsOnPlayfield_t::Tick() {
  if (capture_ && frameCounter_ == 0) {
    casterDraws_.clear();
    frameCounter_ = 1;
  } else if (frameCounter_ == 1 && capture_) {
    capture_ = false;
    if (loadPending_) {
      loadPending_ = false;
      LoadOrBuild();
    }
  }
}

// Sees the draws of display lists and returns true in one case: the list is the playfield's own
// and there are maps and lights to shade it with. The other paths return false, whether or not the
// draw was recorded as a caster.
bool ShadowsOnPlayfield_t::CaptureDraw(const float matrix[16], int listId) {
  const std::vector<uint32_t>& tableLists = RE::Renderer.tableLists;
  if (!tableLists.empty() && tableLists[0] && uint32_t(listId) == tableLists[0]) {
    if (mapArray_ && !lights_.empty()) {
      // The maps go on unit 1 because unit 0 holds the playfield's own texture. Unit 0 is made
      // active again for the host.
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D_ARRAY, mapArray_);
      glActiveTexture(GL_TEXTURE0);
      return true;
    }
    return false;
  }
  if (!capture_) return false;
  if (RE::GameRoomLists[0] >= 0 && listId == RE::GameRoomLists[0]) return false;
  if (!tableLists.empty()) {
    // The whole span between the lowest and highest table list is left out, not just the listed
    // ids: with lists 12, 0 and 15, list 13 is skipped too. A 0 is an empty slot and must not pull
    // the lower bound down. If there are nothing but zeros, lo stays above hi and nothing is
    // skipped.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t l : tableLists)
      if (l) lo = std::min(lo, l), hi = std::max(hi, l);
    if (lo <= hi && uint32_t(listId) >= lo && uint32_t(listId) <= hi) return false;
  }
  if ((GlStateCache::State.colorMask & 7u) == 0) return false;
  // Lists drawn without depth testing are the screen's flat overlays (their
  // coordinates are window units, not the table's): they stand over nothing.
  if (!GlStateCache::State.depthTest) return false;
  // Light added over what is there (a lamp's glow) that writes no depth is
  // no body: it stops no light.
  if (GlStateCache::State.blend && GlStateCache::State.blendFunc[1] == GL_ONE) {
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    if (!depthWrites) return false;
  }
  // A list drawn twice in a row at the same place would give the mesh the same triangles twice.
  // The comparison covers the last recorded draw alone, so repeats further apart are kept.
  if (!casterDraws_.empty()) {
    const shadows::ShadowCasterDraw& last = casterDraws_.back();
    if (last.listId == listId && std::memcmp(last.matrix, matrix, sizeof last.matrix) == 0) return false;
  }
  shadows::ShadowCasterDraw d;
  std::memcpy(d.matrix, matrix, sizeof d.matrix);
  d.listId = listId;
  // A translucent draw takes its alpha as weight, 0.4 for alpha 0.4, and CastSpans sets that
  // against the fraction of the cast. From 0.99 up it counts as solid.
  d.weight = 1.0f;
  if (GlStateCache::State.blend && GlStateCache::State.color[3] < 0.99f) d.weight = GlStateCache::State.color[3];
  casterDraws_.push_back(d);
  return false;
}

// Keeps x, y and z as the host passed them, before GL applies the modelview matrix. That leaves
// them in the same space as the lights' positions, which UploadUniforms relies on for its
// comparison.
int ShadowsOnPlayfield_t::SetLightPosition(int light, int pname, const float* params) {
  if (pname == GL_POSITION && params && light >= GL_LIGHT0 && light <= GL_LIGHT7)
    std::memcpy(glLightPosition_[light - GL_LIGHT0], params, 3 * sizeof(float));
  return -1;
}

// ---- lights ----------------------------------------------------------------

int ShadowsOnPlayfield_t::AddAmbientLight() {
  // There is at most one ambient light, so a second request gets the index of the first.
  for (std::size_t i = 0; i < lights_.size(); ++i)
    if (lights_[i].type == kLightAmbient) return int(i);
  ShadowLight light;
  light.type = kLightAmbient;
  light.ApplyDefaults();
  lights_.push_back(light);
  ShadowLight& l = lights_.back();
  // The sample's place and cone are set after AddSample. The height of 5000 and the angle of 50
  // are also what the editor shows, through GetLightRow.
  l.AddSample(kAmbientLightName, 7000.0f);
  ShadowLightSample& s = l.samples.back();
  s.position[0] = 0;
  s.position[1] = 5000;
  s.position[2] = 0;
  s.coneAngle = 50.0f;
  return int(lights_.size() - 1);
}

namespace {
// An index that names a light of the same type adds a sample to that light, so that several
// elements share one layer. Any other index, such as the -1 from AddFromScript, makes a new light.
// In both cases the light ends up with its default values.
int AddTypedLight(std::vector<ShadowLight>& lights, const std::wstring& name, int index, int type, float radius) {
  int use = index;
  if (index < 0 || index >= int(lights.size()) || lights[std::size_t(index)].type != type) {
    ShadowLight light;
    light.type = type;
    light.ApplyDefaults();
    lights.push_back(light);
    use = int(lights.size() - 1);
  }
  ShadowLight& l = lights[std::size_t(use)];
  l.AddSample(name, radius);
  l.ApplyDefaults();
  return use;
}
}  // namespace

int ShadowsOnPlayfield_t::AddFlasherLight(const std::wstring& name, int index) {
  return AddTypedLight(lights_, name, index, kLightFlasher, 5.0f);
}
int ShadowsOnPlayfield_t::AddBulbLight(const std::wstring& name, int index) {
  return AddTypedLight(lights_, name, index, kLightBulb, 2.5f);
}

void ShadowsOnPlayfield_t::AddFlipper(int listId, const float position[3]) {
  shadows::ShadowFlipperEntry f{};
  f.listId = listId;
  std::memcpy(f.position, position, sizeof f.position);
  flippers_.push_back(f);
}

// A negative index builds the maps of the whole light set.
void ShadowsOnPlayfield_t::BuildLight(int index) { BuildMaps(index, false); }
int ShadowsOnPlayfield_t::GetLightCount() { return int(lights_.size()); }

// Callers must look at the kind, not at the result: a bad index returns the number of lights and a
// light without samples returns 0, and both leave kind 0xFFFF. Radius, height and cone come from
// the first sample. The row's name and host object are not touched.
int ShadowsOnPlayfield_t::GetLightRow(LightListEntry* out, int index) {
  if (!out) return 0;
  out->lightIndex = index;
  out->kind = 0xFFFF;
  out->label = "UNKNOWN";
  if (index < 0 || index >= int(lights_.size())) return int(lights_.size());
  const ShadowLight& l = lights_[std::size_t(index)];
  if (l.samples.empty()) return 0;
  const ShadowLightSample& s = l.samples[0];
  out->kind = l.type;
  out->label = std::string(LightLabelPrefix(l.type)) + NarrowName(s.name);
  out->amount = l.amount;
  out->passes = l.passes;
  out->brightness = l.brightness;
  out->spotlightRange = l.spotlightRange;
  out->whiteLight = l.whiteLight;
  out->reflection = l.reflection;
  out->radius = s.radius;
  if (l.type == kLightAmbient) {
    out->height = s.position[1];
    out->coneAngle = s.coneAngle;
  }
  return 0;
}

// Writes the values back without rebuilding the map, so the layer shows the old light until
// BuildLight runs. The radius reaches the first sample only.
int ShadowsOnPlayfield_t::SetLightRow(const LightListEntry* row) {
  if (!row || row->lightIndex < 0 || row->lightIndex >= int(lights_.size())) return 0;
  ShadowLight& l = lights_[std::size_t(row->lightIndex)];
  if (l.samples.empty()) return 0;
  l.amount = row->amount;
  l.passes = row->passes;
  l.brightness = row->brightness;
  l.spotlightRange = row->spotlightRange;
  l.whiteLight = row->whiteLight;
  l.reflection = row->reflection;
  ShadowLightSample& s = l.samples[0];
  s.radius = row->radius;
  if (l.type == kLightAmbient) {
    s.position[1] = row->height;
    s.coneAngle = row->coneAngle;
  }
  return 0;
}

// Later lights move down by one index, so their layers have to move with them. A texture array
// cannot drop a layer in place; the layers are read back, shifted and uploaded into a new array.
// With 5 layers and index 1, the 3 layers from 2 to 4 move down and 4 remain.
void ShadowsOnPlayfield_t::DeleteLight(int index) {
  if (index < 0 || index >= int(lights_.size())) return;
  const int lightsBefore = int(lights_.size());
  if (mapArray_ && index < layerCount_) {
    std::vector<uint8_t> all = ReadAllLayers();
    if (!all.empty()) {
      std::memmove(all.data() + std::size_t(index) * kLayerBytes, all.data() + std::size_t(index + 1) * kLayerBytes,
                   std::size_t(layerCount_ - index - 1) * kLayerBytes);
      const int count = layerCount_ - 1;
      glDeleteTextures(1, &mapArray_);
      mapArray_ = 0;
      // When the last layer goes, count is 0. The new array then gets as many layers as there were
      // lights, filled as fully lit, because an array of no layers is not possible.
      CreateLayerArray(all.data(), count > 0 ? count : lightsBefore, kLayerBytes, count);
      layerCount_ = count > 0 ? count : lightsBefore;
    }
  }
  lights_.erase(lights_.begin() + index);
}

void ShadowsOnPlayfield_t::AddFromScript(const std::wstring& name, int amount, int passes, float radius,
                                         float brightness, float spotlightRange, float whiteLight, float reflection) {
  // The type of the named element picks the kind of light. A name that no host object answers to
  // ends up as the ambient light.
  RE::CFpScriptObject* object = FindHostObject(name.c_str());
  const int type = object ? object->hostType : -1;
  int index;
  if (type == 29)
    index = AddBulbLight(name, -1);
  else if (type == 38)
    index = AddFlasherLight(name, -1);
  else
    index = AddAmbientLight();
  // Reading the row first keeps the defaults of the values this light type does not use;
  // SetLightRow writes the whole set back.
  LightListEntry row;
  GetLightRow(&row, index);
  row.amount = amount;
  row.passes = passes;
  row.radius = radius;
  const int lightType = lights_[std::size_t(index)].type;
  if (lightType == kLightBulb) {
    row.brightness = brightness;
    row.spotlightRange = spotlightRange;
    row.whiteLight = whiteLight;
    row.reflection = reflection;
  } else if (lightType == kLightFlasher) {
    row.brightness = brightness;
    row.spotlightRange = spotlightRange;
  } else {
    // The ambient light uses the two parameters for other things: a line ending in 7000, 5000, 50
    // gives radius 7000, height 5000 and cone angle 50.
    row.height = brightness;
    row.coneAngle = spotlightRange;
  }
  SetLightRow(&row);
}

void ShadowsOnPlayfield_t::SetRemoveFlippers(bool remove) { g_removeFlippers = remove; }
bool ShadowsOnPlayfield_t::GetRemoveFlippers() { return g_removeFlippers; }

// Stores the index and also draws the preview at once, so it has to be called while the HUD's
// modelview matrix is loaded. A negative index just turns the preview off.
void ShadowsOnPlayfield_t::SetPreviewIndex(int index) {
  previewIndex_ = index;
  if (index < 0 || !mapArray_ || !previewProgram_) return;
  GLint program = 0, array = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
  glBindTexture(GL_TEXTURE_2D_ARRAY, mapArray_);
  glUseProgram(previewProgram_);
  glUniform1i(previewLayer_, index);
  float mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  glUniformMatrix4fv(previewMvp_, 1, GL_FALSE, mv);
  glBindVertexArray(quadArray_);
  glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, hud::displayMode == 2 ? 12 : 8);
  glBindVertexArray(GLuint(array));
  glUseProgram(GLuint(program));
}

// ---- uniforms of the playfield program --------------------------------------

namespace {
// The 30 shadowMaps slots are 8 for the GL lights followed by 22 for the bulbs, which is why bulb
// n writes slot 8 + n.
struct PlayfieldLocations {
  GLuint program = 0;
  GLint mvp = -1;
  GLint diffuse[8], specular[8], ambient[8], attenuation[8];
  GLint numBulb = -1;
  GLint textured = -1;
  GLint shadowMaps[30];
  GLint bulbPosition[22], bulbColour[22];
};
PlayfieldLocations g_loc;

// Locations belong to one linked program. Names the program does not use come back as -1, and
// writes to them are ignored.
void LookUp(GLuint program) {
  g_loc.program = program;
  char name[64];
  g_loc.mvp = glGetUniformLocation(program, "MVP");
  for (int i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "lightParam[%d].diffuse", i);
    g_loc.diffuse[i] = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "lightParam[%d].specular", i);
    g_loc.specular[i] = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "lightParam[%d].ambient", i);
    g_loc.ambient[i] = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "lightParam[%d].attenuation", i);
    g_loc.attenuation[i] = glGetUniformLocation(program, name);
  }
  g_loc.numBulb = glGetUniformLocation(program, "NumBulb");
  g_loc.textured = glGetUniformLocation(program, "textured");
  for (int i = 0; i < 30; ++i) {
    std::snprintf(name, sizeof name, "shadowMaps[%d]", i);
    g_loc.shadowMaps[i] = glGetUniformLocation(program, name);
  }
  for (int j = 0; j < 22; ++j) {
    std::snprintf(name, sizeof name, "bulbLights[%d].position", j);
    g_loc.bulbPosition[j] = glGetUniformLocation(program, name);
    std::snprintf(name, sizeof name, "bulbLights[%d].color", j);
    g_loc.bulbColour[j] = glGetUniformLocation(program, name);
  }
}

// The playfield's whole transform into the program's MVP.
void UploadMvp(GLint location) {
  // Both matrices are read from GL's current state, so this must run while the playfield's own
  // transform is loaded.
  float projection[16], modelview[16], mvp[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  GlStateCache::Multiply(projection, modelview, mvp);
  glUniformMatrix4fv(location, 1, GL_FALSE, mvp);
}

// A copy drawing only coverage reads the transform alone; its location is
// kept apart so that the lit program's are not looked up again each frame.
void UploadCoverageTransform(GLuint program) {
  static GLuint known = 0;
  static GLint mvp = -1;
  if (known != program) {
    known = program;
    mvp = glGetUniformLocation(program, "MVP");
  }
  UploadMvp(mvp);
}
}  // namespace

// The program must be in use already, as glUniform writes to the current one. The enabled GL
// lights fill the first slots without gaps, then lit bulbs fill theirs. With the switch off, the
// lights are sent with layer -1 and no bulbs are sent, so the playfield is lit without shadow
// maps.
void ShadowsOnPlayfield_t::UploadUniforms(GLuint program) {
  // The locations are those of the first program seen; a new program (a
  // new context) is looked up again rather than written blind.
  if (g_loc.program != program) LookUp(program);
  const bool on = shadows::ShadowSwitch;

  UploadMvp(g_loc.mvp);
  // A plain playfield reads no texture: unit 0 holds whatever was bound last,
  // or nothing, which samples as black.
  const GlStateCache::Record& st = GlStateCache::State;
  glUniform1i(g_loc.textured, st.texture2D[0] && st.boundTexture[0] != 0 ? 1 : 0);

  int enabled = 0;
  for (int i = 0; i < 8; ++i) {
    if (!GlStateCache::State.light[i]) continue;
    float diffuse[4], specular[4], ambient[4], attenuation[3];
    const GLenum light = GLenum(GL_LIGHT0 + i);
    glGetLightfv(light, GL_DIFFUSE, diffuse);
    glGetLightfv(light, GL_SPECULAR, specular);
    glGetLightfv(light, GL_AMBIENT, ambient);
    glGetLightfv(light, GL_CONSTANT_ATTENUATION, &attenuation[0]);
    glGetLightfv(light, GL_LINEAR_ATTENUATION, &attenuation[1]);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &attenuation[2]);
    int layer = noLayer_;
    // Looks for the shadow light that stands exactly where this GL light stands. The floats are
    // compared for equality, so a position rounded on one side would lose its map. If several
    // lights match, the last one in the list gives the layer.
    if (on) {
      for (std::size_t j = 0; j < lights_.size(); ++j) {
        const ShadowLight& l = lights_[j];
        if (l.type == kLightNone) continue;
        if (l.position[0] == glLightPosition_[i][0] && l.position[1] == glLightPosition_[i][1] &&
            l.position[2] == glLightPosition_[i][2]) {
          // A light of no brightness or range keeps the host's falloff.
          if (l.brightness != 0) attenuation[0] /= l.brightness;
          // The lower bound gives the range something to act on when the host sets no quadratic
          // falloff: with 0 and a range of 2, the term becomes 0.00005.
          if (l.spotlightRange != 0) attenuation[2] = std::max(attenuation[2], 0.0001f) / l.spotlightRange;
          layer = int(j);
        }
        // GL light 0 takes the ambient map whatever its position is.
        if (i == 0 && l.type == kLightAmbient) layer = int(j);
      }
    }
    // k counts enabled lights while i is the GL number: with lights 0 and 3 on, light 3 goes into
    // slot 1.
    const int k = enabled++;
    glUniform4fv(g_loc.diffuse[k], 1, diffuse);
    glUniform4fv(g_loc.specular[k], 1, specular);
    glUniform4fv(g_loc.ambient[k], 1, ambient);
    glUniform3fv(g_loc.attenuation[k], 1, attenuation);
    const int sent = on ? layer : -1;
    glUniform1i(g_loc.shadowMaps[k], sent);
    lastShadowMaps_[k] = sent;
  }
  // Marks the unused light slots in the record of what was sent.
  for (int k = enabled; k < 8; ++k) lastShadowMaps_[k] = -1;

  int bulbs = 0;
  if (on) {
    for (std::size_t j = 0; j < lights_.size() && bulbs < 22; ++j) {
      const ShadowLight& l = lights_[j];
      if (l.type != kLightBulb) continue;
      for (const ShadowLightSample& s : l.samples) {
        if (!s.host || bulbs >= 22) continue;
        float colour[3] = {0, 0, 0}, intensity = 0;
        // Dark bulbs are left out before they take one of the 22 slots. Written as a negated
        // comparison, the test also turns away an intensity that is not a number.
        if (!s.host->GetLightColor(colour, &intensity) || !(intensity > 0.001f)) continue;
        float terms[4];
        if (!shadows::BulbTerms(l.brightness, l.spotlightRange, l.whiteLight, colour, intensity, terms)) continue;
        // A pure translation in column-major order. After the view matrix, elements 12 to 14 hold
        // the bulb's place in eye space, and the fourth component sent carries the reflection.
        float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, s.position[0], s.position[1], s.position[2], 1};
        float eye[16];
        RE::ApplyViewMatrix(eye, place);
        const float position[4] = {eye[12], eye[13], eye[14], l.reflection};
        glUniform4fv(g_loc.bulbPosition[bulbs], 1, position);
        glUniform4fv(g_loc.bulbColour[bulbs], 1, terms);
        glUniform1i(g_loc.shadowMaps[8 + bulbs], int(j));
        lastShadowMaps_[8 + bulbs] = int(j);
        ++bulbs;
      }
    }
  }
  // Slots beyond this count may still hold the bulbs of an earlier upload.
  glUniform1i(g_loc.numBulb, bulbs);
  lastBulbCount_ = bulbs;
}

// ---- map computation --------------------------------------------------------

shadows::TableSize ShadowsOnPlayfield_t::Table() const {
  return {float(TableInfo::Width), float(TableInfo::Length)};
}

void ShadowsOnPlayfield_t::BuildMaps(int index, bool) {
  if (!fbo_ || !castProgram_) return;
  // The array must exist and be large enough before BeginMapPass. Growing it reads the old layers
  // through ReadLayer, which runs a pass of its own and would overwrite the saved state.
  if (!mapArray_) {
    CreateLayerArray(nullptr, int(lights_.size()), 0, 0);
  } else if (index >= layerCount_) {
    GrowLayerArray(index + 1);
  }
  if (!mapArray_ || index >= layerCount_) return;  // no light to build
  BeginMapPass();
  // The casts write their uniforms without selecting a program, so the cast program has to be
  // current before the samples are built.
  glUseProgram(castProgram_);
  BuildLightSamples(index);
  EndMapPass();
  glFinish();
}

// Saves the host's state into the single saved_ and sets up the surface for casting. As there is
// one save slot, passes must not nest, and each call needs its EndMapPass, which also pops the
// matrix pushed here.
void ShadowsOnPlayfield_t::BeginMapPass() {
  SavedPass& s = saved_;
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blend[0]);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blend[1]);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend[2]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend[3]);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.blend[4]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend[5]);
  glGetIntegerv(GL_STENCIL_FUNC, &s.stencilFunc);
  glGetIntegerv(GL_STENCIL_REF, &s.stencilRef);
  glGetIntegerv(GL_STENCIL_VALUE_MASK, &s.stencilValueMask);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &s.stencilWriteMask);
  glGetIntegerv(GL_STENCIL_FAIL, &s.stencilFail);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &s.stencilZFail);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &s.stencilZPass);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
  s.blendOn = glIsEnabled(GL_BLEND);
  s.stencilOn = glIsEnabled(GL_STENCIL_TEST);
  s.depthOn = glIsEnabled(GL_DEPTH_TEST);
  s.cullOn = glIsEnabled(GL_CULL_FACE);
  s.scissorOn = glIsEnabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);

  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // glClear obeys the write masks and the scissor test, so both are opened here; otherwise
  // ClearSurface could leave parts of the surface untouched.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // White stands for fully lit, and the casts subtract from it.
  glClearColor(1, 1, 1, 1);
  glDisable(GL_SCISSOR_TEST);
  glScissor(0, 0, mapWidth_, mapHeight_);
  glViewport(0, 0, mapWidth_, mapHeight_);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  // Reverse subtract means surface minus source, so each cast takes its share of light away from
  // the pixels it covers.
  glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  // Passes while the reference 1 is greater than the stored value. The first triangle on a pixel
  // finds 0, draws and stores 1; a second finds 1 and is rejected. Overlapping casters therefore
  // darken a pixel once per cast.
  glStencilFunc(GL_GREATER, 1, 255);
  glStencilMask(255);
  glEnable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glPushMatrix();
  glLoadIdentity();
}

void ShadowsOnPlayfield_t::EndMapPass() {
  // The host's state comes back as it was (not set to fixed values), so a
  // map built in the middle of a frame leaves the frame's drawing alone.
  const SavedPass& s = saved_;
  glPopMatrix();
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(s.framebuffer));
  glUseProgram(GLuint(s.program));
  glBindVertexArray(GLuint(s.vertexArray));
  auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  set(GL_BLEND, s.blendOn);
  set(GL_STENCIL_TEST, s.stencilOn);
  set(GL_DEPTH_TEST, s.depthOn);
  set(GL_CULL_FACE, s.cullOn);
  set(GL_SCISSOR_TEST, s.scissorOn);
  glBlendEquationSeparate(GLenum(s.blend[0]), GLenum(s.blend[1]));
  // The factors were saved as source colour, source alpha, destination colour, destination alpha,
  // while GL takes both colour factors first; hence the order 2, 4, 3, 5.
  glBlendFuncSeparate(GLenum(s.blend[2]), GLenum(s.blend[4]), GLenum(s.blend[3]), GLenum(s.blend[5]));
  glStencilFunc(GLenum(s.stencilFunc), s.stencilRef, GLuint(s.stencilValueMask));
  glStencilOp(GLenum(s.stencilFail), GLenum(s.stencilZFail), GLenum(s.stencilZPass));
  glStencilMask(GLuint(s.stencilWriteMask));
  glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
  glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
  glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
}

void ShadowsOnPlayfield_t::BuildLightSamples(int index) {
  if (index < 0) {
    for (int i = 0; i < int(lights_.size()); ++i) BuildLightSamples(i);
    return;
  }
  if (index >= int(lights_.size())) return;
  ShadowLight& l = lights_[std::size_t(index)];
  for (ShadowLightSample& s : l.samples) {
    // Bulbs and flashers use a fixed 60 degrees; the ambient light brings its own angle.
    const float cone = l.type == kLightAmbient ? s.coneAngle : 60.0f;
    AccumulateSample(s, l.amount, l.passes, index, cone);
  }
}

// The stencil must be fresh for every cast, but the colour has to survive so that the casts of one
// pass add up.
void ShadowsOnPlayfield_t::ClearSurface(bool colour) {
  glClear(GLbitfield((colour ? GL_COLOR_BUFFER_BIT : 0) | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void ShadowsOnPlayfield_t::AccumulateSample(ShadowLightSample& sample, int amount, int passes, int layer,
                                            float coneAngle) {
  // With no casters captured the layer keeps what it holds, which is fully lit in a new array.
  if (casterDraws_.empty()) return;
  // The fixed seed gives the same sample points on each build, so equal settings over equal
  // geometry do not flicker between builds.
  std::mt19937 generator(5489u);
  const bool ambient = sample.name == kAmbientLightName;
  coneAngle = shadows::ClampConeAngle(coneAngle);
  const float exponent = shadows::DiscExponent(coneAngle);
  // Lifts a light lying on or under the playfield to height 1, since the projection needs an apex
  // above the plane. The change stays in the sample.
  if (sample.position[1] < 1.0f) sample.position[1] = 1.0f;
  // Zero passes means no shadow: a white surface is copied over the layer.
  if (passes <= 0) {
    ClearSurface(true);
    BlendIntoLayer(0.0f, layer);
    return;
  }
  // Must come before the search below, which reads the index ranges that welding writes into the
  // draw list.
  if (!casterMeshBuilt_) BuildCasterMesh();
  // First 0 with end -1 means not looked up yet. Setting the end to 0 first records that there is
  // no own range, so a failed search is not repeated for each build. A range that is found is left
  // out of the casts, so that a light is not blocked by its own body.
  if (sample.ownFirst == 0 && sample.ownEnd == -1) {
    sample.ownEnd = 0;
    for (const shadows::ShadowCasterDraw& d : casterDrawList_)
      if (d.listId == sample.modelList && d.matrix[12] == sample.modelTranslation[0] &&
          d.matrix[13] == sample.modelTranslation[1] && d.matrix[14] == sample.modelTranslation[2]) {
        sample.ownFirst = d.firstIndex;
        sample.ownEnd = d.firstIndex + d.indexCount;
        break;
      }
  }
  const auto began = std::chrono::steady_clock::now();
  const shadows::TableSize table = Table();
  for (int n = 0; n < passes; ++n) {
    // Each cast gets a falling fraction for CastSpans to compare with the draws' weights: with an
    // amount of 4 these are 1, 0.75, 0.5 and 0.25.
    for (int i = 0; i < amount; ++i) {
      float p[3];
      ClearSurface(i == 0);
      // A point that cannot be placed (light under the playfield, of no
      // size) casts nothing; the pass still ends as if it had been lit.
      if (shadows::NextSampleOffset(generator, ambient, sample.radius, exponent, sample.position, coneAngle, table,
                                    p))
        CastFromPoint(sample, p, float(amount - i) / float(amount), coneAngle);
      // Waiting now and then keeps the driver from queueing thousands of casts. The time is
      // counted from the start of the sample, so the batch grows by 25 per wait during the first
      // 250 ms and then stays as it is. The countdown runs on from one sample to the next.
      if (--g_flushCountdown <= 0) {
        g_flushCountdown = shadows::FlushBatch;
        glFinish();
        if (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(250)) shadows::FlushBatch += 25;
      }
    }
    // Running mean of the passes: the old layer keeps n/(n+1). Over 4 passes the weights are 0,
    // 1/2, 2/3 and 3/4, which leaves each pass with a quarter of the result.
    BlendIntoLayer(float(n) / float(n + 1), layer);
    glFinish();
  }
}

void ShadowsOnPlayfield_t::CastFromPoint(const ShadowLightSample& sample, const float offset[3], float fraction,
                                         float coneAngle) {
  float p[3] = {offset[0], offset[1], offset[2]};
  // The offset's second component runs along z and its third is the height.
  const float sx = sample.position[0] + p[0], sz = sample.position[2] + p[1];
  float sh = sample.position[1] + p[2];
  // The ambient offset is a point on a disc, so it moves the apex sideways but not up. The light
  // direction becomes straight down, and a cone of 180 degrees gives a cosine of -1, the lowest
  // there is.
  if (sample.name == kAmbientLightName) {
    sh = sample.position[1];
    p[0] = 0, p[1] = 0, p[2] = -1;
    coneAngle = 180.0f;
  }
  // The plane is raised slightly above a real offset: 2 becomes 2.01. Offsets up to 0.01 count as
  // none.
  const float o = shadows::PlaneOffset > 0.01f ? shadows::PlaneOffset + 0.01f : 0.0f;
  const shadows::TableSize table = Table();
  float P[16];
  shadows::CastProjection(sx, sh, sz, o, table, P);
  glUniformMatrix4fv(castP_, 1, GL_FALSE, P);
  glUniform3f(castLdir_, p[0], p[2], -p[1]);
  glUniform3f(castLsrc_, sx, sh, sz);
  // The cone is passed as a cosine, 0.5 for the 60 degrees of a bulb.
  glUniform1f(castLev_, std::cos(coneAngle * 3.14159265f / 180.0f));
  // The clip box spans the table rectangle between heights 0.5 and 300: a table of 500 by 1000
  // gives x from -250 to 250 and z from -500 to 500.
  glUniform3f(castClipMin_, -table.width / 2, 0.5f, -table.length / 2);
  glUniform3f(castClipMax_, table.width / 2, 300.0f, table.length / 2);
  DrawCasters(fraction, sample.ownFirst, sample.ownEnd);
  ++casts_;
}

void ShadowsOnPlayfield_t::DrawCasters(float fraction, int32_t ownFirst, int32_t ownEnd) {
  if (!casterArray_) return;
  glBindVertexArray(casterArray_);
  // Spans count indices, while GL wants a byte offset: the span from 30 to 90 draws 60 indices
  // starting at byte 120.
  for (const auto& span :
       shadows::CastSpans(flipperIndexEnd_, casterIndexCount_, weightRanges_, fraction, ownFirst, ownEnd))
    glDrawElements(GL_TRIANGLES, GLsizei(span.second - span.first), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(span.first) * sizeof(uint32_t)));
}

namespace {
// Gives the mesh builder access to the renderer's capture without copying it. The functions read
// the renderer's tables when called, and the position pointer leads straight into
// CapturedPositions, so it is valid only until that vector changes.
shadows::CapturedGeometry RendererGeometry() {
  shadows::CapturedGeometry g;
  g.list = [](int32_t list, uint32_t* mode, uint32_t* first, uint32_t* count) {
    const RE::CapturedListEntry* e = RE::CapturedListFor(GLuint(list));
    if (!e) return false;
    *mode = e->mode;
    *first = e->first;
    *count = e->count;
    return true;
  };
  g.position = [](uint32_t i) -> const float* {
    if (i >= RE::CapturedIndices.size()) return nullptr;
    const std::size_t v = RE::CapturedIndices[i];
    // Tests the last of the three floats, so a vertex cut off at the end of the data counts as
    // missing.
    if (v * 3 + 2 >= RE::CapturedPositions.size()) return nullptr;
    return &RE::CapturedPositions[v * 3];
  };
  g.nested = [](int32_t list) {
    std::vector<std::pair<std::vector<float>, int32_t>> out;
    if (!RE::IsCompoundList(GLuint(list))) return out;
    auto it = RE::NestedListCalls.find(GLuint(list));
    if (it == RE::NestedListCalls.end()) return out;
    for (const RE::NestedListCall& c : it->second)
      out.push_back({std::vector<float>(c.matrix, c.matrix + 16), int32_t(c.list)});
    return out;
  };
  return g;
}
}  // namespace

// Turns the captured draws into one vertex and index buffer. The member draw list is passed to the
// welder, not a copy, because the index ranges written into it are needed later to find a light's
// own body.
void ShadowsOnPlayfield_t::BuildCasterMesh() {
  DeleteCasterMesh();
  const shadows::CapturedGeometry geometry = RendererGeometry();
  casterDrawList_ = shadows::BuildCasterDrawList(casterDraws_, flippers_, geometry);
  shadows::CasterMesh mesh = shadows::WeldCasterMesh(casterDrawList_, geometry);
  weightRanges_ = mesh.ranges;
  flipperIndexEnd_ = mesh.flipperIndexEnd;
  GLint previousArray = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGenVertexArrays(1, &casterArray_);
  glBindVertexArray(casterArray_);
  glGenBuffers(1, &casterBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, casterBuffer_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.positions.size() * sizeof(float)), mesh.positions.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &casterIndexBuffer_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, casterIndexBuffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)), mesh.indices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glBindVertexArray(GLuint(previousArray));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  casterIndexCount_ = uint32_t(mesh.indices.size());
  // Set even when the mesh came out empty, so that the work is not repeated for each sample.
  casterMeshBuilt_ = true;
}

// Mixes the surface with what the layer already holds and stores the result in the layer. The
// surface has the new pass; the old layer is drawn over it with the given weight, and the sum is
// copied back. Going through the surface avoids drawing into a texture while reading from it.
// Weight 0 skips the mixing, so the first pass replaces the old map.
void ShadowsOnPlayfield_t::BlendIntoLayer(float weight, int layer) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D_ARRAY, mapArray_);
  if (weight != 0.0f) {
    glEnable(GL_BLEND);
    glBlendColor(0, 0, 0, weight);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_ALPHA,
                        GL_ONE_MINUS_CONSTANT_ALPHA);
    // The last cast left ones in the stencil, which would keep the quad off exactly those pixels.
    glDisable(GL_STENCIL_TEST);
    glUseProgram(blendProgram_);
    glUniform1i(blendLayer_, layer);
    glBindVertexArray(quadArray_);
    glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 4);
    // Puts the cast state back, because the next pass starts casting right away.
    glUseProgram(castProgram_);
    glEnable(GL_STENCIL_TEST);
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  }
  glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, 0, 0, mapWidth_, mapHeight_);
}

// Replaces the array, so a caller who wants to keep the layers has to read them first. A stride of
// 0 with a buffer means one block holding the full set of layers. Otherwise the first count layers
// are taken from the buffer, one stride apart, and the rest start lit. Returns false when there is
// neither a layer count nor a light to derive it from.
bool ShadowsOnPlayfield_t::CreateLayerArray(const uint8_t* buffer, int layers, std::size_t stride, int count) {
  if (layers <= 0) layers = int(lights_.size());
  if (layers <= 0) return false;
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The host may have left another row alignment, which would shift the rows of the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (mapArray_) glDeleteTextures(1, &mapArray_);
  glGenTextures(1, &mapArray_);
  glBindTexture(GL_TEXTURE_2D_ARRAY, mapArray_);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_LUMINANCE, mapWidth_, mapHeight_, layers, 0, GL_RED, GL_UNSIGNED_BYTE,
               stride == 0 ? buffer : nullptr);
  // Layers given no data start fully lit: a light whose map is never made
  // (nothing captured) darkens nothing.
  if (stride != 0 || !buffer) {
    const std::vector<uint8_t> lit(kLayerBytes, 255);
    for (int i = 0; i < layers; ++i) {
      const bool given = stride != 0 && buffer && i < count;
      glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, i, mapWidth_, mapHeight_, 1, GL_RED, GL_UNSIGNED_BYTE,
                      given ? buffer + std::size_t(i) * stride : lit.data());
    }
  }
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  layerCount_ = layers;
  return true;
}

void ShadowsOnPlayfield_t::GrowLayerArray(int n) {
  if (layerCount_ >= n) return;
  std::vector<uint8_t> all = ReadAllLayers();
  const int old = layerCount_;
  glDeleteTextures(1, &mapArray_);
  mapArray_ = 0;
  // Four spare layers save a full read-back for each light added: with 3 layers and a request for
  // 4, the new array has 8. If nothing could be read, the layers start lit.
  CreateLayerArray(all.empty() ? nullptr : all.data(), n + 4, kLayerBytes, all.empty() ? 0 : old);
}

// Draws the layer onto the surface and reads that texture back, as glGetTexImage on the array
// would return the full set of layers. The buffer must have room for kLayerBytes.
void ShadowsOnPlayfield_t::ReadLayer(uint8_t* buffer, int layer) {
  if (!buffer || !mapArray_ || layer < 0 || layer >= layerCount_ || !fbo_) return;
  BeginMapPass();
  // The pass is set up for casting; with its subtraction and stencil test left on, the layer would
  // not arrive as a plain copy.
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D_ARRAY, mapArray_);
  glUseProgram(blendProgram_);
  glUniform1i(blendLayer_, layer);
  glBindVertexArray(quadArray_);
  glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 4);
  EndMapPass();
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, buffer);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

// Returns one layer more than the array has, filled with 255. A layer that cannot be read also
// stays at 255, which is fully lit. The result is empty when there is no array.
std::vector<uint8_t> ShadowsOnPlayfield_t::ReadAllLayers() {
  std::vector<uint8_t> all;
  if (!mapArray_ || layerCount_ <= 0) return all;
  all.assign(std::size_t(layerCount_ + 1) * kLayerBytes, 255);
  for (int i = 0; i < layerCount_; ++i) ReadLayer(all.data() + std::size_t(i) * kLayerBytes, i);
  return all;
}

// ---- the frame hub's calls --------------------------------------------------

namespace ShadowsOnPlayfield {
void Init() { g_ShadowsOnPlayfield->Init(); }
void Tick() {
  shadows::PollToggleKey();
  g_ShadowsOnPlayfield->Tick();
}
void Release() { g_ShadowsOnPlayfield->Release(); }
void AddFlipper(int listId, const float position[3]) { g_ShadowsOnPlayfield->AddFlipper(listId, position); }
}  // namespace ShadowsOnPlayfield

// ---- the renderer's links -------------------------------------------------

namespace RE {
bool ShadowsCaptureDraw(const float* modelTop, GLuint list) {
  return modelTop && g_ShadowsOnPlayfield->CaptureDraw(modelTop, int(list));
}
void ShadowsUploadUniforms(ShaderProgram& program) {
  // A program that draws coverage alone gets just the transform; sending it through UploadUniforms
  // would make the cached locations switch back and forth between two programs.
  if (program.program != 0 && program.program == program.CoverageProgram()) {
    UploadCoverageTransform(program.program);
    return;
  }
  g_ShadowsOnPlayfield->UploadUniforms(program.program);
}
void ShadowLightPosition(unsigned int light, unsigned int pname, const float* params) {
  g_ShadowsOnPlayfield->SetLightPosition(int(light), int(pname), params);
  // Light 0's position comes with the camera loaded, at the scene's start.
  if (light == GL_LIGHT0 && pname == GL_POSITION) ballshadows::NoteSceneMatrices();
}
}  // namespace RE
