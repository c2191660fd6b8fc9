// The rendering library, loaded on first use. JIX is not linked against it:
// the few of its functions JIX calls are defined in vordex_link.cpp as
// forwarders that load "vordex.dll" through the module layer the first time
// one of them runs and then call the library's own function, found by its
// exported name. The host's start therefore carries none of the library's
// dependencies (model importer, image codecs, GL loader); a library that is
// missing or lacks a function is reported once in JIX_debug.log and the
// features that need it stay off.
#pragma once

#include "windows.h"

namespace vordex_link {

// The module name the library is loaded by.
inline constexpr const char* kLibraryName = "vordex.dll";

// The loaded library, loading it on the first call; null when it cannot be
// loaded (reported once; later calls do not try again).
HMODULE Module();
// Whether the library has been loaded, without loading it.
bool Loaded();
// The library's function `exportName`, loading the library first; null
// (reported) when the library or the function is missing.
void* Resolve(const char* exportName);

}  // namespace vordex_link
