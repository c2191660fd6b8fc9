// The custom models' draw passes on Mesa: an instance drawn where its world
// matrix puts it through the model camera and view, moved, recoloured,
// animated, and drawn mirrored in the reflection pass only when it asks for
// it; 300 parts make two uploads (256 + 44) with one instanced draw per run
// of equal meshes; translucent parts sort last; the host's texture units,
// program and depth and cull settings come back after a pass, and with
// nothing listed the passes make no calls to the driver. The progress
// screen of the first-time set-up: the captured view greyed and darkened,
// its text centred on it. An animated GIF on a model's texture slot follows
// its part through the list's sorting. The frame's draw points.
#include <unistd.h>

#include <filesystem>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "gif_fixtures.h"
#include "gltf_fixture.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "render/textures/gif_texture.h"
#include "core/gl_state_cache.h"
#include "render/models/model_producers.h"
#include "render/models/model_draw.h"
#include "render/models/model_frame.h"
#include "render/models/model_lights.h"
#include "render/models/model_progress.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "rejix/model.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"

// JIX's own GL 3 pointers (core/gl_calls.h would rename GLEW's calls).
namespace GlCalls {
extern PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC DrawElementsInstancedBaseVertex;
extern PFNGLACTIVETEXTUREPROC ActiveTexture;
extern PFNGLUSEPROGRAMPROC UseProgram;
}  // namespace GlCalls

namespace {

using namespace ReJIX::RE;

// Instance counts of the instanced draws, in order.
std::vector<int> g_draws;
PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC g_realDraw = nullptr;
void APIENTRY RecordDraw(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances,
                         GLint baseVertex) {
  g_draws.push_back(instances);
  g_realDraw(mode, count, type, indices, instances, baseVertex);
}

// The calls a pass makes around its draws (texture units, culling, the
// program given back), counted while a CountPassCalls lives.
int g_passCalls = 0;
PFNGLACTIVETEXTUREPROC g_realActive = nullptr;
PFNGLUSEPROGRAMPROC g_realUse = nullptr;
decltype(Real_glEnable) g_realEnable = nullptr;
void APIENTRY CountActive(GLenum unit) {
  ++g_passCalls;
  g_realActive(unit);
}
void APIENTRY CountUse(GLuint program) {
  ++g_passCalls;
  g_realUse(program);
}
void APIENTRY CountEnable(GLenum cap) {
  ++g_passCalls;
  g_realEnable(cap);
}
struct CountPassCalls {
  CountPassCalls() {
    g_passCalls = 0;
    g_realActive = std::exchange(GlCalls::ActiveTexture, CountActive);
    g_realUse = std::exchange(GlCalls::UseProgram, CountUse);
    g_realEnable = std::exchange(Real_glEnable, CountEnable);
  }
  ~CountPassCalls() {
    GlCalls::ActiveTexture = g_realActive;
    GlCalls::UseProgram = g_realUse;
    Real_glEnable = g_realEnable;
  }
};

bool Reddish(const gltest::Rgba& c) { return c[0] > 60 && c[0] > 2 * c[1] && c[0] > 2 * c[2]; }
bool Greenish(const gltest::Rgba& c) { return c[1] > 60 && c[1] > 2 * c[0] && c[1] > 2 * c[2]; }
bool Black(const gltest::Rgba& c) { return c[0] < 8 && c[1] < 8 && c[2] < 8; }

class ModelDraw : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RE::ResolveGlEntryPoints();
    ASSERT_NE(GlCalls::DrawElementsInstancedBaseVertex, nullptr);
    g_realDraw = GlCalls::DrawElementsInstancedBaseVertex;
    GlCalls::DrawElementsInstancedBaseVertex = RecordDraw;
    savedSettings_ = LiveSettings;
    savedSrgb_ = LiveReality.srgbFramebuffer;
    LiveSettings.lightSystem = 3;  // ambient passed as given

