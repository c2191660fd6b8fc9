// Stereo View - REAL 3D: eye separation, swapped eyes, 3D on start and the
// 3D mode, whose list of settings is the rest of the page. Every list ends in
// the page callback, so each key on the page saves what it changed.
#include "menus/stereo_pages.h"

#include "hud/menu.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/field_ranges.h"
#include "settings/reality_settings.h"
#include "tracking/config_files.h"  // SaveRealityIfChanged
#include "tracking/stereo_output.h"

namespace menus {

namespace {

// The eye separation is kept in centimetres and shown in the chosen unit.
double FromDisplayUnits(double cm) { return Reality::CmToDisplayUnits(cm); }

// Choice passes only the address of the setting, the texts and their count, so a text's position
// is the stored value. The marks are part of the texts: the first has only >, the last only <,
// those between have both. A text added at an end therefore moves the marks of its neighbour.
const char* kSwap[] = {"normal >", "< swaped"};
const char* kOnStart[] = {"#c3a3#ON >", "#ca33#< OFF"};
const char* kModes[] = {"disable >", "< passive - split screen >", "< passive - interleced >", "< anaglyph >",
                        "< active - shutter glasses"};
const char* kSplit[] = {"vertical >", "< horizontal"};
const char* kDirection[] = {"+ >", "< -"};
const char* kAnaglyphModes[] = {"Half-Color >",    "< Optimized >",    "< Anachrome >",
                                "< Triochrome >",  "< ColorCode3D >", "< Anachrome HC"};

// Indexed by stereoMode, so the order must match kModes: mode 3, anaglyph, opens
// stereoAnaglyphList. Only the arrays' addresses are taken here, which is why the lists can be
// filled further down.
hud::MenuPage g_modeLists[5] = {hud::stereoOffList, hud::stereoSplitList, hud::stereoInterlacedList,
                                hud::stereoAnaglyphList, hud::stereoShutterList};
// Indexed by anaglyphMode in the order of kAnaglyphModes. Six modes share three lists: 0 and 1 get
// gamma, 2 to 4 contrast and deghost, 5 the full colour rows.
hud::MenuPage g_anaglyphLists[6] = {hud::anaglyphGammaList,   hud::anaglyphGammaList,   hud::anaglyphDeghostList,
                                    hud::anaglyphDeghostList, hud::anaglyphDeghostList, hud::anaglyphColourList};

}  // namespace

int OnStereoPageKey(int32_t index) {
  // The stereo output is told first, with the index the menu handed over; saving follows whatever
  // that call did.
  JIX::s3d_OnStereoSettingsChanged(index);
  // On start, the shutter sequence and the colour corrections lie outside
  // the block compared above: the record as a whole is compared with what
  // was last written.
  SaveRealityIfChanged();
  return 0;
}

}  // namespace menus

using namespace menus::items;

namespace {

constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";
// Each of the three formats has three number slots, for the three values of one colour row.
constexpr const char* kFormatS = "#-Saturation:#r110##+ #-#.%.2f#r70##+ | #-#.%.2f#r70##+ | #-#.%.2f#r70##+";
constexpr const char* kFormatC = "#-Contrast:#r110##+ #-#.%.2f#r70##+ | #-#.%.2f#r70##+ | #-#.%.2f#r70##+";
constexpr const char* kFormatB = "#-Brighness:#r110##+ #-#.%.2f#r70##+ | #-#.%.2f#r70##+ | #-#.%.2f#r70##+";

hud::CMenuBase* EyeSeparation() {
  // The setting stays in centimetres whatever is shown; the function passed last only converts it
  // for display, so 6.5 may read as about 2.5 in.
  auto* item = new hud::CMenuValueUnit("#-Eyes separation:#r165##+ #cfff#%.2f %s", &LiveReality.eyeSeparationCm, 'd',
                                       0.05, 1.0, menus::FromDisplayUnits);
  item->help = "Distance between eyes (default: 6.5 cm / ~2.5 in.)";
  return item;
}

// A colour row keeps to the range its loader holds the row to.
hud::CMenuBase* Colour(const char* format, float* values) {
  // The row is identified by its byte offset in LiveReality, so values must point into that
  // record; a pointer to a copy would give a meaningless offset.
  const std::size_t offset =
      std::size_t(reinterpret_cast<const unsigned char*>(values) - reinterpret_cast<const unsigned char*>(&LiveReality));
  const settings::FieldRange* range = settings::RealityRangeAt(offset);
  // The limits are taken once, when the page arrays are initialised. Where no range is listed for
  // the offset, both limits are passed as 0.0.
  return new hud::CMenu4F(format, values, range ? range->low : 0.0, range ? range->high : 0.0, 0.01, 0.1, nullptr,
                          nullptr);
}

hud::CMenuBase* Contrast() {
  // Without a kind argument Number treats the field as a double. Each call makes a new item, so
  // the two lists that use this line hold separate items over one setting.
  return Number("#-Contrast:#r165##+ #cfff#%.2f", &LiveReality.anaglyphContrast, 0.01, 0.1,
                "Better left between 0.5 and 1.0");
}
hud::CMenuBase* Deghost() {
  return Number("#-Deghost:#r165##+ #cfff#%.2f", &LiveReality.anaglyphDeghost, 0.01, 0.1,
                "Amount of deghosting (via channel subtraction)");
}
hud::CMenuBase* Split() { return Choice("#-Split:#r165##+ #cfff#%s", &LiveReality.stereoSplit, menus::kSplit, false); }
hud::CMenuBase* Direction() {
  return Choice("#-Direction:#r165##+ #cfff#%s", &LiveReality.stereoDirection, menus::kDirection, false,
                "Half pixel shif for second Eye");
}

}  // namespace

