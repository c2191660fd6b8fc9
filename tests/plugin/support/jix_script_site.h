// A script site for tests that run table-script text through JIX's engine
// in process: the root object is the library item, other named items are
// borrowed from the test, and script errors are counted.
#pragma once
#include <map>
#include <string>

#include "script/objects/script_objects.h"  // GetRootObject
#include "win/activscp.h"
#include "windows.h"

namespace testsupport {

class JixScriptSite : public IActiveScriptSite {
 public:
  std::map<std::wstring, IDispatch*> items;  // borrowed
  int errors = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IActiveScriptSite ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override {
    *p = 0x409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override {
    if (ppunk) *ppunk = nullptr;
    if (ppti) *ppti = nullptr;
    IDispatch* d = std::wstring(name) == L"JIXVBS_FUNCTIONS_LIBRARY" ? GetRootObject() : nullptr;
    if (!d && items.count(name)) d = items[name];
    if (!d) return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_IUNKNOWN) && ppunk) {
      d->AddRef();
      *ppunk = d;
    }
    if ((mask & SCRIPTINFO_ITYPEINFO) && ppti) d->GetTypeInfo(0, 0, ppti);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override {
    ++errors;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
};

}  // namespace testsupport