    // As the first-time set-up does it: the programs before the packages.
    RE::InitModelShaders();
    ASSERT_NE(ShaderManager::FindProgram("JIX_anim_diffuse_normal"), -1) << "the model programs load";
    ASSERT_NE(RE::SharedModelParams, nullptr);
    dir_ = std::filesystem::temp_directory_path() /
           ("jix_model_draw_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "model.gltf").string();
    ASSERT_TRUE(vxfixture::WriteText(path, vxfixture::SkinnedModelGltf()));
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, true)) << imp.GetError();
    ASSERT_NE(ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal"), nullptr);
    // Flat colours: no specular or rim light.
    for (ParamsToDraw* p : GetModel(GetNumOfModels() - 1)->GetParamsToDraw()) {
      p->Ks = glm::vec4(0);
      p->Rim = glm::vec4(0);
    }
    RE::RegisterModelPackage("pack", GetNumOfModels() - 1, 1);

    RE::ModelsReady = true;
    RE::SetLight(GL_LIGHT0, RE::kBindLightUniforms, nullptr);
    const float ambient[4] = {1, 1, 1, 1}, toneMap[4] = {1, 1, 1, 1}, toneMap2[4] = {0, 0, 0, 0},
                post[4] = {1, 0, 1, 1};
    RE::SetLight(GL_LIGHT0, GL_AMBIENT, ambient);
    RE::SetLight(GL_LIGHT0, RE::kToneMap, toneMap);
    RE::SetLight(GL_LIGHT0, RE::kToneMap2, toneMap2);
    RE::SetLight(GL_LIGHT0, RE::kPostProcess, post);
    *static_cast<int32_t*>(ShaderManager::GetUBO_Common()->GetUniformMemoryAdress("NumGlobalLights")) = 0;
    GlStateCache::ResetStacks();
    RE::ColourRatio = 1.0f;
  }
  void TearDown() override {
    GlCalls::DrawElementsInstancedBaseVertex = g_realDraw;
    g_draws.clear();
    RE::ReleaseModelInstances();
    RE::ReleaseSharedModelParams();
    RE::ClearModelPackages();
    RE::ResetLightMirror();
    RE::ForgetModelDrawState();
    RE::ModelsReady = false;
    LiveSettings = savedSettings_;
    LiveReality.srgbFramebuffer = savedSrgb_;
    EngineTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // A new frame's camera: the plane z = 0 shows x and y from -5 to 5 (6.4
  // pixels a unit, the origin at pixel 32, 32).
  void BeginFrame() {
    ++SwapBufferCount;
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-5, 5, -5, 5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    const double none[3] = {0, 0, 0};
    RE::SetModelCamera(false, none);
    RE::MakeModelView();
  }
  // One frame of the normal pass at model time t.
  void Frame(double t = 0.0) {
    BeginFrame();
    RE::UpdateModelAnimationsAt(t);
    g_draws.clear();
    RE::DrawModelsNow();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  static gltest::Rgba At(float x, float y) {
    return gltest::ReadPixel(int(32 + 6.4f * x), int(32 + 6.4f * y));
  }
  // An instance playing "Wave" looped from model time 0.
  static RE::ModelInstance* Make(const char* name, bool reflection = false) {
    RE::ModelInstance* m = RE::CreateModelInstance("pack", name, 0.0, false, reflection, false);
    if (m) m->Animate(2, "A", true, 0.0);
    return m;
  }

  std::filesystem::path dir_;
  Settings savedSettings_;
  int32_t savedSrgb_ = 0;
};

// The grid (x -0.5 to 0.5, y 0 to 2) is part 0; the triangle beside it at
// x 3 to 4 is part 1.
TEST_F(ModelDraw, DrawnWhereItsWorldMatrixPutsItMovedAndRecoloured) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  m->SetPosition(-2, -3, 0);
  Frame();
  EXPECT_TRUE(Reddish(At(-2, -2))) << "the grid's middle";
  EXPECT_TRUE(Black(At(2, 2))) << "nothing where it is not";
  EXPECT_FALSE(Black(At(1.5f, -2.8f))) << "the second part beside it";

  m->SetPosition(2, 1, 0);
  Frame();
  EXPECT_TRUE(Reddish(At(2, 2))) << "moved";
  EXPECT_TRUE(Black(At(-2, -2))) << "gone from where it was";

  RE::SetModelColor(m, RE::kSlotKd, glm::vec4(0, 1, 0, 1));
  Frame();
  EXPECT_TRUE(Greenish(At(2, 2))) << "recoloured";

  m->visible = false;
  Frame();
  EXPECT_TRUE(Black(At(2, 2))) << "an invisible instance is not drawn";
  EXPECT_TRUE(g_draws.empty());
}

