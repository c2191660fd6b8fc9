// The host's side of its table script: it creates the script engine by class
// identifier, is the engine's site, offers its named items and fires its events
// into the script.
//
// Start, after the game context, the lists, the textures and the physics world:
//   CoCreateInstance(CLSID_VBScript, NULL, CLSCTX_INPROC_SERVER,
//                    IID_IActiveScriptParse32), QueryInterface(IID_IActiveScript),
//   SetScriptSite, InitNew, then the named items in this order:
//     "FuturePinball"       application object   ISVISIBLE | ISSOURCE
//     "FuturePinballnvRam"  NVRAM object         ISVISIBLE
//     the table item        under its own name   ISVISIBLE | ISSOURCE
//     every element         under its name       ISVISIBLE | ISSOURCE
//     "HostTimer"           the host timer       ISVISIBLE | ISSOURCE
//   then ParseScriptText(the table script) and SetScriptState(2).
// Every frame (Frame): key changes become the application object's events
// 2001 (pressed) and 2002 (released) with the Windows key code as one VT_I4; a
// finished high-score entry becomes event 2003; the host timer advances by
// the frame's game time and may fire HostTimer_Expired.
// The host timer is the host's way to run script code periodically: the script
// sets HostTimer.Interval (milliseconds of game time, the time physics steps)
// and HostTimer.Enabled = True, and Sub HostTimer_Expired runs each interval.
// AddDebugText lines go to stdout, each prefixed with kDebugTextPrefix.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_com_objects.h"
#include "host_objects.h"
#include "key_watch.h"
#include "whole_file.h"
#include "win/activscp.h"

namespace host {

class Scene;
struct TableContents;

constexpr const char* kDebugTextPrefix = "AddDebugText: ";
constexpr const wchar_t* kAppItemName = L"FuturePinball";
constexpr const wchar_t* kNvRamItemName = L"FuturePinballnvRam";
constexpr const wchar_t* kTimerItemName = L"HostTimer";
constexpr double kGameFrameMs = 1000.0 / 60.0;
constexpr std::size_t kMaxNvRamFile = NvRamObject::kMaxFileSize;  // a larger file is not one of ours

// One table element offered to the script.
struct ScriptElement {
  std::string name;
  HostType type = HostType::Toy;
  hostmem::Handle mem = 0;    // its zeroed element block
  float start_deg = 0, swing_deg = 0;  // flippers
};

struct ScriptSetup {
  std::string script;  // the table script as stored (8-bit text)
  std::string table_name;
  hostmem::Handle table_mem = 0;
  float table_width = 0, table_length = 0;
  std::vector<ScriptElement> elements;
};

// The NVRAM file of a table: beside it, its name with the extension ".nv".
std::string NvRamFileOf(const std::string& table_path);
// Where a run's values go when the NVRAM file could not be read and the
// run was asked to keep them (ScriptHost::nvram_save_beside): "<file>.new".
std::string NvRamBesideFileOf(const std::string& nvram_file);

// The table, its elements and its script as the scene built them.
ScriptSetup ScriptSetupOf(const Scene& scene, const TableContents& table);

class ScriptHost final : private HostServices {
 public:
  ScriptHost();
  ~ScriptHost() override;
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Where AddDebugText lines go (default: stdout with kDebugTextPrefix).
  std::function<void(const std::string&)> debug_out;
  // Drives a flipper's solenoid (the physics); unset: the call is only recorded.
  std::function<bool(const std::string& flipper, bool on)> flipper_solenoid;
  // Kicker.CreateBall: a ball in the script's colour at that kicker.
  std::function<bool(const std::string& kicker, int red, int green, int blue)> create_ball;
  // The balls in play as world positions (the physics); unset: none.
  std::function<std::vector<std::array<float, 3>>()> ball_positions;
  // The table's NVRAM file: read when the script starts, written whole when
  // it closes. Empty: the values last only as long as the script. A file
  // that is there but cannot be read (too large, not readable, cut short) is
  // never written over: the values start empty and are not saved, unless
  // nvram_save_beside asks for them in NvRamBesideFileOf(nvram_file). The
  // run holds the file's lock (LockBeside) from start to close; a run that
  // finds it held by another host reads the file but does not save.
  std::string nvram_file;
  bool nvram_save_beside = false;

  // Creates the engine and runs the script's start. False (logged) when the
  // engine cannot be created or started; the host plays on without a script.
  bool Start(const ScriptSetup& setup);
  // Once per game frame, before physics: key events, name entry, and the
  // timer moved on by `game_ms` of game time (0 while paused).
  void Frame(double game_ms = kGameFrameMs);
  // Fires the key events for one key change now.
  void KeyChanged(int vk, bool down);
  // Closes the engine and retires the objects (the game ends).
  void Close();
  // Stops the script code running now (a loop that never ends included) at
  // its next statement or loop turn, or the next to run when none does. Any
  // thread may call it: the game ending on a signal does.
  void Interrupt();

  bool running() const { return script_ != nullptr; }
  bool looking_at_backbox() const { return look_at_backbox_; }
  // The player whose initials are being entered (the entry screen shows), 0 when none.
  int entry_player() const { return pending_entry_; }
  int players() const { return players_; }
  // The element object in `mem`'s block, or nullptr.
  ElementObject* ElementIn(hostmem::Handle mem) const;
  IActiveScript* engine() const { return script_; }

  // The keys the host watches and the codes GetKeyCode answers:
  // 0 left flipper, 1 right flipper, 2 plunger, 3 start.
  static int32_t KeyCodeOf(int32_t key_id);

 private:
  class Site;
  struct Item {
    std::wstring name;
    DWORD flags = 0;
    IUnknown* unk = nullptr;
    ITypeInfo* ti = nullptr;
  };

  // HostServices.
  void DebugText(const std::wstring& text) override;
  int32_t KeyCode(int32_t key_id) override { return KeyCodeOf(key_id); }
  void LookAt(bool backbox) override;
  void EnterHighScore(int32_t player) override;
  void StartGame(int32_t players) override;
  bool FlipperSolenoid(const std::string& flipper, bool on) override;
  bool CreateBall(const std::string& kicker, int32_t red, int32_t green, int32_t blue) override;
  std::vector<std::array<float, 2>> Balls() override;

  bool AddItem(const std::wstring& name, DWORD flags, IUnknown* unk, ITypeInfo* ti);
  void LoadNvRam();
  void SaveNvRam();
  const Item* FindItem(const wchar_t* name) const;
  ITypeInfo* ElementType(HostType type);

  Site* site_ = nullptr;
  IActiveScriptParse32* parse_ = nullptr;
  IActiveScript* script_ = nullptr;
  std::mutex engine_lock_;  // held while script_ is set or let go, and by Interrupt
  AppObject* app_ = nullptr;
  NvRamObject* nvram_ = nullptr;
  bool nvram_kept_ = false;  // the file is there but could not be read: left as it is
  bool nvram_unsaved_ = false;  // another host holds the file's lock
  LockBeside nvram_lock_;
  TimerObject* timer_ = nullptr;
  std::vector<Item> items_;
  std::vector<std::pair<int32_t, ITypeInfo*>> element_types_;
  std::vector<std::unique_ptr<ElementRecord>> records_;
  std::vector<ElementObject*> elements_;
  std::vector<std::pair<int, bool>> keys_;  // watched key, down at the last frame
  KeyWatch key_watch_;
  int pending_entry_ = 0;                   // player whose initials entry shows, finishing next frame
  bool look_at_backbox_ = false;
  int players_ = 0;
  float table_width_ = 0, table_length_ = 0;
};

}  // namespace host
