/*
 * Builds a table's dot-matrix displays once and then draws them every frame. Build gives each
 * display an element block, a picture texture and three display lists, and writes the list ids,
 * colours and program words into the block. DrawInScene and DrawOnScreen each pick their own type
 * out of displays_ and hand it to Draw, which reads the ids and the program word back from the
 * block. One dot texture serves all displays. Build has to run before either draw call, since both
 * walk the list it fills.
 */
#include "host_dmd.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>

#include "host_shaders.h"
#include "scene.h"
#include "host_textures.h"
#include "log.h"

namespace host {

using hostformat::Element;
using hostformat::ElementKind;
using namespace layout;

namespace {

// Two triangles facing +z from (x0, y0) to (x1, y1); (u0, v0) at (x0, y1),
// the top left, since the picture's rows run from the top.
void PushQuad(Mesh& m, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1) {
  const Vertex bl{{x0, y0, z}, {0, 0, 1}, {u0, v1}};
  const Vertex br{{x1, y0, z}, {0, 0, 1}, {u1, v1}};
  const Vertex tr{{x1, y1, z}, {0, 0, 1}, {u1, v0}};
  const Vertex tl{{x0, y1, z}, {0, 0, 1}, {u0, v0}};
  // Both triangles run counter-clockwise seen from +z, which is the front face under OpenGL's
  // default winding.
  for (const Vertex& v : {bl, br, tr, bl, tr, tl}) m.vertices.push_back(v);
}

// The three lists of a display whose matrix spans (x, y) .. (x + w, y + h):
// the housing behind it, the matrix, and the bezel over the outer ring of
// dots. Housing and bezel sample the picture's dark corner.
struct DisplayMeshes {
  Mesh housing, matrix, bezel;
};
// The bezel is four strips, each one dot thick. The side strips stop one dot short of the top and
// bottom ones, so the corners are not covered twice. For w = 128 and h = 32 a dot is 1 x 1, the
// margin 1.28, and the left strip runs from y + 1 to y + 31. A depth of 0 puts all three meshes in
// one plane.
DisplayMeshes MakeMeshes(float x, float y, float w, float h, float depth) {
  DisplayMeshes m;
  const float margin = 0.04f * std::min(w, h);
  const float cx = w / kDmdWidth, cy = h / kDmdHeight;  // one dot
  PushQuad(m.housing, x - margin, y - margin, x + w + margin, y + h + margin, -depth, 0, 0, 0, 0);
  PushQuad(m.matrix, x, y, x + w, y + h, 0, 0, 0, 1, 1);
  PushQuad(m.bezel, x, y, x + w, y + cy, depth, 0, 0, 0, 0);
  PushQuad(m.bezel, x, y + h - cy, x + w, y + h, depth, 0, 0, 0, 0);
  PushQuad(m.bezel, x, y + cy, x + cx, y + h - cy, depth, 0, 0, 0, 0);
  PushQuad(m.bezel, x + w - cx, y + cy, x + w, y + h - cy, depth, 0, 0, 0, 0);
  return m;
}

void ColourFloats(uint32_t word, float alpha, float out[4]) {
  ColourWordToFloats(word, out);
  // Set after the conversion, so the caller's alpha stands whatever the conversion left in the
  // fourth float.
  out[3] = alpha;
}

// Ignores case and counts up from 2: with "DMD A" and "dmd a 2" taken, "DMD A" becomes "DMD A 3".
std::string UniqueName(const std::string& wanted, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& n) {
    for (const std::string& t : taken)
      if (strcasecmp(t.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string name = wanted;
  for (int n = 2; used(name); ++n) name = wanted + " " + std::to_string(n);
  return name;
}

}  // namespace

std::vector<uint8_t> DisplayPicture() {
  std::vector<uint8_t> px(std::size_t(kDmdWidth) * kDmdHeight * 4, 0);
  for (int y = 0; y < kDmdHeight; ++y) {
    for (int x = 0; x < kDmdWidth; ++x) {
      uint8_t* p = &px[(std::size_t(y) * kDmdWidth + x) * 4];
      // Alpha is written before the ring is skipped, so the ring is opaque black and not
      // transparent.
      p[3] = 255;
      const bool ring = x == 0 || y == 0 || x == kDmdWidth - 1 || y == kDmdHeight - 1;
      if (ring) continue;
      int level = 7;
      // Two columns share a level: column 7 gives level 3, grey 3 * 255 / 7 = 109. The dark rows
      // start only at column 16, because this test comes first.
      if (x < 2 * kDotLevels) level = x / 2;
      else if (y == 10 || y == 21) level = 0;
      p[0] = p[1] = p[2] = uint8_t(level * 255 / 7);
    }
  }
  return px;
}

std::vector<uint8_t> DotLevels() {
  const int w = kDotLevels * kDotCell, h = kDotCell;
  std::vector<uint8_t> px(std::size_t(w) * h * 4, 0);
  const float radius = 0.44f * kDotCell;
  for (int level = 0; level < kDotLevels; ++level) {
    // Level 0 keeps a faint glow so that unlit dots stay visible: 0.12 gives 31 of 255, just under
    // the 36 of level 1.
    const float bright = level == 0 ? 0.12f : float(level) / float(kDotLevels - 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < kDotCell; ++x) {
        const float dx = float(x) + 0.5f - kDotCell / 2.0f, dy = float(y) + 0.5f - kDotCell / 2.0f;
        // Distance from the cell's centre gives a rim one pixel wide. The radius is 7.04, so a
        // pixel 6.52 away gets 0.52 (alpha 133) and one 7.52 away gets 0.
        const float edge = std::clamp(radius - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        uint8_t* p = &px[(std::size_t(y) * w + level * kDotCell + x) * 4];
        p[0] = p[1] = p[2] = uint8_t(std::lround(255.0f * bright * edge));
        p[3] = uint8_t(std::lround(255.0f * edge));
      }
    }
  }
  return px;
}

DmdDisplays::DmdDisplays() = default;
DmdDisplays::~DmdDisplays() = default;

uint32_t DmdDisplays::Compile(const Mesh& source) {
  // Each mesh has its own heap allocation, so its address holds when meshes_ grows.
  meshes_.push_back(std::make_unique<Mesh>(source));
  const Mesh& mesh = *meshes_.back();
  const GLuint id = glGenLists(1);
  // Draw skips an id of 0, so a list that could not be made just leaves its part out.
  if (!id) return 0;
  RecordMeshList(id, mesh);
  return id;
}

void DmdDisplays::Build(const std::vector<Element>& elements, float table_width, float table_length,
                        const HostShaders& shaders, const std::vector<std::string>& taken_names) {
  std::vector<std::string> taken = taken_names;
  const std::vector<uint8_t> picture = DisplayPicture();
  for (const Element& e : elements) {
    if (e.kind != ElementKind::DispDMD && e.kind != ElementKind::HudDMD) continue;
    const bool hud = e.kind == ElementKind::HudDMD;
    // Made at the first display, so a table without displays creates no dot texture.
    if (!dots_) {
      const std::vector<uint8_t> dots = DotLevels();
      dots_ = MakeHostTexture("", 0, TexturePixels{kDotLevels * kDotCell, kDotCell, 4, dots.data()}, GL_NEAREST);
      if (!dots_) break;
    }
    Display d;
    d.name = e.name;
    d.type = hud ? kHudDmdType : kDispDmdType;
    d.mem = NewElement();
    const std::string texture_name = UniqueName("DMD " + e.name, taken);
    d.picture = d.mem ? MakeHostTexture(texture_name, kHostTextureKind,
                                        TexturePixels{kDmdWidth, kDmdHeight, 4, picture.data()}, GL_NEAREST)
                      : 0;
    // A display enters displays_ only with both its block and its picture. Running out ends the
    // loop, and the displays finished before it remain.
    if (!d.mem || !d.picture) {
      Log("host memory exhausted at display \"%s\"", e.name.c_str());
      break;
    }
    // Recorded for the next round: two displays named "A" get "DMD A" and "DMD A 2".
    taken.push_back(texture_name);

    float colour[4], half[4];
    ColourFloats(e.colour, 1, colour);
    ColourFloats(e.colour_off, 1, half);
    if (hud) {
      const DisplayMeshes m = MakeMeshes(e.x, e.y, e.width, e.height, 0);
      const uint32_t lists[3] = {Compile(m.housing), Compile(m.matrix), Compile(m.bezel)};
      for (int i = 0; i < 3; ++i) hostmem::Set<uint32_t>(d.mem, kHudDmdLists[i], lists[i]);
      hostmem::Write(d.mem, kHudDmdColour, colour, sizeof colour);
      hostmem::Write(d.mem, kHudDmdHalfColour, half, 3 * sizeof(float));
      // Draw is given the first of the two words; changing just the second has no effect on it.
      hostmem::Set<uint32_t>(d.mem, kHudDmdProgram, shaders.dmd_flat_program());
      hostmem::Set<uint32_t>(d.mem, kHudDmdProgram2, shaders.dmd_flat_program());
      hostmem::Set<float>(d.mem, kHudDmdFade, 1.0f);
    } else {
      const float depth = 0.01f * std::min(e.width, e.height);
      // The mesh's origin is the middle of its bottom edge, so the matrix below turns the display
      // about that point. Housing and bezel sit 1% of the shorter side behind and in front of the
      // dots, which keeps the three apart in depth.
      const DisplayMeshes m = MakeMeshes(-e.width / 2, 0, e.width, e.height, depth);
      const uint32_t lists[3] = {Compile(m.housing), Compile(m.matrix), Compile(m.bezel)};
      for (int i = 0; i < 3; ++i) hostmem::Set<uint32_t>(d.mem, kDispDmdLists[i], lists[i]);
      hostmem::Write(d.mem, kDispDmdColour, colour, sizeof colour);
      hostmem::Write(d.mem, kDispDmdHalfColour, half, 3 * sizeof(float));
      hostmem::Set<uint32_t>(d.mem, kDispDmdProgram, shaders.dmd_program());
      hostmem::Set<uint32_t>(d.mem, kDispDmdProgram2, shaders.dmd_program());
      hostmem::Set<int32_t>(d.mem, kPlacement, kOnBackbox);
      hostmem::Set<float>(d.mem, kDispDmdBackbox, e.z);
      // Moves the origin from the table's corner to its centre: x = 200 on a table 500 wide
      // becomes -50. The matrix is fixed here, so later writes to the block's position do not move
      // the display.
      d.matrix = HeadingMatrix(e.x - table_width / 2, e.z, e.y - table_length / 2, e.rotation_deg);
    }
    displays_.push_back(d);
  }
  if (!displays_.empty()) Log("%zu dot-matrix displays", displays_.size());
}

void DmdDisplays::Draw(const Display& d, const HostShaders& shaders, void (*active_texture)(GLenum),
                       const float* colour, std::size_t program_word, const std::size_t lists[3]) const {
  uint32_t ids[3];
  for (int i = 0; i < 3; ++i) ids[i] = hostmem::Get<uint32_t>(d.mem, lists[i]);
  if (!active_texture || !colour || !(ids[0] | ids[1] | ids[2])) return;
  // Unit 1 is set up first so that unit 0 is the active one when the lists run; the clean-up below
  // ends on unit 0 for the same reason.
  active_texture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, TextureIdOf(dots_));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  active_texture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, TextureIdOf(d.picture));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // The word as it stands now: a library may have put its own program there.
  shaders.Use(hostmem::Get<uint32_t>(d.mem, program_word));
  shaders.SetDisplayUniforms(kDmdWidth, kDmdHeight, 1, 1);
  glColor4fv(colour);
  for (uint32_t id : ids)
    if (id) glCallList(id);
  shaders.Use(0);
  active_texture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_2D);
  active_texture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);
}

