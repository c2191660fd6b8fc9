// The shadow lights (adding, defaults, rows, the script's entry) and the
// light list with its generated script text. No GL: nothing here builds a
// map.
#include <gtest/gtest.h>

#include "hud/messages.h"
#include "render/shadows/ball_shadows.h"
#include "render/shadows/shadow_script.h"
#include "script/objects/script_classes.h"
#include "windows.h"
#include "render/shadows/shadows_on_playfield.h"

namespace {

// Exercises the shadow lights from three sides: calls on the global light store, the light list
// that pairs named table objects with those lights, and the script text written from the paired
// rows. Store and list outlive a single test, so the fixture empties both before and after each
// one, and indexes therefore start at 0. In the list tests, entries are registered first, a
// rebuild then sorts them and ties them to lights by name, and rows with a light index become
// script lines. The formatting and row comparison tests need no fixture because they work on local
// values.
class ShadowLights : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ShadowsOnPlayfield->MutableLights().clear();
    ResetLightList();
  }
  void TearDown() override {
    g_ShadowsOnPlayfield->MutableLights().clear();
    ResetLightList();
  }
  // Bound when the fixture object is constructed, which is before SetUp runs, so the global store
  // must already exist by then.
  ShadowsOnPlayfield_t& s = *g_ShadowsOnPlayfield;
};

TEST_F(ShadowLights, AddingAndDefaults) {
  const int ambient = s.AddAmbientLight();
  EXPECT_EQ(s.AddAmbientLight(), ambient);  // the second call adds nothing
  const int flasher = s.AddFlasherLight(L"F1", -1);
  EXPECT_EQ(s.AddFlasherLight(L"F1b", flasher), flasher);  // same light, second sample
  const int bulb = s.AddBulbLight(L"B1", flasher);         // a flasher's index: a new bulb
  EXPECT_EQ(s.AddFlasherLight(L"F2", bulb), bulb + 1);     // a bulb's index: a new flasher
  // Six add calls leave four lights: the repeated ambient call returned the existing one, and F1b
  // became a second sample of F1.
  ASSERT_EQ(s.GetLightCount(), 4);
  const auto& lights = s.Lights();
  EXPECT_EQ(lights[std::size_t(flasher)].samples.size(), 2u);
  struct Expect {
    int index, type, amount, passes;
    float radius, spot, white, brightness, reflection;
  };
  // Each row reads index, type, amount, passes, radius, spot, white, brightness, reflection. The
  // bulb, for example, must start with 1000 casts in 1 pass, radius 2.5 and spot range 1.5. The
  // floats are compared exactly, so a default has to be stored unscaled.
  for (const Expect& e : {Expect{ambient, 1, 300, 4, 7000, 0, 0, 0, 0}, Expect{flasher, 2, 700, 1, 5, 1, 0, 1, 0},
                          Expect{bulb, 3, 1000, 1, 2.5f, 1.5f, 0.15f, 1, 0.15f}}) {
    const ShadowLight& l = lights[std::size_t(e.index)];
    EXPECT_EQ(l.type, e.type);
    EXPECT_EQ(l.amount, e.amount) << e.type;
    EXPECT_EQ(l.passes, e.passes) << e.type;
    EXPECT_EQ(l.samples[0].radius, e.radius) << e.type;
    EXPECT_EQ(l.spotlightRange, e.spot) << e.type;
    EXPECT_EQ(l.whiteLight, e.white) << e.type;
    EXPECT_EQ(l.brightness, e.brightness) << e.type;
    EXPECT_EQ(l.reflection, e.reflection) << e.type;
  }
  const ShadowLightSample& sky = lights[std::size_t(ambient)].samples[0];
  EXPECT_EQ(sky.position[1], 5000.0f);
  EXPECT_EQ(sky.coneAngle, 50.0f);
  // A name no host object bears: a sample without object at the default place.
  EXPECT_EQ(lights[std::size_t(bulb)].samples[0].host, nullptr);
  EXPECT_EQ(lights[std::size_t(bulb)].samples[0].position[1], 600.0f);
}

