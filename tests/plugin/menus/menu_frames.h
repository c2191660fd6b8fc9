// The frame driver for the settings pages: keys go through the key poll
// into hud::HandleKey, then the open page is walked as the HUD draws it
// (every item's hook asked, every shown line's text taken), as once a frame
// in the game. The live records are saved and put back around each test.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "jix_folder.h"
#include "menus/lights_pages.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "render/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "win/kernel.h"

namespace menutest {

// The drawn lines of one frame: walk index and text of every shown item.
struct Line {
  int index;
  std::string text;
};

class MenuFrames : public ::testing::Test {
 protected:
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
    menus::menuTypeChoice = -1;
    menus::lightsPresetChoice = menus::lastLightsPresetChoice = 0;
    menus::lastLightSystem = -1;
    menus::basicModeChoice = -1;
    RE::DrawsThisFrame = false;
    RE::RendererModeAtReset = 1;
    RE::RendererCreated = false;
    HostPlayerSettings.ArcadeMode = 1;
    LiveReality.forceArcadeMode = 0;
    LiveReality.basicMenu = 0;
    hud::hostLinks.isHostCameraStatic = [] { return true; };
    hud::menuOpen = true;
  }
  void TearDown() override {
    hud::menuOpen = false;
    hud::currentPage = nullptr;
    hud::currentIndex = 0;
    hud::menuStack = nullptr;
    RE::DrawsThisFrame = false;
    RE::RendererCreated = false;
    LiveSettings = savedSettings_;
    LiveReality = savedReality_;
    HostPlayerSettings = savedHost_;
    hud::hostLinks = savedLinks_;
    win::ResetKeyState();
    win::SetClock(nullptr);
  }

  // Shows a page as a sub-page opened from nowhere (the title skipped).
  void Open(hud::CMenuBase** page) {
    hud::currentPage = page;
    hud::menuStack = nullptr;
    hud::currentIndex = hud::FirstSelectableIndex(page);
  }
  void Select(int index) { hud::currentIndex = index; }

  // One frame: key poll and handling, then the page walk.
  void Frame() {
    ProcessKeyInput();
    lines_.clear();
    hud::WalkPage(hud::currentPage, [&](int i, hud::CMenuBase* item) {
      if (item->IsVisible()) {
        const char* text = item->GetText();
        lines_.push_back({i, text ? text : ""});
      }
      return true;
    });
  }
  // A key pressed for one frame and let go the next.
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

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) out.push_back(l.text);
    return out;
  }
  bool Shows(const std::string& text) const {
    for (const Line& l : lines_)
      if (l.text == text) return true;
    return false;
  }
  // The shown line at a walk index ("" when hidden).
  std::string At(int index) const {
    for (const Line& l : lines_)
      if (l.index == index) return l.text;
    return "";
  }

  win::FakeClock clock_;
  std::vector<Line> lines_;

 private:
  Settings savedSettings_;
  RealitySettings savedReality_;
  HostPlayerSettingsRecord savedHost_;
  hud::HostLinks savedLinks_;
};

}  // namespace menutest
