/*
 * Connects two wiimotes on a worker thread and turns their infrared reports into two slots of four
 * dots, which go to a callback. Start, or Arm followed by StartIfChosen, reaches Launch, whose
 * thread runs ConnectBoth; from then on the kit drives OnStateChange for both cameras. One shared
 * Cameras object holds the state: lock covers slots and callback, threadLock the thread handle,
 * stopLock the wake-up of pauses, and the flags are atomics. After Stop, Launch refuses to search
 * until ResetForTests clears the flag.
 */
#include "tracking/wiimote_cams.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "settings/player_position.h"
#include "wiimote.h"

namespace WiiMoteCams {

// Row n here, row n of kLevelBlock2 and label n belong together, and the stored level is that
// index. Reordering one table alone would pair the wrong blocks.
const uint8_t kLevelBlock1[kLevels][9] = {
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x64, 0x00, 0xFE}, {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x96, 0x00, 0xBE},
    {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xAA, 0x00, 0x65}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0xC0},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x41}, {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xC8, 0x00, 0x36},
    {0x07, 0x00, 0x00, 0x71, 0x01, 0x00, 0x72, 0x00, 0x20}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x0C},
};
const uint8_t kLevelBlock2[kLevels][2] = {{0xFD, 0x05}, {0xB3, 0x04}, {0x63, 0x03}, {0x40, 0x00},
                                          {0x00, 0x00}, {0x35, 0x03}, {0x1F, 0x03}, {0x00, 0x00}};
const char* const kLevelLabels[kLevels] = {"Wii 1", "Wii 2", "Wii 3", "defalut", "High", "Wii 4", "Wii 5", "Max"};

namespace {

struct Cameras {
  wiimote a, b;
  // Flags set from several threads: exchange, never check-then-set.
  std::atomic<bool> running{false};
  std::atomic<bool> bothConnected{false};
  // The level last sent; -1 lies outside 0 to 7, so the first update goes out.
  std::atomic<int32_t> lastLevel{-1};
  std::mutex lock;  // slots, identity bookkeeping, callback
  Slot slots[2];
  DotCallback callback = nullptr;
  std::mutex threadLock;
  std::thread thread;
  // A game start waiting for tracking mode 3 before it searches.
  std::atomic<bool> armed{false};
  // Set at unload: pauses end at once and no retry follows.
  std::atomic<bool> stopping{false};
  std::mutex stopLock;
  std::condition_variable stopWake;
  void StopThread() {
    {
      std::lock_guard<std::mutex> l(stopLock);
      // Stored under stopLock because SleepMs tests it under that lock; otherwise the notify could
      // fall between its test and its wait, and the pause would run its full length.
      stopping.store(true);
    }
    stopWake.notify_all();
    std::lock_guard<std::mutex> l(threadLock);
    // Not joinable when no thread was started or it was joined before, so the destructor may run
    // this again after Stop.
    if (thread.joinable()) thread.join();
  }
  ~Cameras() {
    StopThread();
    // The reader threads call back into this object: stop them first.
    a.Disconnect();
    b.Disconnect();
  }
};
Cameras& C() {
  static Cameras c;
  return c;
}

// A pause that a stop cuts short, so unloading never waits out the retries.
void SleepMs(uint32_t ms) {
  Cameras& c = C();
  std::unique_lock<std::mutex> l(c.stopLock);
  // The predicate is tested before waiting, so once stopping is set every later pause returns at
  // once.
  c.stopWake.wait_for(l, std::chrono::milliseconds(ms), [&c] { return c.stopping.load(); });
}

// The caller holds lock. An x of -1 is what OnStateChange counts dots by, and size 0 is what
// GetAverageDotSize leaves out.
void InvalidateSlots(Cameras& c) {
  for (Slot& s : c.slots) {
    for (tracking::Dot& d : s.dots) d = {-1.0, -1.0};
    for (int32_t& z : s.sizes) z = 0;
  }
}

uint64_t StoredLeft() {
  const WiiMoteCamsData& d = Data;
  return uint64_t(d.leftIdHigh) << 32 | d.leftIdLow;
}

// The address goes out high byte first: 0xB00030 becomes B0, 00, 30. At most 16 data bytes fit
// behind the six leading ones, and unused bytes stay zero.
void WriteRegister(wiimote& w, uint8_t flags, uint32_t address, const uint8_t* data, uint8_t length) {
  uint8_t r[22] = {};
  r[0] = 0x16;
  r[1] = flags;
  r[2] = uint8_t(address >> 16);
  r[3] = uint8_t(address >> 8);
  r[4] = uint8_t(address);
  r[5] = length;
  std::copy(data, data + std::min<uint8_t>(length, 16), r + 6);
  w.WriteReport(r, sizeof r);
}

// The budget is shared by reference, so retries spent on the first camera are gone for the second.
// From 5, a camera that never answers gets six attempts, each followed by 250 ms.
bool ConnectWithin(wiimote& w, int32_t& budget) {
  for (;;) {
    if (w.Connect()) return true;
    Pause(250);
    if (budget == 0 || C().stopping.load()) return false;
    --budget;
  }
}

void ConnectBoth();

}  // namespace

