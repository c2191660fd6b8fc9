// A library the tests load into pinball-host with --load. It stands between
// the host and its script engine the way a library in the process can: it
// intercepts CoCreateInstance through the interception kit, hands the host
// forwarding wrappers of the engine's interfaces and of the host's own site,
// and writes one line per call of interest to $HOST_SCRIPT_TRACE_FILE. For
// every item object the site hands out it also records what the raw element
// memory behind the IUnknown pointer holds.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "detours.h"
#include "win/activscp.h"
#include "win/com.h"
#include "win/hostmem.h"
#include "windows.h"

namespace {

FILE* g_out = nullptr;

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  if (!g_out) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_out, format, args);
  va_end(args);
  std::fputc('\n', g_out);
}

std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(*w < 128 ? char(*w) : '?');
  return s;
}

std::string GuidText(const GUID& g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return Narrow(buf);
}

const GUID kFlipperType = {0x5A758F98, 0xEF10, 0x47F7, {0xAD, 0x17, 0x96, 0x4B, 0x10, 0x6B, 0x18, 0xC9}};
const GUID kBulbType = {0x3CA32608, 0x459E, 0x409A, {0x92, 0xF8, 0xD3, 0x8F, 0xDE, 0x5D, 0x5B, 0xCE}};
const GUID kTableType = {0x4ACFC6F5, 0xE3FC, 0x452B, {0xB6, 0x04, 0x69, 0x82, 0x7E, 0xE5, 0xC8, 0x1B}};

template <typename T>
T At(const void* base, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
  return v;
}

// Flipper objects as handed out; the pointers stay good for the whole game.
std::vector<std::pair<std::string, const void*>> g_flippers;

// What a library learns from an item's IUnknown: whether it is a host block,
// its type through IDispatch, and the raw fields of the types it knows.
void RecordObject(const wchar_t* name, IUnknown* unk) {
  const hostmem::Handle h = hostmem::HandleOf(unk);
  const bool base = h && hostmem::Address(h, 0) == static_cast<void*>(unk);
  IDispatch* disp = nullptr;
  GUID type{};
  if (SUCCEEDED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) && disp) {
    ITypeInfo* ti = nullptr;
    TYPEATTR* a = nullptr;
    if (SUCCEEDED(disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti)) && ti && SUCCEEDED(ti->GetTypeAttr(&a)) && a) {
      type = a->guid;
      ti->ReleaseTypeAttr(a);
    }
    if (ti) ti->Release();
  }
  Line("Object|%s|%d|%d|%s", Narrow(name).c_str(), base ? 1 : 0, disp ? 1 : 0, GuidText(type).c_str());
  if (base && type == kFlipperType) {
    // Reached through the pointer itself, as the registry reads element memory.
    Line("FlipperFields|%s|%d|%g|%g|%g|%u|%d", Narrow(name).c_str(), At<int32_t>(unk, 828), At<float>(unk, 2036),
         At<float>(unk, 2040), At<float>(unk, 2044), At<uint32_t>(unk, 2048), At<int32_t>(unk, 64));
    std::wstring n = L"SolenoidOn";
    LPOLESTR names[1] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    Line("FlipperMember|%s|SolenoidOn|%ld", Narrow(name).c_str(), long(id));
    g_flippers.emplace_back(Narrow(name), unk);
  }
  if (base && type == kBulbType) Line("BulbFields|%s|%g", Narrow(name).c_str(), At<float>(unk, 404));
  if (base && type == kTableType) Line("TableFields|%s|%u", Narrow(name).c_str(), At<uint32_t>(unk, 8000));
  if (disp) disp->Release();
}

// ---- the host's site, as the engine sees it ----

class SiteWrap final : public IActiveScriptSite {
 public:
  IActiveScriptSite* real = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IActiveScriptSite || riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return real->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override { return real->GetLCID(p); }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override {
    const HRESULT hr = real->GetItemInfo(name, mask, ppunk, ppti);
    GUID type{};
    if (SUCCEEDED(hr) && (mask & SCRIPTINFO_ITYPEINFO) && ppti && *ppti) {
      TYPEATTR* a = nullptr;
      if (SUCCEEDED((*ppti)->GetTypeAttr(&a)) && a) {
        type = a->guid;
        (*ppti)->ReleaseTypeAttr(a);
      }
    }
    Line("GetItemInfo|%s|%u|%08X|%s", Narrow(name).c_str(), unsigned(mask), unsigned(hr),
         (mask & SCRIPTINFO_ITYPEINFO) ? GuidText(type).c_str() : "");
    if (SUCCEEDED(hr) && mask == SCRIPTINFO_IUNKNOWN && ppunk && *ppunk && !recorded_) RecordObject(name, *ppunk);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override { return real->GetDocVersionString(p); }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT* v, const EXCEPINFO* e) override {
    return real->OnScriptTerminate(v, e);
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE s) override { return real->OnStateChange(s); }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* e) override {
    Line("OnScriptError");
    return real->OnScriptError(e);
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return real->OnEnterScript(); }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return real->OnLeaveScript(); }
  // The raw fields are recorded at the first announcement only (the parse repeats it).
  bool recorded_ = false;
};
SiteWrap g_site;

// ---- the engine, as the host sees it ----

