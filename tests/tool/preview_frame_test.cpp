// The preview's frames on a real GL context (the GL stand-in over Mesa),
// with a clock and input the test drives: batching and order of the draw
// list, the fly camera, the turntable, the animation clock, the clear and
// the model's pixels.
#include <cstring>
#include <fstream>
#include <glm/gtc/epsilon.hpp>
#include <map>
#include <set>

#include "preview_frame.h"
#include "tool_fixture.h"

namespace {

using namespace tooltest;
using meshwright::PreviewFrame;
using meshwright::PreviewKey;
using meshwright::State;
namespace RE = ReJIX::RE;

constexpr int kW = 640, kH = 480;

class FakeInput : public meshwright::PreviewInput {
 public:
  Place GetWindow() override { return {100, 50, kW, kH}; }
  glm::ivec2 ReadMouse() override {
    const glm::ivec2 m = motion;
    motion = {};
    return m;
  }
  bool IsKeyPressed(PreviewKey k) override { return held.count(k) > 0; }
  int NumKeyStrokes(PreviewKey k) override {
    const int n = strokes[k];
    strokes[k] = 0;
    return n;
  }
  void SetCursorPos(int x, int y) override { cursor = {x, y}; }

  glm::ivec2 motion{};
  std::set<PreviewKey> held;
  std::map<PreviewKey, int> strokes;
  glm::ivec2 cursor{-1, -1};
};

class PreviewFrameTest : public ToolTest {
 protected:
  // A larger window than the fixture's, to see the model.
  PreviewFrameTest() {
    windowW_ = kW;
    windowH_ = kH;
  }
  void SetUp() override {
    ToolTest::SetUp();
    meshwright::Clock c;
    c.frequency = [](long long* f) {
      *f = 1000;  // one count a millisecond
      return true;
    };
    c.counter = [this] { return nowMs_; };
    frame_ = std::make_unique<PreviewFrame>(c);
  }
  void TearDown() override {
    frame_.reset();
    ToolTest::TearDown();
  }
  void Frame(long long atMs) {
    nowMs_ = atMs;
    frame_->RenderFrame(input_, State());
  }
  // Pixels of the lower half of the window (the overlay is at the top)
  // that are not the clear colour.
  static int ModelPixels() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int n = 0;
    for (int y = 0; y < kH / 2; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
        n += std::abs(p[0] - 89) > 6 || std::abs(p[1] - 89) > 6 || std::abs(p[2] - 89) > 6;
      }
    return n;
  }

  // The whole window, read back.
  static std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Pixels of the lower part (below the overlay's nine lines) that differ
  // between two read-backs.
  static int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i < size_t(kW) * (kH * 3 / 8); ++i)
      n += std::memcmp(&a[i * 4], &b[i * 4], 3) != 0;
    return n;
  }
  // The first bones of the default bone block, as the last frame left them.
  static std::vector<glm::mat4> Bones(size_t count) {
    const auto* at = static_cast<const glm::mat4*>(
        RE::ShaderManager::GetUBO_Bones(0)->GetUniformMemoryAdress("Bones"));
    return at ? std::vector<glm::mat4>(at, at + count) : std::vector<glm::mat4>{};
  }

  long long nowMs_ = 0;
  FakeInput input_;
  std::unique_ptr<PreviewFrame> frame_;
};

TEST_F(PreviewFrameTest, BatchesOfTwoHundredFiftySixAndRunsOfOneMesh) {
  Open(kStatic);
  ASSERT_GE(State().drawList.size(), 2u);
  const RE::ObjToDraw a = State().drawList[0], b = State().drawList[1];
  // 300 entries of one mesh: one draw per batch.
  State().drawList.assign(300, a);
  Frame(0);
  EXPECT_EQ(frame_->uploads, 2);
  EXPECT_EQ(frame_->runs, (std::vector<int>{256, 44}));
  EXPECT_EQ(frame_->triangles, 300 * a.mesh->GetDrawRecord().indexCount / 3);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Two meshes taking turns draw one by one until the list is sorted.
  State().drawList.clear();
  for (int i = 0; i < 10; ++i) {
    State().drawList.push_back(a);
    State().drawList.push_back(b);
  }
  Frame(17);
  EXPECT_EQ(frame_->drawCalls, 20);
  meshwright::SortDrawList(State());
  Frame(34);
  EXPECT_EQ(frame_->runs, (std::vector<int>{10, 10}));
  EXPECT_EQ(frame_->uploads, 1);

  // Hidden entries take no slot.
  for (size_t i = 0; i < 10; ++i) State().drawList[i].visible = false;
  Frame(51);
  EXPECT_EQ(frame_->drawCalls, 1);
  EXPECT_EQ(frame_->runs, (std::vector<int>{10}));
}

