#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace host {
namespace {

bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Listed(const std::string& name) {
  return std::find(OptionNames().begin(), OptionNames().end(), name) != OptionNames().end();
}

// A Linux path starts with '/' as a host switch does: an argument that is
// no listed switch and names a file is a path.
bool NamesFile(const std::string& a) {
  std::error_code ec;
  return std::filesystem::is_regular_file(a, ec);
}

std::string Quoted(const std::string& s) {
  return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

}  // namespace

const std::vector<std::string>& OptionNames() {
  static const std::vector<std::string> names = {
      "--help",  "-h",         "--table",          "--frames",       "--out",          "--every",
      "--window", "--load",    "--fault-at-frame", "--trace",        "--key",          "--frame-rate",
      "--min-frame-ms",        "--clock-frame-ms", "--picture-mb",   "--nvram-beside", "--editor-command", "/play",
      "/forcephysic"};
  return names;
}

std::string Usage() {
  return "usage: pinball-host --table FILE [--frames N] [--out DIR] [--every K] [--window]\n"
         "                    [--load LIB]... [--fault-at-frame N] [--trace FILE]\n"
         "                    [--key FRAME:KEY:down|up]... [--frame-rate N] [--min-frame-ms N]\n"
         "                    [--clock-frame-ms N] [--picture-mb N] [--editor-command colour|import-image]...\n"
         "                    [--nvram-beside]\n"
         "                    [/play] [/opengldbg] [/disableheadtracking] [/forcephysic FILE] [/castar]\n"
         "       pinball-host --help\n";
}

// The key names for the help, wrapped under the option's text.
std::string KeyNameLines() {
  const std::string indent(22, ' ');
  std::string out, line = indent + "KEY is a name:";
  auto add = [&](const std::string& word) {
    if (line.size() + 1 + word.size() > 100) {
      out += line + "\n";
      line = indent + word;
    } else {
      line += " " + word;
    }
  };
  for (const KeyName& k : KeyNames()) add(std::string(k.name) + ",");
  add("a-z, 0-9, f1-f24,");
  for (const char* word : {"or", "a", "virtual-key", "number", "(decimal,", "or", "0x..", "in", "hex).", "grave",
                           "is", "the", "`", "key", "left", "of", "1,", "JIX's", "menu", "key:"})
    add(word);
  return out + line + "\n";
}

std::string Help() {
  return Usage() +
         "\n"
         "Opens a table file and plays it: headless (an offscreen surface) unless --window.\n"
         "  --table FILE        the table (.fpt); a plain argument also names it (one starting\n"
         "                      with '/' too, when it names a file)\n"
         "  --frames N          frames to draw, then the game ends (120)\n"
         "  --out DIR           write frames as DIR/frame_NNNNN.png (the folder is made)\n"
         "  --every K           with --out, every K-th frame; 0 (the default) only the last\n"
         "  --window            a real window on $DISPLAY, paced by the clock; closing it ends the game\n"
         "  --load LIB          load a library at start, as the launcher loads JIX (repeatable, in order)\n"
         "  --trace FILE        one line a frame: the frame, the physics steps, each ball's position\n"
         "  --key F:KEY:STATE   press (down) or let go (up) KEY at the start of frame F (repeatable);\n" +
         KeyNameLines() +
         "                      --key 30:grave:down opens JIX's menu\n"
         "  --frame-rate N      simulated frames a second (60 headless; a window follows the clock)\n"
         "  --min-frame-ms N    each frame lasts at least N ms of the clock\n"
         "  --clock-frame-ms N  each frame moves the clock at least N ms on: the rest of a quicker frame\n"
         "                      is skipped, not slept (for runs whose only timed work follows the clock)\n"
         "  --picture-mb N      the table's pictures decoded, all together, in MB (512); the rest are left out\n"
         "  --editor-command C  run an editor command (colour, import-image) once the table is open\n"
         "  --nvram-beside      when <table>.nv cannot be read, save this run's values to <table>.nv.new\n"
         "  --fault-at-frame N  a real segmentation fault at frame N (tests the crash report)\n"
         "  --help              this text\n"
         "Switches starting with '/' go to the host's command line as given, for the libraries:\n"
         "  /play (no editor windows), /opengldbg, /disableheadtracking, /forcephysic FILE (.xml or .zip),\n"
         "  /castar.\n"
         "The table's NVRAM values are kept in <table>.nv beside it. The host's log goes to standard\n"
         "error; the table script's AddDebugText lines go to standard output as \"AddDebugText: TEXT\".\n"
         "The window (and each frame --out writes) is Width x Height pixels, 1024 x 768 unless the registry\n"
         "file says otherwise: the file $JIX_REGISTRY_FILE names, else $XDG_CONFIG_HOME/jix/registry.reg\n"
         "(~/.config/jix/registry.reg). For 640 x 480 it holds (hex numbers):\n"
         "  [HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
         "  \"Width\"=dword:00000280\n"
         "  \"Height\"=dword:000001e0\n";
}

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  o = Options{};
  std::string missing_path;  // a switch that looks like a path but names no file
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    // Only the listed options are taken (the help is checked against the list).
    if ((a.rfind("--", 0) == 0 || a == "-h") && !Listed(a)) return error = "unknown option " + a, false;
    if (a == "--help" || a == "-h") {
      o.help = true;
      return true;
    } else if (a == "--table") {
      if (!value(o.table)) return error = "--table needs a file", false;
    } else if (a == "--frames") {
      if (!value(v) || !ParseInt(v, 1, 100000000, o.frames)) return error = "--frames needs a count >= 1", false;
    } else if (a == "--out") {
      if (!value(o.out_dir)) return error = "--out needs a folder", false;
    } else if (a == "--every") {
      if (!value(v) || !ParseInt(v, 0, 100000000, o.every)) return error = "--every needs a count >= 0", false;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--load") {
      if (!value(v)) return error = "--load needs a library", false;
      o.load.push_back(v);
    } else if (a == "--fault-at-frame") {
      if (!value(v) || !ParseInt(v, 0, 100000000, o.fault_at_frame))
        return error = "--fault-at-frame needs a frame number", false;
    } else if (a == "--trace") {
      if (!value(o.trace_file)) return error = "--trace needs a file", false;
    } else if (a == "--key") {
      KeyEvent k;
      if (!value(v)) return error = "--key needs FRAME:KEY:down or FRAME:KEY:up", false;
      if (!ParseKeyEvent(v, k, &error)) return false;
      o.keys.push_back(k);
    } else if (a == "--frame-rate") {
      if (!value(v) || !ParseInt(v, 1, 1000, o.frame_rate)) return error = "--frame-rate needs 1..1000", false;
    } else if (a == "--min-frame-ms") {
      if (!value(v) || !ParseInt(v, 0, 10000, o.min_frame_ms)) return error = "--min-frame-ms needs 0..10000", false;
    } else if (a == "--clock-frame-ms") {
      if (!value(v) || !ParseInt(v, 0, 10000, o.clock_frame_ms)) return error = "--clock-frame-ms needs 0..10000", false;
    } else if (a == "--picture-mb") {
      if (!value(v) || !ParseInt(v, 1, 65536, o.picture_mb)) return error = "--picture-mb needs 1..65536", false;
    } else if (a == "--nvram-beside") {
      o.nvram_beside = true;
    } else if (a == "--editor-command") {
      if (!value(v) || (v != "colour" && v != "import-image"))
        return error = "--editor-command needs colour or import-image", false;
      o.editor_commands.push_back(v);
    } else if (!a.empty() && a[0] == '/' && (Listed(Lower(a)) || !NamesFile(a))) {
      // Host switches pass through to the command line untouched, in order
      // (an absolute path naming a file is a plain argument, below).
      const std::string low = Lower(a);
      // Others pass through for the libraries; the listed ones the host reads too.
      const bool listed = Listed(low);
      // A switch has no second '/': this was meant as a path.
      if (!listed && missing_path.empty() && a.find('/', 1) != std::string::npos) missing_path = a;
      if (listed && low == "/play") o.play = true;
      o.switches.push_back(a);
      if (listed && low == "/forcephysic") {
        if (!value(v)) return error = "/forcephysic needs a file", false;
        o.switches.push_back(v);
      }
    } else if (a.rfind("--", 0) == 0) {
      return error = "unknown option " + a, false;
    } else if (o.table.empty()) {
      o.table = a;
    } else {
      return error = "unexpected argument " + a + " (the table is " + o.table + ")", false;
    }
  }
  if (o.table.empty())
    return error = "no table given" + (missing_path.empty() ? "" : " (" + missing_path + " names no file)"), false;
  return true;
}

