#include "resources.h"

#include "windows.h"

// The resources are built into the program (cmake: jix_embed_files) and
// registered with the module layer when the program starts.
JIX_EMBEDDED_RESOURCES(HostXmlResources, "XML")
JIX_EMBEDDED_RESOURCES(HostBitmapResources, "BMP")
JIX_EMBEDDED_RESOURCES(HostModelResources, "MODEL")

namespace host {

bool LoadHostResource(int id, const char* type, ResourceBytes& out) {
  out = ResourceBytes{};
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(nullptr, found);
  if (!data || size == 0) return false;
  out.data = static_cast<const uint8_t*>(data);
  out.size = size;
  return true;
}

}  // namespace host
