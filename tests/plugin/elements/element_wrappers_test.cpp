// Host element wrappers and the host object registry in this process: the
// host's own script side announces elements of every wrapped type (real
// element blocks in host memory, real type descriptions) to the real script
// engine through JIX's creation interception, and the registry wraps them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "detours.h"
#include "elements/host_object_registry.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/navigation.h"
#include "physics/ball_storage.h"
#include "script/objects/flipper_ext_object.h"
#include "script/bridge/fp_script.h"
#include "script/bridge/host_items.h"
#include "script/bridge/script_engine.h"
#include "script/objects/script_objects.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "render/shadows/ball_shadows.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "script_host.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"
#include "win/com.h"

namespace {

void Attach(bool on) {
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  const DetourEntry e[] = {JIX_DETOUR(CoCreateInstance)};
  EXPECT_EQ(on ? AttachDetourList(e, 1) : DetachDetourList(e, 1), 0);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// Type number, its item name and the texture slot offsets the wrapper writes.
struct TypeCase {
  int type;
  std::vector<int> slots;
};
const std::vector<TypeCase> kTypes = {
    {1, {7996, 8132, 8196, 8260}}, {2, {1676, 1788, 1852}}, {7, {2152}}, {18, {1940}}, {19, {1692, 1792}},
    {20, {2428}}, {21, {1888}}, {22, {1956, 2008}}, {23, {1832}}, {24, {1836}}, {25, {1820}}, {26, {2104}},
    {27, {1572}}, {28, {1328}}, {29, {1704}}, {30, {1168}}, {31, {1256}}, {32, {1860}}, {33, {1852}},
    {34, {1844}}, {35, {2096, 2100}}, {36, {1352}}, {37, {1660, 1724}}, {38, {}}, {39, {}}, {40, {}},
    {41, {}}, {42, {}}, {43, {}}, {44, {}}, {45, {}}, {46, {}}, {47, {}}};

constexpr std::array<std::size_t, 6> kTableListOffsets = {8000, 8060, 8120, 8136, 8200, 8264};
constexpr std::array<uint32_t, 6> kTableLists = {76, 77, 78, 79, 80, 81};

std::string NameOf(int type) { return std::string("Elem") + RE::HostTypeName(type); }

// The hub's step record and the script's debug text, in the order they came.
std::vector<std::string> Events;
void RecordEvent(const char* step) { Events.push_back(step); }

class Wrappers : public testing::Test {
 protected:
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  void SetUp() override {
    Attach(true);
    host_.debug_out = [this](const std::string& l) {
      debug_.push_back(l);
      Events.push_back(l);
    };
    Events.clear();
    hub::SetStepRecorder(RecordEvent);
    host::ScriptSetup setup;
    setup.script =
        "Dim a\n"
        "Sub ElemFlipper_prehit\n  FuturePinball.AddDebugText \"flipper prehit\"\nEnd Sub\n"
        "Sub ElemWall_prehit\n  FuturePinball.AddDebugText \"wall prehit\"\nEnd Sub\n";
    for (const TypeCase& c : kTypes) {
      const hostmem::Handle mem = host::NewElement();
      ASSERT_NE(mem, 0u);
      mems_.push_back(mem);
      if (c.type == 1) {
        setup.table_name = "MyTable";
        setup.table_mem = mem;
        // The table's six lists: playfield, three cabinet parts, its model
        // and the game room.
        for (std::size_t i = 0; i < kTableListOffsets.size(); ++i)
          hostmem::Set<uint32_t>(mem, kTableListOffsets[i], kTableLists[i]);
        continue;
      }
      setup.elements.push_back({NameOf(c.type), host::HostType(c.type), mem, 0, 0});
    }
    // A bulb's colours and light level, a segment display with 40 segments.
    bulb_ = mems_[14];
    hostmem::Set<uint32_t>(bulb_, 1432, 0x00FF8000);  // lit: r 0, g 128, b 255
    hostmem::Set<uint32_t>(bulb_, 1440, 0x00000000);
    hostmem::Set<float>(bulb_, 1428, 0.75f);
    const float c[3] = {0.0f, 0.25f, 0.5f};
    hostmem::Write(bulb_, 408, c, sizeof c);
    const float pos[3] = {10, 20, 30};
    hostmem::Write(bulb_, 1636, pos, sizeof pos);
    host::AttachModelChain(bulb_, 1632, 5);
    seg_ = mems_[30];
    hostmem::Set<uint32_t>(seg_, 456, 40);
    for (int i = 0; i < 200; ++i) hostmem::Set<float>(seg_, 1944 + 4 * std::size_t(i), float(i));
    hostmem::Set<uint32_t>(seg_, 7928, 900);
    // A backbox DMD's three lists and the colour the host gave it.
    dmd_ = mems_[25];
    for (int i = 0; i < 3; ++i) hostmem::Set<uint32_t>(dmd_, 772 + 4 * std::size_t(i), 950 + uint32_t(i));
    const float dmdColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    hostmem::Write(dmd_, 824, dmdColour, sizeof dmdColour);
    // A flipper with its shadow list, its place and a body the physics
    // recognised as a flipper's; a wall with a body of its own.
    const hostmem::Handle flipper = mems_[2];
    host::AttachModelChain(flipper, 2032, 4);
    const float at[3] = {1.5f, -2, 3};
    hostmem::Write(flipper, 2036, at, sizeof at);
    flipperBody_ = host::NewElement();
    hostmem::Set<uint32_t>(flipper, 2048, flipperBody_);
    FlipperShapeList.push_back({1, 1, 1, static_cast<const NewtonBody*>(hostmem::Address(host::NewElement()))});
    FlipperShapeList.push_back({20, 8, 90, static_cast<const NewtonBody*>(hostmem::Address(flipperBody_))});
    wallBody_ = host::NewElement();
    hostmem::Set<uint32_t>(mems_[22], 1792, wallBody_);
    ASSERT_TRUE(host_.Start(setup));
  }
  void TearDown() override {
    ClearHostObjects();
    hub::SetStepRecorder(nullptr);
    FlipperShapeList.clear();
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    Attach(false);
  }
  bool Saw(const std::string& line) const {
    for (const std::string& l : debug_)
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  host::ScriptHost host_;
  std::vector<std::string> debug_;
  std::vector<hostmem::Handle> mems_;
  std::vector<std::string> EventsLike(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& e : Events)
      if (e.find(part) != std::string::npos) out.push_back(e);
    return out;
  }
  hostmem::Handle bulb_ = 0, seg_ = 0, dmd_ = 0, flipperBody_ = 0, wallBody_ = 0;
};

TEST_F(Wrappers, EveryTypeIsWrappedWithItsTextureSlots) {
  EXPECT_EQ(HostObjectCount(), int(kTypes.size()));
  const hostmem::Handle texture = host::NewTextureObject("Wood", 2);
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    const TypeCase& c = kTypes[i];
    const std::wstring name = c.type == 1 ? L"<TABLE>" : [&] {
      const std::string n = NameOf(c.type);
      return std::wstring(n.begin(), n.end());
    }();
    RE::CFpScriptObject* w = FindHostObject(name.c_str());
    ASSERT_NE(w, nullptr) << c.type;
    EXPECT_EQ(w->hostType, c.type);
    EXPECT_EQ(w->host, mems_[i]) << c.type;
    for (std::size_t s = 0; s < c.slots.size(); ++s) {
      w->SetTexture(texture + s, int(s));
      EXPECT_EQ(hostmem::Get<uint32_t>(mems_[i], std::size_t(c.slots[s])), texture + s) << c.type << " slot " << s;
      EXPECT_EQ(w->TextureSlot(int(s)), texture + s);
    }
  }
  EXPECT_EQ(TableScriptName(), L"MyTable");
  EXPECT_NE(FindHostObject(L"<table>"), nullptr);
  EXPECT_EQ(FindHostObject(L"nothing"), nullptr);
}

// The table's wrapper hands its lists to the renderer: the cabinet parts the
// mask hides, the table's model and the game room.
TEST_F(Wrappers, TheTableHandsItsListsToTheRenderer) {
  EXPECT_EQ(RE::Renderer.tableLists, std::vector<uint32_t>(kTableLists.begin(), kTableLists.end()));
  ASSERT_GE(RE::Renderer.maskableLists.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(RE::Renderer.maskableLists.end() - 3, RE::Renderer.maskableLists.end()),
            (std::vector<uint32_t>{77, 79, 80}));
  ASSERT_GE(RE::CabPartLists.size(), 3u);
  EXPECT_EQ(std::vector<GLuint>(RE::CabPartLists.end() - 3, RE::CabPartLists.end()), (std::vector<GLuint>{77, 79, 80}));
  EXPECT_EQ(RE::TableModelList, 78);
  EXPECT_EQ(RE::GameRoomLists[1], 81);
}

TEST_F(Wrappers, NamesAreFoundWithoutCaseAndWrappedOnce) {
  EXPECT_EQ(FindHostObject(L"ELEMFLIPPER"), FindHostObject(L"elemflipper"));
  ITypeInfo* ti = host::BuildElementType(7);
  ASSERT_NE(ti, nullptr);
  const int before = HostObjectCount();
  RegisterHostItem(L"ElemFLIPPER", &ti);
  EXPECT_EQ(HostObjectCount(), before);
  ti->Release();
}

TEST_F(Wrappers, MissingSlotIsReportedAndChangesNothing) {
  RE::CFpScriptObject* flipper = FindHostObject(L"ElemFlipper");
  ASSERT_NE(flipper, nullptr);
  flipper->SetTexture(1234, 1);
  EXPECT_TRUE(Saw("**ERR: No 1 texture in Flipper.")) << testing::PrintToString(debug_);
  EXPECT_EQ(hostmem::Get<uint32_t>(mems_[2], 2152), 0u);
  RE::CFpScriptObject* flasher = FindHostObject(L"ElemFlasher");
  flasher->SetTexture(1234, 0);
  EXPECT_TRUE(Saw("**ERR: No 0 texture in Flasher."));
}

TEST_F(Wrappers, BulbLightIsReadThroughTheWrapper) {
  RE::CFpScriptObject* bulb = FindHostObject(L"elembulb");
  ASSERT_NE(bulb, nullptr);
  float rgb[3], intensity = 0;
  ASSERT_TRUE(bulb->GetLightColor(rgb, &intensity));
  EXPECT_FLOAT_EQ(intensity, 0.75f);
  EXPECT_NEAR(rgb[0], 0.0f, 1e-6);
  EXPECT_NEAR(rgb[1], 128 / 255.0f, 1e-6);
  EXPECT_NEAR(rgb[2], 1.0f, 1e-6);
  float level = 0;
  ASSERT_TRUE(bulb->GetLightLevel(&level));
  EXPECT_NEAR(level, (0.25f + 0.5f) / (128 / 255.0f + 1.0f), 1e-5);
  uint32_t colour[3];
  float position[3];
  int index = -1;
  ASSERT_TRUE(bulb->GetLightInfo(colour, position, &index));
  EXPECT_EQ(index, 5) << "through the model chain";
  EXPECT_FLOAT_EQ(position[2], 30.0f);
  RE::LightRecord* r = bulb->GetLightRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 29);
  EXPECT_EQ(r->position, bulb_ + 1636);
  EXPECT_EQ(r->wordIndex, 413);
  EXPECT_EQ(r->dispatch, bulb_) << "the host object answers IDispatch";
  EXPECT_NE(bulb->GetBulb(), nullptr);
  EXPECT_EQ(FindHostObject(L"elemwall")->GetBulb(), nullptr);
  EXPECT_FALSE(FindHostObject(L"elemwall")->GetLightColor(rgb, &intensity));
}