// A table recolours a model through the script Model object's colour
// producers (MODEL_COLOR, PART_COLOR), which the custom-model frame carries
// out from the queue: the whole model green, then its second part white.
TEST_F(ModelDraw, RecolouredThroughTheQueuedColourCommands) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  m->SetPosition(-2, -3, 0);
  Frame();
  ASSERT_TRUE(Reddish(At(-2, -2)));
  const gltest::Rgba own = At(1.5f, -2.8f);  // the triangle keeps its own material
  const float green[4] = {0, 1, 0, 1}, white[4] = {1, 1, 1, 1};
  RE::QueueSetModelColor("m", RE::kSlotKd, green);
  Frame();
  EXPECT_TRUE(Reddish(At(-2, -2))) << "queued, not yet carried out";
  RE::ExecuteModelCommands();
  Frame();
  EXPECT_TRUE(Greenish(At(-2, -2))) << "the grid";
  EXPECT_EQ(At(1.5f, -2.8f), own) << "the triangle has a colour of its own";
  RE::QueueSetPartColor("m", 1, RE::kSlotKd, white);
  RE::ExecuteModelCommands();
  Frame();
  EXPECT_TRUE(Greenish(At(-2, -2)));
  const gltest::Rgba t = At(1.5f, -2.8f);
  EXPECT_TRUE(t[0] > 200 && t[1] > 200 && t[2] > 200) << "the triangle white: " << int(t[0]) << " " << int(t[1])
                                                     << " " << int(t[2]);
}

// The shading's tone map and post-process values come from the settings'
// colour pipeline, as the renderer's own programs take them, and follow a
// change of the settings: a grey part under full ambient light, read back.
TEST_F(ModelDraw, ShadedByTheSettingsColourPipelineAndFollowsItsChanges) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  m->SetPosition(-2, -3, 0);
  RE::SetModelColor(m, RE::kSlotKd, glm::vec4(0.4f, 0.4f, 0.4f, 1));
  LiveReality.srgbFramebuffer = 0;
  LiveSettings.lightSize = 1.0;
  const struct Case {
    const char* name;
    double pipe[9];  // src gamma, src specular, out diffuse, out specular, specular colour,
                     // brightness, contrast, gamma, saturation
    double shown;    // the grey expected, 0 to 1
  } cases[] = {
      {"the defaults", {2.2, 1, 1, 1, 0.2, 0, 1, 1, 1}, 0.4},
      // Diffuse light is scaled in linear colour: (0.5 x 0.4^2.2)^(1/2.2).
      {"half the diffuse level", {2.2, 1, 0.5, 1, 0.2, 0, 1, 1, 1}, 0.4 * 0.72974},
      {"half, source gamma 1", {1, 1, 0.5, 1, 0.2, 0, 1, 1, 1}, 0.2},
      {"brightness", {2.2, 1, 1, 1, 0.2, 0.2, 1, 1, 1}, 0.6},
      {"contrast", {2.2, 1, 1, 1, 0.2, 0, 2, 1, 1}, 0.3},
      {"output gamma", {2.2, 1, 1, 1, 0.2, 0, 1, 2, 1}, 0.16},
      {"back to the defaults", {2.2, 1, 1, 1, 0.2, 0, 1, 1, 1}, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(c.pipe, c.pipe + 9, LiveSettings.colorPipeline);
    RE::SendModelToneMap();
    Frame();
    const gltest::Rgba p = At(-2, -2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.shown * 255, 3.0) << k;
  }
}

