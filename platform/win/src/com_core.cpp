// COM creation over a class table, task memory and GUID text.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "detours.h"
#include "win/activscp.h"
#include "win/com.h"
#include "win/kernel.h"

namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassTable {
  std::mutex lock;
  std::map<CLSID, IClassFactory*, GuidLess> factories;  // each holds one reference
  std::map<CLSID, std::string, GuidLess> servers;       // class -> module name
  std::map<std::string, void*> modules;                 // lower-case module name -> HMODULE

  ClassTable() { servers[CLSID_VBScript] = "vbscript.dll"; }
};

ClassTable& table() {
  static ClassTable* t = new ClassTable;  // factories may be used during static teardown
  return *t;
}

thread_local int t_initCount = 0;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The server module's DllGetClassObject. The module is loaded once, by its
// Windows name, through the module layer, and stays loaded (as COM keeps it).
LPFNGETCLASSOBJECT ServerEntry(const std::string& moduleName, HRESULT* failure) {
  ClassTable& t = table();
  std::string key = Lower(moduleName);
  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.modules.find(key);
    if (it != t.modules.end()) module = static_cast<HMODULE>(it->second);
  }
  if (!module) {
    module = LoadLibraryA(moduleName.c_str());
    if (!module) {
      *failure = CO_E_DLLNOTFOUND;
      return nullptr;
    }
    std::lock_guard<std::mutex> g(t.lock);
    auto ins = t.modules.emplace(key, module);
    if (!ins.second) {
      FreeLibrary(module);  // another thread got there first
      module = static_cast<HMODULE>(ins.first->second);
    }
  }
  FARPROC entry = GetProcAddress(module, "DllGetClassObject");
  if (!entry) {
    *failure = CO_E_ERRORINDLL;
    return nullptr;
  }
  return reinterpret_cast<LPFNGETCLASSOBJECT>(entry);
}

HRESULT GetClassObjectImpl(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  ClassTable& t = table();
  std::string server;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto f = t.factories.find(rclsid);
    if (f != t.factories.end()) return f->second->QueryInterface(riid, ppv);
    auto s = t.servers.find(rclsid);
    if (s == t.servers.end()) return REGDB_E_CLASSNOTREG;
    server = s->second;
  }
  HRESULT failure = CO_E_DLLNOTFOUND;
  LPFNGETCLASSOBJECT entry = ServerEntry(server, &failure);
  if (!entry) return failure;
  return entry(rclsid, riid, ppv);
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool ParseHex(const wchar_t* s, int digits, uint64_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(s[i]);
    if (h < 0) return false;
    v = (v << 4) | uint64_t(h);
  }
  *out = v;
  return true;
}

bool ParseGuid(LPCOLESTR s, GUID* g) {
  if (!s || std::wcslen(s) != 38 || s[0] != L'{' || s[37] != L'}' || s[9] != L'-' || s[14] != L'-' ||
      s[19] != L'-' || s[24] != L'-')
    return false;
  uint64_t v;
  if (!ParseHex(s + 1, 8, &v)) return false;
  g->Data1 = uint32_t(v);
  if (!ParseHex(s + 10, 4, &v)) return false;
  g->Data2 = uint16_t(v);
  if (!ParseHex(s + 15, 4, &v)) return false;
  g->Data3 = uint16_t(v);
  for (int i = 0; i < 2; ++i) {
    if (!ParseHex(s + 20 + 2 * i, 2, &v)) return false;
    g->Data4[i] = uint8_t(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!ParseHex(s + 25 + 2 * i, 2, &v)) return false;
    g->Data4[2 + i] = uint8_t(v);
  }
  return true;
}

}  // namespace

extern "C" {

WIN_EXPORT HRESULT CoInitializeEx(LPVOID, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }
WIN_EXPORT HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }
WIN_EXPORT void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

WIN_EXPORT HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  return GetClassObjectImpl(rclsid, riid, ppv);
}

}  // extern "C"

DETOUR_HOOKABLE(HRESULT, CoCreateInstance,
                (REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv),
                (rclsid, pUnkOuter, dwClsContext, riid, ppv)) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr = GetClassObjectImpl(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

extern "C" {

WIN_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
WIN_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
WIN_EXPORT void CoTaskMemFree(LPVOID pv) { std::free(pv); }

WIN_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  GUID g{};
  if (!ParseGuid(lpsz, &g)) {
    *pclsid = GUID{};
    return CO_E_CLASSSTRING;
  }
  *pclsid = g;
  return S_OK;
}

WIN_EXPORT HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  if (!lpiid) return E_INVALIDARG;
  GUID g{};
  if (!ParseGuid(lpsz, &g)) return E_INVALIDARG;
  *lpiid = g;
  return S_OK;
}

WIN_EXPORT INT StringFromGUID2(REFGUID g, LPOLESTR lpsz, INT cchMax) {
  if (!lpsz || cchMax < 39) return 0;
  swprintf(lpsz, size_t(cchMax), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return 39;
}

}  // extern "C"

namespace com {

void RegisterClassFactory(const CLSID& clsid, IClassFactory* factory) {
  ClassTable& t = table();
  IClassFactory* old = nullptr;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.factories.find(clsid);
    if (it != t.factories.end()) {
      old = it->second;
      t.factories.erase(it);
    }
    if (factory) {
      factory->AddRef();
      t.factories[clsid] = factory;
    }
  }
  if (old) old->Release();
}

void RegisterServer(const CLSID& clsid, const char* moduleName) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (moduleName)
    t.servers[clsid] = moduleName;
  else
    t.servers.erase(clsid);
}

}  // namespace com
