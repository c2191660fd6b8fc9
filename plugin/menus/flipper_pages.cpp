// The Flippers Tweaks page (values of all flippers, the two speed charts and
// one chosen flipper's extension, with the swing and chart graphs) and the
// Flippers Testing Tool page that drives the flipper tester.
#include "menus/flipper_pages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hud/hud_draw.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "menus/later_pages.h"
#include "menus/page_items.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"
#include "render/router/flipper_test_draw.h"
#include "script/objects/flipper_ext_object.h"
#include "windows.h"

namespace hud {
CMenuBase* flippersTweaksPage[29];
CMenuBase* flippersTestingPage[24];
}  // namespace hud

namespace menus {

std::wstring selectedFlipperName;
int lastFlipperChoice = -1;
FlipperSettings flipperTweakRecord;

namespace {

using namespace items;

bool Down(int vk) { return (uint16_t(GetAsyncKeyState(vk)) & 0x8000) != 0; }

std::wstring Widen(const char* s) {
  std::wstring out;
  for (; s && *s; ++s) out += wchar_t(static_cast<unsigned char>(*s));
  return out;
}

// The choice's name; the choice stays inside the 100 names.
const char* ChosenName() {
  const int c = FlipperTest.flipperChoice;
  return c >= 0 && c < kFlipperNameCount ? flipperNames[c] : flipperNames[0];
}

// One identification step; the choice may not pass the last joint. With no
// joint the line shows the first name and nothing is applied.
void LimitChoice(hud::CMenuBase* item) {
  IdentifyHostFlippers(false);
  const int count = int(std::min<std::size_t>(flipperJoints.size(), kFlipperNameCount));
  const int highest = count > 0 ? count - 1 : 0;
  if (auto* sw = dynamic_cast<hud::CMenuSwitchMenu*>(item)) sw->maxIndex = highest;
  if (FlipperTest.flipperChoice > highest) FlipperTest.flipperChoice = highest;
  if (FlipperTest.flipperChoice < 0) FlipperTest.flipperChoice = 0;
}

// Once per press for each editing key of a chart.
struct ChartKeys {
  bool del = false, ins = false, next = false, prior = false;
} g_chartKeys;

bool Pressed(int vk, bool& was) {
  const bool now = Down(vk);
  const bool edge = now && !was;
  was = now;
  return edge;
}

void PollChartKeys(RotationSpeedChart& chart) {
  if (Pressed(VK_DELETE, g_chartKeys.del)) {
    DeleteChartPoint(chart);
    EditChartPoint(chart, false);
  }
  if (Pressed(VK_INSERT, g_chartKeys.ins)) {
    InsertChartPoint(chart);
    EditChartPoint(chart, false);
  }
  if (Pressed(VK_NEXT, g_chartKeys.next)) {
    const int last = int(chart.points.size()) - 1;
    if (chart.selected < last) ++chart.selected;
    EditChartPoint(chart, false);
    chart.lastSelected = chart.selected;
  }
  if (Pressed(VK_PRIOR, g_chartKeys.prior)) {
    if (chart.selected > 0) --chart.selected;
    EditChartPoint(chart, false);
    chart.lastSelected = chart.selected;
  }
}

const char* kPointNames[100];
char g_pointNameText[100][4];

}  // namespace

bool FlippersTweaksTitle() {
  ClampFlipperTestSettings();
  // The all-flipper rows edit the live values: mass and damping reach the
  // bodies here (speeds are read where they are used).
  ApplyPhysicsSettings(false);
  return true;
}

bool OnRotationSpeedChartKey(int32_t, int32_t selectedId) {
  for (RotationSpeedChart* c : {&onChart, &releaseChart}) {
    if (c->selected == c->lastSelected) {
      EditChartPoint(*c, true);
    } else {
      EditChartPoint(*c, false);
      c->lastSelected = c->selected;
    }
  }
  // The graphs go where the page's texts leave room, so after them.
  switch (selectedId) {
    case kIdSelectedFlipper:
    case kIdFlipperOmega:
      hud::DrawAfterPage(DrawSwingGraph);
      break;
    case kIdFlipperReleaseOmega:
      hud::DrawAfterPage(DrawReleaseGraph);
      break;
    case kIdOnChart:
      hud::DrawAfterPage([](std::vector<hud::ScreenBox>& taken) { DrawChartGraph(onChart, taken); });
      PollChartKeys(onChart);
      break;
    case kIdReleaseChart:
      hud::DrawAfterPage([](std::vector<hud::ScreenBox>& taken) { DrawChartGraph(releaseChart, taken); });
      PollChartKeys(releaseChart);
      break;
    default:
      break;
  }
  return true;
}

void LoadDefaultRotationSpeedChart(int) {
  RotationSpeedChart::LoadDefault(onChart);
  EditChartPoint(onChart, false);
}

bool SyncSelectedFlipperTweaks(hud::CMenuBase* item) {
  LimitChoice(item);
  if (flipperJoints.empty()) return true;
  if (FlipperTest.flipperChoice == lastFlipperChoice) {
    ApplyFlipperTweaks(flipperTweakRecord, selectedFlipperName.c_str());
  } else {
    lastFlipperChoice = FlipperTest.flipperChoice;
    selectedFlipperName = Widen(ChosenName());
  }
  GetFlipperExtSettings(flipperTweakRecord, selectedFlipperName.c_str());
  return true;
}

void ResetSelectedFlipperTweaks(int) {
  if (flipperJoints.empty()) return;
  selectedFlipperName = Widen(ChosenName());
  if (FlipperExt* ext = FindFlipperExtByName(selectedFlipperName)) {
    ext->Reset();
    GetFlipperExtSettings(flipperTweakRecord, selectedFlipperName.c_str());
  } else if (FlipperExt* made = GetFlipperExt(selectedFlipperName.c_str())) {
    made->Release();  // the list keeps its own reference
  }
}

bool RefreshTestFlipperChoice(hud::CMenuBase* item) {
  LimitChoice(item);
  return true;
}

bool CopyFlipperSetupScript(int32_t, int32_t selectedId) {
  const bool row = selectedId == kIdSelectedFlipper || selectedId == kIdTestBallRows ||
                   selectedId == kIdFlipperOmega || selectedId == kIdFlipperReleaseOmega ||
                   selectedId == kIdOnChart || selectedId == kIdReleaseChart;
  if (!row || !(Down(VK_LCONTROL) || Down(VK_RCONTROL)) || !KeyPollEvent('C')) return true;
  const std::size_t count = std::min<std::size_t>(flipperJoints.size(), kFlipperNameCount);
  for (std::size_t i = 0; i < count; ++i) {
    FlipperSettings ignored;
    GetFlipperExtSettings(ignored, Widen(flipperNames[i]).c_str());
  }
  if (!selectedFlipperName.empty()) GetFlipperExtSettings(flipperTweakRecord, selectedFlipperName.c_str());
  std::vector<FlipperSetupEntry> entries;
  for (const std::wstring& name : ListFlipperExts()) {
    FlipperSetupEntry e{name, {}};
    GetFlipperExtSettings(e.settings, name.c_str());
    entries.push_back(e);
  }
  const std::string text = BuildFlipperSetupScript(entries, LivePhysics.loadedFlipperReleaseOmega);
  hud::CopyTextToClipboard(text.c_str());
  hud::ShowMessage(540, 300, 3.0f, true, 3000, "%s", "#c0f0#CLIPBOARD: Flippers Setup.#m0#");
  return true;
}

namespace {

hud::CMenuBase* Value(const char* format, void* value, double step, double shiftStep, char kind, int32_t id = 0,
                      bool (*hook2)(int32_t, int32_t) = nullptr) {
  auto* item = new hud::CMenuValue(id, format, value, nullptr, hook2, step, shiftStep);
  item->kind = kind;
  return item;
}

hud::CMenuBase* WithHook2(hud::CMenuBase* item, bool (*hook2)(int32_t, int32_t), int32_t id = 0) {
  item->hook2 = hook2;
  item->id = id;
  return item;
}

hud::CMenuBase* WithId(hud::CMenuBase* item, int32_t id) {
  item->id = id;
  return item;
}

hud::CMenuBase* FlipperName(bool (*hook1)(hud::CMenuBase*), int32_t id) {
  auto* item = new hud::CMenuSwitchMenu("#-Flipper name:#r165##+ #cfff#%s", &FlipperTest.flipperChoice,
                                        flipperNames, kFlipperNameCount, 0, nullptr, nullptr, true, hook1);
  item->id = id;
  return item;
}

hud::CMenuBase* PointChoice(RotationSpeedChart& chart, int32_t id) {
  auto* item = new hud::CMenuSwitchMenu("#-idx:#r165##+ #cfff#%s", &chart.selected, kPointNames, 100, 0, nullptr,
                                        nullptr, false, nullptr);
  item->id = id;
  return item;
}

// A setting row and its "-" twin: one of the two shows, by the test type.
void Twin(Fill<24>& f, const char* format, const char* dash, void* value, double step, double shiftStep, char kind,
          int32_t id) {
  f << Value(format, value, step, shiftStep, kind, id, IsTestParamVisible);
  f << WithHook2(Info(dash), IsTestParamHidden, id);
}

struct Pages {
  Pages() {
    for (int i = 0; i < 100; ++i) {
      std::snprintf(g_pointNameText[i], sizeof g_pointNameText[i], "%d", i + 1);
      kPointNames[i] = g_pointNameText[i];
    }
    PhysicsSettings& p = LivePhysics;
    Fill<29> t(hud::flippersTweaksPage);
    t << Info("Flippers Tweaks#m350#", FlippersTweaksTitle) << Back("\\0#-7\\back to previous menu#m350#")
      << Info("#c777##-All flippers#m350#")
      << Value("#-Mass:#r165##+ #cfff#%.1f#r65#", &p.flipperMass, 0.1, 5.0, 'f')
      << Value("#-Omega:#r165##+ #cfff#%.2f#r65#", &p.flipperOmega, 0.01, 0.1, 'f')
      << Value("#-Release Omega:#r165##+ #cfff#%.2f#r65#", &p.flipperReleaseOmega, 0.01, 0.1, 'f')
      << Value("#-Newton Damping:#r165##+ #cfff#%.3f#r65#", &p.flipperNewtonDamping, 0.002, 0.05, 'f')
      << WithHook2(Info("#c777##-Rotation Speed Chart#m350#"), OnRotationSpeedChartKey)
      << PointChoice(onChart, kIdOnChart)
      << Value("#-time:#r165##+ #cfff#%.1f#r65# ms", &onChart.editTime, 0.1, 1.0, 'f', kIdOnChart)
      << Value("#-percent:#r165##+ #cfff#%.1f#r65# %%%%", &onChart.editPercent, 0.1, 1.0, 'f', kIdOnChart)
      << Back("\\-7\\Load Corvane default#m350#", LoadDefaultRotationSpeedChart)
      << Info("#c777##-Release Rotation Speed Chart#m350#") << PointChoice(releaseChart, kIdReleaseChart)
      << Value("#-time:#r165##+ #cfff#%.1f#r65# ms", &releaseChart.editTime, 0.1, 1.0, 'f', kIdReleaseChart)
      << Value("#-percent:#r165##+ #cfff#%.1f#r65# %%%%", &releaseChart.editPercent, 0.1, 1.0, 'f',
               kIdReleaseChart)
      << WithHook2(Info("#c777##-Selected flipper#m350#"), TrackBallPositionEditing)
      << FlipperName(SyncSelectedFlipperTweaks, kIdSelectedFlipper)
      << Value("#-Mass:#r165##+ #cfff#%.1f#r65#", &flipperTweakRecord.mass, 0.1, 5.0, 'f', kIdSelectedFlipper,
               CopyFlipperSetupScript)
      << Value("#-Omega:#r165##+ #cfff#%.2f#r65#", &flipperTweakRecord.omega, 0.01, 0.1, 'f', kIdFlipperOmega)
      << Value("#-Release omega:#r165##+ #cfff#%.2f#r65#", &flipperTweakRecord.releaseOmega, 0.01, 0.1, 'f',
               kIdFlipperReleaseOmega)
      << Value("#-elasticCoef:#r165##+ #cfff#%.3f#r65#", &flipperTweakRecord.elasticCoef, 0.01, 0.1, 'f',
               kIdSelectedFlipper)
      << Value("#-softnessCoef:#r165##+ #cfff#%.3f#r65#", &flipperTweakRecord.softnessCoef, 0.01, 0.1, 'f',
               kIdSelectedFlipper)
      << Value("#-staticFriction:#r165##+ #cfff#%.5f#r65#", &flipperTweakRecord.staticFriction, 0.01, 0.1, 'f',
               kIdSelectedFlipper)
      << Value("#-kineticFriction:#r165##+ #cfff#%.5f#r65#", &flipperTweakRecord.kineticFriction, 0.01, 0.1, 'f',
               kIdSelectedFlipper)
      << WithId(Back("Reset#m350#", ResetSelectedFlipperTweaks), kIdSelectedFlipper)
      << Link("\\-7\\Flippers Testing Tool#m350#", hud::flippersTestingPage)
      << Back("\\-7\\back to previous menu#m350#") << Last();

    FlipperTestSettings& s = FlipperTest;
    Fill<24> f(hud::flippersTestingPage);
    f << Info("Flippers Testing Tool#m350#", ClampFlipperTestSettings)
      << Back("\\0#-7\\back to previous menu#m350#") << FlipperName(RefreshTestFlipperChoice, 0)
      << Choice("#-Test type:#r165##+ #cfff#%s", &s.testType, kFlipperTestTypeNames, true);
    Twin(f, "#-Iterations:#r165##+ #cfff#%d", "#-Iterations:#r165##+ #cfff#-", &s.iterations, 1, 5, 'i',
         kIdTestIterations);
    Twin(f, "#-Move ball right step:#r165##+ #cfff#%.1f", "#-Move ball right step:#r165##+ #cfff#-",
         &s.moveBallRightStep, 1, 5, 'f', kIdTestIterations);
    Twin(f, "#-SolenoidOn delay:#r165##+ #cfff#%d frames", "#-SolenoidOn delay:#r165##+ #cfff#-",
         &s.solenoidOnDelay, 1, 5, 'i', kIdTestSolenoidDelay);
    Twin(f, "#-Sim step:#r165##+ #cfff#%d", "#-Sim step:#r165##+ #cfff#-", &s.simStep, 1, 5, 'i', kIdTestSimStep);
    f << Value("#-Time after hit:#r165##+ #cfff#%.0f ms", &s.timeAfterHit, 100, 500, 'd')
      << WithHook2(Info("#c777##-Ball position#m350#"), TrackBallPositionEditing)
      << Value("#-Pos X:#r165##+ #cfff#%.1f", &s.ballPosX, 0.1, 5.0, 'f', kIdTestBallRows, PlaceTestBallWhileEditing)
      << Value("#-Pos Y:#r165##+ #cfff#%.1f", &s.ballPosY, 0.1, 5.0, 'f', kIdTestBallRows)
      << Value("#-Pos Z:#r165##+ #cfff#%.1f", &s.ballPosZ, 0.1, 5.0, 'f', kIdTestBallRows)
      << Value("#-Velocity:#r165##+ #cfff#%.1f", &s.ballVelocity, 0.1, 1.0, 'f', kIdTestBallRows)
      << Value("#-Direction:#r165##+ #cfff#%.1f", &s.ballDirection, 0.1, 1.0, 'f', kIdTestBallRows)
      << WithId(Back("Run Test#m350#", RunFlipperTest, nullptr), kIdTestBallRows)
      << WithId(Back("Abort Test#m350#", AbortFlipperTest, nullptr), kIdTestBallRows);
    hud::flippersTestingPage[19]->hook0 = IsFlipperTestIdle;
    hud::flippersTestingPage[20]->hook0 = IsFlipperTestRunning;
    // Direct capture: the key goes to the tester only, the key file stays.
    auto* key = static_cast<hud::CMenuKey*>(Key("#-Ball set pos key:#r165##+ #cfff#%s", &s.ballSetPosKey));
    key->followKeys = true;
    f << key << Back("\\-7\\back to previous menu#m350#") << Last();
  }
} g_pages;

}  // namespace
}  // namespace menus
