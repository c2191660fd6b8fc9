// A diagnostic for tests (reached through a test build of JIX): one line per wrapped host
// element, as JIX sees it through its wrapper. Host thread only.
#pragma once
#include "windows.h"

// Calls `line` once per wrapped element, in name order, with
//   name|type|type name|slot count|slot textures|light colour|light level|light info
// where slot textures are the texture names in the slots the class has
// (';'-separated, "-" for an empty slot, "?" for an unreadable one), the light
// colour is "r,g,b,intensity", the level one number and the info
// "index,x,y,z"; each light field is "-" when the class has no such light.
// Does nothing for a null `line`.
void DescribeHostObjects(void (*line)(const char* text));
