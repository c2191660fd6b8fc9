// A library in the plug-in folder without JIX's entry point.
#include "record.h"

extern "C" __attribute__((visibility("default"))) int UnrelatedFunction(void) {
  Record("noentry|called");
  return 1;
}
