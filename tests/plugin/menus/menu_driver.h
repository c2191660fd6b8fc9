// A frame driver for the settings menus, with JIX's code linked in: keys go
// through the key poll into hud::HandleKey, then the open page is walked as
// the HUD draws it (its hooks run, hidden lines are left out), then the frame
// counter moves on. The live records, the hud's host links and the key file
// folder are saved and put back around each test.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "entry/dllmain.h"  // SwapBufferCount
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "menus/basic_menu.h"
#include "menus/lights_pages.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "win/kernel.h"

namespace menutest {

constexpr int kMenuKey = 192;

// The clipboard's text, "" when it holds none or cannot be opened.
inline std::string Clipboard() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) text = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// One drawn line: its walk index (inline lines numbered on) and its text.
struct ShownLine {
  int index;
  std::string text;
};

class MenuDriver : public testing::Test {
 protected:
  static void SetUpTestSuite() { win::SetClock(&clock_); }
  static void TearDownTestSuite() { win::SetClock(nullptr); }

  void SetUp() override {
    savedSettings_ = LiveSettings;
    savedReality_ = LiveReality;
    savedHost_ = HostPlayerSettings;
    savedLinks_ = hud::hostLinks;
    win::SetClock(&clock_);
    win::ResetKeyState();
    ResetKeyInputState();
    hud::ResetNavigationState();
    hud::ClearMessages();
    CameraPresetMessageDelay = -1;
    KeyBindings = kDefaultKeyBindings;
    CleanKeyBindings(KeyBindings);
    dir_ = testing::TempDir() + "menus_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    SetKeyConfigFolder(dir_.c_str());
    LiveSettings = Settings{};
    LiveSettings.tableScale[0] = LiveSettings.tableScale[1] = LiveSettings.tableScale[2] = 1.0;
    LiveSettings.lightDiffuse = 1.0;
    LiveSettings.attenuation1[0] = LiveSettings.attenuation2[0] = 1.0;
    LiveSettings.lightSystem = 2;
    LiveSettings.activeTrackerId = -1;
    LiveReality = RealitySettings{};
    LiveReality.basicMenu = 0;  // the advanced menu unless a test says otherwise
    LiveReality.forceArcadeMode = 0;
    HostPlayerSettings.ArcadeMode = 1;
    hud::hostLinks.isHostCameraStatic = [] { return true; };
    RE::DrawsThisFrame = false;
    RE::RendererModeAtReset = 1;
    RE::RendererCreated = false;
    ResetPageValues();
  }
  void TearDown() override {
    hud::menuOpen = false;
    hud::currentPage = nullptr;
    hud::menuStack = nullptr;
    hud::currentIndex = 0;
    RE::DrawsThisFrame = false;
    RE::RendererCreated = false;
    LiveSettings = savedSettings_;
    LiveReality = savedReality_;
    HostPlayerSettings = savedHost_;
    hud::hostLinks = savedLinks_;
    win::ResetKeyState();
    SetKeyConfigFolder(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // The pages' own values as the library loads them.
  static void ResetPageValues() {
    using namespace menus;
    basicBrightness = basicDayNight = basicReflections = -4.0;
    lastBrightness = lastDayNight = lastReflections = -3.0;
    specularFactor = 0.75;
    basicAspect = -3.0;
    lastAspect = -1.0;
    basicModeChoice = -1;
    bloomChoice = 0;
    lastBloomChoice = -1;
    ssaoChoice = 0;
    lastSsaoChoice = -1;
    postProcessPlugin = {};
    menuTypeChoice = -1;
    lightsPresetChoice = lastLightsPresetChoice = 0;
    lastLightSystem = -1;
  }

  // Opens the menu on the root page the settings choose (the menu key).
  void Open() {
    hud::InitMenu();
    Press(kMenuKey);
    ASSERT_TRUE(hud::menuOpen);
  }
  // Shows a page as a sub-page opened from nowhere (the title skipped).
  void Open(hud::CMenuBase** page) {
    hud::menuOpen = true;
    hud::currentPage = page;
    hud::menuStack = nullptr;
    hud::currentIndex = hud::FirstSelectableIndex(page);
  }

  // One frame: the key poll (and HandleKey), the page walk, the frame count.
  void Frame() {
    if (beforeFrame_) beforeFrame_();
    ProcessKeyInput();
    lines_.clear();
    hud::WalkPage(hud::currentPage, [&](int i, hud::CMenuBase* item) {
      if (!item->IsVisible()) return true;
      const char* t = item->GetText();
      if (!t) return false;
      lines_.push_back({i, t});
      return true;
    });
    ++SwapBufferCount;
  }
  // A press and release, one frame each.
  void Press(int vk) {
    win::SetKeyDown(vk, true);
    clock_.AdvanceMilliseconds(16);
    Frame();
    win::SetKeyDown(vk, false);
    clock_.AdvanceMilliseconds(16);
    Frame();
  }
  void PressWith(int modifier, int vk) {
    win::SetKeyDown(modifier, true);
    Press(vk);
    win::SetKeyDown(modifier, false);
  }

  // Selects the line at a walk index directly.
  void Select(int index) { hud::currentIndex = index; }
  // Down (then Up) until the selected line's text starts with `prefix`;
  // false when the selection stops moving first both ways.
  bool Select(const std::string& prefix) {
    for (int key : {VK_DOWN, VK_UP}) {
      for (int n = 0; n < 60; ++n) {
        if (Selected().rfind(prefix, 0) == 0) return true;
        const int before = hud::currentIndex;
        Press(key);
        if (hud::currentIndex == before) break;
      }
    }
    return Selected().rfind(prefix, 0) == 0;
  }
  std::string Selected() {
    hud::CMenuBase* item = hud::GetSelectedItem();
    const char* text = item ? item->GetText() : nullptr;
    return text ? text : "";
  }

  // The texts of the last frame's shown lines, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const ShownLine& l : lines_) out.push_back(l.text);
    return out;
  }
  // The shown line that starts with `prefix`, "" when none.
  std::string Line(const std::string& prefix) const {
    for (const ShownLine& l : lines_)
      if (l.text.rfind(prefix, 0) == 0) return l.text;
    return "";
  }
  bool Shows(const std::string& prefix) const { return !Line(prefix).empty(); }
  // Whether a shown line has exactly this text.
  bool ShowsLine(const std::string& text) const {
    for (const ShownLine& l : lines_)
      if (l.text == text) return true;
    return false;
  }
  // The shown line at a walk index ("" when hidden).
  std::string At(int index) const {
    for (const ShownLine& l : lines_)
      if (l.index == index) return l.text;
    return "";
  }

  static win::FakeClock clock_;
  // Runs at the start of every frame (a test's outside changes).
  std::function<void()> beforeFrame_;
  std::string dir_;
  std::vector<ShownLine> lines_;

 private:
  Settings savedSettings_{};
  RealitySettings savedReality_;
  HostPlayerSettingsRecord savedHost_;
  hud::HostLinks savedLinks_;
};

inline win::FakeClock MenuDriver::clock_;

}  // namespace menutest