TEST_F(Wrappers, SegmentDisplayHidesOnceAndSkipsItsList) {
  RE::CFpScriptObject* seg = FindHostObject(L"elemdispseg");
  ASSERT_NE(seg, nullptr);
  seg->SetVisible(false);
  seg->SetVisible(false);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(seg_, 1944), 10000.0f);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(seg_, 1944 + 4 * 197), 10197.0f) << "(32 + 1) x 6 floats move";
  EXPECT_FLOAT_EQ(hostmem::Get<float>(seg_, 1944 + 4 * 198), 198.0f);
  unsigned list = 900;
  bool handled = true;
  RE::DispatchDisplayList(&list, &handled);
  EXPECT_EQ(list, 0u);
  EXPECT_FALSE(handled);
  seg->SetVisible(true);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(seg_, 1944 + 4 * 3), 3.0f);
  list = 900;
  RE::DispatchDisplayList(&list, &handled);
  EXPECT_EQ(list, 900u);
}

TEST_F(Wrappers, OverlaysHideAndShow) {
  // HudDMD, Overlay, HudSeg and HudReel keep an overlay record each.
  EXPECT_EQ(RE::OverlayCount(), 4);
  ShowHudOverlays();
  EXPECT_FLOAT_EQ(hostmem::Get<float>(mems_[24], 1016), 1.0f);
  HideHudOverlays();
  EXPECT_EQ(hostmem::Get<uint32_t>(mems_[24], 1016), 0u);
  EXPECT_EQ(hostmem::Get<uint32_t>(mems_[26], 1124), 0u);
}

