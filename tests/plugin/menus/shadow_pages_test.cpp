// The Shadow Maps page on Mesa, driven by keys frame by frame: lights given
// maps, edited, rebuilt, deleted and exported through the page, seen in the
// maps' texels, the shadow module's lights and the files written; the page
// drawn and read back as pixels.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <rejix/tools.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/debug_log.h"
#include "core/gl_state_cache.h"
#include "core/shader_loader.h"
#include "elements/host_element_wrappers.h"  // RE::IBulb
#include "files/fpt_file_reader/table_info.h"
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/shadow_pages.h"
#include "page_pixels.h"
#include "render/router/renderer_steps.h"
#include "render/router/renderer.h"
#include "render/shadows/shadow_files.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using Sop = ShadowsOnPlayfield_t;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A box of captured triangles as list `list`: x, z in [x0, x1] x [z0, z1],
// y in [y0, y1].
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

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ShadowPages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
    glewExperimental = GL_TRUE;
    glewInit();
    RE::ResolveGlEntryPoints();
    work_ = fs::path(dir_) / "work";
    fs::create_directories(work_);
    fs::copy_file(ANCHOR_MODULE_PATH, work_ / "libhostcore_anchor.so");
    anchor_ = LoadLibraryA((work_ / "libhostcore_anchor.so").c_str());
    ASSERT_NE(anchor_, nullptr);
    SetLogModule(anchor_);
    oldCwd_ = fs::current_path();
    fs::current_path(work_);
    TableInfo::Width = 200;
    TableInfo::Length = 400;
    std::strcpy(TableInfo::TableName, "PageTable");
    GlStateCache::State.colorMask = 15;
    GlStateCache::State.blend = false;
    GlStateCache::State.depthTest = true;
    savedRemove_ = s.GetRemoveFlippers();
    StartTable();
    menus::shadowLightIndex = 0;
    menus::shadowMapsKeepFlippers = 0;
    shadows::ToggleKey = -1;
    shadows::ShadowSwitch = true;
  }
  void TearDown() override {
    s.Release();
    ResetLightList();
    RE::ResetRendererCaptures();
    RE::CapturedPositions.clear();
    s.SetRemoveFlippers(savedRemove_);
    shadows::ToggleKey = -1;
    shadows::ShadowSwitch = true;
    shadows::PlaneOffset = 0;
    fs::current_path(oldCwd_);
    SetLogModule(nullptr);
    if (anchor_) FreeLibrary(anchor_);
    pixels_.reset();
    TableInfo::Reset();
    MenuDriver::TearDown();
  }

  // A game start: a small post in the middle of the playfield captured (a
  // map is hundreds of casts of its shadow: a small one keeps each build
  // cheap), the table's light list back to the ambient light alone.
  void StartTable() {
    s.Release();
    RE::ResetRendererCaptures();
    RE::CapturedPositions.clear();
    CaptureBox(5, -10, 10, 40, 60, -10, 10);
    ResetLightList();
    s.MutableLights().clear();
    s.Init();
    s.Tick();
    float post[16];
    std::memcpy(post, kIdentity, sizeof post);
    s.CaptureDraw(post, 5);
  }

  void OpenPage() {
    menus::OnOpenShadowMaps(0);
    Open(hud::shadowMapsPage);
    Frame();
  }
  // The Map line's choice moved to the light with this label.
  void Choose(const std::string& label) {
    ASSERT_TRUE(Select("#-Map:"));
    for (int key : {VK_LEFT, VK_RIGHT})
      for (int n = 0; n < 10 && MapChoice() != label; ++n) Press(key);
    ASSERT_EQ(MapChoice(), label);
  }
  // The Map line's choice without the arrows around it.
  std::string MapChoice() const {
    std::string t = Line("#-Map:#r165##+ #cfff#");
    t.erase(0, std::string("#-Map:#r165##+ #cfff#").size());
    if (t.rfind("< ", 0) == 0) t.erase(0, 2);
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, " >") == 0) t.erase(t.size() - 2);
    return t;
  }
  void Enter(const std::string& prefix) {
    ASSERT_TRUE(Select(prefix)) << prefix;
    Press(VK_RETURN);
  }
  std::vector<uint8_t> Layer(int i) {
    std::vector<uint8_t> out(Sop::kLayerBytes, 7);
    s.ReadLayer(out.data(), i);
    return out;
  }
  static int Dark(const std::vector<uint8_t>& layer) {
    return int(std::count_if(layer.begin(), layer.end(), [](uint8_t v) { return v < 250; }));
  }

  static inline const std::string kAmbient = " #cfff#Ambient light";
  static inline const std::string kFlash = " #c777##-#-Flasher: #cfff##+#+Flash";
  static inline const std::string kLamp = " #c777##-#-Bulb: #cfff##+#+Lamp";

  Sop& s = *g_ShadowsOnPlayfield;
  fs::path work_, oldCwd_;
  HMODULE anchor_ = nullptr;
  bool savedRemove_ = false;

  std::unique_ptr<menutest::PagePixels> pixels_;
};

