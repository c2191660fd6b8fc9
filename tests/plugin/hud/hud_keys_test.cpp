// Key file, key polling with auto-repeat on a fake clock, key capture, the
// Ctrl+C chord, and hot keys with their messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "settings/settings.h"
#include "win/kernel.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Counts what the hot keys ask of the rest of JIX.
struct Calls {
  int snapshot = 0, saveXml = 0, calibration = 0, focus = 0, stopTracker = 0, startTracker = 0;
  int overlays = 0, nextBall = 0, prevBall = 0, copyInit = 0, copyExtended = 0, returnHost = 0;
  std::vector<int> anim, cameraKeys;
  std::vector<float> presetsVisited;  // field 0 of each preset gone to
};
Calls g_calls;
bool g_stereo = false;
bool g_gameRoom = true;
bool g_hostCameraStatic = false;

class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hud_keys_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetKeyConfigFolder(dir_.c_str());
    win::SetClock(&clock_);
    win::ResetKeyState();
    ResetKeyInputState();
    hud::ResetNavigationState();
    hud::currentPage = nullptr;
    hud::currentIndex = 0;
    hud::menuStack = nullptr;
    KeyBindings = kDefaultKeyBindings;
    CleanKeyBindings(KeyBindings);
    SnapShotPath[0] = SnapShotBackboxPath[0] = '\0';
    CameraPresetMessageDelay = -1;
    hud::ClearMessages();
    g_calls = Calls{};
    g_stereo = false;
    g_gameRoom = true;
    g_hostCameraStatic = false;
    settings_ = Settings{};
    reality_.forceArcadeMode = 0;
    reality_.basicMenu = 0;
    for (auto& p : reality_.globalCameraPresets) p = CameraPreset{};
    tracking::FreezeMode = 0;
    hud::HostLinks l;
    l.settings = &settings_;
    l.reality = &reality_;
    l.requestSnapshot = [] { ++g_calls.snapshot; };
    l.requestSaveXml = [] { ++g_calls.saveXml; };
    l.saveCalibrationFiles = [] { ++g_calls.calibration; };
    l.focusHostWindow = [] { return ++g_calls.focus > 0; };
    l.isHostCameraStatic = [] { return g_hostCameraStatic; };
    l.hostArcadeMode = [] { return 1; };
    l.startActiveTracker = [] { ++g_calls.startTracker; };
    l.stopActiveTracker = [] { ++g_calls.stopTracker; };
    l.startAnimSequence = [](int which) { g_calls.anim.push_back(which); };
    l.onCameraKey = [](int key, double) { g_calls.cameraKeys.push_back(key); };
    l.goToCameraPreset = [](const CameraPreset& p) { g_calls.presetsVisited.push_back(p.v[0]); };
    l.returnToHostCamera = [](double, double) { ++g_calls.returnHost; };
    l.freezeMode = &tracking::FreezeMode;
    l.stereoOn = &g_stereo;
    l.gameRoomOn = &g_gameRoom;
    l.hideHudOverlays = [] { ++g_calls.overlays; };
    l.selectNextBallTexture = [] { ++g_calls.nextBall; };
    l.selectPrevBallTexture = [] { ++g_calls.prevBall; };
    l.ballTextureName = [] { return g_calls.nextBall % 2 ? "Chrome" : ""; };
    l.copyInitScript = [] { ++g_calls.copyInit; };
    l.copyExtendedInitScript = [] { ++g_calls.copyExtended; };
    hud::hostLinks = l;
  }
  void TearDown() override {
    hud::hostLinks = hud::HostLinks{};
    win::ResetKeyState();
    win::SetClock(nullptr);
    SetKeyConfigFolder(nullptr);
    fs::remove_all(dir_);
  }
  fs::path KeyFile() const { return dir_ / "jix.cfg"; }
  // One frame of key handling after `ms` milliseconds.
  void Frame(int ms = 16) {
    clock_.AdvanceMilliseconds(ms);
    ProcessKeyInput();
  }
  // A key pressed for one frame and released in the next.
  void Tap(int vk) {
    win::SetKeyDown(vk, true);
    Frame();
    win::SetKeyDown(vk, false);
    Frame();
  }
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> out;
    for (const auto& m : hud::QueuedMessages()) out.push_back(m.text);
    return out;
  }

  fs::path dir_;
  win::FakeClock clock_;
  Settings settings_{};
  RealitySettings reality_;
};

