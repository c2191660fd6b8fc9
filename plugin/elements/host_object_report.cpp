/*
 * Turns each registered wrapper into one line of text and hands it to the caller's callback. The
 * registry supplies the keys, each key is looked up again for its wrapper, and Describe asks that
 * wrapper for its texture slots and light values, putting a dash where a light query answers
 * false.
 */
#include "elements/host_object_report.h"

#include <cstdio>
#include <string>

#include "elements/host_object_registry.h"
#include "core/export_guard.h"

namespace {

constexpr int kMostSlots = 8;

std::string TextureName(hostview::Handle texture) {
  if (!texture) return "-";
  std::string name;
  // The name of a host texture object sits at +8, bounded like every host text.
  if (!hostview::ReadText(texture, 8, 127, true, &name) || name.empty()) return "?";
  return name;
}

// Through the wrapper's own reads, as the rest of JIX uses them.
std::string Describe(const std::wstring& key, RE::CFpScriptObject& object) {
  const RE::CFpScriptObject& w = object;
  std::string line(key.begin(), key.end());
  line += "|" + std::to_string(w.hostType) + "|" + RE::HostTypeName(w.hostType) + "|";
  int slots = 0;
  std::string names;
  // Counting stops at the first slot without an offset, or at eight. A texture named wood in slot
  // 0 and an empty slot 1 give a count of 2 and the names wood;-
  for (int s = 0; s < kMostSlots && w.TextureOffset(s) != 0; ++s, ++slots)
    names += (s ? ";" : "") + TextureName(w.TextureSlot(s));
  line += std::to_string(slots) + "|" + names + "|";

  char text[160];
  float rgb[3] = {0, 0, 0}, intensity = 0;
  if (object.GetLightColor(rgb, &intensity)) {
    std::snprintf(text, sizeof text, "%.3f,%.3f,%.3f,%.3f", rgb[0], rgb[1], rgb[2], intensity);
    line += text;
  } else {
    line += "-";
  }
  line += "|";
  float level = 0;
  if (object.GetLightLevel(&level)) {
    std::snprintf(text, sizeof text, "%.3f", level);
    line += text;
  } else {
    line += "-";
  }
  line += "|";
  // GetLightInfo takes a colour as well, but only the index and position go into the line.
  uint32_t colour[3] = {0, 0, 0};
  float position[3] = {0, 0, 0};
  int index = -1;
  if (object.GetLightInfo(colour, position, &index)) {
    std::snprintf(text, sizeof text, "%d,%.2f,%.2f,%.2f", index, position[0], position[1], position[2]);
    line += text;
  } else {
    line += "-";
  }
  return line;
}

}  // namespace

void DescribeHostObjects(void (*line)(const char* text)) {
  plugins::ExportGuard(__func__, [&] {
    if (!line) return;
    ForEachHostObject([line](hostview::Handle, int, const std::wstring& key) {
      // The text belongs to a temporary string, so a callback that wants to keep it must copy it.
      if (RE::CFpScriptObject* w = FindHostObject(key.c_str())) line(Describe(key, *w).c_str());
    });
  });
}
