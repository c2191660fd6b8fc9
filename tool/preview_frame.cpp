#include "preview_frame.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "rejix/engine.h"
#include "rejix/font.h"
#include "rejix/shaders.h"

namespace meshwright {

namespace {
// The eye's distance from the screen in the projection's units.
constexpr float kEyeDistance = 1.8796992f;
}  // namespace

namespace RE = ReJIX::RE;
using Ubo = RE::ShaderManager::uniformBufferObject;

// ------------------------------------------------------------ timer

PerfTimer::PerfTimer(Clock clock) : clock_(std::move(clock)) {
  long long f = 0;
  if (clock_.frequency && clock_.frequency(&f) && f > 0) msPerCount_ = 1000.0 / double(f);
}

void PerfTimer::Start() { start_ = clock_.counter ? clock_.counter() : 0; }

double PerfTimer::ElapsedMs() {
  last_ = clock_.counter ? clock_.counter() : 0;
  return double(last_ - start_) * msPerCount_;
}

// ------------------------------------------------------------ order

namespace {

bool Translucent(const RE::ObjToDraw& e) { return e.params && e.params->Kd.w < 1.0f; }

}  // namespace

bool CompareDrawEntries(const RE::ObjToDraw& a, const RE::ObjToDraw& b) {
  const bool ta = Translucent(a), tb = Translucent(b);
  if (ta != tb) return !ta;
  if (a.mesh->GetSortPointer() != b.mesh->GetSortPointer())
    return a.mesh->GetSortPointer() < b.mesh->GetSortPointer();
  const uint32_t ka = a.mesh->GetDrawRecord().sortKey, kb = b.mesh->GetDrawRecord().sortKey;
  if (ka != kb) return ka < kb;
  const RE::TexturesSet& xa = *a.mesh->GetTexturesSet();
  const RE::TexturesSet& xb = *b.mesh->GetTexturesSet();
  if (!(xa == xb)) return xa < xb;
  return std::less<const RE::DrawRecord*>()(a.mesh->GetDrawRecordPtr(), b.mesh->GetDrawRecordPtr());
}

void SortDrawList(ModelState& s) {
  // Entries without a mesh cannot be drawn; they would only break the order.
  std::erase_if(s.drawList, [](const RE::ObjToDraw& e) { return !e.mesh || !e.params; });
  std::stable_sort(s.drawList.begin(), s.drawList.end(), CompareDrawEntries);
}

// ------------------------------------------------------------ frame

PreviewFrame::PreviewFrame(Clock clock) : sceneClock_(clock), frameTimer_(clock) {}

PreviewFrame::~PreviewFrame() {
  if (clockOwner_) clockOwner_->sceneClock = nullptr;
}

double PreviewFrame::SceneNowMs() { return first_ ? 0.0 : sceneClock_.ElapsedMs(); }

void PreviewFrame::SetCommonBlock(const glm::mat4& v, const glm::mat4& vp) {
  Ubo* common = RE::ShaderManager::GetUBO_Common();
  common->SetUniform("V", v);
  common->SetUniform("VP", vp);
  common->SetUniform("qevToneMap", glm::vec4(1, 1, 1, 1));
  common->SetUniform("ambientLight", glm::vec4(0, 0, 0, 1));
  common->SetUniform("qevPP", glm::vec4(1, 0, 1, 1));
  if (!numLights_) {
    numLights_ = common->GetUniformMemoryAdress("NumGlobalLights");
    lightCol0_ = static_cast<uint8_t*>(common->GetUniformMemoryAdress("LIGHT[0].Col"));
    lightPos0_ = static_cast<uint8_t*>(common->GetUniformMemoryAdress("LIGHT[0].PosAtt"));
    auto* col1 = static_cast<uint8_t*>(common->GetUniformMemoryAdress("LIGHT[1].Col"));
    lightStride_ = col1 && lightCol0_ ? col1 - lightCol0_ : 0;
  }
  if (!numLights_ || !lightCol0_ || !lightPos0_ || lightStride_ <= 0) return;
  for (size_t i = 0; i < lights_.size(); ++i) {
    const glm::vec4 pos = v * lights_[i].position;  // w = 0: the view's rotation only
    std::memcpy(lightCol0_ + ptrdiff_t(i) * lightStride_, glm::value_ptr(lights_[i].colour), 16);
    std::memcpy(lightPos0_ + ptrdiff_t(i) * lightStride_, glm::value_ptr(pos), 16);
  }
  const int32_t n = int32_t(lights_.size());
  std::memcpy(numLights_, &n, sizeof n);
}

void PreviewFrame::PoseAnimation(ModelState& s) {
  posedLastFrame = false;
  if (!s.currentModel || !s.modelReady || !s.currentModel->GetModel()) return;
  const std::vector<RE::Animation*>& list = s.currentModel->GetModel()->GetAnimations();
  if (list.empty()) return;
  const int n = int(list.size());
  const int index = s.currentAnimation >= 0 && s.currentAnimation < n ? s.currentAnimation : 0;
  RE::Animation* a = list[size_t(index)];
  if (!a) return;
  const double now = currentMs_;
  const double t = s.currentAnimation == -1 ? 0.0 : (now - s.animationStart) / 1000.0;
  a->UpdateUBO(t, 0.0f, glm::mat4(1.0f), RE::ShaderManager::GetUBO_Bones(0));
  a->GetFinalPose(finalPose_, finalPose_ + 3);
  posedLastFrame = true;
  if (t > a->GetDuration()) {
    if (s.loopAnimation && a->GetDuration() > 0) {
      s.animationStart += double(a->GetDuration()) * 1000.0;
    } else {
      s.animationStart = now;
      s.currentAnimation = -1;
    }
  }
}

// The camera at its home angles, as far from the model's bounding sphere
// as the narrower side of the view needs to hold it whole (the turntable's
// whole turn about the y axis when it turns). Near and far keep their
// 2 and 2000 while the sphere lies between them, else follow it at the same
// ratio.
void PreviewFrame::FrameModel(const ModelState& s, int width, int height) {
  const RE::Model* model = s.currentModel->GetModel();
  if (!model) return;
  const float* bb = model->GetBoundingBox();
  const glm::mat4 world = s.axisYIsUp ? s.zToY : glm::mat4(1.0f);
  glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 at(bb[corner & 1 ? 3 : 0], bb[corner & 2 ? 4 : 1], bb[corner & 4 ? 5 : 2]);
    const glm::vec3 placed = glm::vec3(world * glm::vec4(at, 1.0f));
    lo = glm::min(lo, placed);
    hi = glm::max(hi, placed);
  }
  glm::vec3 centre = (lo + hi) * 0.5f;
  float radius = glm::length(hi - lo) * 0.5f;
  if (s.rotateModel) {
    radius += glm::length(glm::vec2(centre.x, centre.z));
    centre = glm::vec3(0.0f, centre.y, 0.0f);
  }
  if (!std::isfinite(radius) || !(radius > 0.0f) || !std::isfinite(glm::length(centre))) return;
  // The view's half-angle, from the projection's window over the eye.
  const float tanHalf = float(std::min(width, height)) / 900.0f / kEyeDistance;
  const float sinHalf = tanHalf / std::sqrt(1.0f + tanHalf * tanHalf);
  const float distance = radius / sinHalf * 1.05f;
  const glm::vec3 forward = glm::normalize(glm::mat3_cast(glm::quat(kHomeAngles)) * glm::vec3(0.0f, -0.8f, -1.0f));
  homePosition = cameraPosition = centre - forward * distance;
  cameraAngles = kHomeAngles;
  zNear = 2.0f;
  zFar = 2000.0f;
  if (distance + radius > zFar) {
    zFar = (distance + radius) * 1.01f;
    zNear = zFar / 1000.0f;
  } else if (distance - radius < zNear) {
    zNear = (distance - radius) * 0.5f;
    zFar = zNear * 1000.0f;
  }
}