// ---------------------------------------------------------------------------
// Key file

struct ValueCase {
  const char* text;
  KeyEntry entry;
  int value;  // the value after the lookup (start value 42)
};

TEST(KeyFileValues, ABindingIsALetterOrACodeOnItsOwnLine) {
  const ValueCase cases[] = {
      {"Menu = \"M\"\n", KeyEntry::kRead, 77},
      {"Menu = 77\n", KeyEntry::kRead, 77},
      {"  Menu\t=\t 77 \r\n", KeyEntry::kRead, 77},
      {"Menu = 9999\n", KeyEntry::kRead, kKeyUnbound},
      {"Menu2 = 5\nMenu = 6\n", KeyEntry::kRead, 6},  // Menu2's line is not Menu's
      {"Menu = -5\n", KeyEntry::kDamaged, 42},
      {"Menu = 1 2\n", KeyEntry::kDamaged, 42},
      {"Menu = \"M\" 99\n", KeyEntry::kDamaged, 42},
      {"Menu = \"%%\"\n", KeyEntry::kDamaged, 42},
      {"Menu = 77", KeyEntry::kDamaged, 42},  // cut before its line end
      {"Menu = none\n", KeyEntry::kDamaged, 42},
      {"Menu = 0\n", KeyEntry::kDamaged, 42},
      {"Menu = 512\n", KeyEntry::kDamaged, 42},
      {"Menu = 99999999999999999999\n", KeyEntry::kDamaged, 42},
      {"Menu 77\n", KeyEntry::kMissing, 42},
      {"xMenu = 77\n", KeyEntry::kMissing, 42},
      {"Cam = 67\n", KeyEntry::kMissing, 42},
  };
  for (const ValueCase& c : cases) {
    int value = 42;
    EXPECT_EQ(ReadKeyValue("Menu", c.text, &value), c.entry) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  char text[260] = "old";
  EXPECT_TRUE(ReadKeyText("SnapShotPath", "SnapShotPath = \t c:\\shots \r\n", text));
  EXPECT_STREQ(text, "c:\\shots");
  EXPECT_TRUE(ReadKeyText("SnapShotPath", "SnapShotPath =", text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(ReadKeyText("SnapShotBackboxPath", "SnapShotPath = x\n", text));
}

TEST_F(KeyInput, DefaultsAreWrittenLineByLineWithLettersQuoted) {
  ResetKeysToDefault();
  EXPECT_EQ(ReadAll(KeyFile()),
            "Menu = 192\nMenu2 = \"Q\"\nLeft = 9999\nRight = 9999\nUp = 9999\nDown = 9999\n"
            "Enter = 9999\nSnapshot = 44\n3DSwitch = 9999\nSaveXML = 9999\nHeadTracking = 9999\n"
            "ForceArcadeMode = 9999\nSwitchToNextBall = \"N\"\nSwitchToPrevBall = \"P\"\n"
            "RoomOnOff = 9999\nCam = \"C\"\nOverlay = 9999\nSnapShotPath = \nSnapShotBackboxPath = \n");
}

TEST_F(KeyInput, ACompleteFileIsReadCleanedAndLeftAsItIs) {
  ResetKeysToDefault();
  std::string text = ReadAll(KeyFile());
  text.replace(text.find("Left = 9999"), 11, "Left = 37");
  text.replace(text.find("Cam = \"C\""), 9, "Cam =   \"K\"");
  text.replace(text.find("Overlay = 9999"), 14, "Overlay = 70000");
  text.replace(text.find("SnapShotPath = "), 15, "SnapShotPath =  shots ");
  WriteAll(KeyFile(), text);
  KeyBindings = KeyBindingTable{};
  ResetKeyConfigState();
  LoadKeyConfig(false);
  EXPECT_EQ(KeyBindings.code[kKeyLeft], kKeyUnbound) << "arrows are fixed HUD keys";
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'K');
  EXPECT_EQ(KeyBindings.code[kKeyOverlay], kKeyUnbound) << "no key has that code";
  EXPECT_EQ(KeyBindings.code[kKeyMenu], 192);
  EXPECT_STREQ(SnapShotPath, "shots");
  EXPECT_EQ(ReadAll(KeyFile()), text) << "every entry was found: nothing is written";
  // The next write carries the cleaned values.
  LoadKeyConfig(true);
  const std::string written = ReadAll(KeyFile());
  EXPECT_NE(written.find("Left = 9999\n"), std::string::npos);
  EXPECT_NE(written.find("Cam = \"K\"\n"), std::string::npos);
  EXPECT_NE(written.find("SnapShotPath = shots\n"), std::string::npos);
  // Read once per load: a later edit is not seen.
  WriteAll(KeyFile(), "Menu = 5\n");
  LoadKeyConfig(false);
  EXPECT_EQ(KeyBindings.code[kKeyMenu], 192);
}

TEST_F(KeyInput, AMissingEntryRewritesAllNineteenLinesAndTheOldNameIsTakenOver) {
  WriteAll(dir_ / "Keyboard.cfg", "Menu = \"M\"\nCam = 75\n");
  LoadKeyConfig(false);
  EXPECT_FALSE(fs::exists(dir_ / "Keyboard.cfg"));
  EXPECT_EQ(KeyBindings.code[kKeyMenu], 'M');
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'K');
  const std::string text = ReadAll(KeyFile());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
  EXPECT_EQ(text.rfind("Menu = \"M\"\n", 0), 0u);
  EXPECT_NE(text.find("Overlay = 9999\nSnapShotPath = \nSnapShotBackboxPath = \n"), std::string::npos);
}

// A stale Keyboard.cfg never replaces the player's current jix.cfg: the
// current file is read and both stay as they are.
TEST_F(KeyInput, AStaleOldKeyFileLeavesTheCurrentOneAlone) {
  ResetKeysToDefault();
  std::string current = ReadAll(KeyFile());
  current.replace(current.find("Cam = \"C\""), 9, "Cam = \"J\"");
  WriteAll(KeyFile(), current);
  const std::string stale = "Menu = \"M\"\nCam = 75\n";
  WriteAll(dir_ / "Keyboard.cfg", stale);
  KeyBindings = KeyBindingTable{};
  ResetKeyConfigState();
  EXPECT_TRUE(LoadKeyConfig(false));
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'J');
  EXPECT_EQ(KeyBindings.code[kKeyMenu], 192);
  EXPECT_EQ(ReadAll(KeyFile()), current);
  EXPECT_EQ(ReadAll(dir_ / "Keyboard.cfg"), stale);
}