TEST_F(ShadowLights, RowsOutOfRangeAndBack) {
  LightListEntry row;
  // The store is empty, so index 3 is out of range. The return value is 0 here and for a valid row
  // below, so callers must look at the kind, 0xFFFF, to tell the two apart.
  EXPECT_EQ(s.GetLightRow(&row, 3), 0);
  EXPECT_EQ(row.kind, 0xFFFF);
  EXPECT_EQ(row.label, "UNKNOWN");
  const int f = s.AddFlasherLight(L"F\u01411", -1);  // cut to its low byte in the label
  ASSERT_EQ(s.GetLightRow(&row, f), 0);
  EXPECT_EQ(row.kind, 2);
  // The escape takes exactly four hex digits, so the name is F, U+0141, 1. Cutting 0x0141 to its
  // low byte gives 0x41, and the label ends in "FA1".
  EXPECT_EQ(row.label, std::string(" #c777##-#-Flasher: #cfff##+#+F") + char(0x41) + "1");
  row.amount = 123;
  row.radius = 9;
  row.spotlightRange = 2;
  // The row carries its own light index from GetLightRow, so no index is passed. The edited values
  // must land in light 0.
  s.SetLightRow(&row);
  EXPECT_EQ(s.Lights()[0].amount, 123);
  EXPECT_EQ(s.Lights()[0].samples[0].radius, 9.0f);
  EXPECT_EQ(s.Lights()[0].spotlightRange, 2.0f);
  row.lightIndex = 7;
  row.amount = 1;
  s.SetLightRow(&row);  // out of range: nothing
  EXPECT_EQ(s.Lights()[0].amount, 123);
}

TEST_F(ShadowLights, ScriptOnAnUnknownObjectEditsTheAmbientLight) {
  // SetUp left no lights, so the call has to create the ambient light before it can edit it, which
  // is why the count is 1 afterwards.
  s.AddFromScript(L"NoSuchThing", 50, 2, 6000, 4000, 40, 0.3f, 0.2f);
  ASSERT_EQ(s.GetLightCount(), 1);
  const ShadowLight& l = s.Lights()[0];
  EXPECT_EQ(l.type, 1);
  EXPECT_EQ(l.amount, 50);
  EXPECT_EQ(l.passes, 2);
  EXPECT_EQ(l.samples[0].radius, 6000.0f);
  EXPECT_EQ(l.samples[0].position[1], 4000.0f);  // fifth argument: height
  EXPECT_EQ(l.samples[0].coneAngle, 40.0f);      // sixth: cone angle
  // The seventh argument, 0.3, is where a bulb's line carries its white light. An ambient light
  // ignores it and keeps 0.
  EXPECT_EQ(l.whiteLight, 0.0f);
}

TEST(ShadowScriptFormat, TrailingZeros) {
  struct Case {
    double value;
    int decimals, width;
    const char* text;
  };
  // Zeros are trimmed before padding: 0.150 with 3 decimals becomes "0.15", then gets four spaces
  // to reach width 8. Only zeros after the point go, so 100 stays "100". The width is a minimum,
  // so 123456789.5 is not cut to 5 characters.
  const Case cases[] = {{5.0, 1, 5, "    5"},     {2.50, 2, 0, "2.5"},      {0.150, 3, 8, "    0.15"},
                        {0.0, 3, 8, "       0"},   {7000, 1, 8, "    7000"}, {100, 3, 0, "100"},
                        {123456789.5, 1, 5, "123456789.5"}, {-0.5, 1, 5, " -0.5"}};
  for (const Case& c : cases) EXPECT_EQ(FormatTrimmed(c.value, c.decimals, c.width), c.text) << c.value;
}

TEST(ShadowScriptFormat, GoldenLines) {
  LightListEntry f;
  f.kind = 2;
  f.name = L"F1";
  f.amount = 700, f.passes = 1, f.radius = 5, f.brightness = 1, f.spotlightRange = 1;
  // Amount and passes are left-aligned in 5 characters, the later values right-aligned. The kind
  // picks the tail: a flasher ends with radius, brightness and spot range, and a bulb adds white
  // light and reflection.
  EXPECT_EQ(ShadowMapLine(f), "   xJIX.ShadowMap \"F1\", 700  , 1    ,     5,        1,        1\n");
  LightListEntry b;
  b.kind = 3;
  b.name = L"Bulb 2";
  b.amount = 12345, b.passes = 1, b.radius = 2.5f, b.brightness = 1, b.spotlightRange = 1.5f, b.whiteLight = 0.15f,
  b.reflection = 0.15f;
  EXPECT_EQ(ShadowMapLine(b),
            "   xJIX.ShadowMap \"Bulb 2\", 12345, 1    ,   2.5,        1,      1.5,     0.15,     0.15\n");
  LightListEntry a;
  a.kind = 1;
  a.name = L"Ambient light";
  a.amount = 300, a.passes = 4, a.radius = 7000, a.height = 5000, a.coneAngle = 50;
  // An ambient line carries height and cone angle after the radius, and its radius column is 8
  // wide instead of 5, with 7000 padded by four spaces plus the separator.
  EXPECT_EQ(ShadowMapLine(a), "   xJIX.ShadowMap \"Ambient light\", 300  , 4    ,     7000,     5000,       50\n");
  // The low byte of 257 is 1, the ambient kind, so the empty result also shows that the kind is
  // compared whole.
  a.kind = 257;  // no shadow light: no line
  EXPECT_EQ(ShadowMapLine(a), "");
  // Quotes in a name are doubled, so the line still reads back as one string.
  f.name = L"Say \"hi\"";
  EXPECT_EQ(ShadowMapLine(f), "   xJIX.ShadowMap \"Say \"\"hi\"\"\", 700  , 1    ,     5,        1,        1\n");
}

