// make-jix-settings DIR --renderer on|off [--trails LEVEL] [--stereo MODE]
// [--table-light-falloff CONSTANT LINEAR QUADRATIC] [--light-unlocked]
// [--source-gamma GAMMA]: writes JIX's
// settings files into DIR (made if missing), the folder of its library, as a player sets them
// in JIX's menus: Reality.dat with its defaults and the global new-renderer
// switch enabled or disabled, and default.cfg with the built-in defaults
// whose light system is the new renderer (on) or the host's own (off).
// With --trails, ball trails are on at LEVEL (0..1) for every table. With
// --stereo, the stereo output is on from the start in MODE (1 side-by-side,
// 2 row interlace, 3 anaglyph in its default scheme). With
// --table-light-falloff, the table's lights (all but the main light) fade
// with distance by that attenuation, in the menu's units (JIX gives GL the
// linear one x 0.001 and the quadratic one x 0.00001). With
// --light-unlocked, the main light stays where the settings place it instead
// of at the player (JIX's default in desktop view). With --source-gamma, the
// renderer's colour pipeline takes colours into its lighting by that power
// (2.2 by default: lighting in linear light).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tablebuilder/compound_writer.h"
#include "settings/reality_settings.h"

namespace {

bool Write(const std::string& path, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string error;
  if (tablebuilder::WriteFileWhole(path, std::vector<uint8_t>(bytes, bytes + size), &error)) return true;
  std::fprintf(stderr, "make-jix-settings: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  int renderer = -1;  // 1 on, 0 off
  double trails = -1;
  int stereoMode = 0;
  double falloff[3] = {-1, -1, -1};
  bool unlocked = false;
  double sourceGamma = -1;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--renderer") == 0 && i + 1 < argc) {
      const std::string v = argv[++i];
      renderer = v == "on" ? 1 : v == "off" ? 0 : -1;
      usage = renderer < 0;
    } else if (std::strcmp(argv[i], "--trails") == 0 && i + 1 < argc) {
      char* end = nullptr;
      trails = std::strtod(argv[++i], &end);
      usage = !end || *end || !(trails >= 0 && trails <= 1);
    } else if (std::strcmp(argv[i], "--stereo") == 0 && i + 1 < argc) {
      const std::string v = argv[++i];
      stereoMode = v == "1" ? 1 : v == "2" ? 2 : v == "3" ? 3 : -1;
      usage = stereoMode < 0;
    } else if (std::strcmp(argv[i], "--table-light-falloff") == 0 && i + 3 < argc) {
      for (double& f : falloff) {
        char* end = nullptr;
        f = std::strtod(argv[++i], &end);
        usage = usage || !end || *end || !(f >= 0 && f <= 1000);
      }
    } else if (std::strcmp(argv[i], "--source-gamma") == 0 && i + 1 < argc) {
      char* end = nullptr;
      sourceGamma = std::strtod(argv[++i], &end);
      usage = !end || *end || !(sourceGamma >= 0.1 && sourceGamma <= 10);
    } else if (std::strcmp(argv[i], "--light-unlocked") == 0) {
      unlocked = true;
    } else if (!dir && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      usage = true;
    }
  }
  if (!dir || renderer < 0 || usage) {
    std::fprintf(stderr,
                 "usage: make-jix-settings DIR --renderer on|off [--trails LEVEL 0..1] [--stereo 1|2|3] "
                 "[--table-light-falloff CONSTANT LINEAR QUADRATIC, each 0..1000] [--light-unlocked] [--source-gamma 0.1..10]\n");
    return 2;
  }
  // The upgrade of the built-in record reads the global switch: it runs
  // while that is still disabled, as JIX's own first load does.
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) {
    file.Slot(i).lightSystem = renderer ? 3 : 2;
    if (trails >= 0) file.Slot(i).trailsState = 1;  // the global trail setting
    if (falloff[0] >= 0) std::copy(falloff, falloff + 3, file.Slot(i).attenuation2);
    if (unlocked) file.Slot(i).lockLightPosition = 0;
    if (sourceGamma > 0) file.Slot(i).colorPipeline[0] = sourceGamma;
  }
  RealitySettings reality;
  reality.rendererState = renderer ? 2 : 1;
  // The records written above are the ones in use: the basic menu's own
  // record would re-derive its lighting from its sliders at each start
  // (dropping a falloff it cannot express).
  reality.basicMenu = 0;
  if (trails >= 0) {
    reality.trailsDefault = 1;
    reality.trailsLevel = trails;
  }
  if (stereoMode > 0) {
    reality.stereoMode = stereoMode;
    // Side by side, and rows for the interlace.
    reality.stereoSplit = stereoMode == 2 ? 1 : 0;
    reality.stereoOnStart = 0;
  }
  const std::string folder = dir;
  // JIX's folder may not exist yet: a player's first start makes it too.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "make-jix-settings: cannot create %s: %s\n", dir, ec.message().c_str());
    return 1;
  }
  if (!Write(folder + "/default.cfg", file.storage, sizeof file.storage)) return 1;
  if (!Write(folder + "/Reality.dat", &reality, sizeof reality)) return 1;
  return 0;
}
