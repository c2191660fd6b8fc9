// The debug log for targets whose readers log what they set right: a value
// out of range takes its default with a line, and damaged input is what
// these targets feed, so the line goes nowhere.
#include "core/debug_log.h"

void WriteDebugLog(const char*) {}