// Without lights the page offers the placeholder and "Add" alone, and Enter
// on it only moves the cursor up; the drawn page shows the placeholder's
// yellow, which a light's label does not have.
TEST_F(ShadowPages, TableWithoutLightsOffersOnlyAdd) {
  g_LightList.entries.clear();
  OpenPage();
  const std::vector<std::string> expected = {
      "Shadow Maps#m350#",
      "\\0#-7\\back to previous menu#m350#",
      "#-Map:#r165##+ #cfff##ccc7# [ NO LIGHT SOURCES ]",
      "Add new shadowmap#m350#",
      "\\0#7\\#m350#",
      "#-Shadows On/Off key:#r225##+ #cfff#-1#r85#",  // no key yet
      "\\0#7\\#m350#",
      "\\-7\\back to previous menu#m350#",
  };
  EXPECT_EQ(Texts(), expected);
  // "#ccc7#": red and green 0xcc, blue 0x77.
  auto yellow = [&](const std::vector<uint8_t>& px) { return menutest::PagePixels::Count(px, 204, 204, 119); };
  // What the map passes left bound, put back for the HUD.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  hud::menuOpen = true;
  EXPECT_GT(yellow(pixels_->Draw()), 50) << "the placeholder's label drawn";
  Enter("Add new shadowmap");
  EXPECT_EQ(Selected().rfind("#-Map:", 0), 0u) << "the cursor moved up";
  EXPECT_EQ(s.GetLightCount(), 0);
  EXPECT_EQ(Texts(), expected);

  // With the table's lights the Map line names them, and none is yellow.
  ResetLightList();
  AddLightListEntry(L"Flash", 38, nullptr);
  OpenPage();
  EXPECT_EQ(MapChoice(), kAmbient);
  EXPECT_EQ(yellow(pixels_->Draw()), 0);
}

// A selection outside the light list (the page shown before its list was
// built, or a list emptied under it) reads no entry and changes no light.
TEST_F(ShadowPages, SelectionOutsideTheListTouchesNothing) {
  g_LightList.entries.clear();
  g_LightList.working = LightListEntry{};
  Open(hud::shadowMapsPage);
  Frame();
  EXPECT_EQ(Line("Shadow Maps"), "Shadow Maps#m350#");
  EXPECT_FALSE(Shows("* Update *"));
  EXPECT_FALSE(Shows("#c777#Update"));
  EXPECT_FALSE(Shows("#-Amount:"));
  Enter("Add new shadowmap");
  EXPECT_EQ(s.GetLightCount(), 0);
  EXPECT_TRUE(g_LightList.entries.empty());

  // A light given its map, then the list emptied: the hook, Update and
  // Delete run without an entry; the light itself is still deleted.
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Choose(kLamp);
  Enter("Add new shadowmap");
  ASSERT_EQ(s.GetLightCount(), 1);
  g_LightList.entries.clear();
  Frame();
  EXPECT_FALSE(Shows("* Update *"));
  menus::UpdateShadowMap(0);
  menus::DeleteShadowMap(0);
  EXPECT_EQ(s.GetLightCount(), 0);
  EXPECT_TRUE(g_LightList.entries.empty());
}

class CountingBulb final : public RE::IBulb {
 public:
  HRESULT On() override {
    lit = 1;
    return S_OK;
  }
  HRESULT Off() override {
    lit = 0;
    return S_OK;
  }
  void BindState(ITypeInfo*) override {}
  int lit = -1;  // -1: never switched
};