// A damaged key file (cut short, junk in its values, random bytes, empty) is
// read as far as its entries read, the others at their defaults, with one
// line in JIX's log; it is left as it was until the player captures a key.
TEST_F(KeyInput, ADamagedKeyFileTakesTheDefaultsAndIsKept) {
  const std::string log = win::ToLinuxPath(LogModuleFolder() + "\\JIX_debug.log");
  std::string random(600, '\0');
  unsigned seed = 7;
  for (char& c : random) c = static_cast<char>(1 + (seed = seed * 1103515245u + 12345u) % 255u);
  const struct {
    std::string text;
    int menu2, snapshot, cam;
    const char* line;
  } cases[] = {
      {"Menu = 1", 'W', 44, 'C', "jix.cfg: Menu did not read: the defaults used, the file kept as it is\n"},
      {"Menu = 192\nMenu2 = -5\nSnapshot = \"%%\"\nCam = \"K\"\n", 'Q', 44, 'K',
       "jix.cfg: Menu2, Snapshot did not read: the defaults used, the file kept as it is\n"},
      {random, 'Q', 44, 'C', "jix.cfg: holds no key entries: the default keys used, the file kept as it is\n"},
      {"", 'Q', 44, 'C', "jix.cfg: is empty: the default keys used, the file kept as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteAll(KeyFile(), c.text);
    fs::remove(log);
    KeyBindings = kDefaultKeyBindings;  // as the library loads them
    KeyBindings.code[kKeyMenu2] = 'W';  // ... and as a file read before left them
    ResetKeyConfigState();
    EXPECT_TRUE(LoadKeyConfig(false));
    EXPECT_EQ(KeyBindings.code[kKeyMenu], 192);
    EXPECT_EQ(KeyBindings.code[kKeyMenu2], c.menu2);
    EXPECT_EQ(KeyBindings.code[kKeySnapshot], c.snapshot);
    EXPECT_EQ(KeyBindings.code[kKeyCam], c.cam);
    EXPECT_EQ(ReadAll(log), c.line);
    EXPECT_EQ(ReadAll(KeyFile()), c.text);
  }
}

// A key file that cannot be written is reported in JIX's log and on the HUD
// once, and the bindings in force stay; the next write that can succeed does.
TEST_F(KeyInput, AFailedKeyFileWriteIsReported) {
  static std::vector<std::string> told;
  told.clear();
  settings::hooks.showMessage = [](const char* text, float, float, float, int) { told.push_back(text); };
  fs::create_directory(KeyFile());  // a folder where the file should be
  KeyBindings.code[kKeyCam] = 'Z';
  EXPECT_FALSE(LoadKeyConfig(true));
  EXPECT_FALSE(LoadKeyConfig(true));
  EXPECT_EQ(told, std::vector<std::string>{"#cf00#jix.cfg save error!#m0#"});
  settings::hooks.showMessage = nullptr;
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'Z');
  EXPECT_TRUE(fs::is_directory(KeyFile()));
  fs::remove(KeyFile());
  EXPECT_TRUE(LoadKeyConfig(true));
  EXPECT_NE(ReadAll(KeyFile()).find("Cam = \"Z\"\n"), std::string::npos);
}

