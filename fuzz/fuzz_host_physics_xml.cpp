// The stand-in host's reader of a table's physics document on arbitrary
// text: refused with a message or read; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  host::PhysicsXml p;
  std::string error;
  if (!host::ParsePhysicsXml(reinterpret_cast<const char*>(data), size, p, error) && error.empty()) std::abort();
  return 0;
}