void (*Pause)(uint32_t ms) = SleepMs;

wiimote& CameraA() { return C().a; }
wiimote& CameraB() { return C().b; }

bool IsRunning() { return C().running.load(); }
bool BothConnected() { return C().bothConnected.load(); }

void SetDotCallback(DotCallback callback) {
  std::lock_guard<std::mutex> l(C().lock);
  C().callback = callback;
}

Slot GetSlot(int32_t slot) {
  std::lock_guard<std::mutex> l(C().lock);
  return C().slots[slot == 0 ? 0 : 1];
}

void EnableIRLevel(wiimote& w, int32_t level) {
  // Bit 0 of an output report drives the rumble motor, so it repeats the current state; leaving it
  // out would stop a running rumble.
  const uint8_t flags = uint8_t(0x04 | (w.bRumble ? 0x01 : 0x00));
  w.IR.Mode = 3;
  const uint8_t on1[2] = {0x13, flags}, on2[2] = {0x1A, flags};
  w.WriteReport(on1, sizeof on1);
  w.WriteReport(on2, sizeof on2);
  // Clamped before it indexes the tables: a stored 9 uses row 7.
  level = std::clamp(level, 0, kLevels - 1);
  const uint8_t enable = 0x08, extended = 0x03;
  WriteRegister(w, flags, 0xB00030, &enable, 1);
  Pause(25);
  WriteRegister(w, flags, 0xB00000, kLevelBlock1[level], 9);
  WriteRegister(w, flags, 0xB0001A, kLevelBlock2[level], 2);
  WriteRegister(w, flags, 0xB00033, &extended, 1);
}

namespace {

void Prepare(Cameras& c) {
  std::lock_guard<std::mutex> l(c.lock);
  c.callback = tracking::OnCamDots;
  InvalidateSlots(c);
}

void Launch(Cameras& c) {
  if (c.bothConnected.load() || c.stopping.load()) return;
  std::lock_guard<std::mutex> l(c.threadLock);
  // Marked running before the thread exists, so a second start in between
  // cannot start another.
  if (c.running.exchange(true)) return;
  // Assigning to a std::thread that is still joinable ends the program. The join is short, because
  // clearing running is the last thing ConnectBoth does.
  if (c.thread.joinable()) c.thread.join();  // a finished earlier run
  c.thread = std::thread(ConnectBoth);
}

}  // namespace

bool Start() {
  Cameras& c = C();
  Prepare(c);
  // Disarmed so that a later StartIfChosen does not launch a second time.
  c.armed.store(false);
  Launch(c);
  return true;
}

void Arm() {
  Cameras& c = C();
  Prepare(c);
  c.armed.store(true);
}

void StartIfChosen(int32_t trackingMode) {
  if (trackingMode != kTrackingWiiMote) return;
  Cameras& c = C();
  // The exchange uses up the arming, so calls in every frame launch once.
  if (c.armed.exchange(false)) Launch(c);
}

void Stop() { C().StopThread(); }

void ConnectThread() {
  if (C().running.exchange(true)) return;
  ConnectBoth();
}

namespace {
void ConnectBoth() {
  Cameras& c = C();
  // Callbacks are in place before the first Connect, so that the connect event already reaches
  // OnStateChange.
  for (wiimote* w : {&c.a, &c.b}) {
    w->ChangedCallback = OnStateChange;
    w->CallbackTriggerFlags = WIIMOTE_CONNECTED | WIIMOTE_IR_CHANGED;
  }
  int32_t budget = 5;
  if (ConnectWithin(c.a, budget)) {
    Pause(150);
    c.a.RefreshState();
    if (ConnectWithin(c.b, budget)) {
      Pause(150);
      c.b.RefreshState();
      c.bothConnected.store(true);
    }
  }
  // Cleared after bothConnected is stored: UpdateIRSensitivity waits for this flag and then reads
  // the other one.
  c.running.store(false);
}
}  // namespace

