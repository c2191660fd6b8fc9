// The light editor's candidate lights (the ambient light and every bulb and
// flasher of the table), kept in step with the shadow lights, and the script
// text that describes the light set: "   xJIX.ShadowMap ..." lines inside
// "Sub JIX_Init". The text goes to the clipboard, into the shadow cache as
// its validity stamp and into the full set-up script.
#pragma once
#include <string>
#include <vector>

#include "render/shadows/shadows_on_playfield.h"

namespace RE {
class IBulb;
}

class IShadowsOnPlayfield;

struct LightList {
  std::vector<LightListEntry> entries;
  int selection = 0;
  LightListEntry working;            // the editor's copy of the selected entry
  std::vector<std::string> choices;  // the labels, in list order
};
// The one list the editor shows.
extern LightList g_LightList;

inline const char* const kNoLightSourcesLabel = "#ccc7# [ NO LIGHT SOURCES ]";

// Back to the single ambient entry (host objects cleared).
void ResetLightList();
// One entry per bulb (29) or flasher (38) as the registry wraps it.
void AddLightListEntry(const std::wstring& name, int hostType, RE::IBulb* light);
// Takes the shadow lights' values into their entries, sorts, and refreshes
// the choices, the selection and the working entry.
void BuildLightListPage(IShadowsOnPlayfield& shadows = *g_ShadowsOnPlayfield);
// Whether the working entry differs from a stored one in a value of its type.
bool ShadowLightRowChanged(const LightListEntry& stored, const LightListEntry& working);

// A fixed number with trailing zeros (and a bare point) removed, padded on
// the left to `width`; never cut.
std::string FormatTrimmed(double value, int decimals, int width);
// One script line of an entry with a shadow light ("" for none).
std::string ShadowMapLine(const LightListEntry& entry);
std::string BuildShadowMapScript(IShadowsOnPlayfield& shadows = *g_ShadowsOnPlayfield);
// "Sub JIX_Init\n" + lines + "End Sub\n", or "" without lines.
std::string BuildShadowMapInitSub(IShadowsOnPlayfield& shadows = *g_ShadowsOnPlayfield);
// The init sub to the clipboard, and the message that says so.
void CopyShadowMapScript();
