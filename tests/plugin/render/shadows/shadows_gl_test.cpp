// The shadow maps on Mesa: a box captured above the playfield darkens the
// texels under it and leaves the rest at 255; a flipper never shows; the
// fixed seed repeats; passes 0 gives a lit layer; the cache round trip, its
// staleness rule and names made safe; ball shadows drawn over a scene.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <rejix/tools.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/debug_log.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "gl_fixture.h"
#include "hud/keys.h"
#include "render/shadows/ball_shadows.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer.h"
#include "core/shader_loader.h"
#include "elements/host_element_wrappers.h"
#include "render/shadows/shadow_files.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "render/router/renderer_steps.h"
#include "tablebuilder/table_builder.h"
#include "write_faults.h"

namespace {
namespace fs = std::filesystem;
using Sop = ShadowsOnPlayfield_t;

struct ZipDelete {
  void operator()(Assimp::IOSystem* zip) const { ReJIX::Tools::ReleaseZipHandler(zip); }
};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A box of captured triangles as list `list`: x, z in [x0, x1] x [z0, z1],
// y in [y0, y1] (only its top and bottom faces: enough to cast).
void CaptureBox(GLuint list, float x0, float x1, float y0, float y1, float z0, float z1) {
  const uint32_t base = uint32_t(RE::CapturedPositions.size() / 3);
  const float corners[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},
                               {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
  for (const auto& c : corners) RE::CapturedPositions.insert(RE::CapturedPositions.end(), c, c + 3);
  const uint32_t faces[][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                               {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 2, 6}, {1, 6, 5}};
  RE::CapturedListEntry e;
  e.mode = GL_TRIANGLES;
  e.first = uint32_t(RE::CapturedIndices.size());
  for (const auto& f : faces)
    for (uint32_t v : f) RE::CapturedIndices.push_back(base + v);
  e.count = uint32_t(RE::CapturedIndices.size()) - e.first;
  if (RE::CapturedList.size() <= list) RE::CapturedList.resize(list + 1);
  RE::CapturedList[list] = e;
}

// The map texel over a playfield point.
std::size_t Texel(float x, float z) {
  const int u = int((x + TableInfo::Width / 2.0f) / float(TableInfo::Width) * Sop::kMapWidth);
  const int v = int((TableInfo::Length / 2.0f - z) / float(TableInfo::Length) * Sop::kMapHeight);
  return std::size_t(v) * Sop::kMapWidth + std::size_t(u);
}

class ShadowsGl : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    glewExperimental = GL_TRUE;
    glewInit();
    RE::ResolveGlEntryPoints();  // the maps call GL through JIX's own pointers
    dir_ = fs::path(testing::TempDir()) /
           (std::string("shadows_gl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(ANCHOR_MODULE_PATH, dir_ / "libhostcore_anchor.so");
    anchor_ = LoadLibraryA((dir_ / "libhostcore_anchor.so").c_str());
    ASSERT_NE(anchor_, nullptr);
    SetLogModule(anchor_);
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);

    TableInfo::Width = 200;
    TableInfo::Length = 400;
    std::strcpy(TableInfo::TableName, "ShadowTable");
    GlStateCache::State.colorMask = 15;
    GlStateCache::State.blend = false;
    GlStateCache::State.depthTest = true;  // the scene's draws; overlays have it off
    RE::ResetRendererCaptures();
    RE::CapturedPositions.clear();
    CaptureBox(5, -20, 20, 40, 80, -20, 20);  // the post in the middle
    CaptureBox(6, -10, 10, 20, 40, -10, 10);  // the flipper's list, drawn at (60, 0, 150)
    ResetLightList();
    s.MutableLights().clear();
    s.Init();
    s.Tick();  // the next draws are the capture frame's
    float post[16], flipper[16];
    std::memcpy(post, kIdentity, sizeof post);
    std::memcpy(flipper, kIdentity, sizeof flipper);
    flipper[12] = 60, flipper[14] = 150;
    const float flipperPlace[3] = {60, 0, 150};
    s.AddFlipper(6, flipperPlace);
    s.CaptureDraw(post, 5);
    s.CaptureDraw(post, 5);  // drawn twice with the same matrix: captured once
    s.CaptureDraw(flipper, 6);
  }
  void TearDown() override {
    s.Release();
    ResetLightList();
    RE::ResetRendererCaptures();
    fs::current_path(oldCwd_);
    SetLogModule(nullptr);
    if (anchor_) FreeLibrary(anchor_);
    window_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A bulb above the middle, few casts.
  int AddLamp(const wchar_t* name, float x, float z, int amount = 40) {
    AddLightListEntry(name, 29, nullptr);
    const int i = s.AddBulbLight(name, -1);
    ShadowLight& l = s.MutableLights()[std::size_t(i)];
    l.samples[0].position[0] = x;
    l.samples[0].position[1] = 600;
    l.samples[0].position[2] = z;
    l.amount = amount;
    return i;
  }
  std::vector<uint8_t> Layer(int i) {
    std::vector<uint8_t> out(Sop::kLayerBytes, 7);
    s.ReadLayer(out.data(), i);
    return out;
  }

  Sop& s = *g_ShadowsOnPlayfield;
  std::unique_ptr<gltest::GlWindow> window_;
  fs::path dir_, oldCwd_;
  HMODULE anchor_ = nullptr;
};

TEST_F(ShadowsGl, BoxDarkensTheTexelsBelowItAndNothingElse) {
  EXPECT_EQ(s.CapturedDrawCount(), 2);
  AddLamp(L"Lamp", 0, 0);
  s.Tick();  // end of the capture frame: built (no cache, no table image)
  EXPECT_FALSE(s.Capturing());
  ASSERT_NE(s.MapArray(), 0u);
  EXPECT_GT(s.CastCount(), 0u);
  const std::vector<uint8_t> map = Layer(0);
  EXPECT_LT(map[Texel(0, 0)], 235) << "under the post";
  EXPECT_LT(map[Texel(15, -15)], 245) << "under the post, near its edge";
  EXPECT_EQ(map[Texel(-90, 190)], 255) << "far corner";
  EXPECT_EQ(map[Texel(80, -150)], 255) << "open playfield";
  // The flipper's list never casts, wherever it is.
  EXPECT_EQ(map[Texel(60, 150)], 255) << "under the flipper";
  EXPECT_EQ(s.FlipperIndexEnd(), 36u);
  std::size_t dark = 0;
  for (uint8_t v : map) dark += v < 255;
  EXPECT_GT(dark, 1000u);
  EXPECT_LT(dark, Sop::kLayerBytes / 10);
}

TEST_F(ShadowsGl, FixedSeedRepeatsAndNoPassesGivesLight) {
  AddLamp(L"Lamp", 30, -40, 25);
  s.BuildLight(0);
  const std::vector<uint8_t> first = Layer(0);
  s.BuildLight(0);
  EXPECT_EQ(Layer(0), first);
  // Where the light puts it: a lamp at (30, -40) throws the post's shadow
  // towards -x, +z (its top's corner lands near (-27.7, 29.2)).
  EXPECT_LT(first[Texel(-25, 25)], 245);
  EXPECT_EQ(first[Texel(25, -25)], 255);
  EXPECT_EQ(first[Texel(-35, 35)], 255);
  s.MutableLights()[0].passes = 0;
  s.BuildLight(0);
  const std::vector<uint8_t> lit = Layer(0);
  EXPECT_TRUE(std::all_of(lit.begin(), lit.end(), [](uint8_t v) { return v == 255; }));
}

TEST_F(ShadowsGl, LightOfNoSizeEndsAndCastsNothing) {
  const int i = AddLamp(L"Lamp", 0, 0, 10);
  s.MutableLights()[std::size_t(i)].samples[0].radius = 0;
  s.BuildLight(i);
  const std::vector<uint8_t> map = Layer(i);
  EXPECT_EQ(map[Texel(0, 0)], 255);
  EXPECT_EQ(s.CastCount(), 0u);
}

TEST_F(ShadowsGl, CacheRoundTripStalenessAndNames) {
  // Two lights of the same name and one that tries to leave the folder.
  AddLamp(L"Lamp", 0, 0, 20);
  AddLamp(L"Lamp", 60, 100, 20);
  AddLamp(L"..\\..\\evil\"", -60, -100, 20);
  s.BuildLight(-1);
  const std::vector<uint8_t> a = Layer(0), b = Layer(1), c = Layer(2);
  ASSERT_NE(a, b);
  const std::string path = (dir_ / "cache.zip").string();
  ASSERT_TRUE(s.SaveZip(path.c_str()));

  // Clobber the maps, then load them back.
  std::vector<uint8_t> zeros(Sop::kLayerBytes * 3, 0);
  s.CreateLayerArray(zeros.data(), 3, Sop::kLayerBytes, 3);
  ASSERT_EQ(Layer(0)[0], 0);
  ASSERT_TRUE(s.LoadZip(ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb")));
  EXPECT_TRUE(s.LoadedFromCache());
  EXPECT_EQ(Layer(0), a);
  EXPECT_EQ(Layer(1), b) << "the second light of the same name keeps its own map";
  EXPECT_EQ(Layer(2), c);

  // The stored text with the remove-flippers line added still matches.
  {
    std::unique_ptr<Assimp::IOSystem, ZipDelete> in(ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb"));
    const std::string edited = (dir_ / "edited.zip").string();
    std::unique_ptr<Assimp::IOSystem, ZipDelete> out(ReJIX::Tools::GetZipHandler(edited.c_str(), 0, "wb"));
    ASSERT_TRUE(in && out);
    for (const std::string& member : shadows::LightMemberNames({"Lamp", "Lamp", "..\\..\\evil\""})) {
      ReJIX::Tools::AlignedMemory bytes;
      ASSERT_TRUE(ReJIX::Tools::LoadFileToMemory(bytes, member.c_str(), in.get())) << member;
      ASSERT_TRUE(ReJIX::Tools::SaveFileFromMemory(bytes.data(), bytes.size(), member.c_str(), out.get()));
    }
    ReJIX::Tools::AlignedMemory text;
    ASSERT_TRUE(ReJIX::Tools::LoadFileToMemory(text, "shadowmaps.txt", in.get()));
    std::string stored(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_NE(stored.find("\"..\\..\\evil\"\"\""), std::string::npos) << stored;
    stored.insert(stored.find("End Sub"), shadows::kIgnoredCacheLine);
    ASSERT_TRUE(ReJIX::Tools::SaveFileFromMemory(stored.data(), stored.size(), "shadowmaps.txt", out.get()));
    out.reset();
    s.CreateLayerArray(zeros.data(), 3, Sop::kLayerBytes, 3);
    EXPECT_TRUE(s.LoadZip(ReJIX::Tools::GetZipHandler(edited.c_str(), 0, "rb")));
    EXPECT_EQ(Layer(1), b);
  }

  // Another amount: stale, the maps stay as they are.
  s.MutableLights()[1].amount = 21;
  s.CreateLayerArray(zeros.data(), 3, Sop::kLayerBytes, 3);
  EXPECT_FALSE(s.LoadZip(ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb")));
  EXPECT_FALSE(s.LoadedFromCache());
  EXPECT_EQ(Layer(1)[0], 0);

  // One light's export stays in this folder under a plain name.
  s.ExportLightTga(2);
  EXPECT_TRUE(fs::exists(dir_ / "______evil_.tga"));
  EXPECT_FALSE(fs::exists(dir_.parent_path().parent_path() / "evil\".tga"));
  std::ifstream tga(dir_ / "______evil_.tga", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(tga)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 18u);
  EXPECT_EQ(bytes[2], 0x0A);
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 1024);
  EXPECT_EQ(bytes[14] | bytes[15] << 8, 2048);
}

TEST_F(ShadowsGl, SecondStartLoadsFromTheCache) {
  AddLamp(L"Lamp", 0, 0, 20);
  s.Tick();  // built and saved in "Cache" beside the library
  const std::vector<uint8_t> built = Layer(0);
  EXPECT_FALSE(s.LoadedFromCache());
  ASSERT_TRUE(fs::exists(dir_ / "Cache" / "ShadowTable-shadows.zip"));
  const uint64_t casts = s.CastCount();

  // The next game start: the same lights, loaded without a cast.
  s.Release();
  ResetLightList();
  s.Init();
  s.Tick();
  float post[16];
  std::memcpy(post, kIdentity, sizeof post);
  s.CaptureDraw(post, 5);
  AddLamp(L"Lamp", 0, 0, 20);
  s.Tick();
  EXPECT_TRUE(s.LoadedFromCache());
  EXPECT_EQ(s.CastCount(), 0u);
  EXPECT_GT(casts, 0u);
  EXPECT_EQ(Layer(0), built);

  // The table export wraps the cache behind the 23-byte prefix.
  s.ExportTga();
  std::ifstream in(dir_ / "ShadowTable-shadows.tga", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23), shadows::TgaZipPrefix());
  EXPECT_TRUE(shadows::LooksLikeShadowImage(bytes.data(), bytes.size()));
}

// The export copies the cache behind the image's prefix: a cache whose read
// fails exports nothing, and the image exported before stays whole.
TEST_F(ShadowsGl, AnExportThatCannotReadTheCacheKeepsTheImage) {
  AddLamp(L"Lamp", 0, 0, 20);
  s.Tick();
  s.ExportTga();
  const fs::path image = dir_ / "ShadowTable-shadows.tga";
  auto bytes = [&image] {
    std::ifstream in(image, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<uint8_t> exported = bytes();
  ASSERT_GT(exported.size(), 40u);
  // A second name for the cache: the save before the export writes it in
  // place, so the read fault below reaches the export's read of it.
  const fs::path cache = dir_ / "Cache" / "ShadowTable-shadows.zip";
  fs::create_hard_link(cache, dir_ / "cache-link.zip");
  s.MutableLights()[0].amount = 21;
  ASSERT_TRUE(writefaults::ArmReads(cache.string(), {1, 2, 3}));
  s.ExportTga();
  writefaults::DisarmReads();
  EXPECT_EQ(bytes(), exported);
  // Readable again: the new maps go out.
  s.ExportTga();
  EXPECT_NE(bytes(), exported);
  EXPECT_TRUE(shadows::LooksLikeShadowImage(bytes().data(), bytes().size()));
}

// The table carries its maps as an image: they load from it before the
// cache; an image of 40 bytes is passed over, and once one image loaded a
// later one (here stale) changes nothing.
TEST_F(ShadowsGl, TableImageLoadsBeforeTheCache) {
  AddLamp(L"Lamp", 0, 0, 20);
  s.Tick();
  const std::vector<uint8_t> built = Layer(0);
  s.ExportTga();
  std::ifstream in(dir_ / "ShadowTable-shadows.tga", std::ios::binary);
  std::vector<uint8_t> exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(exported.size(), 40u);
  in.close();
  // The same light set with another amount: an image whose text is stale.
  s.MutableLights()[0].amount = 21;
  s.ExportTga();
  std::ifstream again(dir_ / "ShadowTable-shadows.tga", std::ios::binary);
  const std::vector<uint8_t> stale((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  ASSERT_NE(stale, exported);
  fs::remove_all(dir_ / "Cache");

  tablebuilder::TableSpec spec;
  spec.width = 200;
  spec.length = 400;
  tablebuilder::TableImage tiny{"Image 1", "Tiny-shadows", "t.tga", std::vector<uint8_t>(exported.begin(), exported.begin() + 40)};
  tablebuilder::TableImage good{"Image 2", "ShadowTable-SHADOWS", "s.tga", exported};
  tablebuilder::TableImage old{"Image 3", "Old-shadows", "o.tga", stale};
  spec.images = {tiny, good, old};
  std::string error;
  const fs::path table = dir_ / "ShadowTable.fpt";
  ASSERT_TRUE(tablebuilder::WriteTable(table.string(), spec, &error)) << error;
  TableInfo::Reset();
  TableInfo::ReadInfo(table.c_str());
  ASSERT_STREQ(TableInfo::TableName, "ShadowTable");

  s.Release();
  ResetLightList();
  s.Init();
  s.Tick();
  float post[16];
  std::memcpy(post, kIdentity, sizeof post);
  s.CaptureDraw(post, 5);
  AddLamp(L"Lamp", 0, 0, 20);
  s.Tick();
  EXPECT_TRUE(s.LoadedFromCache());
  EXPECT_EQ(s.CastCount(), 0u);
  EXPECT_EQ(Layer(0), built);
  EXPECT_FALSE(fs::exists(dir_ / "Cache" / "ShadowTable-shadows.zip")) << "nothing rebuilt, nothing saved";
  TableInfo::Reset();
}

TEST_F(ShadowsGl, DeleteTheOnlyLight) {
  AddLamp(L"Lamp", 0, 0, 5);
  s.BuildLight(0);
  s.DeleteLight(0);
  EXPECT_EQ(s.GetLightCount(), 0);
  EXPECT_EQ(s.LayerCount(), 1);
  EXPECT_NE(s.MapArray(), 0u);
}

// Nothing captured: no cast, and the light's layer is lit, not left
// undefined.
TEST_F(ShadowsGl, NothingCapturedLeavesTheLayerLit) {
  s.Release();
  ResetLightList();
  s.Init();
  s.Tick();
  AddLamp(L"Lamp", 0, 0, 10);
  AddLamp(L"Lamp2", 50, 50, 10);
  s.Tick();
  ASSERT_NE(s.MapArray(), 0u);
  EXPECT_EQ(s.CastCount(), 0u);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> map = Layer(i);
    EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t v) { return v == 255; })) << i;
  }
  // Lit maps stand for nothing: kept, they would be loaded at every later
  // start instead of a real build.
  EXPECT_FALSE(fs::exists(dir_ / "Cache" / "ShadowTable-shadows.zip"));
}

// A list drawn without depth testing (the screen's flat overlays, in window
// units) is not captured; the scene's lists are.
TEST_F(ShadowsGl, OverlayDrawsAreNotCaptured) {
  s.Release();
  ResetLightList();
  s.Init();
  s.Tick();
  float post[16];
  std::memcpy(post, kIdentity, sizeof post);
  GlStateCache::State.depthTest = false;
  s.CaptureDraw(post, 5);
  EXPECT_EQ(s.CapturedDrawCount(), 0);
  GlStateCache::State.depthTest = true;
  s.CaptureDraw(post, 5);
  EXPECT_EQ(s.CapturedDrawCount(), 1);
}

TEST_F(ShadowsGl, NoLightsNoMapsNoCache) {
  s.Tick();
  EXPECT_EQ(s.MapArray(), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "Cache"));
}

}  // namespace

namespace {

// Ball shadows over a white scene seen from above: a real Newton ball at
// rest, its disc drawn dark under it and nothing away from it.
class BallShadowsGl : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    glewExperimental = GL_TRUE;
    glewInit();
    RE::ResolveGlEntryPoints();  // the maps call GL through JIX's own pointers
    world_ = NewtonCreate(nullptr, nullptr);
    NewtonCollision* sphere = NewtonCreateSphere(world_, 13.5f, 13.5f, 13.5f, nullptr);
    ball_ = NewtonCreateBody(world_, sphere);
    NewtonReleaseCollision(world_, sphere);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 13.5f, 0, 1};
    NewtonBodySetMatrix(ball_, m);
    savedMatrix_ = Real_NewtonBodyGetMatrix;
    savedAabb_ = Real_NewtonBodyGetAABB;
    Real_NewtonBodyGetMatrix = &NewtonBodyGetMatrix;
    Real_NewtonBodyGetAABB = &NewtonBodyGetAABB;
    savedList_ = ballshadows::ListBalls;
    static const NewtonBody* current = nullptr;
    current = ball_;
    ballshadows::ListBalls = [] { return std::vector<const NewtonBody*>{current}; };
    ballshadows::LiveSettings = ballshadows::Settings{};
    ballshadows::FlipperShadows.clear();
    InitBallShadows();
  }
  void TearDown() override {
    ReleaseBallShadows();
    ballshadows::ListBalls = savedList_;
    Real_NewtonBodyGetMatrix = savedMatrix_;
    Real_NewtonBodyGetAABB = savedAabb_;
    NewtonDestroy(world_);
    window_.reset();
  }
  // White scene, top view: x right, z down the screen, 100 x 100 units.
  // `laterLightCall`: light 0 set again in the frame under an object's
  // matrices, as the custom models' locked light does.
  void DrawScene(bool laterLightCall = false) {
    ++SwapBufferCount;
    glViewport(0, 0, 64, 64);
    glClearColor(1, 1, 1, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-50, 50, -50, 50, -200, 200);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    const float sun[4] = {0, 1, 0, 0};
    RE::ShadowLightPosition(GL_LIGHT0, GL_POSITION, sun);  // the scene's light-0 call
    if (laterLightCall) {
      glPushMatrix();
      const float object[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 0, 0, 1};
      glMultMatrixf(object);
      RE::ShadowLightPosition(GL_LIGHT0, GL_POSITION, sun);
      glPopMatrix();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();  // the frame's end: other matrices in force
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    UpdateBallShadows();
    DrawBallShadows();
  }
  // The pixel over the playfield point (x, z).
  int Red(float x, float z) {
    return gltest::ReadPixel(int((x + 50) / 100 * 64), int((50 - z) / 100 * 64))[0];
  }
  std::unique_ptr<gltest::GlWindow> window_;
  NewtonWorld* world_ = nullptr;
  NewtonBody* ball_ = nullptr;
  decltype(Real_NewtonBodyGetMatrix) savedMatrix_ = nullptr;
  decltype(Real_NewtonBodyGetAABB) savedAabb_ = nullptr;
  std::vector<const NewtonBody*> (*savedList_)() = nullptr;
};

TEST_F(BallShadowsGl, DiscUnderTheBallOnly) {
  for (bool laterLightCall : {false, true}) {
    DrawScene(laterLightCall);
    EXPECT_EQ(ballshadows::EndQuad() - ballshadows::FirstQuad(), 1);
    EXPECT_LT(Red(10, 0), 120) << "under the ball: 0.65 dark";
    EXPECT_GT(Red(10, 0), 60);
    EXPECT_EQ(Red(-40, 40), 255) << "away from the ball";
    EXPECT_EQ(Red(40, -40), 255);
  }
  // Lifted two radii: no disc.
  const float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 13.5f + 30, 0, 1};
  NewtonBodySetMatrix(ball_, up);
  DrawScene();
  EXPECT_EQ(Red(10, 0), 255);
}

TEST_F(BallShadowsGl, DarkLevelZeroDrawsNothingAndKeepsTheRing) {
  DrawScene();
  const int end = ballshadows::EndQuad();
  SetBallShadows(0, 1.2f, 0.5f, 1.0f, true);
  DrawScene();
  EXPECT_EQ(ballshadows::FirstQuad(), ballshadows::EndQuad());
  EXPECT_EQ(ballshadows::EndQuad(), end);
  EXPECT_EQ(Red(10, 0), 255);
  SetBallShadows(0.65f, 1.2f, 0.5f, 1.0f, true);
  DrawScene();
  EXPECT_EQ(ballshadows::FirstQuad(), end) << "the ring moves on";
  EXPECT_LT(Red(10, 0), 120);
}

}  // namespace

namespace {

// A bulb element as the wrapper reports it: place, colour and intensity.
class FakeBulb final : public RE::CFpScriptObject {
 public:
  FakeBulb(float x, float y, float z, float intensity) : RE::CFpScriptObject(29, 0), intensity_(intensity) {
    position_[0] = x, position_[1] = y, position_[2] = z;
  }
  void SetTexture(uint32_t, int) override {}
  NewtonBody* GetBody() override { return nullptr; }
  bool GetLightInfo(uint32_t*, float position[3], int*) override {
    if (position) std::memcpy(position, position_, sizeof position_);
    return true;
  }
  bool GetLightColor(float rgb[3], float* intensity) override {
    rgb[0] = 1, rgb[1] = 0.5f, rgb[2] = 0.25f;
    *intensity = intensity_;
    return true;
  }