TEST_F(PreviewFrameTest, TranslucentPartsComeAfterEveryOpaquePart) {
  Open(kStatic);
  std::vector<RE::ObjToDraw>& list = State().drawList;
  ASSERT_GE(list.size(), 2u);
  for (size_t pick = 0; pick < list.size(); ++pick) {
    SCOPED_TRACE(pick);
    for (RE::ObjToDraw& e : list) e.params->Kd.w = 1.0f;
    RE::ParamsToDraw* translucent = list[pick].params;
    translucent->Kd.w = 0.5f;
    meshwright::SortDrawList(State());
    EXPECT_EQ(list.back().params, translucent);
  }
}

TEST_F(PreviewFrameTest, HoldingWMovesTheCameraByTheFrameStepAtAnyRate) {
  for (int stepMs : {10, 100}) {
    SCOPED_TRACE(stepMs);
    frame_ = std::make_unique<PreviewFrame>(meshwright::Clock{[](long long* f) { return *f = 1000, true; },
                                                              [this] { return nowMs_; }});
    Frame(0);
    const glm::vec3 start = frame_->cameraPosition;
    input_.held = {PreviewKey::W};
    for (int t = stepMs; t <= 1000; t += stepMs) Frame(t);
    input_.held.clear();
    // 300 a second along a forward vector 1.28 long: about 384.
    EXPECT_NEAR(glm::length(frame_->cameraPosition - start), 300.0f * std::sqrt(1.64f), 0.05f);
    // Forward looks down and ahead: the camera goes down and toward -z.
    EXPECT_LT(frame_->cameraPosition.y, start.y);
    EXPECT_LT(frame_->cameraPosition.z, start.z);
  }
  // 'R' puts it back.
  input_.strokes[PreviewKey::R] = 1;
  Frame(1100);
  EXPECT_EQ(frame_->cameraPosition, glm::vec3(0, 500, 650));
  // F10 and F11 toggle once a press.
  input_.strokes[PreviewKey::F10] = 1;
  Frame(1117);
  EXPECT_TRUE(frame_->wireframe);
  Frame(1134);
  EXPECT_TRUE(frame_->wireframe);
}

// A model made current is framed whatever its size and place: a cube 1.6
// across was a few pixels from the fixed camera, one 5000 across reached
// past the far plane. Each fills the view's middle, cut by no edge; 'R'
// comes back to that view.
TEST_F(PreviewFrameTest, AnOpenedModelIsFramedWhateverItsSizeAndPlace) {
  struct Case {
    float size;
    glm::vec3 centre;
  } cases[] = {{1.6f, {0, 0, 0}}, {1.6f, {40, -7, 25}}, {5000.0f, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string obj;
    for (int k = 0; k < 8; ++k) {
      const glm::vec3 v = c.centre + glm::vec3(k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f) * c.size;
      obj += "v " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + "\n";
    }
    obj += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    std::ofstream(Path("cube.obj")) << obj;
    Open(Path("cube.obj"));
    Frame(0);
    // The clear colour at every edge, the cube over much of the middle.
    const std::vector<uint8_t> px = Pixels();
    auto clear = [&](int x, int y) {
      const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
      return std::abs(p[0] - 89) <= 6 && std::abs(p[1] - 89) <= 6 && std::abs(p[2] - 89) <= 6;
    };
    int edges = 0, middle = 0;
    for (int x = 0; x < kW; ++x) edges += !clear(x, 0);
    for (int y = 0; y < kH / 2; ++y) edges += !clear(0, y) + !clear(kW - 1, y);
    for (int y = kH / 4; y < kH * 3 / 4; ++y)
      for (int x = kW / 4; x < kW * 3 / 4; ++x) middle += !clear(x, y);
    EXPECT_EQ(edges, 0);
    EXPECT_GT(middle, kW * kH / 8) << "the cube over half the middle of the view";
    const glm::vec3 framed = frame_->cameraPosition;
    input_.held = {PreviewKey::W};
    Frame(100);
    input_.held.clear();
    input_.strokes[PreviewKey::R] = 1;
    Frame(117);
    EXPECT_EQ(frame_->cameraPosition, framed);
  }
}

TEST_F(PreviewFrameTest, MouseLookIgnoresTheFirstFrameAndRecentresTheCursor) {
  frame_->mouseLook = true;
  input_.motion = {100, 50};
  Frame(0);
  EXPECT_FLOAT_EQ(frame_->cameraAngles.y, 0.0f);
  EXPECT_FLOAT_EQ(frame_->cameraAngles.x, 0.19f);
  input_.motion = {100, 50};
  Frame(17);
  EXPECT_NEAR(frame_->cameraAngles.y, -0.1f, 1e-6);
  EXPECT_NEAR(frame_->cameraAngles.x, 0.19f - 0.05f, 1e-6);
  EXPECT_EQ(input_.cursor, glm::ivec2(100 + kW / 2, 50 + kH / 2));
}

TEST_F(PreviewFrameTest, TurntableTurnsOnceInNineSecondsAndSnapsBack) {
  State().rotateModel = true;
  Frame(0);
  Frame(2250);  // a quarter turn about y: +x goes to -z
  glm::vec4 x = frame_->modelRotation * glm::vec4(1, 0, 0, 0);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(x, glm::vec4(0, 0, -1, 0), 1e-4f)));
  Frame(9000 + 2250);
  x = frame_->modelRotation * glm::vec4(1, 0, 0, 0);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(x, glm::vec4(0, 0, -1, 0), 1e-4f)));
  State().rotateModel = false;
  Frame(12000);
  EXPECT_EQ(frame_->modelRotation, glm::mat4(1.0f));
}

