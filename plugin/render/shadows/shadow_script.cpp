/*
 * Keeps the editor's list of candidate lights in step with the shadow lights and prints that list
 * as script text. ResetLightList and AddLightListEntry fill g_LightList with entries that have no
 * shadow light yet; BuildLightListPage then copies the values of the shadow lights into the
 * entries that carry the same label. The label is the one link between the two sides. The script
 * builders run that merge first, so the text follows the current lights, and asking for the text
 * also re-sorts the shared list.
 */
#include "render/shadows/shadow_script.h"

#include <algorithm>
#include <cstdio>

#include "elements/host_object_registry.h"  // OnClearHostObjects
#include "hud/messages.h"

LightList g_LightList;

namespace {
// Bit 0x100 marks a candidate without a shadow light. GetLightRow reports the plain type, so a
// merged entry loses the bit, and ShadowMapLine prints plain types alone.
LightListEntry AmbientEntry() {
  LightListEntry e;
  e.lightIndex = -1;
  e.kind = 0x100 | kLightAmbient;
  e.name = kAmbientLightName;
  e.label = std::string(LightLabelPrefix(kLightAmbient)) + NarrowName(e.name);
  return e;
}

// The name between the script's double quotes: a quote inside is doubled,
// as the script language reads it back.
std::string QuotedName(const std::wstring& name) {
  std::string out = "\"";
  for (char c : NarrowName(name)) {
    if (c == '"') out += '"';
    // A line break inside the quotes would end the statement early.
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + "\"";
}

// Pads on the right: 300 at width 5 becomes "300" and two spaces.
std::string IntLeft(int value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%-*d", width, value);
  return buffer;
}
}  // namespace

void ResetLightList() {
  g_LightList.entries.clear();
  g_LightList.selection = 0;
  g_LightList.entries.push_back(AmbientEntry());
}

namespace {
// The list holds the registry's bulbs: it goes with them.
const bool kClearedWithHostObjects = (OnClearHostObjects(&ResetLightList), true);
}  // namespace

void AddLightListEntry(const std::wstring& name, int hostType, RE::IBulb* light) {
  LightListEntry e;
  e.lightIndex = -1;
  e.name = name;
  e.hostObject = light;
  const int type = hostType == 29 ? kLightBulb : hostType == 38 ? kLightFlasher : kLightNone;
  if (type == kLightNone) return;
  e.kind = 0x100 | type;
  e.label = std::string(LightLabelPrefix(type)) + NarrowName(name);
  g_LightList.entries.push_back(e);
}

void BuildLightListPage(IShadowsOnPlayfield& shadows) {
  LightList& list = g_LightList;
  // Sorting moves the entries, so the selection is carried over by label and not by index.
  std::string remembered;
  if (list.selection >= 0 && list.selection < int(list.entries.size()))
    remembered = list.entries[std::size_t(list.selection)].label;
  const int count = shadows.GetLightCount();
  if (count == 0 && list.entries.empty()) {
    LightListEntry placeholder;
    placeholder.lightIndex = -1;
    placeholder.kind = 0xFFFF;
    placeholder.label = kNoLightSourcesLabel;
    list.entries.push_back(placeholder);
    list.choices = {placeholder.label};
    list.selection = 0;
    list.working = placeholder;
    return;
  }
  for (int i = 0; i < count; ++i) {
    LightListEntry row;
    shadows.GetLightRow(&row, i);
    // GetLightRow leaves 0xFFFF in the kind of a light that has no samples.
    if (row.kind == 0xFFFF) continue;
    for (LightListEntry& e : list.entries) {
      if (e.label != row.label) continue;
      // The row brings neither the name nor the host object, so both are kept across the
      // assignment.
      const std::wstring name = e.name;
      void* host = e.hostObject;
      e = row;
      e.name = name;
      e.hostObject = host;
    }
  }
  std::stable_sort(list.entries.begin(), list.entries.end(), [](const LightListEntry& a, const LightListEntry& b) {
    // With 0x100 left in, the candidates would sort behind the lights of other types instead of
    // among their own.
    const int ta = a.kind & ~0x100, tb = b.kind & ~0x100;
    if (ta != tb) return ta < tb;
    return a.label < b.label;
  });
  list.choices.clear();
  for (const LightListEntry& e : list.entries) list.choices.push_back(e.label);
  list.selection = 0;
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].label == remembered) {
      list.selection = int(i);
      break;
    }
  // The working copy is replaced here, along with edits not yet written back to a light.
  if (!list.entries.empty()) list.working = list.entries[std::size_t(list.selection)];
}

bool ShadowLightRowChanged(const LightListEntry& e, const LightListEntry& w) {
  // Without a shadow light there is no stored value to differ from.
  if (e.lightIndex == -1) return false;
  bool changed = e.amount != w.amount || e.passes != w.passes || e.radius != w.radius;
  switch (e.kind) {
    case kLightAmbient: return changed || e.coneAngle != w.coneAngle || e.height != w.height;
    case kLightFlasher: return changed || e.brightness != w.brightness || e.spotlightRange != w.spotlightRange;
    case kLightBulb:
      return changed || e.brightness != w.brightness || e.spotlightRange != w.spotlightRange ||
             e.whiteLight != w.whiteLight || e.reflection != w.reflection;
    default: return changed;
  }
}

std::string FormatTrimmed(double value, int decimals, int width) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  // The test for a point protects whole numbers: 300 with 0 decimals stays "300". With 3 decimals
  // and width 8, 0.15 goes from "0.150" to "0.15" and gets four spaces in front.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), ' ');
  return s;
}

// The values follow the parameter order of AddFromScript, where an ambient light passes its height
// and cone angle in the places of brightness and spotlight range. Change the two together.
std::string ShadowMapLine(const LightListEntry& e) {
  if (e.kind < 1 || e.kind > 3) return "";
  std::vector<std::string> values = {IntLeft(e.amount, 5), IntLeft(e.passes, 5)};
  if (e.kind == kLightAmbient) {
    values.push_back(FormatTrimmed(e.radius, 1, 8));
    values.push_back(FormatTrimmed(e.height, 1, 8));
    values.push_back(FormatTrimmed(e.coneAngle, 3, 8));
  } else {
    values.push_back(FormatTrimmed(e.radius, 1, 5));
    values.push_back(FormatTrimmed(e.brightness, 3, 8));
    values.push_back(FormatTrimmed(e.spotlightRange, 3, 8));
    if (e.kind == kLightBulb) {
      values.push_back(FormatTrimmed(e.whiteLight, 3, 8));
      values.push_back(FormatTrimmed(e.reflection, 3, 8));
    }
  }
  std::string line = "   xJIX.ShadowMap " + QuotedName(e.name);
  for (const std::string& v : values) line += ", " + v;
  return line + "\n";
}

std::string BuildShadowMapScript(IShadowsOnPlayfield& shadows) {
  BuildLightListPage(shadows);
  std::string text;
  for (const LightListEntry& e : g_LightList.entries) text += ShadowMapLine(e);
  return text;
}

std::string BuildShadowMapInitSub(IShadowsOnPlayfield& shadows) {
  const std::string lines = BuildShadowMapScript(shadows);
  return lines.empty() ? std::string() : "Sub JIX_Init\n" + lines + "End Sub\n";
}

void CopyShadowMapScript() {
  hud::CopyTextToClipboard(BuildShadowMapInitSub().c_str());
  hud::ShowMessage(540, 300, 3.0f, true, 3000, "#c0f0#CLIPBOARD: xJIX.ShadowMap.#m0#");
}
