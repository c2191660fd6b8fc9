// What libvordex.so exports. The library is built with hidden symbols and
// marks its interface here; everywhere else the mark is empty, so JIX's
// forwarders of the same names and the fuzz build's static copy keep their
// own visibility.
#pragma once

#ifdef VORDEX_BUILDING_LIBRARY
#define VORDEX_API __attribute__((visibility("default")))
#else
#define VORDEX_API
#endif