TEST_F(PreviewFrameTest, AnimationLoopsOrPlaysOnceAndRests) {
  Open(kSkinned);
  auto& anims = State().currentModel->GetModel()->GetAnimations();
  ASSERT_FALSE(anims.empty());
  const double duration = anims[0]->GetDuration() * 1000.0;
  ASSERT_GT(duration, 0);
  Frame(0);
  State().currentAnimation = 0;
  State().animationStart = frame_->SceneNowMs();
  EXPECT_DOUBLE_EQ(State().sceneClock(), 0.0) << "the panel restarts animations on this clock";

  State().loopAnimation = true;
  Frame(static_cast<long long>(duration) + 10);
  EXPECT_TRUE(frame_->posedLastFrame);
  EXPECT_EQ(State().currentAnimation, 0);
  EXPECT_DOUBLE_EQ(State().animationStart, duration);

  State().loopAnimation = false;
  const long long end = static_cast<long long>(2 * duration) + 20;
  Frame(end);
  EXPECT_EQ(State().currentAnimation, -1) << "played once: stopped";
  EXPECT_DOUBLE_EQ(State().animationStart, double(end));
  // Stopped, the first animation is held at its start.
  Frame(end + 5000);
  EXPECT_TRUE(frame_->posedLastFrame);
  EXPECT_EQ(State().currentAnimation, -1);
  // An index left past the end (after a delete) plays the first.
  State().currentAnimation = 7;
  Frame(end + 5017);
  EXPECT_TRUE(frame_->posedLastFrame);
}