const std::vector<KeyName>& KeyNames() {
  // Windows' virtual-key codes; "grave" is the key left of 1 (JIX's menu key).
  static const std::vector<KeyName> names = {
      {"left", 0x25},   {"up", 0x26},       {"right", 0x27},  {"down", 0x28},         {"enter", 0x0D},
      {"escape", 0x1B}, {"insert", 0x2D},   {"delete", 0x2E}, {"backspace", 0x08},    {"tab", 0x09},
      {"space", 0x20},  {"home", 0x24},     {"end", 0x23},    {"pageup", 0x21},       {"pagedown", 0x22},
      {"pause", 0x13},  {"printscreen", 0x2C}, {"shift", 0x10}, {"lshift", 0xA0},     {"rshift", 0xA1},
      {"ctrl", 0x11},   {"lctrl", 0xA2},    {"rctrl", 0xA3},  {"alt", 0x12},          {"grave", 0xC0}};
  return names;
}

int KeyCode(const std::string& name) {
  const std::string key = Lower(name);
  for (const KeyName& k : KeyNames())
    if (key == k.name) return k.vk;
  // A letter or digit is its own upper-case character.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return std::toupper(static_cast<unsigned char>(key[0]));
  int f = 0;
  if (key.size() > 1 && key[0] == 'f' && key[1] != '0' && ParseInt(key.substr(1), 1, 24, f)) return 0x70 + f - 1;
  return -1;
}

