// The stand-in host's NVRAM file (".nv" beside a table) on arbitrary text:
// taken or refused with a message, and what was taken written out and read
// back unchanged, the lines not read written back to be skipped as before.
// Aborts on any broken invariant; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host_com_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  host::NvRamObject* nv = host::NvRamObject::Make();
  if (!nv) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  int skipped = 0;
  std::string error;
  if (nv->Restore(text, &skipped, &error)) {
    const std::string once = nv->Serialize();
    host::NvRamObject* again = host::NvRamObject::Make();
    int skipped_again = 0;
    if (!again || !again->Restore(once, &skipped_again, &error) || skipped_again != skipped || again->Serialize() != once)
      std::abort();
    again->Release();
  } else if (error.empty()) {
    std::abort();
  }
  nv->Release();
  return 0;
}
