// A plug-in that hands a table script an object of its own (JIX_GetCOM): one
// member, Answer, which reads 42. It keeps the object and counts the
// references others hold; when the plug-in goes it says how many are left.
#include <cstdio>
#include <cwchar>

#include "JIX.h"
#include "windows.h"
#include "win/oleauto.h"

namespace {

class Answerer final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++held); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--held); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ti) override {
    if (ti) *ti = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"Answer") != 0) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantInit(result);
      result->vt = VT_I4;
      result->lVal = 42;
    }
    return S_OK;
  }
  long held = 0;  // references others hold; the plug-in's own is not counted
};

Answerer g_answerer;

struct Report {
  ~Report() { std::fprintf(stderr, "com plug-in: %ld references left\n", g_answerer.held); }
} g_report;

}  // namespace

extern "C" {
JIX_API void JIX_load(struct HINSTANCE__*) {}
// The plug-in keeps its object: the caller gets it without a reference.
JIX_API void* JIX_GetCOM(void) { return static_cast<IDispatch*>(&g_answerer); }
}