// A key file that cannot be read (a folder or a pipe in its place) at a start
// that changes nothing: the default keys serve, one line in JIX's log says so,
// and nothing is written or told on the HUD; the player's next key is.
TEST_F(KeyInput, AKeyFileThatCannotBeReadIsNotWrittenAtAStart) {
  static std::vector<std::string> told;
  settings::hooks.showMessage = [](const char* text, float, float, float, int) { told.push_back(text); };
  const std::string log = win::ToLinuxPath(LogModuleFolder() + "\\JIX_debug.log");
  const std::string key = KeyFile().string();
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a pipe");
    told.clear();
    settings::ForgetSaveReports();
    fs::remove_all(key);
    if (folder) {
      fs::create_directory(key);
    } else {
      ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    }
    fs::remove(log);
    KeyBindings = kDefaultKeyBindings;
    KeyBindings.code[kKeyCam] = 'W';  // as a file read before left them
    ResetKeyConfigState();
    EXPECT_TRUE(LoadKeyConfig(false));
    EXPECT_EQ(KeyBindings.code[kKeyCam], 'C');
    EXPECT_EQ(KeyBindings.code[kKeyMenu], 192);
    EXPECT_EQ(ReadAll(log), "jix.cfg: cannot be read: the default keys used, the file kept as it is\n");
    EXPECT_EQ(told, std::vector<std::string>{});
    EXPECT_EQ(fs::is_directory(key), folder);
    EXPECT_EQ(fs::is_fifo(key), !folder);
    EXPECT_FALSE(LoadKeyConfig(true));
    EXPECT_EQ(told, std::vector<std::string>{"#cf00#jix.cfg save error!#m0#"});
  }
  settings::hooks.showMessage = nullptr;
  fs::remove_all(key);
}

TEST_F(KeyInput, SnapshotFoldersAreAbsoluteOrBesideTheLibrary) {
  std::snprintf(SnapShotPath, sizeof SnapShotPath, "%s", "c:\\shots");
  EXPECT_EQ(GetSnapshotPath(), "c:\\shots\\");
  std::snprintf(SnapShotPath, sizeof SnapShotPath, "%s", "/var/shots/");
  EXPECT_EQ(GetSnapshotPath(), "/var/shots/");
  std::snprintf(SnapShotBackboxPath, sizeof SnapShotBackboxPath, "%s", "bb");
  EXPECT_EQ(GetBackboxSnapshotPath(), dir_.string() + "\\bb\\");
  SnapShotBackboxPath[0] = '\0';
  EXPECT_EQ(GetBackboxSnapshotPath(), dir_.string() + "\\");
}

// ---------------------------------------------------------------------------
// Polling and repeats

TEST_F(KeyInput, HeldKeysFireOnPressAfter300MsThenEvery20) {
  // Snapshot (44) is a binding, F4 (115) a fixed HUD key.
  win::SetKeyDown(44, true);
  win::SetKeyDown(VK_F4, true);
  struct Step {
    int advanceMs;
    int total;  // firings so far
  };
  const Step steps[] = {{0, 1}, {100, 1}, {199, 1}, {1, 2}, {19, 2}, {1, 3}, {20, 4}, {45, 5}};
  for (const Step& s : steps) {
    Frame(s.advanceMs);
    EXPECT_EQ(g_calls.snapshot, s.total) << "after +" << s.advanceMs;
    EXPECT_EQ(static_cast<int>(g_calls.cameraKeys.size()), s.total) << "after +" << s.advanceMs;
  }
  win::SetKeyDown(44, false);
  win::SetKeyDown(VK_F4, false);
  Frame(100);
  Frame(100);
  EXPECT_EQ(g_calls.snapshot, 5);
}

