// pinball-host's arguments, and the Windows command line the host shows to the
// libraries in its process (GetCommandLineA).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "input_limits.h"

namespace host {

// A key set through the key state at the start of a frame (before the host polls).
struct KeyEvent {
  int frame = 0;
  int vk = 0;
  bool down = false;
};

struct Options {
  std::string table;                  // as given (a Linux path)
  int frames = 120;                   // game frames to draw, then the game ends
  std::string out_dir;                // PNG frames go here when set
  int every = 0;                      // every K-th frame is written (0: only the last)
  bool window = false;                // a real window instead of an offscreen surface
  std::vector<std::string> load;      // libraries loaded at start, in order
  int fault_at_frame = -1;            // test hook: a real SIGSEGV at this frame
  bool play = false;                  // "/play": no editor, main window hidden by the launcher's library
  std::vector<std::string> switches;  // host switches in the order given, "/forcephysic" with its file
  std::vector<std::string> editor_commands;  // "colour", "import-image": run once the table is open
  std::string trace_file;             // one line per frame: frame, steps, ball positions
  std::vector<KeyEvent> keys;         // scripted input, in the order given
  int frame_rate = 0;                 // simulated frames per second; 0: 60 headless, the clock in a window
  bool nvram_beside = false;          // an unread NVRAM file: this run's values go to "<file>.new"
  int min_frame_ms = 0;               // each frame lasts at least this long on the clock (0: as fast as drawn)
  int clock_frame_ms = 0;             // the same, the rest of a quicker frame skipped on the clock, not slept
  int picture_mb = int(kMaxTablePictureBytes >> 20);  // the table's pictures decoded, all together
  bool help = false;                  // --help: print Help() and exit 0
};

// The virtual-key code of a key's name (any case): a name of KeyNames(), a
// letter or digit, or f1..f24; -1 for any other name.
int KeyCode(const std::string& name);
// The named keys besides letters, digits and F-keys, each with its code.
struct KeyName {
  const char* name;
  int vk;
};
const std::vector<KeyName>& KeyNames();

// "FRAME:KEY:down" or "FRAME:KEY:up"; KEY is a name KeyCode() knows or a
// virtual-key number (0x.. for hex). False on anything else, with `error`
// (when given) saying what is wrong.
bool ParseKeyEvent(const std::string& text, KeyEvent& out, std::string* error = nullptr);

// Parses argv. False with `error` set (and a usage text) on a bad argument;
// "--help" stops the parse with `help` set.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);
std::string Usage();
// Every option the parser takes ("--help", "-h", the "--" options and the
// "/" switches the host reads itself); any other "--" option is refused.
const std::vector<std::string>& OptionNames();
// Usage() and a line on each option.
std::string Help();

// "<exe>" [/play] "<table>" [switches], the exe and table given in Windows
// form; switch tokens with blanks are quoted.
std::string BuildCommandLine(const Options& o, const std::string& exe_windows_path,
                             const std::string& table_windows_path);

// The table name shown in the &Window menu: the file name without its extension.
std::string TableNameOf(const std::string& windows_path);

// Case-insensitive search for the tracker program's name.
bool MentionsTrackerProgram(const std::string& command_line);

}  // namespace host