TEST_F(ModelDraw, AnimationMovesThePixels) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  m->SetPosition(-2, -2, 0);
  Frame(0.0);
  std::vector<gltest::Rgba> first;
  for (int y = 0; y < kH; ++y) first.push_back(gltest::ReadPixel(32 - 13, y));
  // "Wave": Bone0 moves 2 units along x over 2 s and Bone1 turns.
  Frame(1.0);
  int changed = 0;
  for (int y = 0; y < kH; ++y) changed += gltest::ReadPixel(32 - 13, y) != first[size_t(y)];
  EXPECT_GT(changed, 3) << "the pose of 1 s differs from that of 0 s";
}

TEST_F(ModelDraw, ReflectedPassMirrorsOnlyInstancesThatAskForIt) {
  RE::ModelInstance* a = Make("a", true);
  RE::ModelInstance* b = Make("b", false);
  ASSERT_TRUE(a && b);
  a->SetPosition(-2, 1, 0);
  b->SetPosition(2, 1, 0);
  BeginFrame();
  RE::UpdateModelAnimationsAt(0);
  RE::DrawModelsReflected();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(Reddish(At(-2, -2))) << "a's grid mirrored below the table plane";
  EXPECT_TRUE(Black(At(-2, 2))) << "not drawn unmirrored by the reflected pass";
  EXPECT_TRUE(Black(At(2, -2))) << "b has reflection off";
  // The normal pass draws both again.
  RE::DrawModelsNow();
  EXPECT_TRUE(Reddish(At(-2, 2)));
  EXPECT_TRUE(Reddish(At(2, 2)));
}

TEST_F(ModelDraw, ThreeHundredPartsMakeTwoUploadsAndOneDrawPerRun) {
  // 150 instances of two meshes: 150 grids, then 150 triangles once sorted.
  for (int i = 0; i < 150; ++i) ASSERT_NE(Make(("m" + std::to_string(i)).c_str()), nullptr);
  ASSERT_EQ(RE::ModelDrawList().size(), 300u);
  auto* common = ShaderManager::GetUBO_Common();
  const int before = common->GetUploadCount();
  Frame();
  EXPECT_EQ(common->GetUploadCount() - before, 2) << "256 + 44 parts";
  EXPECT_EQ(g_draws, (std::vector<int>{150, 106, 44}));

  // A translucent grid sorts after every opaque part. Which mesh comes
  // first follows the meshes' addresses: grids first, the first batch holds
  // 149 grids and 107 triangles, the second 43 triangles and the grid;
  // triangles first, the second holds 43 grids and the translucent one,
  // drawn after them in the same instanced draw.
  RE::SetModelColor(RE::FindModelInstance("m7"), RE::kSlotKd, glm::vec4(1, 0, 0, 0.5f));
  RE::DrawListNeedsSort = true;
  Frame();
  const auto& list = RE::ModelDrawList();
  const bool gridsFirst = list.front().mesh->GetDrawRecordPtr() == list.back().mesh->GetDrawRecordPtr();
  EXPECT_EQ(g_draws, gridsFirst ? (std::vector<int>{149, 107, 43, 1}) : (std::vector<int>{150, 106, 44}));
  EXPECT_EQ(list.back().params, RE::FindModelInstance("m7")->parts[0]);
  for (size_t i = 0; i + 1 < list.size(); ++i) EXPECT_FALSE(RE::DrawItemLess(list[i + 1], list[i])) << i;
}

// A translucent grid in front of an opaque grid of another instance, with
// the host's blending on: the opaque one is drawn first, so the pixel mixes
// both. (Same mesh and textures: the two share one instanced draw, whose
// instances are drawn in order.) Made translucent first, so the made order
// alone would draw it first and hide the opaque grid behind it.
TEST_F(ModelDraw, TranslucentPartInFrontBlendsOverAnOpaquePartOfAnotherInstance) {
  RE::ModelInstance* glass = Make("glass");
  RE::ModelInstance* solid = Make("solid");
  ASSERT_TRUE(glass && solid);
  glass->SetPosition(-2, -3, 1);  // nearer the camera
  solid->SetPosition(-2, -3, 0);
  RE::SetModelColor(glass, RE::kSlotKd, glm::vec4(0, 1, 0, 0.5f));
  RE::SetModelColor(solid, RE::kSlotKd, glm::vec4(1, 0, 0, 1));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Frame();
  glDisable(GL_BLEND);
  const gltest::Rgba p = At(-2, -2);
  EXPECT_NEAR(p[0], 128, 8) << "the opaque red behind shows through: " << int(p[0]) << " " << int(p[1]);
  EXPECT_NEAR(p[1], 128, 8) << "half the green in front";
  EXPECT_LT(p[2], 8);
}