TEST_F(KeyInput, ThePollRepeatsEvery50MsWhileTheKeyReportsPresses) {
  win::SetKeyDown('A', true);
  PollKeyboard();
  EXPECT_TRUE(KeyPollEvent('A'));
  EXPECT_FALSE(KeyPollRepeat('A'));
  clock_.AdvanceMilliseconds(300);
  win::SetKeyDown('A', true);  // the keyboard's own repeat
  PollKeyboard();
  EXPECT_TRUE(KeyPollRepeat('A'));
  clock_.AdvanceMilliseconds(49);
  win::SetKeyDown('A', true);
  PollKeyboard();
  EXPECT_FALSE(KeyPollEvent('A'));
  clock_.AdvanceMilliseconds(1);
  win::SetKeyDown('A', true);
  PollKeyboard();
  EXPECT_TRUE(KeyPollRepeat('A'));
}

TEST_F(KeyInput, ControllerCodesReportStateAndPressCountOnce) {
  ControllerCodes[300 - 256] = 0x80 | 2;
  EXPECT_EQ(GetButtonState(300), 0x8002);
  EXPECT_EQ(GetButtonState(300), 0x8000) << "the press count is cleared by the read";
  ControllerCodes[300 - 256] = 0;
  EXPECT_EQ(GetButtonState(512), 0);
  EXPECT_EQ(GetButtonState(-1), 0);
  EXPECT_EQ(GetButtonState(kKeyUnbound), 0);
  win::SetKeyDown(VK_SHIFT, true);
  EXPECT_EQ(GetButtonState(VK_SHIFT), 0x8001);
  win::SetKeyDown(VK_SHIFT, false);
}

TEST_F(KeyInput, MenuAndMenu2TogetherOpenTheMenuOnce) {
  win::SetKeyDown(192, true);
  win::SetKeyDown('Q', true);
  Frame();
  EXPECT_TRUE(hud::menuOpen);
  Frame(10);
  EXPECT_TRUE(hud::menuOpen);
  EXPECT_EQ(g_calls.focus, 1);
}

// A press and release both between two frames (a tap shorter than a frame):
// the poll sees the press, and the bindings and fixed keys still get it,
// once.
TEST_F(KeyInput, ATapShorterThanAFrameCountsOnce) {
  win::SetKeyDown(192, true);
  win::SetKeyDown(192, false);
  Frame();
  EXPECT_TRUE(hud::menuOpen) << "the menu key's tap opens the menu";
  EXPECT_TRUE(KeyPollEvent(192));
  Frame();
  EXPECT_TRUE(hud::menuOpen) << "one tap fires once: a second firing would close it";
  EXPECT_EQ(GetButtonState(192), 0) << "the press was taken";

  // A fixed HUD key the same way: F4 reaches the HUD once.
  win::SetKeyDown(VK_F4, true);
  win::SetKeyDown(VK_F4, false);
  Frame();
  Frame();
  EXPECT_EQ(g_calls.cameraKeys, std::vector<int>{VK_F4});

  // A reader of the state word (a plug-in's query) gets a press the poll
  // took since its last read, once.
  win::SetKeyDown('J', true);
  win::SetKeyDown('J', false);
  Frame();
  EXPECT_EQ(GetButtonState('J'), 1);
  EXPECT_EQ(GetButtonState('J'), 0);
}

// Codes up to 32 count by their held bit; a tap of one between two frames
// (Enter in the menu at a low frame rate) still counts, once.
TEST_F(KeyInput, ATapOfALowCodeShorterThanAFrameCountsOnce) {
  hud::CMenuInfo childTitle("Child");
  hud::CMenuLast childLast;
  hud::CMenuBase* child[] = {&childTitle, &childLast, &childLast};
  hud::CMenuInfo title("Root");
  hud::CMenuSubMenu open("Open", child, nullptr, nullptr, nullptr, 0);
  hud::CMenuLast last;
  hud::CMenuBase* page[] = {&title, &open, &last};
  hud::currentPage = page;
  hud::currentIndex = 1;
  hud::menuOpen = true;

  win::SetKeyDown(VK_RETURN, true);
  win::SetKeyDown(VK_RETURN, false);
  Frame();
  EXPECT_EQ(hud::currentPage, static_cast<hud::MenuPage>(child)) << "the Enter tap opens the child page";
  EXPECT_EQ(GetButtonState(VK_RETURN), 0) << "the tap was taken once";

  // Held, a low code reads as held and pressed, as before.
  win::SetKeyDown(VK_SHIFT, true);
  Frame();
  EXPECT_EQ(GetButtonState(VK_SHIFT), 0x8001);
  win::SetKeyDown(VK_SHIFT, false);
  Frame();
  EXPECT_EQ(GetButtonState(VK_SHIFT), 0);
  hud::currentPage = nullptr;
}