TEST_F(PreviewFrameTest, TheModelIsDrawnOnlyWhileReadyTheClearAndOverlayAlways) {
  Open(kModels + "OBJ/spider.obj");
  Frame(0);
  EXPECT_GT(ModelPixels(), 500) << "the model in the lower part of the preview";
  EXPECT_EQ(gltest::ReadPixel(2, 2), (gltest::Rgba{89, 89, 89, 255})) << "the clear colour, 0.35";
  EXPECT_EQ(frame_->overlay.size(), 7u);
  char camera[64];
  std::snprintf(camera, sizeof camera, "Camera: %.1f, %.1f, %.1f", double(frame_->cameraPosition.x),
                double(frame_->cameraPosition.y), double(frame_->cameraPosition.z));
  EXPECT_EQ(frame_->overlay.at(2), camera);
  EXPECT_EQ(frame_->overlay.at(3), "UBOs: 1, DrawCalls: " + std::to_string(frame_->drawCalls));

  State().modelReady = false;
  Frame(17);
  EXPECT_EQ(frame_->drawCalls, 0);
  EXPECT_EQ(frame_->uploads, 0);
  EXPECT_EQ(ModelPixels(), 0);
  EXPECT_EQ(frame_->overlay.size(), 7u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Played from the grid, an animation moves the bones and the picture from
// frame to frame; stopped, the first animation holds its start pose
// whatever the clock says.
TEST_F(PreviewFrameTest, APlayingAnimationMovesTheBonesAndThePixels) {
  Open(kSkinned);
  const auto& anims = State().currentModel->GetModel()->GetAnimations();
  ASSERT_FALSE(anims.empty());
  const size_t bones = size_t(anims[0]->GetBonesCount());
  ASSERT_GT(bones, 0u);
  const long long duration = std::llround(anims[0]->GetDuration() * 1000.0);
  ASSERT_GT(duration, 100);
  // The model is two units tall: the camera looks above it from eight
  // units, so it shows below the overlay.
  Frame(0);
  frame_->cameraPosition = glm::vec3(0.5f, 2.3f, 0.0f) - glm::normalize(frame_->cameraForward) * 8.0f;
  Frame(0);
  const std::vector<uint8_t> start = Pixels();
  const std::vector<glm::mat4> startPose = Bones(bones);
  int drawn = 0;
  for (size_t i = 0; i < size_t(kW) * (kH * 3 / 8); ++i) drawn += start[i * 4] > 200;
  ASSERT_GT(drawn, 3000) << "the model (lit white) below the overlay";
  // Held at the start while nothing plays, however late.
  Frame(duration / 2);
  EXPECT_EQ(Bones(bones), startPose);
  EXPECT_EQ(Changed(start, Pixels()), 0);

  // Chosen in the grid: it plays from now.
  State().currentAnimation = 0;
  State().animationStart = double(duration / 2);
  Frame(duration / 2);
  EXPECT_EQ(Bones(bones), startPose) << "time 0 of the animation";
  int moved = 0;
  std::vector<uint8_t> previous = Pixels();
  std::vector<glm::mat4> previousPose = startPose;
  for (long long at = duration / 2 + duration / 4; at < duration / 2 + duration; at += duration / 4) {
    SCOPED_TRACE(at);
    Frame(at);
    const std::vector<glm::mat4> pose = Bones(bones);
    EXPECT_NE(pose, previousPose) << "the pose changes while it plays";
    const std::vector<uint8_t> now = Pixels();
    moved += Changed(previous, now) > 200;
    previous = now;
    previousPose = pose;
  }
  EXPECT_GE(moved, 2) << "the picture changes while it plays";
  // The pose a frame shows is the animation's pose at the frame's time.
  Frame(duration / 2 + duration / 3);
  std::vector<glm::mat4> expected;
  anims[0]->ComputePose(double(duration / 3) / 1000.0, glm::mat4(1.0f), expected);
  const std::vector<glm::mat4> shown = Bones(bones);
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t b = 0; b < shown.size(); ++b)
    for (int c = 0; c < 4; ++c)
      EXPECT_TRUE(glm::all(glm::epsilonEqual(shown[b][c], expected[b][c], 1e-5f))) << b << " " << c;
}

// Models whose animations move parts without bones (a node animation from
// Collada, morph targets from glTF): the animation plays with nothing to
// pose, the whole bone block is left as it was and the model is drawn every
// frame. A skinned model played the same way writes its bones' pose and
// nothing past it.
TEST_F(PreviewFrameTest, AnimationsOfModelsWithoutBonesPlayWithNothingToPose) {
  struct Case {
    std::string file;
    bool bones;
  } cases[] = {{kModels + "Collada/anims_with_full_rotations_between_keys.DAE", false},
               {kModels + "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", false},
               {kSkinned, true}};
  constexpr size_t kBlock = size_t(RE::ShaderManager::kBonesPerBlock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Open(c.file);
    const auto& anims = State().currentModel->GetModel()->GetAnimations();
    ASSERT_FALSE(anims.empty());
    ASSERT_EQ(anims[0]->GetBonesCount() > 0, c.bones);
    auto* block = static_cast<glm::mat4*>(RE::ShaderManager::GetUBO_Bones(0)->GetUniformMemoryAdress("Bones"));
    ASSERT_NE(block, nullptr);
    // Every matrix of the block marked apart from any pose.
    std::vector<glm::mat4> want(kBlock);
    for (size_t i = 0; i < kBlock; ++i) want[i] = glm::mat4(float(i) + 7.0f);
    std::copy(want.begin(), want.end(), block);
    State().currentAnimation = 0;
    State().animationStart = double(nowMs_);
    double start = 0;
    for (int i = 0; i < 4; ++i) {
      start = State().animationStart;
      Frame(nowMs_ + 250);
      EXPECT_TRUE(frame_->posedLastFrame);
      EXPECT_GT(frame_->drawCalls, 0);
      ASSERT_EQ(frame_->overlay.size(), 9u) << "the final pose is shown";
      EXPECT_EQ(frame_->overlay[7].rfind("FinalPose.T = ", 0), 0u);
    }
    if (c.bones) {
      std::vector<glm::mat4> pose;
      // At the time the last frame played it, on the preview's scene clock.
      ASSERT_TRUE(State().sceneClock);
      anims[0]->ComputePose((State().sceneClock() - start) / 1000.0, glm::mat4(1.0f), pose);
      ASSERT_EQ(pose.size(), size_t(anims[0]->GetBonesCount()));
      std::copy(pose.begin(), pose.end(), want.begin());
    }
    const std::vector<glm::mat4> shown = Bones(kBlock);
    ASSERT_EQ(shown.size(), kBlock);
    size_t differ = 0;
    while (differ < kBlock && shown[differ] == want[differ]) ++differ;
    EXPECT_EQ(differ, kBlock) << "the block as expected up to matrix " << differ;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