void DmdDisplays::DrawInScene(const HostShaders& shaders, void (*active_texture)(GLenum)) const {
  const float white[4] = {1, 1, 1, 1};
  for (const Display& d : displays_) {
    if (d.type != kDispDmdType) continue;
    glDisable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialf(GL_FRONT, GL_SHININESS, 0);
    // Works on the current matrix stack, so the modelview matrix must be selected on entry.
    glPushMatrix();
    glMultMatrixf(d.matrix.data());
    // The colour is passed where it lives, so the draw takes it as it is now.
    Draw(d, shaders, active_texture, static_cast<const float*>(hostmem::Address(d.mem, kDispDmdColour)),
         kDispDmdProgram, kDispDmdLists);
    glPopMatrix();
    glEnable(GL_LIGHTING);
  }
}

void DmdDisplays::DrawOnScreen(const HostShaders& shaders, void (*active_texture)(GLenum)) const {
  for (const Display& d : displays_) {
    if (d.type != kHudDmdType) continue;
    uint32_t fade[3];
    hostmem::Read(d.mem, kHudDmdFade, fade, sizeof fade);
    // Tests the raw bits of all three words. An opacity of 0 with another word set is not hidden:
    // it is drawn with alpha 0.
    if ((fade[0] | fade[1] | fade[2]) == 0) continue;  // hidden
    float opacity = hostmem::Get<float>(d.mem, kHudDmdFade);
    opacity = opacity > 0 ? std::min(opacity, 1.0f) : 0.0f;  // NaN too
    float colour[4];
    hostmem::Read(d.mem, kHudDmdColour, colour, sizeof colour);
    // Scales a local copy: alpha 0.8 at opacity 0.5 draws at 0.4. Written back to the block, the
    // fade would compound every frame.
    colour[3] *= opacity;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw(d, shaders, active_texture, colour, kHudDmdProgram, kHudDmdLists);
    glDisable(GL_BLEND);
  }
}

}  // namespace host