// ---------------------------------------------------------------------------
// Capture

TEST_F(KeyInput, CaptureStoresANewKeyAndRefusesKeysInUse) {
  ResetKeysToDefault();
  hud::CMenuInfo title("Keys");
  hud::CMenuKey camLine("Cam: %s", &KeyBindings.code[kKeyCam], 0, 0);
  hud::CMenuLast last;
  hud::CMenuBase* page[] = {&title, &camLine, &last};
  hud::currentPage = page;
  hud::currentIndex = 1;
  hud::menuOpen = true;
  EXPECT_STREQ(camLine.GetText(), "Cam: \"C\"");

  // A key held when the capture starts does not count.
  win::SetKeyDown('J', true);
  hud::DispatchMenuKey(VK_RETURN);
  ASSERT_TRUE(KeyCaptureArmed());
  Frame();
  EXPECT_TRUE(KeyCaptureArmed());
  win::SetKeyDown('J', false);
  // F1 is a fixed HUD key: refused, and it does not fire either.
  win::SetKeyDown(VK_F1, true);
  Frame();
  EXPECT_FALSE(KeyCaptureArmed());
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'C');
  Frame();
  EXPECT_TRUE(g_calls.anim.empty());
  EXPECT_TRUE(g_calls.cameraKeys.empty());
  win::SetKeyDown(VK_F1, false);
  Frame();

  hud::DispatchMenuKey(VK_RETURN);
  win::SetKeyDown('K', true);
  Frame();
  EXPECT_FALSE(KeyCaptureArmed());
  EXPECT_EQ(KeyBindings.code[kKeyCam], 'K');
  EXPECT_STREQ(camLine.GetText(), "Cam: \"K\"");
  EXPECT_NE(ReadAll(KeyFile()).find("Cam = \"K\"\n"), std::string::npos);
  Frame(100);
  EXPECT_TRUE(g_calls.presetsVisited.empty() && g_calls.returnHost == 0)
      << "the captured press does not fire its binding";
  win::SetKeyDown('K', false);
  hud::currentPage = nullptr;
}

// ---------------------------------------------------------------------------
// Ctrl+C

TEST_F(KeyInput, CtrlCThreeTimesCopiesTheScriptAFourthTheExtendedOne) {
  hud::menuOpen = true;
  win::SetKeyDown(VK_LCONTROL, true);
  Frame();
  const auto press = [&](int gapMs) {
    clock_.AdvanceMilliseconds(gapMs);
    win::SetKeyDown('C', true);
    Frame(0);
    CaptureKeys();
    win::SetKeyDown('C', false);
    Frame(0);
    CaptureKeys();
  };
  press(100);
  press(100);
  EXPECT_EQ(g_calls.copyInit, 0);
  press(100);
  EXPECT_EQ(g_calls.copyInit, 1);
  press(100);
  EXPECT_EQ(g_calls.copyExtended, 1);
  press(100);
  press(100);
  EXPECT_EQ(g_calls.copyInit, 1) << "the fifth press starts counting again";
  press(1500);  // too slow: counting starts over at this press
  press(100);
  EXPECT_EQ(g_calls.copyInit, 1);
  press(100);
  EXPECT_EQ(g_calls.copyInit, 2);
  EXPECT_EQ(g_calls.returnHost + static_cast<int>(g_calls.presetsVisited.size()), 0)
      << "Ctrl+C does not switch the camera";
  win::SetKeyDown(VK_LCONTROL, false);
}

// ---------------------------------------------------------------------------
// Hot keys