bool ParseKeyEvent(const std::string& text, KeyEvent& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const std::size_t c1 = text.find(':');
  const std::size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
  if (c2 == std::string::npos) return fail("--key needs FRAME:KEY:down or FRAME:KEY:up, not \"" + text + "\"");
  KeyEvent k;
  if (!ParseInt(text.substr(0, c1), 1, 100000000, k.frame))
    return fail("--key " + text + ": the frame is a number from 1");
  const std::string key = Lower(text.substr(c1 + 1, c2 - c1 - 1));
  const std::string state = Lower(text.substr(c2 + 1));
  if (state != "down" && state != "up") return fail("--key " + text + ": the state is down or up");
  k.down = state == "down";
  k.vk = KeyCode(key);
  if (k.vk < 0 && key.rfind("0x", 0) == 0 && key.size() > 2 && key.size() <= 4) {
    char* end = nullptr;
    const long v = std::strtol(key.c_str() + 2, &end, 16);
    if (*end == 0) k.vk = int(v);
  }
  if (k.vk < 0 && !key.empty() && std::isdigit(static_cast<unsigned char>(key[0])) && !ParseInt(key, 1, 255, k.vk))
    return fail("--key " + text + ": a key number is 1..255 (0x01..0xFF)");
  if (k.vk < 0)
    return fail("--key " + text + ": no key is named \"" + key + "\" (pinball-host --help lists the names)");
  if (k.vk < 1 || k.vk > 255) return fail("--key " + text + ": a key number is 1..255 (0x01..0xFF)");
  out = k;
  return true;
}

std::string BuildCommandLine(const Options& o, const std::string& exe, const std::string& table) {
  std::string line = "\"" + exe + "\"";
  if (o.play) line += " /play";
  line += " \"" + table + "\"";
  for (const std::string& s : o.switches) {
    if (Lower(s) == "/play") continue;
    line += " " + Quoted(s);
  }
  return line;
}

std::string TableNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

bool MentionsTrackerProgram(const std::string& command_line) {
  return Lower(command_line).find("jix-tracker.exe") != std::string::npos;
}

}  // namespace host
