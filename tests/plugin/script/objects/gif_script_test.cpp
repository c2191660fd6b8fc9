// The script's animated GIFs in this process: xJIX.LoadGif over a real table
// file (found in any letter case, shared once loaded, silent for a missing or
// non-GIF image, "Fail to load gif!" for a broken one) and the Gif members
// driving the animation's frames, on Mesa.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_log.h"   // HudDebugLongText
#include "core/interceptions.h"  // NewtonFrameCount
#include "files/fpt_file_reader/table_info.h"
#include "gif_fixtures.h"
#include "gl_fixture.h"
#include "physics/physics_settings.h"  // PhysicsFps
#include "render/textures/gif_texture.h"
#include "render/models/model_command.h"
#include "script/objects/script_classes.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using giftest::Bytes;

constexpr uint32_t kColours[5] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x808080};

// Five solid 2 x 2 frames of kColours.
Bytes FiveFrames() {
  giftest::GifSpec s;
  s.screenWidth = s.screenHeight = 2;
  s.globalMap = {kColours[0], kColours[1], kColours[2], kColours[3], kColours[4], 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    giftest::FrameSpec f;
    f.width = f.height = 2;
    f.disposal = 1;
    f.indices.assign(4, uint8_t(i));
    s.frames.push_back(f);
  }
  return giftest::WriteGif(s);
}

tablebuilder::TableImage Image(const char* stream, const char* name, const char* path, Bytes data) {
  tablebuilder::TableImage i;
  i.stream_name = stream;
  i.name = name;
  i.import_path = path;
  i.data = std::move(data);
  i.packed = true;
  return i;
}

BSTR Text(const wchar_t* s) { return SysAllocString(s); }

