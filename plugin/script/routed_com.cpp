// The host's COM object creation: where the script engine is wrapped. Passes
// straight to the original for now.
#include "host/interceptions.h"

decltype(&CoCreateInstance) Real_CoCreateInstance = CoCreateInstance;

HRESULT Routed_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  return Real_CoCreateInstance(clsid, outer, context, iid, object);
}
