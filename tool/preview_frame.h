// One frame of the preview: the fly camera, three fixed lights, the
// turntable, the playing animation, the draw list in batches of instanced
// draws, and the text overlay of timings and counters. Apart from any
// window: the window gives the input and presents the frame.
//
// Runs on the UI thread with the rendering library's context current.
#pragma once

#include <array>
#include <string>
#include <glm/glm.hpp>
#include <vector>

#include "init_renderer.h"
#include "model_state.h"
#include "rejix/model.h"

namespace meshwright {

// Milliseconds over the counter of a Clock.
class PerfTimer {
 public:
  explicit PerfTimer(Clock clock);
  void Start();
  double ElapsedMs();  // since Start

 private:
  Clock clock_;
  double msPerCount_ = 0;
  long long start_ = 0, last_ = 0;
};

// Keys the preview reads.
enum class PreviewKey { W, A, S, D, R, F10, F11 };

// What the window gives a frame.
class PreviewInput {
 public:
  virtual ~PreviewInput() = default;
  struct Place {
    int screenX = 0, screenY = 0;  // client area's top left on the screen
    int width = 1, height = 1;     // client size
  };
  virtual Place GetWindow() = 0;
  // Pointer motion in pixels since the last call.
  virtual glm::ivec2 ReadMouse() = 0;
  // Held now.
  virtual bool IsKeyPressed(PreviewKey k) = 0;
  // Presses since the last call for that key.
  virtual int NumKeyStrokes(PreviewKey k) = 0;
  virtual void SetCursorPos(int screenX, int screenY) = 0;
};

// Opaque before translucent, then program, vertex block, textures and draw
// record, so entries that can share a draw call sit next to each other.
bool CompareDrawEntries(const ReJIX::RE::ObjToDraw& a, const ReJIX::RE::ObjToDraw& b);
void SortDrawList(ModelState& s);

class PreviewFrame {
 public:
  static constexpr int kSlots = 256;
  explicit PreviewFrame(Clock clock);
  ~PreviewFrame();
  PreviewFrame(const PreviewFrame&) = delete;
  PreviewFrame& operator=(const PreviewFrame&) = delete;

  void RenderFrame(PreviewInput& in, ModelState& s);
  void DrawObjects(ModelState& s);

  // Camera and toggles, kept from frame to frame. A model made current is
  // framed: the camera looks at its bounds from where they fill the view,
  // the depth range around them; 'R' goes back there.
  static constexpr glm::vec3 kHomeAngles{0.19f, 0.0f, 0.0f};
  glm::vec3 cameraAngles = kHomeAngles;  // pitch, yaw, roll
  glm::vec3 cameraPosition{0.0f, 500.0f, 650.0f};
  glm::vec3 homePosition{0.0f, 500.0f, 650.0f};
  float zNear = 2.0f, zFar = 2000.0f;
  glm::vec3 cameraForward{0.0f, 0.0f, -1.0f};
  bool wireframe = false;
  bool mouseLook = false;
  glm::mat4 modelRotation{1.0f};

  // Counters of the last DrawObjects.
  int uploads = 0, drawCalls = 0, triangles = 0, meshes = 0;
  // Instance counts of the draw calls of the last DrawObjects, in order.
  std::vector<int> runs;
  double minFrameMs = 999999.0;
  double lastFrameMs = 0;
  bool posedLastFrame = false;
  // The overlay's lines of the last frame (without the leading newlines).
  std::vector<std::string> overlay;

  // SceneClock's milliseconds now (0 before the first frame).
  double SceneNowMs();

 private:
  void FrameModel(const ModelState& s, int width, int height);
  void SetCommonBlock(const glm::mat4& v, const glm::mat4& vp);
  void PoseAnimation(ModelState& s);
  void DrawOverlay(int width, int height, const glm::mat4& p, const glm::mat4& v);

  PerfTimer sceneClock_, frameTimer_;
  bool first_ = true;
  int framedGeneration_ = 0;
  double previousMs_ = 0, currentMs_ = 0;
  std::array<int, kSlots> slotOffsets_{};
  bool offsetsKnown_ = false;
  struct Light {
    glm::vec4 colour, position;
  };
  std::array<Light, 3> lights_{};
  void* numLights_ = nullptr;
  uint8_t* lightCol0_ = nullptr;
  uint8_t* lightPos0_ = nullptr;
  ptrdiff_t lightStride_ = 0;
  float finalPose_[6] = {};
  ModelState* clockOwner_ = nullptr;  // whose sceneClock points here
};

}  // namespace meshwright