TEST_F(KeyInput, HotKeysChangeTheirValuesAndSayWhatTheyDid) {
  KeyBindings.code[kKey3DSwitch] = 'S';
  KeyBindings.code[kKeyHeadTracking] = 'H';
  KeyBindings.code[kKeyForceArcadeMode] = 'F';
  KeyBindings.code[kKeyRoomOnOff] = 'R';
  KeyBindings.code[kKeyOverlay] = 'O';
  KeyBindings.code[kKeySaveXML] = 'X';
  struct Case {
    int key;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {'S', {"#caaa#Stereo 3D is ON#m0#"}},
      {'S', {"#caaa#Stereo 3D is OFF#m0#"}},
      {'H', {"#ca22#Head Tracking is ON#m0#", "#caaa#Last captured position#m0#"}},
      {'H', {"#ca22#Head Tracking is Off#m0#", "#caaa#Static Cam position#m0#"}},
      {'H', {"#c2a2#Head Tracking is ON#m0#"}},
      {'F', {"#c2a2#Force Arcade Mode: ON#m0#"}},
      {'F', {"#ca22#Force Arcade Mode: OFF#m0#"}},
      {'N', {"#cccc#Chrome#m0#"}},
      {'N', {"#cccc#Default#m0#"}},
      {'P', {"#cccc#Default#m0#"}},
  };
  const int freeze[] = {0, 0, 2, 1, 0};
  int step = 0;
  for (const Case& c : cases) {
    hud::HandleKey(c.key);
    EXPECT_EQ(MessageTexts(), c.messages) << "step " << step;
    if (c.key == 'H') {
      EXPECT_EQ(tracking::FreezeMode, freeze[step]) << "step " << step;
    }
    ++step;
  }
  EXPECT_FALSE(g_stereo);
  EXPECT_EQ(reality_.forceArcadeMode, 0);
  EXPECT_EQ(g_calls.stopTracker, 1);
  EXPECT_EQ(g_calls.startTracker, 1);
  EXPECT_EQ(g_calls.nextBall, 2);
  EXPECT_EQ(g_calls.prevBall, 1);
  // Position, size and time of the messages.
  hud::HandleKey('S');
  auto shown = hud::QueuedMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].x, 540);
  EXPECT_FLOAT_EQ(shown[0].size, 3.0f);
  EXPECT_TRUE(shown[0].shadow);
  hud::HandleKey('F');
  shown = hud::QueuedMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].y, 300);

  g_hostCameraStatic = true;
  hud::HandleKey('F');
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"#cccc#Forced Arcade Mode don't work#m0#",
                                                      "#cccc#in FP: Arcade Mode#m0#"}));
  EXPECT_EQ(reality_.forceArcadeMode, 1) << "unchanged while the host camera is static";

  hud::HandleKey('R');
  EXPECT_FALSE(g_gameRoom);
  hud::HandleKey('O');
  hud::HandleKey('X');
  hud::HandleKey(44);
  EXPECT_EQ(g_calls.overlays, 1);
  EXPECT_EQ(g_calls.saveXml, 1);
  EXPECT_EQ(g_calls.snapshot, 1);
  // F2 starts animation sequence 1 and is a camera key too.
  settings_.cameraPresetIndex = 5;
  hud::HandleKey(VK_F2);
  EXPECT_EQ(g_calls.anim, std::vector<int>{1});
  EXPECT_EQ(g_calls.cameraKeys, std::vector<int>{VK_F2});
  EXPECT_EQ(settings_.cameraPresetIndex, 0);
  // Every key with the menu closed saves pending calibration.
  EXPECT_EQ(g_calls.calibration, step + 8);
  // Keys are ignored while the saved preset is still to be applied.
  CameraPresetMessageDelay = 2;
  const bool stereo = g_stereo;
  hud::HandleKey('S');
  EXPECT_EQ(g_stereo, stereo);
  CameraPresetMessageDelay = -1;
}

TEST_F(KeyInput, CamCyclesThroughTheSetPresetsAndTheHostCamera) {
  hud::HandleKey('C');
  EXPECT_TRUE(hud::QueuedMessages().empty()) << "no preset set: nothing changes";
  EXPECT_EQ(settings_.cameraPresetIndex, 0);
  settings_.tablePresets[1].v[6] = 45;  // "Table 2"
  settings_.tablePresets[1].v[0] = 2;
  hud::HandleKey('C');
  EXPECT_EQ(settings_.cameraPresetIndex, 5);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"#cfff#JIX Camera: Table 2#m0#"});
  EXPECT_EQ(g_calls.presetsVisited, std::vector<float>{2});
  hud::HandleKey('C');
  EXPECT_EQ(settings_.cameraPresetIndex, 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"#cfff#JIX Camera: Future Pinball#m0#"});
  EXPECT_EQ(g_calls.returnHost, 1);
  EXPECT_EQ(hud::QueuedMessages()[0].y, 20);
  // An index from a file outside the seven presets starts from the host camera.
  settings_.cameraPresetIndex = 40;
  EXPECT_NE(hud::SelectNextCameraPreset(), nullptr);
  EXPECT_EQ(settings_.cameraPresetIndex, 5);
  settings_.cameraPresetIndex = -3;
  hud::SelectNextCameraPreset();
  EXPECT_EQ(settings_.cameraPresetIndex, 5);
}

