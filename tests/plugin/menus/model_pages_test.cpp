// The Custom Models page driven by keys frame by frame on a real model of
// the rendering library: the chosen instance placed, turned, hidden and
// recoloured part by part from the page, another instance's values loaded
// when the choice moves, and its script copied.
#include <gtest/gtest.h>

#include <memory>

#include "files/fpt_file_reader/table_info.h"
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/shadow_pages.h"
#include "../render/models/model_fixture.h"
#include "page_pixels.h"
#include "render/models/model_editor.h"

namespace {

// The model fixture's set-up, used from the menu driver's.
struct Models : modelfix::ModelFixture {
  void TestBody() override {}
  using ModelFixture::Create;
  using ModelFixture::Run;
  using ModelFixture::SetUp;
  using ModelFixture::TearDown;
};

class ModelPages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    models_ = std::make_unique<Models>();
    models_->SetUp();
    savedWidth_ = TableInfo::Width;
    savedLength_ = TableInfo::Length;
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    RE::EditorValues = RE::EditorWorkingValues{};
    RE::EditorShownObject = RE::EditorShownPart = -1;
    RE::EditorModelsChanged = true;
    menus::customModelZ2Y = 0;
    menus::customModelReflection = menus::customModelVisible = 1;
    hud::selectedColumn4F = 0;
  }
  void TearDown() override {
    RE::EditorObjects.clear();
    RE::EditorModelNames.clear();
    RE::EditorModelsChanged = false;
    TableInfo::Width = savedWidth_;
    TableInfo::Length = savedLength_;
    models_->TearDown();
    models_.reset();
    MenuDriver::TearDown();
  }
  void Place(const char* name, float x, float y, float z) {
    Models::Run(Models::Create(name, x, y, z));
    RE::EditorModelsChanged = true;
  }
  void OpenPage() {
    Open(hud::customModelsPage);
    Frame();
  }
  // The selected column line's column `col` typed as `digits`.
  void Type(const std::string& line, int col, const std::string& digits) {
    ASSERT_TRUE(Select(line)) << line;
    // Left and Right pick the column (and start a new typed number).
    for (int n = 0; n < 4; ++n) Press(VK_LEFT);
    for (int n = 0; n < col; ++n) Press(VK_RIGHT);
    ASSERT_EQ(hud::selectedColumn4F, col);
    for (char c : digits) Press(c);
  }

  std::unique_ptr<Models> models_;
  int32_t savedWidth_ = 0, savedLength_ = 0;
};

// Nothing placed: the object choice says so and the model lines are hidden.
TEST_F(ModelPages, NothingPlacedShowsNone) {
  OpenPage();
  const std::vector<std::string> expected = {
      "Custom Models#m350#",
      "\\0#-7\\back to previous menu#m350#",
      "#-Object:#r165##+ #cfff#None",
      "#-NMap Level#r165##+ #cfff##-0.000",
      "\\0#-7\\back to previous menu#m350#",
  };
  EXPECT_EQ(Texts(), expected);
}

