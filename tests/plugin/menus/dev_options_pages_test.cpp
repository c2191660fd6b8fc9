// DEV options and JIX Textures driven by keys: each switch reaches the
// renderer value it names, one camera animation editor is offered by mode,
// and the texture editor loads, applies and copies per-texture materials in
// the renderer's own tables.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/plugins.h"
#include "menu_driver.h"
#include "menus/camera_pages.h"
#include "menus/dev_options_pages.h"
#include "menus/later_pages.h"
#include "render/router/draw_choice.h"
#include "render/router/routed_gl.h"
#include "render/router/texture_material.h"

namespace menutest {
namespace {

namespace fs = std::filesystem;

fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

class DevOptionsPages : public MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedDrawMode_ = RE::DevDrawMode, savedDrawCalls_ = RE::DevDrawCalls, savedCleanDraw_ = RE::CleanDraw;
    savedStats_ = RE::RouterFrameStats[3];
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    ResetTextures();
  }
  void TearDown() override {
    RE::DevDrawMode = savedDrawMode_, RE::DevDrawCalls = savedDrawCalls_, RE::CleanDraw = savedCleanDraw_;
    RE::RouterFrameStats[3] = savedStats_;
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    ResetTextures();
    MenuDriver::TearDown();
  }
  static void ResetTextures() {
    RE::TextureNameList.clear();
    RE::TextureMaterials.clear();
    RE::EditedTextureMap.clear();
    RE::TextureMenu = {};
    menus::textureMaterialEdit = {};
  }
  // DEV options from the desktop list, as a player reaches it.
  void OpenDevOptions() {
    HostPlayerSettings.ArcadeMode = 0;
    Open();
    ASSERT_EQ(hud::currentPage, hud::desktopMenuPage);
    ASSERT_TRUE(Select("#cfff#DEV options#m350#"));
    Press(VK_RETURN);
    ASSERT_EQ(hud::currentPage, hud::devOptionsPage);
  }
  // Four textures named by the host, two of them with a material ("Wood" a
  // relief and a shine, "Glass" a colour); the renderer's list is built.
  void NameTextures() {
    RE::TextureNameList = {"", "Wood", "Stone", "Glass"};
    RE::TextureMaterials.assign(4, RE::TextureMaterial{});
    RE::TextureMaterials[1].heightMap_scale = 0.3;
    RE::TextureMaterials[1].shininess = 40;
    RE::TextureMaterials[3].useColor = true;
    RE::TextureMaterials[3].color[0] = 0.5f;
    RE::MarkTextureEdited(1);
    RE::MarkTextureEdited(3);
  }
  void OpenTextures() {
    OpenDevOptions();
    ASSERT_TRUE(Select("\\-7\\JIX Textures#m350#"));
    Press(VK_RETURN);
    ASSERT_EQ(hud::currentPage, hud::texturesPage);
    Frame();
  }

  int savedDrawMode_ = 0;
  int32_t savedDrawCalls_ = 1, savedCleanDraw_ = 1;
  double savedStats_ = 0;
};

