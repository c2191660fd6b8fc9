// What the engine's own dispatch objects (Err, dictionaries, class instances,
// GetRef's procedure objects, the script's dispatch) share.
#pragma once
#include "win/oleauto.h"

namespace vbs {

// No type information: callers find members by name.
template <class Base>
class Untyped : public Base {
 public:
  using Base::Base;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return DISP_E_BADINDEX;
  }
};

// One Invoke's parameters as the objects read them: none when the caller
// passed none, the result started Empty, arguments in the order written
// (DISPPARAMS keeps them last first).
class InvokeCall {
 public:
  InvokeCall(DISPPARAMS* given, WORD flags, VARIANT* result)
      : dp(given ? given : &none_), put((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    if (result) VariantInit(result);
  }
  InvokeCall(const InvokeCall&) = delete;
  InvokeCall& operator=(const InvokeCall&) = delete;

  // E_INVALIDARG when a count comes without its arguments.
  HRESULT Readable() const { return dp->cArgs && !dp->rgvarg ? E_INVALIDARG : S_OK; }
  // A put names exactly its value (DISPID_PROPERTYPUT); other calls name none.
  HRESULT NamedArgs() const {
    if (put && (dp->cArgs < 1 || dp->cNamedArgs != 1 || !dp->rgdispidNamedArgs ||
                dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_PARAMNOTFOUND;
    if (!put && dp->cNamedArgs) return DISP_E_NONAMEDARGS;
    return S_OK;
  }
  // Arguments besides the value put.
  UINT Count() const { return dp->cArgs - (put && dp->cArgs ? 1 : 0); }
  VARIANT& Arg(UINT i) const { return dp->rgvarg[dp->cArgs - 1 - i]; }
  // Not given, or given as the missing-argument marker.
  bool Missing(UINT i) const {
    return i >= dp->cArgs || (Arg(i).vt == VT_ERROR && Arg(i).scode == DISP_E_PARAMNOTFOUND);
  }

  DISPPARAMS* const dp;
  const bool put;

 private:
  DISPPARAMS none_{nullptr, nullptr, 0, 0};
};

}  // namespace vbs
