// JIX between the host and its script engine: the engine's creation hands the
// host wrappers of the engine's parse and engine interfaces and of the host's
// own site. Through them JIX adds its named item "JIXVBS_FUNCTIONS_LIBRARY"
// ahead of the host's first item, learns every host item as it is added,
// rewrites the table script before it is parsed and times script runs.
#pragma once
#include <string>

#include "core/script_flags.h"  // ScriptKnowsJix, ScriptUsesModels
#include "win/activscp.h"

// The script asked for the 64-bit score fix ("xJIX.FixScore").
extern bool ScorePatchActive;

inline constexpr const wchar_t* kLibraryItemName = L"JIXVBS_FUNCTIONS_LIBRARY";
inline constexpr const wchar_t* kHostAppItemName = L"FuturePinball";
// SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS
inline constexpr DWORD kLibraryItemFlags = 14;

// Score-fix rules: when `text` holds "xJIX.FixScore" (exact case), the NVRAM
// score variables are rewritten, line by line, to xJIX's 64-bit properties.
// Sets ScorePatchActive from the marker.
std::wstring ApplyFixScoreRules(const std::wstring& text);

// What the parse wrapper does to a table script: score fix, then the version
// line "Const JIX_VERSION = 301". `knowsJix` and `usesModels` receive what the
// text shows.
std::wstring PatchScriptText(const std::wstring& text, bool* knowsJix, bool* usesModels);

// The held interfaces (borrowed; null when none or once the engine is gone).
IActiveScript* HeldScriptEngine();
IActiveScriptSite* HeldHostSite();

// The wrapped site's item information for JIX's own items; TYPE_E_ELEMENTNOTFOUND
// for any other name. What it hands out carries a reference for the caller.
HRESULT GetOwnItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti);

// Called by the creation interception: `parse` is the engine just created; the
// parse wrapper standing for it is returned.
IActiveScriptParse32* WrapScriptEngine(IActiveScriptParse32* parse);