TEST_F(ModelDraw, NoInstancesDrawNothingAndTheHostStateComesBack) {
  Frame();
  EXPECT_TRUE(g_draws.empty());
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  // The host's state as the shadow records it.
  GLuint tex[2];
  glGenTextures(2, tex);
  GlStateCache::State.texture2D[0] = true;
  GlStateCache::State.boundTexture[0] = tex[0];
  GlStateCache::State.texture2D[1] = false;
  GlStateCache::State.activeTexture = GL_TEXTURE0;
  GlStateCache::State.hostProgram = 0;
  BeginFrame();
  glDisable(GL_CULL_FACE);
  glDepthFunc(GL_LESS);
  glDisable(GL_DEPTH_TEST);
  RE::UpdateModelAnimationsAt(0);
  RE::DrawModelsNow();
  EXPECT_FALSE(g_draws.empty());
  GLint v = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &v);
  EXPECT_EQ(v, 0);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &v);
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_LESS);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
  EXPECT_EQ(v, GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
  EXPECT_EQ(GLuint(v), tex[0]);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GlCalls::ActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
  EXPECT_EQ(v, 0) << "the model's textures left no unit bound";
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GlCalls::ActiveTexture(GL_TEXTURE0);
  glDeleteTextures(2, tex);
  GlStateCache::InitAtLoad();
}

// A table without custom models runs both passes every frame: with nothing
// listed they leave the driver alone (no state saved and put back).
TEST_F(ModelDraw, NothingListedMakesNoCallsToTheDriver) {
  ASSERT_TRUE(RE::ModelDrawList().empty());
  BeginFrame();
  {
    CountPassCalls counting;
    RE::DrawModelsNow();
    RE::DrawModelsReflected();
    EXPECT_EQ(g_passCalls, 0);
  }
  ASSERT_NE(Make("m", true), nullptr);
  RE::UpdateModelAnimationsAt(0);
  CountPassCalls counting;
  RE::DrawModelsNow();
  const int normal = g_passCalls;
  const std::size_t drawn = g_draws.size();
  RE::DrawModelsReflected();
  EXPECT_GT(normal, 0) << "the counted calls are the ones a pass makes";
  EXPECT_GT(g_passCalls, normal);
  EXPECT_GT(drawn, 0u);
  EXPECT_GT(g_draws.size(), drawn) << "the reflected pass drew too";
}