 private:
  float position_[3];
  float intensity_;
};

GLint UniformInt(GLuint program, const char* name) {
  GLint v = -99;
  glGetUniformiv(program, glGetUniformLocation(program, name), &v);
  return v;
}

// The playfield program's shadow uniforms: GL lights matched to shadow
// lights by position, light 0 to the ambient light, at most 22 lit bulbs,
// and everything off while the on/off key has switched them off.
TEST_F(ShadowsGl, PlayfieldUniformsMatchLightsAndBulbs) {
  const GLuint program = BuildShaderProgram("vsPlayfieldWithShadows", nullptr, "fsPlayfieldWithShadows");
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  std::vector<std::unique_ptr<FakeBulb>> bulbs;
  s.AddAmbientLight();  // light 0
  for (int i = 0; i < 25; ++i) {
    // Bulb 3 is off; the others lit.
    bulbs.push_back(std::make_unique<FakeBulb>(float(10 * i), 30, float(-5 * i), i == 3 ? 0.0f : 0.8f));
    const int k = s.AddBulbLight(L"B" + std::to_wstring(i), -1);
    ShadowLight& l = s.MutableLights()[std::size_t(k)];
    l.samples[0].host = bulbs.back().get();
    l.ApplyDefaults();  // takes the element's place
  }
  // GL lights 0..2 on; light 1 stands where bulb 5 (shadow light 6) is.
  for (int i = 0; i < 8; ++i) GlStateCache::State.light[i] = i < 3;
  const float at5[4] = {50, 30, -25, 1}, elsewhere[4] = {1, 2, 3, 1}, sun[4] = {0, 1, 0.5f, 0};
  s.SetLightPosition(GL_LIGHT0, GL_POSITION, sun);
  s.SetLightPosition(GL_LIGHT1, GL_POSITION, at5);
  s.SetLightPosition(GL_LIGHT2, GL_POSITION, elsewhere);
  shadows::ShadowSwitch = true;
  s.UploadUniforms(program);
  EXPECT_EQ(UniformInt(program, "shadowMaps[0]"), 0) << "light 0: the ambient light";
  EXPECT_EQ(UniformInt(program, "shadowMaps[1]"), 6);
  EXPECT_EQ(UniformInt(program, "shadowMaps[2]"), -1);
  EXPECT_EQ(UniformInt(program, "NumBulb"), 22);
  EXPECT_EQ(UniformInt(program, "shadowMaps[8]"), 1);
  EXPECT_EQ(UniformInt(program, "shadowMaps[10]"), 3);
  EXPECT_EQ(UniformInt(program, "shadowMaps[11]"), 5) << "the unlit bulb (light 4) is skipped";
  EXPECT_EQ(UniformInt(program, "shadowMaps[29]"), 23) << "the 22nd lit bulb";
  float colour[4];
  glGetUniformfv(program, glGetUniformLocation(program, "bulbLights[0].color"), colour);
  EXPECT_GT(colour[0], 0.0f);
  EXPECT_GT(colour[3], 0.0f);

  // The on/off key as the menu stores it: each press switches the maps off
  // and on again; a key held down counts once, another key not at all.
  shadows::ToggleKey = 'H';
  win::FakeClock clock;  // a held key repeats only when the clock says so
  win::SetClock(&clock);
  win::ResetKeyState();
  const auto poll = [&](int key, bool down) {
    clock.AdvanceMilliseconds(20);
    win::SetKeyDown(key, down);
    PollKeyboard();
    shadows::PollToggleKey();
    // The playfield may be drawn more than once in a frame: one switch.
    s.UploadUniforms(program);
    s.UploadUniforms(program);
  };
  poll('J', true);
  EXPECT_EQ(UniformInt(program, "shadowMaps[1]"), 6) << "another key";
  poll('J', false);
  poll('H', true);
  EXPECT_EQ(UniformInt(program, "shadowMaps[0]"), -1);
  EXPECT_EQ(UniformInt(program, "shadowMaps[1]"), -1);
  EXPECT_EQ(UniformInt(program, "NumBulb"), 0);
  poll('H', true);
  EXPECT_EQ(UniformInt(program, "NumBulb"), 0) << "still held: no second event";
  poll('H', false);
  poll('H', true);
  EXPECT_EQ(UniformInt(program, "shadowMaps[0]"), 0) << "pressed again: back on";
  EXPECT_EQ(UniformInt(program, "shadowMaps[1]"), 6);
  EXPECT_EQ(UniformInt(program, "NumBulb"), 22);
  poll('H', false);
  win::SetClock(nullptr);
  shadows::ToggleKey = -1;
  shadows::ShadowSwitch = true;
  for (int i = 0; i < 8; ++i) GlStateCache::State.light[i] = false;
  glUseProgram(0);
  glDeleteProgram(program);
  s.MutableLights().clear();
}

// The preview shows a layer where the HUD asks for it.
TEST_F(ShadowsGl, PreviewDrawsTheLayer) {
  AddLamp(L"Lamp", 0, 0, 5);
  s.BuildLight(0);
  std::vector<uint8_t> half(Sop::kLayerBytes, 100);
  s.CreateLayerArray(half.data(), 1, Sop::kLayerBytes, 1);
  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glOrtho(0, 1280, 0, 720, -1, 1);  // HUD units in the modelview, as the HUD keeps them
  s.SetPreviewIndex(0);
  const auto inside = gltest::ReadPixel(int(925.0 / 1280 * 64), int(350.0 / 720 * 64));
  EXPECT_EQ(inside[0], 100);
  EXPECT_EQ(inside[2], 100);
  const auto outside = gltest::ReadPixel(5, 5);
  EXPECT_EQ(outside[2], 255);
  glLoadIdentity();
}

}  // namespace