// Each switch line steps the renderer value it shows, within its choices.
TEST_F(DevOptionsPages, SwitchLinesStepTheRendererValues) {
  RE::DevDrawMode = 0, RE::DevDrawCalls = 1, RE::CleanDraw = 1;
  LiveReality.rendererState = 1;
  LiveReality.useOneShader = 1;
  OpenDevOptions();
  struct Case {
    const char* line;
    int key, presses;
    const int32_t* value;
    int32_t expected;
    const char* text;
  };
  const Case cases[] = {
      {"#-Draw mode:", VK_RIGHT, 1, &RE::DevDrawMode, 1, "#-Draw mode:#r165##+ #cfff#< grey >"},
      {"#-Draw mode:", VK_RIGHT, 5, &RE::DevDrawMode, 3, "#-Draw mode:#r165##+ #cfff#< grey+normals"},
      {"#-New Renderer state:", VK_RIGHT, 1, &LiveReality.rendererState, 2,
       "#-New Renderer state:#r165##+ #cfff#< on by default"},
      {"#-New Renderer state:", VK_LEFT, 2, &LiveReality.rendererState, 0,
       "#-New Renderer state:#r165##+ #cfff#forbidden >"},
      {"#-New Renderer state:", VK_RIGHT, 1, &LiveReality.rendererState, 1,
       "#-New Renderer state:#r165##+ #cfff#< allowed >"},
      {"#-Use OneShader:", VK_LEFT, 1, &LiveReality.useOneShader, 0, "#-Use OneShader:#r165##+ #cfff#off >"},
      {"#-DrawCalls:", VK_LEFT, 1, &RE::DevDrawCalls, 0, "#-DrawCalls:#r165##+ #cfff#off >"},
      {"#-CleanDraw:", VK_LEFT, 1, &RE::CleanDraw, 0, "#-CleanDraw:#r165##+ #cfff#off >"},
      {"#-CleanDraw:", VK_RIGHT, 1, &RE::CleanDraw, 1, "#-CleanDraw:#r165##+ #cfff#< on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " x" + std::to_string(c.presses));
    ASSERT_TRUE(Select(c.line));
    for (int i = 0; i < c.presses; ++i) Press(c.key);
    EXPECT_EQ(*c.value, c.expected);
    EXPECT_EQ(Selected(), c.text);
  }
}

// The page as first drawn on the desktop: the renderer's last count of
// program changes shown (and not selectable), the desktop editor offered.
TEST_F(DevOptionsPages, PageShowsItsLinesAndTheProgramChanges) {
  RE::DevDrawMode = 2, RE::DevDrawCalls = 1, RE::CleanDraw = 0;
  LiveReality.rendererState = 2;
  LiveReality.useOneShader = 1;
  RE::RouterFrameStats[3] = 17;
  OpenDevOptions();
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "DEV options#m350#",
                         "\\0#-7\\back to previous menu#m350#",
                         "",
                         "#-Draw mode:#r165##+ #cfff#< normals >",
                         "#-New Renderer state:#r165##+ #cfff#< on by default",
                         "\\-7\\JIX Textures#m350#",
                         "Mini-Playfield#m350#",
                         "Magnetic fields#m350#",
                         "Physics Tweaks#m350#",
                         "Desktop Camera Animation#m350#",
                         "Shadow Maps#m350#",
                         "Custom Models#m350#",
                         "STATS#m350#",
                         "Reflections#m350#",
                         "Draw mode#m350#",
                         "\\-7\\back to previous menu#m350#",
                         "#-GLSL program changes:#r225##+ #cfff#17",
                         "#-Use OneShader:#r165##+ #cfff#< on",
                         "\\-7\\TESTING#m350#",
                         "#-DrawCalls:#r165##+ #cfff#< on",
                         "#-CleanDraw:#r165##+ #cfff#off >",
                     }));
  RE::RouterFrameStats[3] = 2048;
  Frame();
  EXPECT_EQ(Line("#-GLSL program changes:"), "#-GLSL program changes:#r225##+ #cfff#2048");
  // Down from Custom Models passes the back line, skips the count.
  ASSERT_TRUE(Select("\\-7\\back to previous menu"));
  Press(VK_DOWN);
  EXPECT_EQ(Selected(), "#-Use OneShader:#r165##+ #cfff#< on");
}

// Every link opens its page; the back and TESTING lines lead back to the
// desktop list.
TEST_F(DevOptionsPages, LinksOpenTheirPagesAndBackLinesReturn) {
  struct Case {
    const char* link;
    hud::CMenuBase** page;
  };
  const Case cases[] = {
      {"\\-7\\JIX Textures#m350#", hud::texturesPage},
      {"Mini-Playfield#m350#", hud::miniPlayfieldPage},
      {"Magnetic fields#m350#", hud::magneticFieldsPage},
      {"Physics Tweaks#m350#", hud::physicsTweaksPage},
      {"Desktop Camera Animation#m350#", hud::desktopCameraAnimPage},
      {"Shadow Maps#m350#", hud::shadowMapsPage},
      {"Custom Models#m350#", hud::customModelsPage},
  };
  OpenDevOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(Select(c.link));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, c.page);
    hud::PopMenu();
    ASSERT_EQ(hud::currentPage, hud::devOptionsPage);
  }
  for (const char* back : {"\\0#-7\\back to previous menu", "\\-7\\back to previous menu", "\\-7\\TESTING"}) {
    SCOPED_TRACE(back);
    ASSERT_TRUE(Select(back));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::desktopMenuPage);
    ASSERT_TRUE(Select("#cfff#DEV options#m350#"));
    Press(VK_RETURN);
    ASSERT_EQ(hud::currentPage, hud::devOptionsPage);
  }
  // The cabinet editor, offered in arcade mode, opens its own page.
  LiveReality.forceArcadeMode = 1;
  hud::currentPage = hud::devOptionsPage;
  Frame();
  ASSERT_TRUE(Select("Cabinet Camera Animation#m350#"));
  Press(VK_RETURN);
  EXPECT_EQ(hud::currentPage, hud::cabinetCameraAnimPage);
}