// The hot keys reach what they act on through the links JIX sets when it
// loads: Overlay hides the overlays, RoomOnOff turns the game room off and on,
// ForceArcadeMode turns the setting over unless the host's camera is static.
TEST_F(Wrappers, HotKeysReachOverlaysGameRoomAndArcadeMode) {
  const KeyBindingTable saved = KeyBindings;
  KeyBindings.code[kKeyOverlay] = 'O';
  KeyBindings.code[kKeyRoomOnOff] = 'R';
  KeyBindings.code[kKeyForceArcadeMode] = 'A';
  // A key pressed with the menu closed saves the calibration files beside
  // the library; not here.
  void (*const save)() = hud::hostLinks.saveCalibrationFiles;
  hud::hostLinks.saveCalibrationFiles = nullptr;
  ShowHudOverlays();
  hud::HandleKey('O');
  EXPECT_EQ(hostmem::Get<uint32_t>(mems_[24], 1016), 0u);

  RE::GameRoomVisible = true;
  hud::HandleKey('R');
  EXPECT_FALSE(RE::GameRoomVisible);
  hud::HandleKey('R');
  EXPECT_TRUE(RE::GameRoomVisible);

  const int32_t savedArcade = LiveReality.forceArcadeMode;
  LiveReality.forceArcadeMode = 0;
  view::HostCameraChangeCounter = 0;
  view::HostCameraUnchanged = true;
  hud::HandleKey('A');
  EXPECT_EQ(LiveReality.forceArcadeMode, 1);
  view::HostCameraChangeCounter = -1;  // the host's camera just differed
  hud::HandleKey('A');
  EXPECT_EQ(LiveReality.forceArcadeMode, 1);
  EXPECT_EQ(view::HostCameraChangeCounter, -2);
  view::HostCameraChangeCounter = 0;
  LiveReality.forceArcadeMode = savedArcade;
  KeyBindings = saved;
  hud::hostLinks.saveCalibrationFiles = save;
}