class GifScript : public testing::Test {
 protected:
  void SetUp() override {
    NewtonFrameCount = 1000;
    PhysicsFps = 100.0f;
    dir_ = fs::path(testing::TempDir()) / ("gif_script_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.images.clear();
    Bytes broken = FiveFrames();
    broken.resize(broken.size() - 12);  // the last frame's data cut short
    spec.images.push_back(Image("Image 1", "Anim Five", "c:\\art\\anim.GIF", FiveFrames()));
    spec.images.push_back(Image("Image 2", "Broken", "c:\\art\\broken.gif", broken));
    spec.images.push_back(Image("Image 3", "Bitmap", "c:\\art\\bitmap.gif", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    spec.images.push_back(Image("Image 4", "Tiny", "c:\\art\\tiny.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0}));
    // A whole file (screen, colours, trailer) without a single image.
    giftest::GifSpec empty;
    empty.screenWidth = empty.screenHeight = 2;
    empty.globalMap = {kColours[0], kColours[1]};
    spec.images.push_back(Image("Image 5", "Empty", "c:\\art\\empty.gif", giftest::WriteGif(empty)));
    table_ = dir_ / "gifs.fpt";
    std::string error;
    ASSERT_TRUE(tablebuilder::WriteTable(table_.string(), spec, &error)) << error;
    TableInfo::ReadInfo(table_.c_str());
    ASSERT_NE(GetRootObject(), nullptr);
    ASSERT_NE(ScriptxJIX, nullptr);
  }
  void TearDown() override {
    for (IGif* g : held_) g->Release();
    DeleteScriptObjects();
    ForgetRootObject();
    PhysicsFps = 0.0f;
    fs::remove_all(dir_);
  }
  IGif* Load(const wchar_t* name) {
    IGif* gif = nullptr;
    BSTR text = Text(name);
    EXPECT_EQ(ScriptxJIX->LoadGif(text, &gif), S_OK);
    SysFreeString(text);
    EXPECT_NE(gif, nullptr) << "LoadGif always answers an object";
    if (gif) held_.push_back(gif);
    return gif;
  }
  static int Get(HRESULT (STDMETHODCALLTYPE IGif::*get)(INT*), IGif* g) {
    INT v = -99;
    EXPECT_EQ((g->*get)(&v), S_OK);
    return v;
  }
  static int Frames(IGif* g) { return Get(&IGif::get_NumFrames, g); }
  static int Current(IGif* g) { return Get(&IGif::get_CurrentFrame, g); }
  // The picture of the newest animation (the one loaded last).
  static uint32_t Pixel() { return RE::GifTex::Head()->Pixels()[0] & 0xFFFFFF; }

  gltest::GlWindow window_{32, 32};
  fs::path dir_, table_;
  std::vector<IGif*> held_;
};

TEST_F(GifScript, LoadGifFindsTheImageInAnyCaseAndASecondLoadSharesItsBytes) {
  IGif* first = Load(L"ANIM five");
  EXPECT_EQ(Frames(first), 5);
  ASSERT_EQ(RE::GifTex::Head()->Name(), "anim five");
  // The second comes from the first's bytes: the table file is not read again.
  fs::remove(table_);
  IGif* second = Load(L"Anim Five");
  EXPECT_EQ(Frames(second), 5);
  EXPECT_EQ(second->put_CurrentFrame(3), S_OK);
  EXPECT_EQ(Current(second), 3);
  EXPECT_NE(Current(first), 3) << "the two animate independently";
  EXPECT_EQ(cfList<RE::GifTex>::Count(), 2u);
}

TEST_F(GifScript, MissingNotAGifOrBrokenGiveAGifWithoutAnimation) {
  struct Case {
    const wchar_t* name;
    bool reported;
  } cases[] = {{L"No such image", false}, {L"Bitmap", false}, {L"Tiny", false}, {L"Broken", true}, {L"Empty", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name);
    const std::string before = HudDebugLongText();
    IGif* g = Load(c.name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Frames(g), 0);
    EXPECT_EQ(Current(g), 0);
    // Every frame member on a GIF of no frames: nothing to count modulo.
    EXPECT_EQ(g->StepForward(), S_OK);
    EXPECT_EQ(g->Frame(0, 4, 0), S_OK);
    EXPECT_EQ(g->put_CurrentFrame(7), S_OK);
    EXPECT_EQ(g->Stop(), S_OK);
    EXPECT_EQ(Current(g), 0);
    const std::string after = HudDebugLongText();
    EXPECT_EQ(after != before, c.reported) << after;
    if (c.reported) {
      EXPECT_NE(after.find("Fail to load gif!"), std::string::npos) << after;
    }
  }
  EXPECT_EQ(cfList<RE::GifTex>::Count(), 0u);
}

// Seeks and holds: a frame beyond the last wraps, stepping from the last
// gives the first, Stop holds the frame shown, Frame seeks its start; the
// frame's colour is in the picture.
TEST_F(GifScript, MembersSeekAndHoldFrames) {
  IGif* g = Load(L"anim five");
  EXPECT_EQ(Current(g), -1) << "nothing decoded yet";
  EXPECT_EQ(g->Stop(), S_OK);
  EXPECT_EQ(Current(g), 0);
  struct Step {
    const char* what;
    HRESULT (*act)(IGif*);
    int frame;
  } steps[] = {
      {"CurrentFrame = 7", [](IGif* x) { return x->put_CurrentFrame(7); }, 2},
      {"CurrentFrame = -1", [](IGif* x) { return x->put_CurrentFrame(-1); }, 4},
      {"StepForward on the last", [](IGif* x) { return x->StepForward(); }, 0},
      {"StepForward", [](IGif* x) { return x->StepForward(); }, 1},
      {"Frame 3, 4", [](IGif* x) { return x->Frame(3, 4, -1); }, 3},
      {"Stop", [](IGif* x) { return x->Stop(); }, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.act(g), S_OK);
    EXPECT_EQ(Current(g), s.frame);
    EXPECT_EQ(Pixel(), kColours[s.frame]);
  }
  FLOAT interval = 0;
  EXPECT_EQ(g->put_UpdateInterval(40.0f), S_OK);
  EXPECT_EQ(g->get_UpdateInterval(&interval), S_OK);
  EXPECT_EQ(interval, 40.0f);
}

// Frame (0, 4, 0) plays round on physics ticks once the GIF shows in place
// of a texture; the held frame stays.
TEST_F(GifScript, FrameRangePlaysOnPhysicsTime) {
  IGif* g = Load(L"anim five");
  RE::GifTex* tex = RE::GifTex::Head();
  tex->ReplaceTexture(77);  // as ReplaceTexture does for a host texture found by name
  RE::GifTex::UpdateAll();
  ASSERT_EQ(g->put_UpdateInterval(50.0f), S_OK);
  ASSERT_EQ(g->Frame(0, 4, 0), S_OK);
  std::vector<int> seen;
  for (int t = 0; t < 30; ++t) {
    NewtonFrameCount += 1;  // 10 ms
    RE::GifTex::UpdateAll();
    if (seen.empty() || seen.back() != Current(g)) seen.push_back(Current(g));
  }
  // 50 ms is five ticks: a frame is due once the sixth has passed.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

// The colour key: SetTransparentColor without arguments keys out green
// (0, 254, 0) ... and given arguments, that colour; Solid clears it.
TEST_F(GifScript, TransparentColourDefaultsAndSolid) {
  IGif* g = Load(L"anim five");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The defaults come from the type library, as a script call without
  // arguments gets them: (0, 254, 0) is not pure green, so green stays.
  ASSERT_EQ(g->Invoke(10, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  g->put_CurrentFrame(1);
  EXPECT_EQ(RE::GifTex::Head()->Pixels()[0], 0xFF000000u | kColours[1]);
  ASSERT_EQ(g->SetTransparentColor(0, 255, 0), S_OK);
  g->put_CurrentFrame(2);
  g->put_CurrentFrame(1);
  EXPECT_EQ(RE::GifTex::Head()->Pixels()[0], 0u) << "keyed out: transparent black";
  ASSERT_EQ(g->Solid(), S_OK);
  g->put_CurrentFrame(2);
  g->put_CurrentFrame(1);
  EXPECT_EQ(RE::GifTex::Head()->Pixels()[0], 0xFF000000u | kColours[1]);
}

// The game's end takes the animations away while their context is there,
// even from Gifs the script still holds; those then do nothing.
TEST_F(GifScript, GameEndDropsTheAnimationsOfHeldGifs) {
  IGif* g = Load(L"anim five");
  ASSERT_EQ(Frames(g), 5);
  DeleteScriptObjects();
  EXPECT_EQ(cfList<RE::GifTex>::Count(), 0u);
  EXPECT_EQ(Frames(g), 0);
  EXPECT_EQ(g->StepForward(), S_OK);
}

// ReplaceModelTexture takes a Model (its part 0) or a ModelPart and queues
// the animation for that part's texture slot; anything else is refused.
TEST_F(GifScript, ReplaceModelTextureQueuesTheAnimationForAModelPart) {
  IGif* g = Load(L"anim five");
  RE::GifTex* tex = RE::GifTex::Head();
  BSTR name = Text(L"NoPackage");
  IModel* model = nullptr;
  ASSERT_EQ(ScriptxJIX->CreateModel(name, 250, 800, 0, 200, 0, 0, 0, VARIANT_TRUE, VARIANT_FALSE, &model), S_OK);
  SysFreeString(name);
  IModelPart* part = nullptr;
  ASSERT_EQ(model->Part(3, &part), S_OK);
  const std::string instance = static_cast<::Model*>(model)->name;
  RE::ModelCommands().Clear();
  const struct Case {
    IDispatch* object;
    int slot;
    HRESULT result;
    int part;
  } cases[] = {
      {model, 2, S_OK, 0},
      {part, 1, S_OK, 3},
      {g, 0, E_INVALIDARG, -1},
      {ScriptxJIX->Dispatch(), 0, E_INVALIDARG, -1},
      {nullptr, 0, E_INVALIDARG, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(g->ReplaceModelTexture(c.object, c.slot), c.result);
    if (c.result != S_OK) {
      EXPECT_EQ(RE::ModelCommands().Count(), 0u);
      continue;
    }
    ASSERT_EQ(RE::ModelCommands().Count(), 1u);
    const std::unique_ptr<RE::ModelCommand> q(RE::ModelCommands().Pop());
    EXPECT_EQ(q->type, RE::REPLACE_TEXTURE);
    EXPECT_EQ(q->instanceName, instance);
    EXPECT_EQ(q->index, c.part);
    EXPECT_EQ(q->textureSlot, c.slot);
    EXPECT_EQ(q->gif, tex);
  }
  EXPECT_EQ(cfList<ModelPart>::Count(), 1u) << "no part made per call";
  part->Release();
  model->Release();
}

}  // namespace