// Desktop or cabinet editor by arcade mode; neither while a tracker
// plug-in draws the view itself.
TEST_F(DevOptionsPages, OneCameraAnimationEditorByMode) {
  fs::create_directories(PluginFolder());
  fs::copy_file(VIEW_TRACKER_PLUGIN, PluginFolder() / "viewtracker.dll");
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1);
  OpenDevOptions();
  struct Case {
    const char* name;
    int32_t hostArcade, forceArcade;
    bool tracker;
    bool desktop, cabinet;
  };
  const Case cases[] = {
      {"desktop", 0, 0, false, true, false},
      {"arcade forced", 0, 1, false, false, true},
      {"host in arcade mode", 1, 0, false, false, true},
      {"both", 1, 1, false, false, true},
      {"tracker view, desktop", 0, 0, true, false, false},
      {"tracker view, arcade", 1, 0, true, false, false},
  };
  const int32_t savedMode = LiveSettings.trackingMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.forceArcadeMode = c.forceArcade;
    LiveSettings.trackingMode = c.tracker ? settings::kBuiltInTrackingModes : savedMode;
    plugins::SyncActiveTracker();
    hud::currentPage = hud::devOptionsPage;  // the root may have changed with the mode
    Frame();
    EXPECT_EQ(Shows("Desktop Camera Animation#m350#"), c.desktop);
    EXPECT_EQ(Shows("Cabinet Camera Animation#m350#"), c.cabinet);
  }
  LiveSettings.trackingMode = savedMode;
}

// Until the renderer lists textures the line offers "none" alone; the
// value lines still edit the working copy, which reaches no texture.
TEST_F(DevOptionsPages, NoneOnlyBeforeTheRendererListsTextures) {
  OpenTextures();
  EXPECT_EQ(Line("#-!texture ="), "#-!texture =#r165##+ #cfff#none");
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  EXPECT_EQ(menus::TextureSelection(), 0);
  ASSERT_TRUE(Select("#-shininess ="));
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-shininess =#r165##+ #cfff#-0.99#r65#");
  EXPECT_DOUBLE_EQ(menus::textureMaterialEdit.shininess, -0.99);
  EXPECT_TRUE(RE::TextureMaterials.empty());
}