// The 3D mode line continues with the list picked from g_modeLists, so each of those lists brings
// its own back line and ends in the key callback.
hud::CMenuBase* hud::stereoPage[] = {
    Info("Stereo View - REAL 3D#m350#"),
    Back("\\0#-7\\back to previous menu#m350#"),
    EyeSeparation(),
    Choice("#-Swap Eyes:#r165##+ #cfff#%s", &LiveReality.swapEyes, menus::kSwap, false),
    Choice("#-On start 3D is:#r165##+ #cfff#%s", &LiveReality.stereoOnStart, menus::kOnStart, false),
    new hud::CMenuSwitchSubmenu("\\-7#-7\\#-3D mode:#r165##+ #cfff#%s", &LiveReality.stereoMode, menus::kModes, 5,
                                menus::g_modeLists, false),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

// Mode 0 has no settings, yet the list still needs its way back and the callback that saves.
hud::CMenuBase* hud::stereoOffList[] = {
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

hud::CMenuBase* hud::stereoSplitList[] = {
    Split(),
    Direction(),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

hud::CMenuBase* hud::stereoInterlacedList[] = {
    Split(),
    Direction(),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

// The eye sequence borrows the texts of Swap Eyes but is stored in its own field.
hud::CMenuBase* hud::stereoShutterList[] = {
    Choice("#-Sequence:#r165##+ #cfff#%s", &LiveReality.eyeSequence, menus::kSwap, false),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

// A second level of choice: stereoMode 3 leads here, and anaglyphMode 5 then leads on to
// anaglyphColourList.
hud::CMenuBase* hud::stereoAnaglyphList[] = {
    new hud::CMenuSwitchSubmenu("#-AnaglyphMode:#r165##+ #cfff#%s", &LiveReality.anaglyphMode, menus::kAnaglyphModes, 6,
                                menus::g_anaglyphLists, false),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

hud::CMenuBase* hud::anaglyphGammaList[] = {
    Number("#-Gamma:#r165##+ #cfff#%.2f", &LiveReality.anaglyphGamma, 0.01, 0.1, "Gamma correction"),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

hud::CMenuBase* hud::anaglyphDeghostList[] = {
    Contrast(),
    Deghost(),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};

// Row index 0 is the left eye, 1 the right, 2 both combined. The closing gamma line edits
// anaglyphGammaF, a different field from the one in anaglyphGammaList, and must pass 'f' because
// Number would otherwise take it for a double.
hud::CMenuBase* hud::anaglyphColourList[] = {
    Contrast(),
    Deghost(),
    Info("\\0#2\\#caaa##-Left eye#m350#"),
    Colour(kFormatS, LiveReality.anaglyphSaturation[0]),
    Colour(kFormatC, LiveReality.anaglyphContrastRows[0]),
    Colour(kFormatB, LiveReality.anaglyphBrightness[0]),
    Info("\\0#2\\#caaa##-Right eye#m350#"),
    Colour(kFormatS, LiveReality.anaglyphSaturation[1]),
    Colour(kFormatC, LiveReality.anaglyphContrastRows[1]),
    Colour(kFormatB, LiveReality.anaglyphBrightness[1]),
    Info("\\0#2\\#caaa##-combined#m350#"),
    Colour(kFormatS, LiveReality.anaglyphSaturation[2]),
    Colour(kFormatC, LiveReality.anaglyphContrastRows[2]),
    Colour(kFormatB, LiveReality.anaglyphBrightness[2]),
    Number("#-Gamma:#r165##+ #cfff#%.2f", &LiveReality.anaglyphGammaF, 0.01, 0.1, nullptr, nullptr, 'f'),
    Back(kBackLow),
    Change(menus::OnStereoPageKey),
};