TEST_F(ModelDraw, CameraIsTakenOncePerFrameAndTheViewFollowsIt) {
  ++SwapBufferCount;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  const double tracked[3] = {1, 2, 3}, none[3] = {0, 0, 0};
  RE::SetModelCamera(true, tracked);
  RE::SetModelCamera(false, none);  // later in the same frame: no change
  EXPECT_TRUE(RE::TrackingOwnsCamera);
  EXPECT_EQ(RE::ModelProjection[3], glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(RE::ModelCameraTranslation[3], glm::vec4(-1, -2, -3, 1));
  // View: camera translation x JIX's view x the host's camera with the
  // tracker's eye offset.
  const double savedEye[3] = {view::PluginEyeOffset[0], view::PluginEyeOffset[1], view::PluginEyeOffset[2]};
  view::PluginEyeOffset[0] = 10;
  const float host[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  GlStateCache::LoadMatrix(host);
  RE::MakeModelView();
  EXPECT_EQ(RE::ModelView * glm::vec4(0, 0, 0, 1), glm::vec4(10 - 1, -2, 5 - 3, 1));
  RE::TrackingOwnsCamera = false;
  RE::MakeModelView();
  EXPECT_EQ(RE::ModelView * glm::vec4(0, 0, 0, 1), glm::vec4(-1, -2, 5 - 3, 1));
  for (int i = 0; i < 3; ++i) view::PluginEyeOffset[i] = savedEye[i];
  ++SwapBufferCount;
  RE::SetModelCamera(false, none);
  EXPECT_FALSE(RE::TrackingOwnsCamera) << "the next frame takes the camera again";
  GlStateCache::ResetStacks();
}

// The window is 64 x 64; the view 400 wide makes the font 18.7 pixels.
TEST_F(ModelDraw, ProgressScreenShowsTheCapturedViewGreyedWithTheTextCentred) {
  const HostPlayerSettingsRecord saved = HostPlayerSettings;
  const int32_t savedW = HostScreenWidth, savedH = HostScreenHeight;
  HostPlayerSettings.Width = kW;
  HostPlayerSettings.Height = kH;
  HostPlayerSettings.RotateDegrees = 0;
  HostScreenWidth = 400;
  HostScreenHeight = kH;
  RE::ModelsDeviceContext = nullptr;  // read back before any swap
  glViewport(0, 0, kW, kH);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  RE::CaptureProgressBackground();
  ASSERT_NE(RE::ProgressBackgroundTexture(), 0u);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  RE::DrawProgressBackground();
  // Red's luma 0.2125, brightness -0.25, contrast 0.5: grey 0.231 (59).
  // Bottom to top (the capture is wider than the window: only its left part holds the red).
  for (const gltest::Rgba& corner : {gltest::ReadPixel(2, 2), gltest::ReadPixel(2, kH - 3)})
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(corner[i], 59, 3) << "channel " << i;
  auto textPixels = [] {
    int n = 0;
    for (int y = 20; y < 44; ++y)
      for (int x = 0; x < kW; ++x) {
        const gltest::Rgba c = gltest::ReadPixel(x, y);
        n += c[1] > c[0] + 40;  // the text's green-cyan over the grey
      }
    return n;
  };
  EXPECT_EQ(textPixels(), 0);
  RE::ShowProgressText("Hi");
  const int shown = textPixels();
  EXPECT_GT(shown, 10) << "the text is drawn in the middle";
  int left = 0, right = 0;
  for (int y = 20; y < 44; ++y)
    for (int x = 0; x < kW; ++x) {
      const gltest::Rgba c = gltest::ReadPixel(x, y);
      if (c[1] > c[0] + 40) (x < kW / 2 ? left : right) += 1;
    }
  EXPECT_GT(left, shown / 5) << "centred: ink on both halves";
  EXPECT_GT(right, shown / 5);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  RE::ReleaseProgressScreen();
  EXPECT_EQ(RE::ProgressBackgroundTexture(), 0u);
  glClear(GL_COLOR_BUFFER_BIT);
  RE::DrawProgressBackground();
  const gltest::Rgba after = gltest::ReadPixel(2, 2);
  EXPECT_EQ(after[2], 255) << "nothing to draw once released";
  HostPlayerSettings = saved;
  HostScreenWidth = savedW;
  HostScreenHeight = savedH;
}

TEST_F(ModelDraw, GifFramesReachTheBoundPartAfterTheListIsSorted) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  m->SetPosition(-2, -3, 0);
  RE::SetModelColor(m, RE::kSlotKd, glm::vec4(1, 1, 1, 1));  // the texture's own colour shows
  // Two frames of 2 x 2: red, then green.
  giftest::GifSpec spec;
  spec.screenWidth = spec.screenHeight = 2;
  spec.globalMap = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF};
  for (uint8_t i = 0; i < 2; ++i) {
    giftest::FrameSpec f;
    f.width = f.height = 2;
    f.disposal = 1;
    f.indices.assign(4, i);
    spec.frames.push_back(f);
  }
  RE::GifTex gif(std::make_shared<const std::vector<uint8_t>>(giftest::WriteGif(spec)), "anim.gif");
  RE::QueueReplaceModelTexture(0, 0, "m", &gif);
  RE::ExecuteModelCommandsAt(0.0);
  ASSERT_TRUE(gif.modelBinding.active);
  // An instance made later: the passes sort the list again, and the bound
  // item's place in it changes.
  RE::ModelInstance* other = Make("other");
  ASSERT_NE(other, nullptr);
  other->SetPosition(2, 1, 0);
  const auto placeOfBound = [&] {
    const auto& list = RE::ModelDrawList();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].id == gif.modelBinding.textureSet) return int(i);
    return -1;
  };
  const int before = placeOfBound();
  // A stream's frame reaches its texture one upload later.
  RE::GifTex::UpdateAll();
  RE::GifTex::UpdateAll();
  Frame();
  EXPECT_NE(placeOfBound(), before) << "the case needs the sort to move the bound item";
  EXPECT_TRUE(Reddish(At(-2, -2))) << "frame 0 on the bound part";
  gif.SetFrame(1);
  RE::GifTex::UpdateAll();
  RE::GifTex::UpdateAll();
  Frame();
  EXPECT_TRUE(Greenish(At(-2, -2))) << "frame 1 on the bound part";
  EXPECT_TRUE(Reddish(At(2, 2))) << "the other instance keeps its own look";
  RE::ReleaseModelInstances();
  RE::GifTex::UpdateAll();  // the bound item is gone: nothing to write
}

