// The host's COM object creation: the script engine's parse interface is
// swapped for JIX's wrapper as it is created; every other creation passes.
#include <cstdio>

#include "core/module_globals.h"
#include "core/interceptions.h"
#include "script/bridge/script_engine.h"

decltype(&CoCreateInstance) Real_CoCreateInstance = CoCreateInstance;

namespace {
int g_creations = 0;

// "{ 0x........, 0x...., ... }" for the breadcrumb.
void FormatIID(const IID& iid, char* out, std::size_t size) {
  std::snprintf(out, size, "{ %#010x, %#06x, %#06x, %#04x, %#04x, %#04x, %#04x, %#04x, %#04x, %#04x, %#04x }",
                unsigned(iid.Data1), unsigned(iid.Data2), unsigned(iid.Data3), unsigned(iid.Data4[0]),
                unsigned(iid.Data4[1]), unsigned(iid.Data4[2]), unsigned(iid.Data4[3]), unsigned(iid.Data4[4]),
                unsigned(iid.Data4[5]), unsigned(iid.Data4[6]), unsigned(iid.Data4[7]));
}
}  // namespace

HRESULT Routed_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  InterceptionScope scope(JIX_TAG("routed_com", "Routed_CoCreateInstance"));
  const HRESULT hr = Real_CoCreateInstance(clsid, outer, context, iid, object);
  char text[160];
  FormatIID(iid, text, sizeof text);
  char arg[192];
  std::snprintf(arg, sizeof arg, "%s [%d]", text, ++g_creations);
  SetBreadcrumb1(FormatBreadcrumb("routed_com", __LINE__, "Routed_CoCreateInstance", arg));
  // Only a created engine is wrapped: after a failure the host has nothing to use.
  if (iid == IID_IActiveScriptParse32 && SUCCEEDED(hr) && object && *object)
    *object = WrapScriptEngine(static_cast<IActiveScriptParse32*>(*object));
  return hr;
}