// The page's lines move, turn, scale, hide and recolour the selected
// instance; the other choice loads the other instance, whose values are
// its own, and leaves the first as it was edited.
TEST_F(ModelPages, LinesDriveTheSelectedInstance) {
  Place("a", -250, 30, -500);
  Place("b", 10, 0, 20);
  OpenPage();
  EXPECT_EQ(Line("#-Object:"), "#-Object:#r165##+ #cfff#1 >");
  EXPECT_TRUE(ShowsLine("#-Model Name:#r165##+ #cfff#pack"));
  EXPECT_EQ(Line("#-Z2Y:"), "#-Z2Y:#r165##+ #cfff#false >");
  EXPECT_EQ(Line("#-Visible:"), "#-Visible:#r165##+ #cfff#< true");
  RE::ModelInstance* a = RE::FindModelInstance("a");
  RE::ModelInstance* b = RE::FindModelInstance("b");
  ASSERT_TRUE(a && b);

  // X 100 from the table's left edge; Z (the height) 7.
  Type("#-Position:", 0, "100");
  Type("#-Position:", 2, "7");
  EXPECT_EQ(a->position, glm::vec3(-150, 7, -500));
  Type("#-Scale:", 1, "3");
  EXPECT_FLOAT_EQ(a->scale.z, 3.0f) << "the page's Y is the model's Z";
  ASSERT_TRUE(Select("#-Visible:"));
  Press(VK_LEFT);
  EXPECT_FALSE(a->visible);
  EXPECT_EQ(Line("#-Visible:"), "#-Visible:#r165##+ #cfff#false >");

  // Recoloured: part 0's Kd red typed 2, its Ks alpha stepped with Ctrl.
  const glm::vec4 ks = a->GetColor(0, RE::kSlotKs), bKd = b->GetColor(0, RE::kSlotKd);
  Type("#-Kd:", 0, "2");
  EXPECT_FLOAT_EQ(a->GetColor(0, RE::kSlotKd).r, 2.0f);
  Type("#-Ks:", 3, "");
  PressWith(VK_LCONTROL, VK_RIGHT);  // the column editor steps with the left or right Ctrl
  EXPECT_NEAR(a->GetColor(0, RE::kSlotKs).a, ks.a + 0.005f, 1e-6);
  EXPECT_EQ(b->GetColor(0, RE::kSlotKd), bKd) << "the other instance keeps its colour";

  // Part 1: its own Kd; Ctrl+Delete on the Kd line makes it follow part 0's.
  ASSERT_TRUE(Select("#-Part:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Part:"), "#-Part:#r165##+ #cfff#< 1");
  ASSERT_TRUE(Select("#-Kd:"));
  EXPECT_EQ(hud::GetSelectedItem()->GetColor(), 0xDFDFDFu);
  win::SetKeyDown(VK_CONTROL, true);
  Press(VK_DELETE);
  win::SetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(a->GetColor(1, RE::kSlotKd), a->GetColor(0, RE::kSlotKd));
  EXPECT_EQ(hud::GetSelectedItem()->GetColor(), 0xAFFFAFu) << "the row shows that it follows";

  // The other instance: its own place loaded, the first one kept.
  ASSERT_TRUE(Select("#-Object:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Object:"), "#-Object:#r165##+ #cfff#< 2");
  EXPECT_FLOAT_EQ(RE::EditorValues.position[0], 260.0f);
  EXPECT_FLOAT_EQ(RE::EditorValues.position[1], 520.0f);
  EXPECT_EQ(Line("#-Visible:"), "#-Visible:#r165##+ #cfff#< true");
  EXPECT_TRUE(b->visible);
  EXPECT_EQ(a->position, glm::vec3(-150, 7, -500));
  EXPECT_FALSE(a->visible);
  ASSERT_TRUE(Select("#-Reflection:"));
  Press(VK_LEFT);
  EXPECT_FALSE(b->reflection);
  EXPECT_TRUE(a->reflection);
}

// The page drawn on Mesa: a colour row of a part that follows part 0 is
// light green, its own colour row grey.
TEST_F(ModelPages, FollowedColourRowIsDrawnLightGreen) {
  menutest::PagePixels pixels;
  Place("a", 0, 0, 0);
  OpenPage();
  ASSERT_TRUE(Select("#-Part:"));
  Press(VK_RIGHT);
  ASSERT_TRUE(Select("#-Rim:"));
  Frame();
  const int before = menutest::PagePixels::Count(pixels.Draw(), 0xAF, 0xFF, 0xAF, 20);
  win::SetKeyDown(VK_CONTROL, true);
  Press(VK_DELETE);
  win::SetKeyDown(VK_CONTROL, false);
  ASSERT_TRUE(Select("#-Ks:"));  // the cursor's own colour off the Rim row
  Frame();
  const int after = menutest::PagePixels::Count(pixels.Draw(), 0xAF, 0xFF, 0xAF, 20);
  EXPECT_LT(before, 20);
  EXPECT_GT(after, before + 100) << "the Rim row drawn light green";
}

// Ctrl+C on the page copies the selected model's CreateModel script, with
// the page's edits in it, and says so.
TEST_F(ModelPages, CtrlCCopiesTheModelScript) {
  Place("a", -240, 12.5f, -480);
  OpenPage();
  Type("#-Rotation:", 2, "90");
  hud::ClearMessages();
  PressWith(VK_CONTROL, 'C');
  const std::string text = menutest::Clipboard();
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "Dim cm_pack\n"
            "Set cm_pack = xJIX.CreateModel(\"pack\",      10,      20,    12.5,       2,       0,       0,      90,"
            " True, False)\n");
  const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "#c0f0#CLIPBOARD: xJIX.CreateModel...#m0#");
}

}  // namespace