// While the page is shown the chosen light is lit and the other listed ones
// put out, and the maps keep the flipper setting read when it opened.
TEST_F(ShadowPages, ChosenLightIsLitAndFlipperSettingKept) {
  CountingBulb a, b;
  AddLightListEntry(L"A", 29, &a);
  AddLightListEntry(L"B", 29, &b);
  s.SetRemoveFlippers(false);
  OpenPage();
  EXPECT_EQ(menus::shadowMapsKeepFlippers, 1);
  s.SetRemoveFlippers(true);  // as a table script may
  Frame();
  EXPECT_FALSE(s.GetRemoveFlippers()) << "the page keeps the value it opened with";
  EXPECT_EQ(a.lit, 0) << "the ambient light chosen: the bulbs out";
  EXPECT_EQ(b.lit, 0);
  Choose(" #c777##-#-Bulb: #cfff##+#+A");
  Frame();
  EXPECT_EQ(a.lit, 1);
  EXPECT_EQ(b.lit, 0);
  Choose(" #c777##-#-Bulb: #cfff##+#+B");
  Frame();
  EXPECT_EQ(a.lit, 0);
  EXPECT_EQ(b.lit, 1);
}

// A flasher without a map: Enter on "Add" gives it one (amount 700, passes
// 1) built at once, its value lines and the grey Update; a bulb gets its map
// with Shift+Insert on the Map line, and Shift+Delete takes it away.
TEST_F(ShadowPages, AddingMapsByEnterAndByShiftInsert) {
  AddLightListEntry(L"Flash", 38, nullptr);
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Choose(kFlash);
  Frame();
  EXPECT_FALSE(Shows("#-Amount:"));
  EXPECT_FALSE(Shows("Delete shadowmap"));
  EXPECT_FALSE(Shows("Save as transparent TGA"));
  Enter("Add new shadowmap");
  ASSERT_EQ(s.GetLightCount(), 1);
  const ShadowLight& flash = s.Lights()[0];
  EXPECT_EQ(flash.type, kLightFlasher);
  EXPECT_EQ(flash.amount, 700);
  EXPECT_EQ(flash.passes, 1);
  const std::vector<uint8_t> map = Layer(0);
  EXPECT_GT(Dark(map), 1000) << "the post's shadow in the new map";
  EXPECT_LT(Dark(map), int(Sop::kLayerBytes / 10)) << "and light around it";
  EXPECT_EQ(map[0], 255) << "a corner of the playfield";
  Frame();
  const std::vector<std::string> lines = Texts();
  for (const char* shown : {"#-Amount:#r165##+ #cfff#700#r80##-", "#-Passes:#r165##+ #cfff#1#r80##-",
                            "#-Radius:", "#-Brighness:", "#-Spotlight range:", "#c777#Update#m350#",
                            "Delete shadowmap#m350#", "Save as TGA#m350#", "Save as transparent TGA#m350#",
                            "#-Offset:#r165##+ #cfff#0.00#r80##-"})
    EXPECT_TRUE(Shows(shown)) << shown;
  for (const char* hidden : {"#-Altitude:", "#-At edges:", "#-White light:", "#-Reflection:", "* Update *",
                             "Add new shadowmap"})
    EXPECT_FALSE(Shows(hidden)) << hidden;

  Choose(kLamp);
  Frame();
  EXPECT_FALSE(Shows("#-Amount:"));
  win::SetKeyDown(VK_SHIFT, true);
  Press(VK_INSERT);
  win::SetKeyDown(VK_SHIFT, false);
  ASSERT_EQ(s.GetLightCount(), 2) << "one map added, not more";
  EXPECT_EQ(s.Lights()[1].type, kLightBulb);
  Frame();
  EXPECT_TRUE(Shows("#-White light:"));
  EXPECT_TRUE(Shows("#-Reflection:"));
  ASSERT_TRUE(Select("#-Map:"));
  win::SetKeyDown(VK_SHIFT, true);
  Press(VK_DELETE);
  win::SetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(s.GetLightCount(), 1);
  EXPECT_EQ(s.Lights()[0].type, kLightFlasher);
  EXPECT_FALSE(Shows("#-Amount:"));
  EXPECT_TRUE(Shows("Add new shadowmap"));
}