class ScriptWrap final : public IActiveScript {
 public:
  IActiveScript* real = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    Line("Script.QueryInterface|%s", GuidText(riid).c_str());
    return real->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
  HRESULT STDMETHODCALLTYPE SetScriptSite(IActiveScriptSite* site) override {
    Line("SetScriptSite");
    g_site.real = site;
    return real->SetScriptSite(&g_site);
  }
  HRESULT STDMETHODCALLTYPE GetScriptSite(REFIID riid, void** ppv) override { return real->GetScriptSite(riid, ppv); }
  HRESULT STDMETHODCALLTYPE SetScriptState(SCRIPTSTATE ss) override {
    const HRESULT hr = real->SetScriptState(ss);
    Line("SetScriptState|%d|%08X", int(ss), unsigned(hr));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetScriptState(SCRIPTSTATE* p) override { return real->GetScriptState(p); }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Where the game left each flipper: the angle the host keeps current.
    for (const auto& [name, unk] : g_flippers) Line("FlipperAngle|%s|%d", name.c_str(), At<int32_t>(unk, 828));
    Line("Close");
    return real->Close();
  }
  HRESULT STDMETHODCALLTYPE AddNamedItem(LPCOLESTR name, DWORD flags) override {
    Line("AddNamedItem|%s|%u", Narrow(name).c_str(), unsigned(flags));
    return real->AddNamedItem(name, flags);
  }
  HRESULT STDMETHODCALLTYPE AddTypeLib(REFGUID g, DWORD a, DWORD b, DWORD c) override {
    return real->AddTypeLib(g, a, b, c);
  }
  HRESULT STDMETHODCALLTYPE GetScriptDispatch(LPCOLESTR name, IDispatch** pp) override {
    return real->GetScriptDispatch(name, pp);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentScriptThreadID(SCRIPTTHREADID* p) override {
    return real->GetCurrentScriptThreadID(p);
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadID(DWORD t, SCRIPTTHREADID* p) override {
    return real->GetScriptThreadID(t, p);
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadState(SCRIPTTHREADID t, SCRIPTTHREADSTATE* p) override {
    return real->GetScriptThreadState(t, p);
  }
  HRESULT STDMETHODCALLTYPE InterruptScriptThread(SCRIPTTHREADID t, const EXCEPINFO* e, DWORD f) override {
    return real->InterruptScriptThread(t, e, f);
  }
  HRESULT STDMETHODCALLTYPE Clone(IActiveScript** pp) override { return real->Clone(pp); }
};
ScriptWrap g_script;

class ParseWrap final : public IActiveScriptParse32 {
 public:
  IActiveScriptParse32* real = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    Line("Parse.QueryInterface|%s", GuidText(riid).c_str());
    const HRESULT hr = real->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && riid == IID_IActiveScript && *ppv) {
      g_script.real = static_cast<IActiveScript*>(*ppv);
      *ppv = &g_script;
    }
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    Line("InitNew");
    return real->InitNew();
  }
  HRESULT STDMETHODCALLTYPE AddScriptlet(LPCOLESTR a, LPCOLESTR b, LPCOLESTR c, LPCOLESTR d, LPCOLESTR e,
                                         LPCOLESTR f, DWORD g, ULONG h, DWORD i, BSTR* j, EXCEPINFO* k) override {
    return real->AddScriptlet(a, b, c, d, e, f, g, h, i, j, k);
  }
  HRESULT STDMETHODCALLTYPE ParseScriptText(LPCOLESTR code, LPCOLESTR item, IUnknown* context, LPCOLESTR delimiter,
                                            DWORD cookie, ULONG line, DWORD flags, VARIANT* result,
                                            EXCEPINFO* ex) override {
    g_site.recorded_ = true;
    const HRESULT hr = real->ParseScriptText(code, item, context, delimiter, cookie, line, flags, result, ex);
    Line("ParseScriptText|%zu|%08X", code ? std::wcslen(code) : 0, unsigned(hr));
    return hr;
  }
};
ParseWrap g_parse;

decltype(&CoCreateInstance) Real_CoCreateInstance = CoCreateInstance;

HRESULT Routed_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
  const HRESULT hr = Real_CoCreateInstance(clsid, outer, context, riid, ppv);
  Line("CoCreateInstance|%s|%d|%u|%s|%08X", GuidText(clsid).c_str(), outer ? 1 : 0, unsigned(context),
       GuidText(riid).c_str(), unsigned(hr));
  if (SUCCEEDED(hr) && riid == IID_IActiveScriptParse32 && ppv && *ppv) {
    g_parse.real = static_cast<IActiveScriptParse32*>(*ppv);
    *ppv = &g_parse;
  }
  return hr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (const char* path = std::getenv("HOST_SCRIPT_TRACE_FILE")) g_out = std::fopen(path, "w");
    if (g_out) std::setvbuf(g_out, nullptr, _IOLBF, 0);
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourAttach(reinterpret_cast<PVOID*>(&Real_CoCreateInstance), reinterpret_cast<PVOID>(Routed_CoCreateInstance));
    Line("Attached|%ld", long(DetourTransactionCommit()));
  } else if (reason == DLL_PROCESS_DETACH && g_out) {
    Line("Detached");
    std::fclose(g_out);
    g_out = nullptr;
  }
  return TRUE;
}