// A tinted DMD sets GL's colour before each of its lists: its first list gets
// the host's own colour, the second the tint; its add colour waits for the
// next host program bind.
TEST_F(Wrappers, DmdTintAndAddColourReachGl) {
  RE::CFpScriptObject* dmd = FindHostObject(L"elemdispdmd");
  ASSERT_NE(dmd, nullptr);
  const float tint[3] = {0.125f, 0.625f, 0.875f};
  const float add[3] = {0.1f, 0.2f, 0.3f};
  dmd->SetDmdTint(tint);
  dmd->SetDmdAddColor(add);
  RE::Renderer.dmdAddColourPending = false;
  GlStateCache::SetColor(std::array<float, 4>{0, 0, 0, 0}.data());
  unsigned list = 951;
  bool handled = false;
  RE::DispatchDisplayList(&list, &handled);
  EXPECT_EQ(list, 951u);
  EXPECT_EQ(std::vector<float>(GlStateCache::State.color, GlStateCache::State.color + 4),
            (std::vector<float>{0.125f, 0.625f, 0.875f, 1.0f}));
  EXPECT_TRUE(RE::Renderer.dmdAddColourPending);
  EXPECT_FLOAT_EQ(RE::Renderer.dmdAddColour[2], 0.3f);
  list = 950;
  RE::DispatchDisplayList(&list, &handled);
  EXPECT_EQ(std::vector<float>(GlStateCache::State.color, GlStateCache::State.color + 4),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  RE::Renderer.dmdAddColourPending = false;
}

// "Hide overlays: always" hides them again at the first light call of each
// frame, whatever the table script showed meanwhile; "off" leaves them.
TEST_F(Wrappers, FirstLightCallOfAFrameHidesOverlaysWhenAlways) {
  const GLfloat diffuse[4] = {1, 1, 1, 1};
  for (const int mode : {0, 1, 2}) {
    view::Cfg.hideOverlays = mode;
    ShowHudOverlays();
    ++SwapBufferCount;
    const GLfloat* params = diffuse;
    view::OnLightPosition(GL_LIGHT1, GL_DIFFUSE, params);
    if (mode == 2)
      EXPECT_EQ(hostmem::Get<uint32_t>(mems_[24], 1016), 0u);
    else
      EXPECT_FLOAT_EQ(hostmem::Get<float>(mems_[24], 1016), 1.0f) << mode;
    // Only the first light call of a frame runs the block.
    ShowHudOverlays();
    view::OnLightPosition(GL_LIGHT1, GL_DIFFUSE, params);
    EXPECT_FLOAT_EQ(hostmem::Get<float>(mems_[24], 1016), 1.0f) << mode;
  }
  view::Cfg.hideOverlays = 0;
}

// The game's end lets go of every wrapper: the next table's elements are
// wrapped anew.
TEST_F(Wrappers, GameEndForgetsTheWrappers) {
  ASSERT_NE(FindHostObject(L"elemdispseg"), nullptr);
  RE::ReleaseRenderer();
  EXPECT_EQ(FindHostObject(L"elemdispseg"), nullptr);
  EXPECT_EQ(RE::OverlayCount(), 0);
}

TEST_F(Wrappers, ClearingForgetsEverything) {
  std::string names;
  ListExtItemNames(names, 7);
  EXPECT_EQ(names, "ElemFlipperExt");
  ListExtItemNames(names, 37);
  EXPECT_EQ(names, "") << "walls have no extension";
  ClearHostObjects();
  EXPECT_EQ(HostObjectCount(), 0);
  EXPECT_EQ(RE::OverlayCount(), 0);
  unsigned list = 900;
  bool handled = false;
  RE::DispatchDisplayList(&list, &handled);
  EXPECT_EQ(list, 900u);
}

}  // namespace

