// The stand-in script engine's parser on arbitrary text (each byte one
// character), as a script or, when the first byte is odd, as an
// expression. Refused with a compile error or parsed; the sanitizers catch
// the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::wstring text(data + 1, data + size);
  vbs::Unit unit;
  vbs::ScriptError err;
  if (!vbs::Parse(text, data[0] & 1, &unit, &err) && !err.compile) std::abort();
  return 0;
}