TEST_F(ShadowLights, ListFollowsTheLights) {
  // The number after the name decides the row: 38 gives a flasher, 29 a bulb, and 5 gives none.
  AddLightListEntry(L"F2", 38, nullptr);
  AddLightListEntry(L"B1", 29, nullptr);
  AddLightListEntry(L"F1", 38, nullptr);
  AddLightListEntry(L"Wall", 5, nullptr);  // neither bulb nor flasher
  BuildLightListPage();
  std::vector<std::string> labels;
  for (const LightListEntry& e : g_LightList.entries) {
    labels.push_back(e.label);
    EXPECT_EQ(e.lightIndex, -1);
  }
  // The order does not follow the add calls (F2, B1, F1): the ambient row leads, then flashers by
  // name, then bulbs.
  const std::vector<std::string> expected = {" #cfff#Ambient light", " #c777##-#-Flasher: #cfff##+#+F1",
                                             " #c777##-#-Flasher: #cfff##+#+F2", " #c777##-#-Bulb: #cfff##+#+B1"};
  EXPECT_EQ(labels, expected);
  // With every row at light index -1 there is nothing to write, and the Sub wrapper is left out
  // too.
  EXPECT_EQ(BuildShadowMapScript(), "");
  EXPECT_EQ(BuildShadowMapInitSub(), "");

  g_LightList.selection = 2;  // F2 stays selected across the rebuild
  s.AddFlasherLight(L"F1", -1);
  // The test does not call BuildLightListPage again after adding the light, yet row 1 now points
  // at light 0, so the rows are refreshed on the way to the script. The other three rows have no
  // light and add no lines.
  EXPECT_EQ(BuildShadowMapInitSub(),
            "Sub JIX_Init\n   xJIX.ShadowMap \"F1\", 700  , 1    ,     5,        1,        1\nEnd Sub\n");
  EXPECT_EQ(g_LightList.entries[1].kind, 2);
  EXPECT_EQ(g_LightList.entries[1].lightIndex, 0);
  EXPECT_EQ(g_LightList.entries[1].name, L"F1");
  EXPECT_EQ(g_LightList.working.label, " #c777##-#-Flasher: #cfff##+#+F2");
  EXPECT_EQ(g_LightList.choices.size(), 4u);
}

TEST_F(ShadowLights, ScriptGoesToTheClipboardWithItsMessage) {
  AddLightListEntry(L"F1", 38, nullptr);
  s.AddFlasherLight(L"F1", -1);
  hud::ClearMessages();
  CopyShadowMapScript();
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard owns this handle, so the test unlocks it but must not free it. The text has to
  // be read before the unlock and the close.
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  const char* text = static_cast<const char*>(GlobalLock(data));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Sub JIX_Init\n   xJIX.ShadowMap \"F1\", 700  , 1    ,     5,        1,        1\nEnd Sub\n");
  GlobalUnlock(data);
  CloseClipboard();
  const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "#c0f0#CLIPBOARD: xJIX.ShadowMap.#m0#");
  EXPECT_EQ(shown.back().x, 540);
  EXPECT_EQ(shown.back().y, 300);
  hud::ClearMessages();
}

TEST_F(ShadowLights, NamesEqualInTheirLowBytesShareALight) {
  // 0x0141 and 0x0241 both narrow to 0x41, so both names become "LA" and the single light added
  // below matches two rows.
  AddLightListEntry(L"L\u0141", 38, nullptr);
  AddLightListEntry(L"L\u0241", 38, nullptr);
  s.AddFlasherLight(L"L\u0141", -1);
  BuildLightListPage();
  int withLight = 0;
  for (const LightListEntry& e : g_LightList.entries) withLight += e.lightIndex == 0;
  EXPECT_EQ(withLight, 2);
}

TEST_F(ShadowLights, PlaceholderWhenThereIsNothing) {
  // A rebuild of an empty list yields the placeholder and no ambient row, so whatever
  // ResetLightList left has to be cleared first.
  g_LightList.entries.clear();
  BuildLightListPage();
  ASSERT_EQ(g_LightList.entries.size(), 1u);
  EXPECT_EQ(g_LightList.entries[0].kind, 0xFFFF);
  EXPECT_EQ(g_LightList.entries[0].label, kNoLightSourcesLabel);
}