// The ambient light moved higher through its Altitude line: "* Update *"
// shows, and Enter on it rebuilds the map, whose shadow shrinks; changing a
// bulb's brightness alone is stored without a rebuild.
TEST_F(ShadowPages, UpdateRebuildsOnlyWhatShapesTheMap) {
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Enter("Add new shadowmap");  // the ambient light, selected first
  ASSERT_EQ(s.GetLightCount(), 1);
  const std::vector<uint8_t> low = Layer(0);
  Frame();
  ASSERT_TRUE(Shows("#c777#Update#m350#"));
  ASSERT_TRUE(Select("#-Altitude:"));
  Press('9');
  Press('0');
  Press('0');
  Press('0');
  Frame();
  EXPECT_EQ(Line("#-Altitude:"), "#-Altitude:#r165##+ #cfff#9000.0#r80##-");
  EXPECT_FLOAT_EQ(s.Lights()[0].samples[0].position[1], 9000.0f) << "applied to the light at once";
  EXPECT_EQ(Layer(0), low) << "the map waits for Update";
  EXPECT_TRUE(Shows("* Update *#m350#"));
  EXPECT_FALSE(Shows("#c777#Update#m350#"));
  Enter("* Update *");
  const std::vector<uint8_t> high = Layer(0);
  EXPECT_NE(high, low);
  EXPECT_TRUE(Shows("#c777#Update#m350#"));
  EXPECT_FALSE(Shows("* Update *"));

  Choose(kLamp);
  Enter("Add new shadowmap");
  ASSERT_EQ(s.GetLightCount(), 2);
  const uint64_t casts = s.CastCount();
  ASSERT_TRUE(Select("#-Brighness:"));
  Press(VK_RIGHT);
  Frame();
  EXPECT_TRUE(Shows("* Update *"));
  Enter("* Update *");
  EXPECT_EQ(s.CastCount(), casts) << "brightness needs no rebuild";
  EXPECT_NEAR(g_LightList.entries[std::size_t(menus::shadowLightIndex)].brightness, s.Lights()[1].brightness, 1e-6);
  EXPECT_TRUE(Shows("#c777#Update#m350#"));
}

// Edits not yet used: another choice puts the light's stored values back.
// Typed values out of range are clamped on the next frame.
TEST_F(ShadowPages, ChoosingAnotherLightDropsEditsAndValuesAreClamped) {
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Enter("Add new shadowmap");
  const int stored = s.Lights()[0].amount;
  ASSERT_TRUE(Select("#-Amount:"));
  Press('3');
  EXPECT_EQ(Line("#-Amount:"), "#-Amount:#r165##+ #cfff#4#r80##-");
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Amount:"), "#-Amount:#r165##+ #cfff#5#r80##-");
  EXPECT_EQ(s.Lights()[0].amount, 5) << "applied to the light at once";
  EXPECT_TRUE(Shows("* Update *"));
  Choose(kLamp);
  EXPECT_EQ(s.Lights()[0].amount, stored) << "the ambient light's stored amount is back";
  Enter("Add new shadowmap");
  ASSERT_TRUE(Select("#-Radius:"));
  Press('5');
  Press('0');
  EXPECT_EQ(Line("#-Radius:"), "#-Radius:#r165##+ #cfff#20.0#r80##-");
  EXPECT_FLOAT_EQ(s.Lights()[1].samples[0].radius, 20.0f);
  Choose(kAmbient);
  Frame();
  EXPECT_EQ(Line("#-Amount:"), "#-Amount:#r165##+ #cfff#" + std::to_string(stored) + "#r80##-");
}