void PreviewFrame::RenderFrame(PreviewInput& in, ModelState& s) {
  // 1. Clocks.
  if (first_) {
    sceneClock_.Start();
    lights_ = {Light{{1, 1, 1, 1}, {1000, 1000, 1000, 0}}, Light{{1, 1, 1, 1}, {-2000, 1000, 1000, 0}},
               Light{{1, 1, 1, 1}, {0, 1000, -2000, 0}}};
    if (!s.sceneClock) {
      s.sceneClock = [this] { return SceneNowMs(); };
      clockOwner_ = &s;
    }
  }
  previousMs_ = currentMs_;
  currentMs_ = sceneClock_.ElapsedMs();
  const double stepMs = currentMs_ - previousMs_;
  frameTimer_.Start();

  // 2.-3. Window, mouse, keys.
  const PreviewInput::Place place = in.GetWindow();
  const int width = std::max(1, place.width), height = std::max(1, place.height);
  const glm::ivec2 motion = in.ReadMouse();
  if (mouseLook && !first_) {
    cameraAngles.y -= float(motion.x) * 0.001f;
    cameraAngles.x -= float(motion.y) * 0.001f;
    in.SetCursorPos(place.screenX + width / 2, place.screenY + height / 2);
  }

  if (s.currentModel && s.modelReady && s.modelGeneration != framedGeneration_) {
    framedGeneration_ = s.modelGeneration;
    FrameModel(s, width, height);
  }

  // 4.-6. Camera.
  const glm::mat3 r = glm::mat3_cast(glm::quat(cameraAngles));
  cameraForward = r * glm::vec3(0.0f, -0.8f, -1.0f);
  const glm::vec3 right = r * glm::vec3(1.0f, 0.0f, 0.0f);
  const float step = float(stepMs * 0.3);
  if (in.IsKeyPressed(PreviewKey::W)) cameraPosition += cameraForward * step;
  if (in.IsKeyPressed(PreviewKey::S)) cameraPosition -= cameraForward * step;
  if (in.IsKeyPressed(PreviewKey::D)) cameraPosition += right * step;
  if (in.IsKeyPressed(PreviewKey::A)) cameraPosition -= right * step;
  if (in.NumKeyStrokes(PreviewKey::F10) > 0) wireframe = !wireframe;
  if (in.NumKeyStrokes(PreviewKey::F11) > 0) mouseLook = !mouseLook;
  if (in.NumKeyStrokes(PreviewKey::R) > 0) {
    cameraAngles = kHomeAngles;
    cameraPosition = homePosition;
  }

  // 7. Turntable: one turn every 9 seconds.
  if (s.rotateModel) {
    const double turns = currentMs_ / 9000.0;
    const float angle = float(glm::two_pi<double>() * (turns - std::floor(turns)));
    modelRotation = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 1, 0));
  } else {
    modelRotation = glm::mat4(1.0f);
  }

  // 8.-9. Matrices and the common block.
  const glm::vec3 eye(0.0f, 0.0f, kEyeDistance);
  const glm::mat4 p = RE::BuildProjectionMatrix(0.1f, {1440.0f, 900.0f}, {float(width), float(height)},
                                                eye, zNear, zFar);
  const glm::mat4 v = RE::BuildViewMatrix(0.15f, cameraForward, {0, 1, 0}, cameraPosition, eye);
  SetCommonBlock(v, p * v);

  // 10. Animation.
  PoseAnimation(s);

  // 11. Clear and state.
  RE::BeginDraw();
  const float c = s.srgbFrameBuffer ? 0.1f : 0.35f;
  glClearColor(c, c, c, 1.0f);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (s.srgbFrameBuffer) glEnable(GL_FRAMEBUFFER_SRGB);
  else glDisable(GL_FRAMEBUFFER_SRGB);
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  // 12. The model.
  if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  DrawObjects(s);
  if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glUseProgram(0);
  glBindVertexArray(0);
  RE::ShaderManager::ForgetState();
  RE::ForgetBindings();

  // 13. Overlay.
  DrawOverlay(width, height, p, v);
  // 14. The window presents the frame after this.
  RE::SwapBuffers();
  first_ = false;
}