// A texture selected loads its material; edits reach its record at once;
// another selection loads that one and leaves the first as edited; "none"
// edits nothing.
TEST_F(DevOptionsPages, TexturesLoadApplyAndKeepTheirOwnValues) {
  NameTextures();
  OpenTextures();
  EXPECT_EQ(Line("#-!texture ="), "#-!texture =#r165##+ #cfff#none >");
  EXPECT_EQ(Line("#-shininess ="), "#-shininess =#r165##+ #cfff#-1.00#r65#");
  const std::vector<RE::TextureMaterial> before = RE::TextureMaterials;

  // "none": the lines change, no record does.
  ASSERT_TRUE(Select("#-specularLevel ="));
  PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_DOUBLE_EQ(menus::textureMaterialEdit.specularLevel, 0.5);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_DOUBLE_EQ(RE::TextureMaterials[i].specularLevel, before[i].specularLevel) << i;

  // "Glass" (map order: Glass, Wood): its colour is loaded, the none edit dropped.
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#< Glass >");
  EXPECT_DOUBLE_EQ(menus::textureMaterialEdit.specularLevel, 1.0);
  EXPECT_EQ(Line("#-color ="), "#-color =#r40##+ | #-R#+:#-#.0.500#r55##+ | #-G#+:#-#.1.000#r55##+ | "
                               "#-B#+:#-#.1.000#r55##+ |");
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#< Wood");
  EXPECT_EQ(Line("#-heightMap_scale ="), "#-heightMap_scale =#r165##+ #cfff#0.300#r65#");
  EXPECT_EQ(Line("#-shininess ="), "#-shininess =#r165##+ #cfff#40.00#r65#");

  // Wood edited: the record follows in the same frames.
  ASSERT_TRUE(Select("#-shininess ="));
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].shininess, 40.5);
  ASSERT_TRUE(Select("#-brightness ="));
  Press(VK_LEFT);
  EXPECT_FLOAT_EQ(RE::TextureMaterials[1].colorScale, 0.99f);
  EXPECT_TRUE(RE::TextureMaterials[1].edited);

  // Back to Glass: its own values, Wood keeps its edits, Glass is untouched.
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_LEFT);
  EXPECT_EQ(Line("#-shininess ="), "#-shininess =#r165##+ #cfff#-1.00#r65#");
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].shininess, 40.5);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[3].shininess, -1);
  EXPECT_FLOAT_EQ(RE::TextureMaterials[3].color[0], 0.5f);
  // Stone, never listed, is never touched.
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[2].shininess, before[2].shininess);

  // Reopening the page starts at "none" and loads the defaults, even when
  // it was left on "none" with edited lines.
  Press(VK_LEFT);
  ASSERT_TRUE(Select("#-shininess ="));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-shininess ="), "#-shininess =#r165##+ #cfff#-0.99#r65#");
  hud::PopMenu();
  ASSERT_TRUE(Select("\\-7\\JIX Textures#m350#"));
  Press(VK_RETURN);
  Frame();
  EXPECT_EQ(menus::TextureSelection(), 0);
  EXPECT_EQ(Line("#-shininess ="), "#-shininess =#r165##+ #cfff#-1.00#r65#");
}