// The draw points of a frame: which of the host's calls draw the models.
TEST_F(ModelDraw, DrawPointsOfAFrame) {
  RE::ModelInstance* m = Make("m");
  ASSERT_NE(m, nullptr);
  struct Case {
    const char* name;
    bool reflectionOpen;  // the host's reflection pass is under way at the first material call
    bool last;            // xJIX.DrawCustomModelsLast
    int surface;          // ModelSurfaceList
    bool atMaterial;      // drawn at the frame's first material call
    bool inHostState;     // drawn by the late or surface draw point
  };
  const Case cases[] = {
      {"default", false, false, -1, true, false},
      {"reflection pass open", true, false, -1, false, false},
      {"drawn last", false, true, -1, false, true},
      {"at a surface", false, false, 5, false, true},
  };
  auto anyInk = [] {
    for (int y = 0; y < kH; y += 2)
      for (int x = 0; x < kW; x += 2)
        if (!Black(gltest::ReadPixel(x, y))) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RE::ReflectionPassOpen = c.reflectionOpen;
    RE::ReflectionDrawn = false;
    RE::DrawCustomModelsLast = c.last;
    RE::ModelSurfaceList = c.surface;
    BeginFrame();
    RE::DrawModels(nullptr);
    EXPECT_EQ(anyInk(), c.atMaterial);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    RE::DrawModels(nullptr);
    EXPECT_FALSE(anyInk()) << "a later material call of the frame draws nothing";
    GlStateCache::State.colorMask = 8;  // the host writes red only
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
    RE::DrawModelsInHostState();
    EXPECT_EQ(anyInk(), c.inHostState);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && !mask[1] && !mask[2] && !mask[3]) << "the host's colour mask is back";
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GlStateCache::State.colorMask = 15;
  }
  // The reflection pass ended and drew the mirrored models: the next material
  // call draws the normal pass with blending off, then blending is back on.
  RE::ReflectionPassOpen = true;
  RE::DrawCustomModelsLast = false;
  RE::ModelSurfaceList = -1;
  BeginFrame();
  RE::DrawModels(nullptr);
  EXPECT_FALSE(anyInk());
  RE::ReflectionPassOpen = false;
  RE::ReflectionDrawn = true;
  GlStateCache::State.blend = true;
  glEnable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ZERO);  // would blank whatever is drawn blended
  RE::DrawModels(nullptr);
  EXPECT_TRUE(anyInk()) << "drawn unblended after the reflection pass";
  EXPECT_FALSE(RE::ReflectionDrawn);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  GlStateCache::State.blend = false;
}

}  // namespace