// ---- keys the open menu takes from the game ------------------------------------------

// What the host is shown for its own read of a key.
SHORT HostKeyState(int vk) { return KeyStateForHost(vk, GetKeyState(vk)); }

TEST_F(KeyInput, TheOpenMenusKeysAreKeptFromTheHostsReads) {
  struct Case {
    int vk;
    bool taken;  // with the menu open
  };
  const Case cases[] = {
      {VK_LSHIFT, true}, {VK_RSHIFT, true}, {VK_SHIFT, true},  {VK_CONTROL, true}, {VK_RETURN, true},
      {VK_LEFT, true},   {VK_DOWN, true},   {'5', true},       {VK_NUMPAD5, true}, {VK_BACK, true},
      {VK_DELETE, true}, {192, true},       {'Q', true},       {VK_F2, false},     {VK_F11, false},
      {VK_TAB, false},   {'F', false},      {VK_PAUSE, false}, {'C', false},       {'0', true},
  };
  for (const Case& c : cases) {
    for (bool open : {false, true}) {
      win::ResetKeyState();
      ResetHiddenKeys();
      hud::menuOpen = open;
      EXPECT_EQ(MenuTakesKey(c.vk), open && c.taken) << c.vk << (open ? " open" : " closed");
      win::SetKeyDown(c.vk, true);
      const bool hidden = open && c.taken;
      EXPECT_EQ(static_cast<uint16_t>(HostKeyState(c.vk)) & 0x8000, hidden ? 0 : 0x8000)
          << c.vk << (open ? " open" : " closed");
      // JIX's own reads see the key as it is.
      EXPECT_NE(static_cast<uint16_t>(GetAsyncKeyState(c.vk)) & 0x8000, 0) << c.vk;
    }
  }
  hud::menuOpen = false;
}

TEST_F(KeyInput, AKeyTheMenuTookNeitherPressesNorLingersForTheHost) {
  // The host reads the toggle bit too: a press it did not see must not show
  // as one when the menu closes.
  const SHORT before = HostKeyState(VK_RETURN);
  hud::menuOpen = true;
  for (int i = 0; i < 3; ++i) {
    win::SetKeyDown(VK_RETURN, true);
    EXPECT_EQ(HostKeyState(VK_RETURN), before) << "press " << i;
    win::SetKeyDown(VK_RETURN, false);
    EXPECT_EQ(HostKeyState(VK_RETURN), before) << "release " << i;
  }
  // Held when the menu closes: still the menu's until it is let go.
  win::SetKeyDown(VK_RETURN, true);
  EXPECT_EQ(HostKeyState(VK_RETURN), before);
  hud::menuOpen = false;
  EXPECT_EQ(HostKeyState(VK_RETURN), before) << "held across the close";
  win::SetKeyDown(VK_RETURN, false);
  EXPECT_EQ(HostKeyState(VK_RETURN), before) << "let go: the same as before the menu";
  // The next press is the game's, toggle and all.
  win::SetKeyDown(VK_RETURN, true);
  const SHORT pressed = HostKeyState(VK_RETURN);
  EXPECT_EQ(static_cast<uint16_t>(pressed) & 0x8000, 0x8000);
  EXPECT_NE(pressed & 1, before & 1) << "a press flips the toggle bit the host reads";
  // A key capture takes every key.
  win::SetKeyDown(VK_RETURN, false);
  HostKeyState(VK_RETURN);
  hud::menuOpen = true;
  StartKeyCapture(0);
  win::SetKeyDown('K', true);
  EXPECT_EQ(static_cast<uint16_t>(HostKeyState('K')) & 0x8000, 0) << "a capture waits for it";
  hud::menuOpen = false;
  ResetKeyInputState();
}

}  // namespace