TEST(ShadowRowChanged, ComparesTheValuesOfTheType) {
  LightListEntry stored;
  stored.lightIndex = 0;
  struct Case {
    int kind;
    float LightListEntry::*field;
    bool counts;
  };
  // Only values that appear in the script line of that kind count as a change: height matters for
  // kind 1, while white light is ignored for kind 2 but would be written for kind 3.
  const Case cases[] = {{1, &LightListEntry::height, true},      {1, &LightListEntry::brightness, false},
                        {2, &LightListEntry::spotlightRange, true}, {2, &LightListEntry::whiteLight, false},
                        {3, &LightListEntry::reflection, true},  {3, &LightListEntry::coneAngle, false},
                        {3, &LightListEntry::radius, true}};
  for (const Case& c : cases) {
    stored.kind = c.kind;
    // A fresh copy per case keeps each comparison to one altered field.
    LightListEntry working = stored;
    EXPECT_FALSE(ShadowLightRowChanged(stored, working));
    working.*c.field += 1;
    EXPECT_EQ(ShadowLightRowChanged(stored, working), c.counts) << c.kind;
  }
  // A row without a light has nothing to store into, so even an amount of 99 is not reported as a
  // change.
  stored.lightIndex = -1;
  LightListEntry working = stored;
  working.amount = 99;
  EXPECT_FALSE(ShadowLightRowChanged(stored, working));
}

// The table script's xJIX members reach the shadows.
TEST_F(ShadowLights, ScriptMembers) {
  xJIX* script = new xJIX;  // one reference, ours
  BSTR name = SysAllocString(L"NotALight");
  ASSERT_EQ(script->ShadowMap(name, 123, 3, 6500, 4500, 45, 0, 0), S_OK);
  SysFreeString(name);
  ASSERT_EQ(s.GetLightCount(), 1);
  EXPECT_EQ(s.Lights()[0].amount, 123);
  EXPECT_EQ(s.Lights()[0].samples[0].position[1], 4500.0f);

  VARIANT_BOOL remove = VARIANT_FALSE;
  ASSERT_EQ(script->put_RemoveFlippersFromShadowmaps(VARIANT_TRUE), S_OK);
  ASSERT_EQ(script->get_RemoveFlippersFromShadowmaps(&remove), S_OK);
  // VARIANT_TRUE is -1, not 1, so the result is compared with the constant.
  EXPECT_EQ(remove, VARIANT_TRUE);
  ASSERT_EQ(script->put_RemoveFlippersFromShadowmaps(VARIANT_FALSE), S_OK);
  ASSERT_EQ(script->get_RemoveFlippersFromShadowmaps(&remove), S_OK);
  EXPECT_EQ(remove, VARIANT_FALSE);

  ASSERT_EQ(script->SetBallShadows(0.4f, 2.0f, 0.3f, 2.5f, VARIANT_FALSE), S_OK);
  EXPECT_EQ(ballshadows::LiveSettings.darkLevel, 0.4f);
  EXPECT_EQ(ballshadows::LiveSettings.scriptSoft, 2.0f);
  EXPECT_EQ(ballshadows::LiveSettings.maxLevel, 2.5f);
  EXPECT_FALSE(ballshadows::LiveSettings.removeForInvisible);
  // These settings are global and outside the fixture's reset, so the defaults are put back here
  // for later tests.
  ballshadows::LiveSettings = ballshadows::Settings{};

  ballshadows::FlipperShadows.clear();
  // The body address is made up and serves only as a non-null value, so nothing on this path may
  // dereference it.
  AddFlipperShadow(10, 5, reinterpret_cast<const NewtonBody*>(0x10), 40);
  BSTR none = SysAllocString(L"");
  BSTR unknown = SysAllocString(L"NoSuchFlipper");
  ASSERT_EQ(script->DisableFlipperShadows(unknown), S_OK);
  EXPECT_TRUE(ballshadows::FlipperShadows[0].enabled) << "a name that is no flipper changes nothing";
  ASSERT_EQ(script->DisableFlipperShadows(none), S_OK);
  EXPECT_FALSE(ballshadows::FlipperShadows[0].enabled);
  ASSERT_EQ(script->EnableFlipperShadows(none), S_OK);
  EXPECT_TRUE(ballshadows::FlipperShadows[0].enabled);
  SysFreeString(none);
  SysFreeString(unknown);
  ballshadows::FlipperShadows.clear();
  // Drops the one reference taken at creation. The object is reference counted, so it is released
  // rather than deleted.
  script->Release();
}

}  // namespace