// Each value line steps its own field of the selected texture's record (a
// press, then a Shift press), and the colour line its red column.
TEST_F(DevOptionsPages, ValueLinesEditTheirFieldOfTheSelectedTexture) {
  NameTextures();
  OpenTextures();
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // Wood
  const RE::TextureMaterial& wood = RE::TextureMaterials[1];
  struct Case {
    const char* line;
    double RE::TextureMaterial::*field;
    double step, shiftStep;
  };
  using M = RE::TextureMaterial;
  const Case cases[] = {
      {"#-heightMap_scale =", &M::heightMap_scale, 0.001, 0.05},
      {"#-heightMap_bias =", &M::heightMap_bias, 0.001, 0.05},
      {"#-shininess =", &M::shininess, 0.01, 0.5},
      {"#-specularLevel =", &M::specularLevel, 0.01, 0.5},
      {"#-specularBalance =", &M::specularBalance, 0.01, 0.5},
      {"#-specularColorRed =", &M::specularColorRed, 0.01, 0.5},
      {"#-specularColorGreen =", &M::specularColorGreen, 0.01, 0.5},
      {"#-specularColorBlue =", &M::specularColorBlue, 0.01, 0.5},
      {"#-normalMapScale =", &M::normalMapScale, 0.01, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const RE::TextureMaterial start = wood;
    ASSERT_TRUE(Select(c.line));
    Press(VK_RIGHT);
    EXPECT_NEAR(wood.*c.field, start.*c.field + c.step, 1e-9);
    PressWith(VK_LSHIFT, VK_RIGHT);
    EXPECT_NEAR(wood.*c.field, start.*c.field + c.step + c.shiftStep, 1e-9);
    // No other field moved.
    for (const Case& other : cases)
      if (other.field != c.field) { EXPECT_EQ(wood.*other.field, start.*other.field) << other.line; }
  }
  ASSERT_TRUE(Select("#-brightness ="));
  Press(VK_RIGHT);
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_NEAR(wood.colorScale, 1.11f, 1e-6);
  ASSERT_TRUE(Select("#-color ="));
  Press(VK_LEFT);
  Press(VK_LEFT);  // the R column
  PressWith(VK_LCONTROL, VK_LEFT);
  EXPECT_NEAR(wood.color[0], 0.995f, 1e-6);
  EXPECT_EQ(wood.color[1], 1.0f);
  // The colour stays within 0 to 10 (fast steps of 0.01 down from 0.995).
  for (int i = 0; i < 105; ++i) {
    win::SetKeyDown(VK_LCONTROL, true);
    win::SetKeyDown(VK_LSHIFT, true);
    Press(VK_LEFT);
  }
  win::SetKeyDown(VK_LCONTROL, false);
  win::SetKeyDown(VK_LSHIFT, false);
  EXPECT_EQ(wood.color[0], 0.0f);
  ASSERT_TRUE(Select("#-brightness ="));
  EXPECT_EQ(Line("#-color ="), "#-color =#r40##+ | #-R#+:#-#.0.000#r55##+ | #-G#+:#-#.1.000#r55##+ | "
                               "#-B#+:#-#.1.000#r55##+ |");
}

// A list entry whose texture lies beyond the material table (the renderer
// grows the two tables apart) loads nothing and writes nowhere.
TEST_F(DevOptionsPages, EntryBeyondTheMaterialTableWritesNowhere) {
  NameTextures();
  RE::TextureMenu.names.push_back("Lost");
  RE::TextureMenu.ids.push_back(1000);
  RE::TextureMenu.maximum = int(RE::TextureMenu.names.size()) - 1;
  OpenTextures();
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // Wood
  EXPECT_DOUBLE_EQ(menus::textureMaterialEdit.shininess, 40);
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#< Lost");
  // Wood's values stay in the lines; edits of them reach no record.
  EXPECT_DOUBLE_EQ(menus::textureMaterialEdit.shininess, 40);
  const std::vector<RE::TextureMaterial> before = RE::TextureMaterials;
  ASSERT_TRUE(Select("#-shininess ="));
  Press(VK_RIGHT);
  EXPECT_EQ(RE::TextureMaterials.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_DOUBLE_EQ(RE::TextureMaterials[i].shininess, before[i].shininess) << i;
}

// A script taking another texture while the page is open rebuilds the
// list: the new name is offered and the selection is back at "none".
TEST_F(DevOptionsPages, ListRebuiltWhileOpen) {
  NameTextures();
  OpenTextures();
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  ASSERT_EQ(menus::TextureSelection(), 1);
  RE::MarkTextureEdited(2);
  Frame();
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#none >");
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#< Stone >");
}

// Texture names come from the table file: shown as they are, never read as
// a format.
TEST_F(DevOptionsPages, TextureNameIsShownNotFormatted) {
  RE::TextureNameList = {"", "%s%n%x"};
  RE::TextureMaterials.assign(2, RE::TextureMaterial{});
  RE::MarkTextureEdited(1);
  OpenTextures();
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-!texture =#r165##+ #cfff#< %s%n%x");
}

// Ctrl+C copies the selected texture's script and says so; with "none", or
// C alone, nothing is copied or said.
TEST_F(DevOptionsPages, CtrlCCopiesTheSelectedTexturesScript) {
  NameTextures();
  OpenTextures();
  hud::CopyTextToClipboard("before");
  hud::ClearMessages();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), "before") << "none selected";
  EXPECT_TRUE(hud::QueuedMessages().empty());

  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // Wood
  Press('C');
  EXPECT_EQ(Clipboard(), "before") << "C alone";
  ASSERT_TRUE(Select("#-specularLevel ="));
  PressWith(VK_LSHIFT, VK_LEFT);  // 0.5, applied before the copy
  hud::ClearMessages();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(),
            "Dim texWood\n"
            "Set texWood = xJIX.GetTexture(\"Wood\")\n"
            "texWood.shininess =     40\n"
            "texWood.specularLevel =    0.5\n"
            "' ---------------------------------------------- End texWood\n");
  const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "#c0f0#CLIPBOARD: xJIX.GetTexture...#m0#");
  EXPECT_EQ(shown[0].x, 540);
  EXPECT_EQ(shown[0].y, 300);
  EXPECT_FLOAT_EQ(shown[0].size, 3.0f);
  EXPECT_TRUE(shown[0].shadow);
}

}  // namespace
}  // namespace menutest
