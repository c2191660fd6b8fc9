// The host's debug text, where every table-author error of JIX ends up
// (those begin "**ERR: "). The script bridge holds the host's application
// object and fills the link when the library loads; the parts below it
// write through HostDebugText.
#pragma once
#include <cstdarg>

// Formats (wide formats: %ls for text) and sends the text to the host.
// Answers the characters written, -1 when cut to fit or not linked.
extern int (*HostDebugTextLink)(const wchar_t* format, va_list args);

int HostDebugText(const wchar_t* format, ...);