namespace {

// Bulbs and flashers (not the other lights) become light-list entries under
// the name the script gave; a flipper gives its shadow list and place to the
// playfield shadows and, its body being a recognised flipper's, its outline
// to the ball shadows; clearing resets the light list.
TEST_F(Wrappers, LightsAndFlippersReachTheShadowLists) {
  auto kindOf = [](const std::string& label) {
    for (const LightListEntry& e : g_LightList.entries)
      if (e.label == label) return e.kind;
    return -1;
  };
  EXPECT_EQ(kindOf(" #c777##-#-Bulb: #cfff##+#+ElemBulb"), 0x100 | 3);
  EXPECT_EQ(kindOf(" #c777##-#-Flasher: #cfff##+#+ElemFlasher"), 0x100 | 2);
  ASSERT_FALSE(g_ShadowsOnPlayfield->Flippers().empty());
  const shadows::ShadowFlipperEntry& f = g_ShadowsOnPlayfield->Flippers().back();
  EXPECT_EQ(f.listId, 4);
  EXPECT_EQ(f.position[0], 1.5f);
  EXPECT_EQ(f.position[1], -2.0f);
  EXPECT_EQ(f.position[2], 3.0f);
  ASSERT_FALSE(ballshadows::FlipperShadows.empty());
  const ballshadows::FlipperShadow& outline = ballshadows::FlipperShadows.back();
  EXPECT_EQ(outline.a, 20.0f);
  EXPECT_EQ(outline.b, 8.0f);
  EXPECT_EQ(outline.c, 90.0f);
  EXPECT_EQ(outline.body, static_cast<const NewtonBody*>(hostmem::Address(flipperBody_)));
  ClearHostObjects();
  ASSERT_EQ(g_LightList.entries.size(), 1u);
  EXPECT_EQ(g_LightList.entries[0].name, L"Ambient light");
}

// A flipper extension's AngleDiff: the host's own angle of the flipper
// against the body's, the shorter way round.
TEST_F(Wrappers, FlipperAngleDiffIsTheShorterWayRound) {
  FlipperExt* ext = GetFlipperExt(L"ElemFlipper");
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ext->body, static_cast<const NewtonBody*>(hostmem::Address(flipperBody_)));
  const struct {
    int32_t host;
    float body, diff;
  } cases[] = {{350, 0, 10}, {-350, 0, 10}, {190, 0, 170}, {540, 0, 180}, {30, -20, 50}, {-170, 175, 15}};
  for (const auto& c : cases) {
    hostmem::Set<int32_t>(mems_[2], 828, c.host);
    ext->angle = c.body;
    float diff = -1;
    ext->get_AngleDiff(&diff);
    EXPECT_FLOAT_EQ(diff, c.diff) << c.host << " against " << c.body;
  }
  ext->Release();
}