void PreviewFrame::DrawObjects(ModelState& s) {
  uploads = drawCalls = triangles = 0;
  runs.clear();
  Ubo* common = RE::ShaderManager::GetUBO_Common();
  if (!offsetsKnown_) {
    char name[32];
    const int base = common->GetUniformOffset("MATERIAL[0].Kd");
    for (int i = 0; i < kSlots; ++i) {
      std::snprintf(name, sizeof name, "MATERIAL[%d].Kd", i);
      slotOffsets_[size_t(i)] = common->GetUniformOffset(name) - base;
    }
    offsetsKnown_ = true;
  }
  meshes = int(s.drawList.size());
  if (!s.modelReady) return;
  RE::ShaderManager::GetUBO_Bones(0)->Update();
  RE::MeshToDraw::ForceRestart();
  if (s.drawList.empty()) return;

  int last = -1;
  for (size_t i = 0; i < s.drawList.size(); ++i)
    if (s.drawList[i].visible && s.drawList[i].mesh && s.drawList[i].params) last = int(i);
  const glm::mat4 world = s.axisYIsUp ? modelRotation * s.zToY : modelRotation;

  std::array<const RE::ObjToDraw*, kSlots> slot{};
  int n = 0;
  for (int i = 0; i <= last; ++i) {
    const RE::ObjToDraw& e = s.drawList[size_t(i)];
    if (!e.visible || !e.mesh || !e.params) continue;
    e.params->Set(world);
    e.params->UpdateUniform(e.mesh->GetTexturesSet(), slotOffsets_[size_t(n)], common);
    slot[size_t(n++)] = &e;
    if (n < kSlots && i != last) continue;

    common->Update();
    ++uploads;
    for (int k = 0; k < n;) {
      RE::MeshToDraw* m = slot[size_t(k)]->mesh;
      int j = k + 1;
      // A run shares the vertex range, program and textures: one draw.
      while (j < n && slot[size_t(j)]->mesh->GetDrawRecordPtr() == m->GetDrawRecordPtr() &&
             slot[size_t(j)]->mesh->GetProgram() == m->GetProgram() &&
             *slot[size_t(j)]->mesh->GetTexturesSet() == *m->GetTexturesSet())
        ++j;
      const int count = j - k;
      const RE::DrawRecord& r = m->GetDrawRecord();
      m->Use(k);
      glDrawElementsInstancedBaseVertex(GL_TRIANGLES, r.indexCount, r.indexType,
                                        reinterpret_cast<const void*>(uintptr_t(r.firstIndex) * r.IndexSize()),
                                        count, r.baseVertex);
      ++drawCalls;
      triangles += count * r.indexCount / 3;
      runs.push_back(count);
      k = j;
    }
    n = 0;
  }
}

