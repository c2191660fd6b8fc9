// Keys for pinball-host's --key switches ("frame:vk:down" and ":up"), a
// script that presses one key every few frames and notes the frame at which
// what a press opened is drawn, and the settings file a run leaves.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace menutest {

constexpr int kVkEnter = 13, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkLeftShift = 160,
              kVkRightShift = 161, kVkMenu = 192;

// A key pressed at `frame` and let go at the next.
inline void Tap(std::vector<std::string>& switches, int frame, int vk) {
  switches.insert(switches.end(), {"--key", std::to_string(frame) + ":" + std::to_string(vk) + ":down", "--key",
                                   std::to_string(frame + 1) + ":" + std::to_string(vk) + ":up"});
}
// A key held from `from` to `to`.
inline void Hold(std::vector<std::string>& switches, int from, int to, int vk) {
  switches.insert(switches.end(), {"--key", std::to_string(from) + ":" + std::to_string(vk) + ":down", "--key",
                                   std::to_string(to) + ":" + std::to_string(vk) + ":up"});
}

// One press every `step` frames from `first`; the frame a step ends on is
// a multiple of `step` when the host saves every `step`th frame.
class KeyScript {
 public:
  explicit KeyScript(int first, int step = 5) : first_(first), next_(first), step_(step) {}
  // Presses a key; returns the saved frame that shows its effect.
  int Press(int vk, int times = 1) {
    Align();
    int shown = 0;
    for (int i = 0; i < times; ++i) {
      Tap(switches_, next_, vk);
      shown = next_ + step_ - 1;
      next_ += step_;
    }
    return shown;
  }
  // Presses a key `times` times two frames apart (down, then up): lines
  // passed on the way, whose frames nobody looks at. The menu reads a press
  // in a frame, so a full step each would only cost frames. The next press
  // starts where whole steps would, so the frame it shows is still saved.
  void Pass(int vk, int times = 1) {
    Walk(vk, times);
    Align();
  }
  // Passes with several keys in turn, two frames apart throughout: the step
  // is rounded up once, after the last.
  void Pass(std::initializer_list<std::pair<int, int>> keys) {
    for (const auto& [vk, times] : keys) Taps(vk, times);
    ++next_;  // a quiet frame before the next press
    Align();
  }
  // As Pass, but the next key follows after one quiet frame, not at the
  // next whole step: for a row of passes. A Press still starts on a step.
  void Walk(int vk, int times = 1) {
    Taps(vk, times);
    ++next_;  // a quiet frame before the next press
  }
  // Passes a key `times` times with `modifier` held throughout.
  void PassWith(int modifier, int vk, int times) {
    const int from = next_ - 1, last = next_ + 2 * (times - 1);
    Pass(vk, times);
    Hold(switches_, from, last + 2, modifier);
  }
  // Presses a key `times` times with `modifier` held throughout.
  int PressWith(int modifier, int vk, int times) {
    Align();
    const int from = next_ - 1;
    const int shown = Press(vk, times);
    Hold(switches_, from, next_ - step_ + 2, modifier);
    return shown;
  }
  // Presses a key and names the frame that shows what it opened.
  void Shot(const std::string& name, int vk) { shots_[name] = Press(vk); }
  int LastFrame() const { return next_ + step_; }
  const std::vector<std::string>& Switches() const { return switches_; }
  const std::map<std::string, int>& Shots() const { return shots_; }

 private:
  void Align() {
    while ((next_ - first_) % step_ != 0) ++next_;
  }
  // Taps a key `times` times, two frames apart.
  void Taps(int vk, int times) {
    for (int i = 0; i < times; ++i) {
      Tap(switches_, next_, vk);
      next_ += 2;
    }
  }
  int first_, next_, step_;
  std::vector<std::string> switches_;
  std::map<std::string, int> shots_;
};

// One slot of the table's settings file in a run's folder, as the run left
// it (0 arcade, 1 desktop, 2 the basic menu's).
inline Settings TableSlot(const std::filesystem::path& dir, int slot) {
  std::filesystem::path file = dir / "cfg" / "table.cfg";
  if (!std::filesystem::exists(file)) file = dir / "table.cfg";
  Settings s{};
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no settings file";
  in.seekg(std::streamoff(slot) * std::streamoff(kSettingsSlotSize));
  in.read(reinterpret_cast<char*>(&s), sizeof s);
  return s;
}

}  // namespace menutest