// The flipper's extension is asked for the hit before the table's pre-hit
// handler runs; other elements go straight to their handler.
TEST_F(Wrappers, PreHitAsksTheFlipperExtensionFirst) {
  g_FPScript->CallInit();
  FlipperExt* ext = GetFlipperExt(L"ElemFlipper");
  ASSERT_NE(ext, nullptr);
  const int tick = NewtonFrameCount;
  NewtonFrameCount = 7;
  Events.clear();
  DispatchPreHit(static_cast<NewtonBody*>(hostmem::Address(flipperBody_)));
  EXPECT_EQ(Events, (std::vector<std::string>{"flipper prehit"}));
  EXPECT_EQ(ext->preHitTick, 7) << "the extension recorded the hit";
  EXPECT_EQ(ext->savedTick, 7) << "and saved its settings for the hit";
  NewtonFrameCount = tick;
  ext->Release();
  Events.clear();
  DispatchPreHit(static_cast<NewtonBody*>(hostmem::Address(wallBody_)));
  EXPECT_EQ(Events, (std::vector<std::string>{"wall prehit"}));
  Events.clear();
  DispatchPreHit(static_cast<NewtonBody*>(hostmem::Address(host::NewElement())));
  EXPECT_TRUE(Events.empty()) << "a body without a handler";
}

}  // namespace
