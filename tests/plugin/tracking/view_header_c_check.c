/* The exported header must compile as C. */
#include "JIX.h"

double view_header_c_check(void) {
  int (*push)(int, double, double, double) = JIX_push_raw_XYZ;
  return push ? JIX_GetTime() : 0.0;
}