void OnStateChange(wiimote& w, uint32_t changed) {
  Cameras& c = C();
  std::unique_lock<std::mutex> l(c.lock);
  // 1. Which camera is the left one.
  const uint64_t left = StoredLeft();
  // Camera A becomes the left one only when both identities are known and the stored one matches
  // neither. If the two merely connect in swapped order, the stored identity matches B and the
  // sides stay as they were.
  if (left != c.a.UniqueID && left != c.b.UniqueID && c.a.UniqueID != 0 && c.b.UniqueID != 0) {
    Data.leftIdLow = uint32_t(c.a.UniqueID);
    Data.leftIdHigh = uint32_t(c.a.UniqueID >> 32);
  }
  Slot& slot = c.slots[w.UniqueID == StoredLeft() ? 0 : 1];
  // 2.
  if (changed & WIIMOTE_CONNECTED) {
    if (w.IsConnected() && !(w.bExtension && w.ExtensionType == 5)) {
      w.SetReportType(0x33, false);
      w.EnableIR(3);
      const uint8_t report[3] = {0x12, uint8_t(w.bRumble ? 0x01 : 0x00), 0x33};
      w.WriteReport(report, sizeof report);
    }
    slot.battery = w.BatteryPercent;
  }
  // 3.
  if (!(changed & WIIMOTE_IR_CHANGED)) return;
  // 4.
  w.RefreshState();
  Slot& s = c.slots[w.UniqueID == StoredLeft() ? 0 : 1];
  s.battery = w.BatteryPercent;
  // 5. Visible dots from the front in the kit's order, the rest invalid.
  int32_t front = 0, back = 3;
  // Visible dots fill from index 0 up and hidden ones from 3 down, so four dots fill the slot
  // exactly: visible, hidden, visible, hidden land at 0, 3, 1, 2.
  for (const wiimote::IrDot& d : w.IR.Dot) {
    if (d.bVisible) {
      const float x = d.X * 1016.0f;
      // Y is flipped: 0 gives 759 and 0.5 gives 379. The added 0.1 keeps a product just short of a
      // whole number from being floored one too low.
      s.dots[front] = {std::floor(double(x) + 0.1), std::floor(760.0 - double(d.Y) * 760.0 - 1.0 + 0.1)};
      s.sizes[front++] = d.Size;
    } else {
      s.dots[back] = {-1.0, -1.0};
      s.sizes[back--] = 0;
    }
  }
  // 6.
  if (!c.callback) return;
  int32_t count[2] = {0, 0};
  // The visible dots sit at the front, so the highest valid index plus one is their number. The
  // other camera contributes its latest stored dots.
  for (int k = 0; k < 2; ++k)
    for (int i = 3; i >= 0; --i)
      if (c.slots[k].dots[i].x != -1.0) {
        count[k] = i + 1;
        break;
      }
  tracking::Dot dots0[4], dots1[4];
  std::copy(c.slots[0].dots, c.slots[0].dots + 4, dots0);
  std::copy(c.slots[1].dots, c.slots[1].dots + 4, dots1);
  const DotCallback callback = c.callback;
  // The callback gets copies and runs unlocked, so it may call GetSlot or GetAverageDotSize, which
  // take this non-recursive mutex.
  l.unlock();
  callback(dots0, count[0], dots1, count[1]);
}

void UpdateIRSensitivity(bool force) {
  Cameras& c = C();
  for (int i = 0; i < 20 && c.running.load(); ++i) Pause(50);
  // Returns without recording the level, so a later call still sends it.
  if (!c.bothConnected.load()) return;
  const int32_t level = Data.level;
  if (level == c.lastLevel.load() && !force) return;
  c.lastLevel.store(level);
  for (int i = 0; i < 3; ++i) EnableIRLevel(c.a, level);
  for (int i = 0; i < 3; ++i) EnableIRLevel(c.b, level);
}

double GetAverageDotSize() {
  Cameras& c = C();
  std::lock_guard<std::mutex> l(c.lock);
  int32_t a = 0, b = 0;
  double S = 0.0;
  for (int i = 0; i < 4; ++i) {
    a += c.slots[0].sizes[i] > 0;
    b += c.slots[1].sizes[i] > 0;
    S += c.slots[0].sizes[i] + c.slots[1].sizes[i];
  }
  // Two dots per camera, all of size 3, sum to 12 and give 12 / (6 * 2) = 1, a third of the size
  // per dot. Unequal counts or no dots give 0, which also avoids dividing by zero.
  return a != 0 && a == b ? S / (6.0 * a) : 0.0;
}

void ResetForTests() {
  Cameras& c = C();
  {
    std::lock_guard<std::mutex> l(c.threadLock);
    if (c.thread.joinable()) c.thread.join();
  }
  c.armed = false;
  c.stopping = false;
  c.a.Disconnect();
  c.b.Disconnect();
  c.a.UniqueID = c.b.UniqueID = 0;
  c.running = false;
  c.bothConnected = false;
  c.lastLevel = -1;
  // Taken only after the disconnects, since a reader thread inside OnStateChange needs this lock
  // to finish.
  std::lock_guard<std::mutex> l(c.lock);
  InvalidateSlots(c);
  c.callback = nullptr;
}

}  // namespace WiiMoteCams