// Deleting the map of the light at row 0 renumbers the other lights' rows;
// the light stays in the list without its map.
TEST_F(ShadowPages, DeleteRenumbersTheOtherLights) {
  AddLightListEntry(L"Flash", 38, nullptr);
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Enter("Add new shadowmap");  // ambient: row 0
  Choose(kLamp);
  Enter("Add new shadowmap");  // row 1
  ASSERT_EQ(s.GetLightCount(), 2);
  const std::vector<uint8_t> lampMap = Layer(1);
  Choose(kAmbient);
  Enter("Delete shadowmap");
  ASSERT_EQ(s.GetLightCount(), 1);
  EXPECT_EQ(s.Lights()[0].type, kLightBulb);
  EXPECT_EQ(Layer(0), lampMap) << "the lamp's map moved down a row with it";
  ASSERT_EQ(g_LightList.entries.size(), 3u);
  EXPECT_EQ(g_LightList.entries[0].label, kAmbient);
  EXPECT_EQ(g_LightList.entries[0].lightIndex, -1);
  EXPECT_EQ(g_LightList.entries[0].kind, 0x100 | kLightAmbient);
  EXPECT_EQ(g_LightList.entries[2].lightIndex, 0);
  EXPECT_EQ(MapChoice(), kAmbient);
  EXPECT_TRUE(Shows("Add new shadowmap"));
  // The lamp, still selectable, still edits its own light.
  Choose(kLamp);
  ASSERT_TRUE(Select("#-Passes:"));
  Press(VK_RIGHT);
  EXPECT_EQ(s.Lights()[0].passes, 2);
}

// Ctrl+C on the page: the lights' script on the clipboard with its message;
// the unsaved edit it exports is still unsaved afterwards.
TEST_F(ShadowPages, CtrlCCopiesTheShadowMapScript) {
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Choose(kLamp);
  Enter("Add new shadowmap");
  ASSERT_TRUE(Select("#-Passes:"));
  Press(VK_RIGHT);
  ASSERT_TRUE(Shows("* Update *"));
  hud::ClearMessages();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(menutest::Clipboard(),
            "Sub JIX_Init\n   xJIX.ShadowMap \"Lamp\", 1000 , 2    ,   2.5,        1,      1.5,     0.15,     0.15\n"
            "End Sub\n");
  const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "#c0f0#CLIPBOARD: xJIX.ShadowMap.#m0#");
  Frame();
  EXPECT_TRUE(Shows("* Update *")) << "the edit is still waiting for Update";
  EXPECT_EQ(Line("#-Passes:"), "#-Passes:#r165##+ #cfff#2#r80##-");
}

// "Save as TGA" writes the table image; at the next start a table carrying
// it loads the maps the page built (with the page's edits) without a cast.
// The page's edit reaches the image: the same lamp with its default amount
// would not match it.
TEST_F(ShadowPages, SavedTableImageLoadsAtTheNextStart) {
  AddLightListEntry(L"Lamp", 29, nullptr);
  OpenPage();
  Choose(kLamp);
  Enter("Add new shadowmap");
  ASSERT_TRUE(Select("#-Amount:"));
  Press('6');
  Press('0');
  Enter("* Update *");
  ASSERT_EQ(s.Lights()[0].amount, 60);
  const std::vector<uint8_t> built = Layer(0);
  Enter("Save as TGA");
  const std::vector<uint8_t> image = ReadFile(work_ / "PageTable-shadows.tga");
  ASSERT_GT(image.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 23), shadows::TgaZipPrefix());
  EXPECT_TRUE(shadows::LooksLikeShadowImage(image.data(), image.size()));

  // The next start: the cache gone, the table carries the image, its
  // script names the lamp with the edited values.
  fs::remove_all(work_ / "Cache");
  tablebuilder::TableSpec spec;
  spec.width = 200;
  spec.length = 400;
  spec.images = {tablebuilder::TableImage{"Image 1", "PageTable-shadows", "s.tga", image}};
  std::string error;
  const fs::path table = work_ / "PageTable.fpt";
  ASSERT_TRUE(tablebuilder::WriteTable(table.string(), spec, &error)) << error;
  TableInfo::Reset();
  TableInfo::ReadInfo(table.c_str());
  ASSERT_STREQ(TableInfo::TableName, "PageTable");
  StartTable();
  AddLightListEntry(L"Lamp", 29, nullptr);
  LightListEntry row;
  s.GetLightRow(&row, s.AddBulbLight(L"Lamp", -1));
  row.amount = 60;
  s.SetLightRow(&row);
  s.Tick();
  EXPECT_TRUE(s.LoadedFromCache());
  EXPECT_EQ(s.CastCount(), 0u);
  EXPECT_EQ(Layer(0), built);
}