void PreviewFrame::DrawOverlay(int width, int height, const glm::mat4& p, const glm::mat4& v) {
  glViewport(0, 0, width, height);
  // The font draws through the fixed-function matrices: pixels, origin at
  // the lower left.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glm::mat4 pixels = glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, -1.0f, 0.0f));
  pixels = glm::scale(pixels, glm::vec3(2.0f / float(width), 2.0f / float(height), 1.0f));
  glLoadMatrixf(glm::value_ptr(pixels));

  lastFrameMs = frameTimer_.ElapsedMs();
  minFrameMs = std::min(minFrameMs, lastFrameMs);
  const glm::vec4 camera = glm::inverse(v) * glm::vec4(0, 0, 0, 1);
  int vao = 0, prg = 0, tex = 0;
  RE::GetStats(&vao, &prg, &tex);

  char line[160];
  overlay.clear();
  auto add = [&](int n) {
    if (n > 0) overlay.emplace_back(line);
  };
  add(std::snprintf(line, sizeof line, "Elapsed time: %10.3f (min: %10.3f) FPS: %7.1f ", lastFrameMs,
                    minFrameMs, double(RE::GetFPS())));
  add(std::snprintf(line, sizeof line, "[%.2f]", double(p[0][0])));
  add(std::snprintf(line, sizeof line, "Camera: %.1f, %.1f, %.1f", double(camera.x), double(camera.y),
                    double(camera.z)));
  add(std::snprintf(line, sizeof line, "UBOs: %d, DrawCalls: %d", uploads, drawCalls));
  add(std::snprintf(line, sizeof line, "Meshes: %d, Tri: %d", meshes, triangles));
  add(std::snprintf(line, sizeof line, "Updates VAO: %d, PRG: %d, TEX: %d", vao, prg, tex));
  add(std::snprintf(line, sizeof line, "time: %.1f, %.1f", currentMs_, currentMs_ / 1000.0));
  if (posedLastFrame) {
    add(std::snprintf(line, sizeof line, "FinalPose.T = %.3f, %.3f, %.3f", double(finalPose_[0]),
                      double(finalPose_[1]), double(finalPose_[2])));
    add(std::snprintf(line, sizeof line, "FinalPose.R = %.1f, %.1f, %.1f", double(finalPose_[3]),
                      double(finalPose_[4]), double(finalPose_[5])));
  }

  RE::IFont* font = RE::GetDefaultFont();
  if (!font) return;
  const RE::FontStyle saved = font->style;
  font->style.size = 24.0f;
  font->style.angle = 0.0f;
  font->style.colors[0] = 0xFFCFCFCFu;
  font->style.colors[1] = 0xFF000000u;
  font->style.colors[2] = 0x7F000000u;
  const uint8_t edges[4] = {0x50, 0x80, 0x32, 0x46};
  std::copy(edges, edges + 4, font->style.edges);
  font->style.shadowX = 0.04f;
  font->style.shadowY = 0.04f;
  font->style.spacing = 0.0f;
  const std::string first = "\n" + overlay.front();
  font->SetCursor(float(width), float(height), font->CalcWidth(first.c_str(), 0));
  for (const std::string& l : overlay) font->Print(("\n" + l).c_str(), 0, false, 0, 0);
  font->Flush();
  font->style = saved;
}

}  // namespace meshwright