// "Save as transparent TGA" names the file after the light, which comes
// from the table: the file stays in this folder under a plain name, and a
// name full of format marks is shown as it is.
TEST_F(ShadowPages, TransparentTgaStaysInItsFolder) {
  // One level up is the test's own folder: a file escaping lands there.
  const std::wstring name = L"..\\up%s%n";
  AddLightListEntry(name, 29, nullptr);
  OpenPage();
  Choose(" #c777##-#-Bulb: #cfff##+#+..\\up%s%n");
  Enter("Add new shadowmap");
  const std::vector<uint8_t> map = Layer(0);
  hud::ClearMessages();
  Enter("Save as transparent TGA");
  const fs::path file = work_ / "___up_s_n.tga";
  EXPECT_FALSE(fs::exists(work_.parent_path() / "up%s%n.tga")) << "written outside its folder";
  ASSERT_TRUE(fs::exists(file));
  const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "___up_s_n.tga saved.");
  // The file's alpha is the map's darkness, bottom row first: decoded here.
  const std::vector<uint8_t> tga = ReadFile(file);
  ASSERT_GT(tga.size(), 18u);
  EXPECT_EQ(tga[2], 0x0A);
  const int w = tga[12] | tga[13] << 8, h = tga[14] | tga[15] << 8;
  ASSERT_EQ(w, Sop::kMapWidth);
  ASSERT_EQ(h, Sop::kMapHeight);
  std::vector<uint8_t> alpha;
  alpha.reserve(Sop::kLayerBytes);
  std::size_t at = 18 + tga[0];
  while (alpha.size() < Sop::kLayerBytes && at < tga.size()) {
    const uint8_t head = tga[at++];
    const int count = (head & 0x7F) + 1;
    if (head & 0x80) {
      ASSERT_LE(at + 4, tga.size());
      alpha.insert(alpha.end(), std::size_t(count), tga[at + 3]);
      at += 4;
    } else {
      for (int i = 0; i < count && at + 4 <= tga.size(); ++i, at += 4) alpha.push_back(tga[at + 3]);
    }
  }
  ASSERT_EQ(alpha.size(), Sop::kLayerBytes);
  // TGA rows run bottom-up, so the file's row order is the map's.
  for (std::size_t i = 0; i < map.size(); i += 997) ASSERT_EQ(alpha[i], uint8_t(255 - map[i])) << i;
}

// The key line arms a capture; the next key becomes the shadows' on/off key
// without switching them, and each later press switches them.
TEST_F(ShadowPages, OnOffKeyIsCaptured) {
  OpenPage();
  Enter("#-Shadows On/Off key:");
  // The frame hub's order: the key poll (with the capture), then the switch.
  auto frame = [&](bool down) {
    win::SetKeyDown('H', down);
    clock_.AdvanceMilliseconds(16);
    Frame();
    shadows::PollToggleKey();
  };
  frame(true);
  EXPECT_EQ(shadows::ToggleKey, 'H');
  EXPECT_TRUE(shadows::ShadowSwitch) << "the captured press switches nothing";
  frame(false);
  EXPECT_EQ(Line("#-Shadows On/Off key:"), "#-Shadows On/Off key:#r225##+ #cfff#\"H\"#r85#");
  frame(true);
  EXPECT_FALSE(shadows::ShadowSwitch) << "the next press switches the shadows off";
  frame(false);
  frame(true);
  EXPECT_TRUE(shadows::ShadowSwitch) << "and on";
  frame(false);
}

// The offset line edits the depth offset the maps are built with: the same
// light's map built again after the offset was raised differs.
TEST_F(ShadowPages, OffsetLineReachesTheMapsBuilt) {
  OpenPage();
  Enter("Add new shadowmap");
  const std::vector<uint8_t> flat = Layer(0);
  ASSERT_TRUE(Select("#-Offset:"));
  Press(VK_RIGHT);
  EXPECT_FLOAT_EQ(shadows::PlaneOffset, 0.05f);
  EXPECT_EQ(Line("#-Offset:"), "#-Offset:#r165##+ #cfff#0.05#r80##-");
  Press('3');
  Press('0');
  EXPECT_FLOAT_EQ(shadows::PlaneOffset, 30.0f);
  Enter("Delete shadowmap");
  Enter("Add new shadowmap");
  ASSERT_EQ(s.GetLightCount(), 1);
  EXPECT_NE(Layer(0), flat) << "built with the offset";
}

}  // namespace
