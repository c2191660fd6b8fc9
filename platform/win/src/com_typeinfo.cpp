// Type descriptions built in code, the dispatch helpers over them, type
// libraries and LoadTypeLib.
//
// A member is invoked through its handler rather than through a pointer table:
// Invoke checks the argument count, converts each argument to its declared type,
// fills omitted optional arguments, passes by-reference arguments so that the
// handler's writes reach the caller, and returns DISP_E_* before the member runs.
#include <dlfcn.h>

#include <cwctype>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "win/com.h"

namespace com {
namespace {

// Builds COM type descriptions in memory and runs IDispatch calls against them. TypeInfoBuilder
// collects members in a private TypeInfo, Build hands out a copy, and TypeLibBuilder groups type
// infos into a TypeLib. At run time DispatchObject::Invoke goes through DispInvoke to
// TypeInfo::Invoke, which picks a member by id and kind, arranges the arguments and calls its
// Handler. GetIDsOfNames supplies the ids for that call, with parameter positions serving as
// named-argument ids. RegisterTypeLibResource adds factories to a mutex-guarded list that
// LoadTypeLib searches, so a library must be registered before it can be loaded.
bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  if (!b) return false;
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0) return false;
    if (std::towupper(wint_t(a[i])) != std::towupper(wint_t(b[i]))) return false;
  }
  return b[i] == 0;
}

// Passes the length explicitly, so the copy does not stop at an embedded zero. The caller owns the
// result and frees it with SysFreeString.
BSTR MakeBstr(const std::wstring& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

// One callable entry. A property's get and put are separate Members that may share an id, so a
// call is resolved by id and kind together, while name lookups stop at the first match in
// declaration order.
struct Member {
  std::wstring name;
  DISPID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  std::vector<Param> params;  // a put's value is the last one
  // Stays VT_EMPTY for puts. GetFuncDesc reports that as VT_VOID, and Invoke then leaves the
  // result unconverted.
  VARTYPE ret = VT_EMPTY;
  // May be empty: Invoke still checks the arguments first and then returns E_NOTIMPL.
  Handler fn;
  std::wstring doc;
};

// Holds one counted reference that ~TypeInfo releases. Copying an Impl copies only the pointer, so
// whoever copies the list must call AddRef for the new entries.
struct Impl {
  ITypeInfo* ti;
  INT flags;
};

// The zero value of a declared type, for an omitted optional argument.
void ZeroOf(VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // VT_VARIANT is not a payload type of its own, so the omission is expressed with the same
  // DISP_E_PARAMNOTFOUND marker that Invoke recognises in a caller's argument.
  if (vt == VT_VARIANT) {
    out->vt = VT_ERROR;
    out->scode = DISP_E_PARAMNOTFOUND;
    return;
  }
  out->vt = vt;
  // The string is allocated, so `out` owns it and must be cleared by its holder.
  if (vt == VT_BSTR) out->bstrVal = SysAllocString(L"");
}

// Stores `value` where the by-reference argument `ref` points, in the type it points at.
HRESULT StoreThrough(VARIANT* ref, const VARIANT& value) {
  VARTYPE base = VARTYPE(ref->vt & ~VT_BYREF);
  if (!ref->byref) return E_POINTER;
  // A reference to a whole VARIANT can hold whatever type the value has, so it is copied without
  // conversion. Every other target has a fixed type.
  if (base == VT_VARIANT) return VariantCopyInd(ref->pvarVal, &value);
  Variant v;
  // Converts into a local first, so a failed conversion returns before the caller's variable has
  // been touched.
  HRESULT hr = VariantChangeType(&v, &value, 0, base);
  if (FAILED(hr)) return hr;
  switch (base) {
    case VT_I1: *ref->pcVal = v.cVal; break;
    case VT_UI1: *ref->pbVal = v.bVal; break;
    case VT_I2: *ref->piVal = v.iVal; break;
    case VT_UI2: *ref->puiVal = v.uiVal; break;
    case VT_I4: *ref->plVal = v.lVal; break;
    case VT_UI4: *ref->pulVal = v.ulVal; break;
    case VT_INT: *ref->pintVal = v.intVal; break;
    case VT_UINT: *ref->puintVal = v.uintVal; break;
    case VT_I8: *ref->pllVal = v.llVal; break;
    case VT_UI8: *ref->pullVal = v.ullVal; break;
    case VT_R4: *ref->pfltVal = v.fltVal; break;
    case VT_R8: *ref->pdblVal = v.dblVal; break;
    case VT_DATE: *ref->pdate = v.date; break;
    case VT_CY: *ref->pcyVal = v.cyVal; break;
    case VT_BOOL: *ref->pboolVal = v.boolVal; break;
    case VT_ERROR: *ref->pscode = v.scode; break;
    case VT_BSTR:
      // The caller's old string is freed and the new one moved in. Marking `v` as VT_EMPTY
      // afterwards gives up its ownership; otherwise its cleanup would free the string the caller
      // now holds. The two interface cases below follow the same pattern with Release.
      SysFreeString(*ref->pbstrVal);
      *ref->pbstrVal = v.bstrVal;
      v.vt = VT_EMPTY;
      break;
    case VT_DISPATCH:
      if (*ref->ppdispVal) (*ref->ppdispVal)->Release();
      *ref->ppdispVal = v.pdispVal;
      v.vt = VT_EMPTY;
      break;
    case VT_UNKNOWN:
      if (*ref->ppunkVal) (*ref->ppunkVal)->Release();
      *ref->ppunkVal = v.punkVal;
      v.vt = VT_EMPTY;
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// A pointer to the value inside `v`, for passing it by reference as `base`.
void* ValueAddress(VARIANT* v) {
  switch (v->vt) {
    case VT_BSTR: return &v->bstrVal;
    case VT_DISPATCH: return &v->pdispVal;
    case VT_UNKNOWN: return &v->punkVal;
    default: return &v->llVal;  // every scalar member starts at the union's start
  }
}

// One allocation group behind a FUNCDESC. The descriptor points into the three arrays, so they
// must live until ReleaseFuncDesc frees the whole group.
struct FuncDescBlock {
  FUNCDESC fd;  // first: ReleaseFuncDesc finds the block from it
  // The three arrays run parallel: entry i of each one belongs to parameter i.
  ELEMDESC* params;
  PARAMDESCEX* defaults;
  TYPEDESC* pointed;
  UINT count;
};

// The builders fill the public fields before the object is handed out, and the methods here only
// read them afterwards. The destructor is private, so its lifetime ends through Release and not
// through a direct delete.
class TypeInfo final : public RefCounted<ITypeInfo, IID_ITypeInfo> {
 public:
  GUID guid{};
  std::wstring name;
  std::wstring doc;
  TYPEKIND kind = TKIND_DISPATCH;
  WORD typeFlags = 0;
  std::vector<Member> members;
  std::vector<Impl> impls;

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** pp) override {
    if (!pp) return E_INVALIDARG;
    auto* a = new (std::nothrow) TYPEATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->guid = guid;
    a->lcid = 0;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->cbSizeInstance = sizeof(void*);
    a->typekind = kind;
    a->cFuncs = WORD(members.size());
    a->cImplTypes = WORD(impls.size());
    a->cbSizeVft = WORD(7 * sizeof(void*));
    a->cbAlignment = WORD(alignof(void*));
    a->wTypeFlags = typeFlags;
    a->wMajorVerNum = 1;
    *pp = a;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* a) override { delete a; }

  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** pp) override {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    if (index >= members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const Member& m = members[index];
    auto* b = new (std::nothrow) FuncDescBlock{};
    if (!b) return E_OUTOFMEMORY;
    b->count = UINT(m.params.size());
    // The extra entry keeps each array non-empty for a member without parameters. All three are
    // value-initialised, so cleanup can run on them even if a later step fails.
    b->params = new (std::nothrow) ELEMDESC[b->count + 1]{};
    b->defaults = new (std::nothrow) PARAMDESCEX[b->count + 1]{};
    b->pointed = new (std::nothrow) TYPEDESC[b->count + 1]{};
    if (!b->params || !b->defaults || !b->pointed) {
      // Works on a half-built block: count is already set, delete[] accepts null, and the default
      // values are still empty variants.
      ReleaseFuncDesc(&b->fd);
      return E_OUTOFMEMORY;
    }
    SHORT optNoDefault = 0;
    for (UINT i = 0; i < b->count; ++i) {
      const Param& p = m.params[i];
      ELEMDESC& e = b->params[i];
      // A by-reference type is described as VT_PTR to its base type. For example VT_BYREF|VT_I4
      // becomes VT_PTR with lptdesc pointing at a TYPEDESC whose vt is VT_I4.
      if (p.vt & VT_BYREF) {
        b->pointed[i].vt = VARTYPE(p.vt & ~VT_BYREF);
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = &b->pointed[i];
      } else {
        e.tdesc.vt = p.vt;
      }
      USHORT flags = PARAMFLAG_FIN;
      if (p.vt & VT_BYREF) flags |= PARAMFLAG_FOUT;
      PARAMDESCEX& d = b->defaults[i];
      d.cBytes = sizeof(PARAMDESCEX);
      VariantInit(&d.varDefaultValue);
      if (p.optional) {
        flags |= PARAMFLAG_FOPT;
        // A default of VT_EMPTY means that none was declared. Only such optional parameters are
        // counted in cParamsOpt; those with a value are marked by PARAMFLAG_FHASDEFAULT instead.
        if (p.def.vt != VT_EMPTY) {
          flags |= PARAMFLAG_FHASDEFAULT;
          // This is a real copy owned by the block, which is why ReleaseFuncDesc clears each
          // default before deleting the array.
          VariantCopy(&d.varDefaultValue, &p.def);
          e.paramdesc.pparamdescex = &d;
        } else {
          ++optNoDefault;
        }
      }
      e.paramdesc.wParamFlags = flags;
    }
    FUNCDESC& f = b->fd;
    f.memid = m.id;
    f.lprgelemdescParam = b->count ? b->params : nullptr;
    f.funckind = FUNC_DISPATCH;
    f.invkind = m.kind;
    f.callconv = CC_STDCALL;
    f.cParams = SHORT(b->count);
    f.cParamsOpt = optNoDefault;
    f.oVft = 0;
    f.elemdescFunc.tdesc.vt = m.ret == VT_EMPTY ? VARTYPE(VT_VOID) : m.ret;
    *pp = &b->fd;
    return S_OK;
  }
  // Accepts only descriptors made by GetFuncDesc, since the cast relies on the surrounding
  // FuncDescBlock. Null is ignored.
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* f) override {
    if (!f) return;
    auto* b = reinterpret_cast<FuncDescBlock*>(f);
    if (b->defaults)
      for (UINT i = 0; i < b->count; ++i) VariantClear(&b->defaults[i].varDefaultValue);
    delete[] b->params;
    delete[] b->defaults;
    delete[] b->pointed;
    delete b;
  }

  // Members are methods and properties only, so no index has a variable behind it.
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC** pp) override {
    if (pp) *pp = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pc) override {
    if (!names || !pc) return E_INVALIDARG;
    *pc = 0;
    const Member* m = nullptr;
    for (const Member& x : members) {
      if (x.id != memid) continue;
      // Prefers an entry that is not a property put and settles for a put only if the id has
      // nothing else. With a put declared before its get, the loop first takes the put, then
      // replaces it with the get and stops.
      if (!m || x.kind != INVOKE_PROPERTYPUT) m = &x;
      if (x.kind != INVOKE_PROPERTYPUT) break;
    }
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    size_t named = m->params.size();
    // The value of a put is its last parameter and is not reported. A put with parameters (index,
    // value) yields the member name and one parameter name.
    if (m->kind == INVOKE_PROPERTYPUT || m->kind == INVOKE_PROPERTYPUTREF) named = named ? named - 1 : 0;
    UINT n = 0;
    // Output stops at cMax without an error; *pc tells the caller how many strings it received and
    // must free.
    if (n < cMax) names[n++] = MakeBstr(m->name);
    for (size_t i = 0; i < named && n < cMax; ++i) names[n++] = MakeBstr(m->params[i].name);
    *pc = n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* p) override {
    if (!p) return E_INVALIDARG;
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *p = HREFTYPE(index + 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* p) override {
    if (!p) return E_INVALIDARG;
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *p = impls[index].flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE h, ITypeInfo** pp) override {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    if (h == 0 || h > impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pp = impls[h - 1].ti;
    (*pp)->AddRef();
    return S_OK;
  }

  // names[0] is looked up as a member and the remaining names as its parameters. A parameter's id
  // is its zero-based position, which is what Invoke expects in rgdispidNamedArgs.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) override {
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    // Set up front so that names which are not found keep MEMBERID_NIL, even when others in the
    // same call resolve.
    for (UINT i = 0; i < cNames; ++i) ids[i] = MEMBERID_NIL;
    const Member* found = nullptr;
    for (const Member& m : members)
      if (SameNoCase(m.name, names[0])) {
        found = &m;
        break;
      }
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
      bool ok = false;
      // Searches every member that shares the id, because the get and the put of one property may
      // name their parameters differently. Unnamed parameters, such as the value of a put, are
      // skipped.
      for (const Member& m : members) {
        if (m.id != found->id) continue;
        for (size_t k = 0; k < m.params.size() && !ok; ++k)
          if (!m.params[k].name.empty() && SameNoCase(m.params[k].name, names[i])) {
            ids[i] = DISPID(k);
            ok = true;
          }
        if (ok) break;
      }
      // Remembers the failure but keeps going, so the later names are still resolved.
      if (!ok) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(PVOID self, MEMBERID memid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override;

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pName, BSTR* pDoc, DWORD* pCtx,
                                             BSTR* pHelp) override {
    const std::wstring* n = nullptr;
    const std::wstring* d = nullptr;
    // MEMBERID_NIL selects the type itself. Otherwise the first member with the id supplies the
    // texts, so a description attached to a second accessor with the same id is not returned.
    if (memid == MEMBERID_NIL) {
      n = &name;
      d = &doc;
    } else {
      for (const Member& m : members)
        if (m.id == memid) {
          n = &m.name;
          d = &m.doc;
          break;
        }
      if (!n) return TYPE_E_ELEMENTNOTFOUND;
    }
    if (pName) *pName = MakeBstr(*n);
    if (pDoc) *pDoc = d->empty() ? nullptr : MakeBstr(*d);
    if (pCtx) *pCtx = 0;
    if (pHelp) *pHelp = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID* ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* p) override {
    if (p) *p = nullptr;
    return S_OK;
  }
  // A TypeInfo keeps no link to the library that holds it, so there is nothing to report.
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** pp, UINT* pIndex) override {
    if (pp) *pp = nullptr;
    if (pIndex) *pIndex = 0;
    return E_NOTIMPL;
  }

 private:
  ~TypeInfo() override {
    for (Impl& i : impls) i.ti->Release();
  }
  const Member* Find(MEMBERID id, INVOKEKIND k) const {
    for (const Member& m : members)
      if (m.id == id && m.kind == k) return &m;
    return nullptr;
  }
};

HRESULT TypeInfo::Invoke(PVOID self, MEMBERID memid, WORD flags, DISPPARAMS* dp, VARIANT* pVarResult,
                         EXCEPINFO* ex, UINT* argErr) {
  // A DISPPARAMS whose counts and pointers disagree is rejected here, because the code below
  // indexes both arrays without further checks.
  if (!dp) return E_INVALIDARG;
  if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs || (dp->cNamedArgs && !dp->rgdispidNamedArgs))
    return E_INVALIDARG;

  const Member* m = nullptr;
  // A put is tried before a put by reference when the caller allows both.
  if (flags & DISPATCH_PROPERTYPUT) m = Find(memid, INVOKE_PROPERTYPUT);
  if (!m && (flags & DISPATCH_PROPERTYPUTREF)) m = Find(memid, INVOKE_PROPERTYPUTREF);
  // A call with a put flag never falls back to a get or a method. Without one, a caller may
  // combine DISPATCH_METHOD and DISPATCH_PROPERTYGET, and the method wins if both exist.
  if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
    if (flags & DISPATCH_METHOD) m = Find(memid, INVOKE_FUNC);
    if (!m && (flags & DISPATCH_PROPERTYGET)) m = Find(memid, INVOKE_PROPERTYGET);
  }
  if (!m) return DISP_E_MEMBERNOTFOUND;
  const bool isPut = m->kind == INVOKE_PROPERTYPUT || m->kind == INVOKE_PROPERTYPUTREF;
  const size_t n = m->params.size();
  // Keeping the value of a put out of the slots means that it can be supplied only under the name
  // DISPID_PROPERTYPUT, never by position.
  const size_t slots = isPut && n ? n - 1 : n;  // parameters that take positional arguments

  // Which caller argument fills each declared parameter, and where it sits in rgvarg.
  std::vector<VARIANT*> given(n, nullptr);
  std::vector<UINT> where(n, 0);
  // Named arguments occupy the front of rgvarg, so rgdispidNamedArgs[i] names rgvarg[i].
  for (UINT i = 0; i < dp->cNamedArgs; ++i) {
    DISPID id = dp->rgdispidNamedArgs[i];
    size_t k;
    if (isPut && id == DISPID_PROPERTYPUT && n) {
      k = n - 1;
    } else if (id >= 0 && size_t(id) < slots) {
      k = size_t(id);
    } else {
      if (argErr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    // The same parameter was named twice.
    if (given[k]) {
      if (argErr) *argErr = i;
      return DISP_E_BADPARAMCOUNT;
    }
    given[k] = &dp->rgvarg[i];
    where[k] = i;
  }
  if (isPut && (!n || !given[n - 1])) return DISP_E_PARAMNOTOPTIONAL;
  const UINT positional = dp->cArgs - dp->cNamedArgs;
  if (positional > slots) return DISP_E_BADPARAMCOUNT;
  // Positional arguments are stored last to first behind the named ones. With cArgs 3 and
  // cNamedArgs 1, parameter 0 is rgvarg[2] and parameter 1 is rgvarg[1].
  for (UINT k = 0; k < positional; ++k) {
    UINT at = dp->cArgs - 1 - k;
    // A positional argument would land on a parameter that was already filled by name.
    if (given[k]) {
      if (argErr) *argErr = at;
      return DISP_E_BADPARAMCOUNT;
    }
    given[k] = &dp->rgvarg[at];
    where[k] = at;
  }

  // Arguments in declared types. `temps` own what was converted; `args` are what
  // the handler sees; `writeBack` names the caller's reference to update.
  std::vector<VARIANT> args(n);
  // Sized once and never resized, because by-reference entries in `args` point into these
  // elements.
  std::vector<Variant> temps(n);
  std::vector<VARIANT*> writeBack(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const Param& p = m->params[i];
    VARIANT* g = given[i];
    VARIANT* gv = g;
    // Read through a by-reference VARIANT to see whether the argument is "missing".
    if (gv && gv->vt == (VT_BYREF | VT_VARIANT) && gv->pvarVal) gv = gv->pvarVal;
    // An argument is missing if no slot was filled or if it carries the DISP_E_PARAMNOTFOUND
    // marker. For a parameter declared VT_ERROR the marker is an ordinary value and is passed on.
    bool missing = !g || (gv->vt == VT_ERROR && gv->scode == DISP_E_PARAMNOTFOUND && p.vt != VT_ERROR);
    VARTYPE base = VARTYPE(p.vt & ~VT_BYREF);
    VariantInit(&args[i]);
    if (missing) {
      if (!p.optional) {
        // An argument that was never passed has no place in rgvarg, so 0 is reported. A marker
        // that was passed reports its own position.
        if (argErr) *argErr = g ? where[i] : 0;
        return g ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
      }
      if (p.vt == VT_VARIANT && p.def.vt == VT_EMPTY && g) {
        args[i] = *g;  // an optional VARIANT sees the marker it was given
        continue;
      }
      if (p.def.vt != VT_EMPTY && base != VT_VARIANT) {
        if (FAILED(VariantChangeType(&temps[i], &p.def, 0, base))) return DISP_E_TYPEMISMATCH;
      } else if (p.def.vt != VT_EMPTY) {
        VariantCopy(&temps[i], &p.def);
      } else {
        ZeroOf(base, &temps[i]);
      }
      // The reference leads to the temporary, so the handler always has somewhere to write.
      // writeBack is not set, so whatever it writes there is dropped.
      if (p.vt & VT_BYREF) {
        args[i].vt = p.vt;
        args[i].byref = base == VT_VARIANT ? static_cast<void*>(&temps[i]) : ValueAddress(&temps[i]);
      } else {
        args[i] = temps[i];
      }
      continue;
    }
    if (p.vt == VT_VARIANT) {
      args[i] = *g;  // as the caller gave it, references included
      continue;
    }
    if (p.vt & VT_BYREF) {
      if (g->vt == p.vt) {
        args[i] = *g;  // the handler writes straight through the caller's pointer
        continue;
      }
      // The caller's type differs from the declared reference, so the handler works on a converted
      // copy. For a declared VT_BYREF|VT_I4 and a caller's VT_BYREF|VT_I2 holding 5, the temporary
      // holds a VT_I4 of 5; if the handler sets 7, StoreThrough converts it back and stores 7 as
      // VT_I2.
      HRESULT hr = base == VT_VARIANT ? VariantCopyInd(&temps[i], g) : VariantChangeType(&temps[i], g, 0, base);
      if (FAILED(hr)) {
        if (argErr) *argErr = where[i];
        return DISP_E_TYPEMISMATCH;
      }
      args[i].vt = p.vt;
      args[i].byref = base == VT_VARIANT ? static_cast<void*>(&temps[i]) : ValueAddress(&temps[i]);
      // An argument passed by value has no caller variable to update, so only references are
      // remembered.
      if (g->vt & VT_BYREF) writeBack[i] = g;
      continue;
    }
    if (g->vt == p.vt) {
      args[i] = *g;  // borrowed, not copied
      continue;
    }
    HRESULT hr = VariantChangeType(&temps[i], g, 0, p.vt);
    if (FAILED(hr)) {
      if (argErr) *argErr = where[i];
      // Overflow is kept apart from other conversion failures, which are all reported as a type
      // mismatch.
      return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    // A bitwise copy: `temps` still owns any string or interface and clears it when Invoke
    // returns, so a handler that keeps one needs its own copy or reference.
    args[i] = temps[i];
  }

  if (!m->fn) return E_NOTIMPL;
  // Stands in when the caller wants no result, so the handler always gets a valid pointer and
  // whatever it returns is still cleaned up.
  Variant local;
  VARIANT* result = pVarResult ? pVarResult : &local;
  // The result is treated as uninitialised output, so it is initialised and not cleared. Calls
  // rejected before this point leave it untouched.
  if (pVarResult) VariantInit(pVarResult);
  Call call{self, n ? args.data() : nullptr, UINT(n), result, ex};
  HRESULT hr = m->fn(call);
  if (SUCCEEDED(hr)) {
    // Only methods and gets have a declared result type. VT_VARIANT accepts whatever the handler
    // produced, and a result left empty is not converted.
    VARTYPE want = m->kind == INVOKE_PROPERTYGET || m->kind == INVOKE_FUNC ? m->ret : VARTYPE(VT_EMPTY);
    if (want != VT_EMPTY && want != VT_VARIANT && result->vt != want && result->vt != VT_EMPTY)
      VariantChangeType(result, result, 0, want);
    // Copies go back to the caller only after success. Where the handler held the caller's own
    // pointer, its writes have already taken effect, even on failure.
    for (size_t i = 0; i < n; ++i)
      if (writeBack[i]) StoreThrough(writeBack[i], temps[i]);
  }
  return hr;
}

class TypeLib final : public RefCounted<ITypeLib, IID_ITypeLib> {
 public:
  GUID libid{};
  std::wstring name;
  std::wstring doc;
  WORD major = 1, minor = 0;
  // Shares its indexes with `guids` and `kinds`, so all three must grow together. Each pointer is
  // a counted reference that ~TypeLib releases.
  std::vector<ITypeInfo*> infos;
  std::vector<GUID> guids;
  std::vector<TYPEKIND> kinds;

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return UINT(infos.size()); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** pp) override {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    if (index >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pp = infos[index];
    (*pp)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* p) override {
    if (!p) return E_INVALIDARG;
    if (index >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
    *p = kinds[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID g, ITypeInfo** pp) override {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    for (size_t i = 0; i < infos.size(); ++i)
      if (guids[i] == g) {
        *pp = infos[i];
        (*pp)->AddRef();
        return S_OK;
      }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** pp) override {
    if (!pp) return E_INVALIDARG;
    auto* a = new (std::nothrow) TLIBATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->guid = libid;
    a->lcid = 1033;
    a->syskind = SYS_WIN32;
    a->wMajorVerNum = major;
    a->wMinorVerNum = minor;
    *pp = a;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* a) override { delete a; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pName, BSTR* pDoc, DWORD* pCtx, BSTR* pHelp) override {
    // Index -1 describes the library itself. Other valid indexes are answered by the type info's
    // own GetDocumentation.
    if (index == -1) {
      if (pName) *pName = MakeBstr(name);
      if (pDoc) *pDoc = doc.empty() ? nullptr : MakeBstr(doc);
      if (pCtx) *pCtx = 0;
      if (pHelp) *pHelp = nullptr;
      return S_OK;
    }
    if (index < 0 || size_t(index) >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
    return infos[size_t(index)]->GetDocumentation(MEMBERID_NIL, pName, pDoc, pCtx, pHelp);
  }
  // Reports TRUE if the text matches a type's name or one of its members, ignoring case, and stops
  // at the first type that matches.
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR sz, ULONG, BOOL* pf) override {
    if (!sz || !pf) return E_INVALIDARG;
    *pf = FALSE;
    for (ITypeInfo* ti : infos) {
      BSTR n = nullptr;
      if (SUCCEEDED(ti->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr)) &&
          SameNoCase(ToString(n), sz))
        *pf = TRUE;
      SysFreeString(n);
      MEMBERID id;
      // Passing a single name restricts the lookup to member names, since parameters are resolved
      // only from the second name on.
      LPOLESTR names[1] = {sz};
      if (SUCCEEDED(ti->GetIDsOfNames(names, 1, &id))) *pf = TRUE;
      if (*pf) break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pc) override {
    if (pc) *pc = 0;
    return E_NOTIMPL;
  }

 private:
  ~TypeLib() override {
    for (ITypeInfo* t : infos) t->Release();
  }
};

struct TypeLibRegistration {
  std::wstring module;  // file name, upper-cased
  UINT index;
  TypeLibFactory make;
};

// Guards the list returned by Registrations; hold it for every access.
std::mutex g_libLock;
std::vector<TypeLibRegistration>& Registrations() {
  // Created on first use and never destroyed, so the list can be used from static constructors in
  // any order and also during process exit.
  static auto* r = new std::vector<TypeLibRegistration>;
  return *r;
}

// Produces the key used for both registering and loading. "C:\app\Foo.dll" becomes "FOO.DLL", so
// directories and letter case do not matter; a path without a separator is used whole.
std::wstring FileNameUpper(const std::wstring& path) {
  size_t s = path.find_last_of(L"\\/");
  std::wstring n = s == std::wstring::npos ? path : path.substr(s + 1);
  for (wchar_t& c : n) c = wchar_t(std::towupper(wint_t(c)));
  return n;
}

}  // namespace

// ---- TypeInfoBuilder ----

struct TypeInfoBuilder::Data {
  TypeInfo* ti;
};

TypeInfoBuilder::TypeInfoBuilder(const GUID& guid, std::wstring name, TYPEKIND kind)
    : d_(new Data{new TypeInfo}) {
  d_->ti->guid = guid;
  d_->ti->name = std::move(name);
  d_->ti->kind = kind;
}

// Releases only the builder's working copy. Descriptions returned by Build have their own
// references.
TypeInfoBuilder::~TypeInfoBuilder() {
  if (d_->ti) d_->ti->Release();
  delete d_;
}

TypeInfoBuilder& TypeInfoBuilder::Method(std::wstring name, DISPID id, std::vector<Param> params, VARTYPE ret,
                                         Handler fn) {
  d_->ti->members.push_back(Member{std::move(name), id, INVOKE_FUNC, std::move(params), ret, std::move(fn), {}});
  return *this;
}

TypeInfoBuilder& TypeInfoBuilder::PropertyGet(std::wstring name, DISPID id, VARTYPE type, Handler fn,
                                              std::vector<Param> index) {
  d_->ti->members.push_back(
      Member{std::move(name), id, INVOKE_PROPERTYGET, std::move(index), type, std::move(fn), {}});
  return *this;
}

TypeInfoBuilder& TypeInfoBuilder::PropertyPut(std::wstring name, DISPID id, VARTYPE type, Handler fn,
                                              std::vector<Param> index) {
  // The value goes last and without a name. Invoke takes the last parameter as the value of a put,
  // and the empty name keeps GetIDsOfNames from resolving it.
  index.push_back(In(L"", type));
  d_->ti->members.push_back(
      Member{std::move(name), id, INVOKE_PROPERTYPUT, std::move(index), VT_EMPTY, std::move(fn), {}});
  return *this;
}

TypeInfoBuilder& TypeInfoBuilder::PropertyPutRef(std::wstring name, DISPID id, VARTYPE type, Handler fn) {
  std::vector<Param> params{In(L"", type)};
  d_->ti->members.push_back(
      Member{std::move(name), id, INVOKE_PROPERTYPUTREF, std::move(params), VT_EMPTY, std::move(fn), {}});
  return *this;
}

// Applies to the member added last, or to the type if there is none yet, so the text for the type
// must be set before the first member.
TypeInfoBuilder& TypeInfoBuilder::Doc(std::wstring text) {
  if (d_->ti->members.empty())
    d_->ti->doc = std::move(text);
  else
    d_->ti->members.back().doc = std::move(text);
  return *this;
}

// Takes its own reference, so the caller keeps the one it has. Null is ignored.
TypeInfoBuilder& TypeInfoBuilder::Implements(ITypeInfo* ti, INT implTypeFlags) {
  if (ti) {
    ti->AddRef();
    d_->ti->impls.push_back(Impl{ti, implTypeFlags});
  }
  return *this;
}

TypeInfoBuilder& TypeInfoBuilder::Flags(WORD typeFlags) {
  d_->ti->typeFlags = typeFlags;
  return *this;
}

// Can be called repeatedly; each result is a separate object whose first reference belongs to the
// caller. Returns null if the object cannot be allocated.
ITypeInfo* TypeInfoBuilder::Build() {
  // Later changes to the builder must not reach a handed-out description: copy.
  auto* out = new (std::nothrow) TypeInfo;
  if (!out) return nullptr;
  const TypeInfo& src = *d_->ti;
  out->guid = src.guid;
  out->name = src.name;
  out->doc = src.doc;
  out->kind = src.kind;
  out->typeFlags = src.typeFlags;
  out->members = src.members;
  out->impls = src.impls;
  // The vector assignment copied bare pointers, so each needs a reference of its own. Without it,
  // the builder and the copy would both release the same one.
  for (Impl& i : out->impls) i.ti->AddRef();
  return out;
}

// ---- TypeLibBuilder ----

struct TypeLibBuilder::Data {
  GUID libid;
  std::wstring name, doc;
  WORD major, minor;
  std::vector<ITypeInfo*> infos;
};

TypeLibBuilder::TypeLibBuilder(const GUID& libid, std::wstring name, WORD major, WORD minor)
    : d_(new Data{libid, std::move(name), {}, major, minor, {}}) {}

TypeLibBuilder::~TypeLibBuilder() {
  for (ITypeInfo* t : d_->infos) t->Release();
  delete d_;
}

TypeLibBuilder& TypeLibBuilder::Doc(std::wstring text) {
  d_->doc = std::move(text);
  return *this;
}

// Adds a reference that the builder's destructor releases. The order of the calls sets the type
// indexes in the finished library.
TypeLibBuilder& TypeLibBuilder::Add(ITypeInfo* ti) {
  if (ti) {
    ti->AddRef();
    d_->infos.push_back(ti);
  }
  return *this;
}

ITypeLib* TypeLibBuilder::Build() {
  auto* lib = new (std::nothrow) TypeLib;
  if (!lib) return nullptr;
  lib->libid = d_->libid;
  lib->name = d_->name;
  lib->doc = d_->doc;
  lib->major = d_->major;
  lib->minor = d_->minor;
  for (ITypeInfo* t : d_->infos) {
    TYPEATTR* a = nullptr;
    GUID g{};
    TYPEKIND k = TKIND_DISPATCH;
    // GUID and kind are read once here and stored beside the pointer. If the attributes are
    // unavailable, the entry keeps a zero GUID and TKIND_DISPATCH, so the lists stay aligned.
    if (SUCCEEDED(t->GetTypeAttr(&a)) && a) {
      g = a->guid;
      k = a->typekind;
      t->ReleaseTypeAttr(a);
    }
    t->AddRef();
    lib->infos.push_back(t);
    lib->guids.push_back(g);
    lib->kinds.push_back(k);
  }
  return lib;
}

// Uses dladdr to find the loaded module that contains the address and registers the factory under
// that module's file name. Returns false without a factory or if no loaded module contains the
// address.
bool RegisterTypeLibResource(const void* addressInModule, UINT index, TypeLibFactory make) {
  Dl_info info{};
  if (!make || !dladdr(addressInModule, &info) || !info.dli_fname) return false;
  std::string path = info.dli_fname;
  std::wstring wide(path.begin(), path.end());
  std::lock_guard<std::mutex> g(g_libLock);
  Registrations().push_back(TypeLibRegistration{FileNameUpper(wide), index, make});
  return true;
}

// ---- DispatchObject ----

DispatchObject::DispatchObject(ITypeInfo* ti, std::vector<IID> extraIids) : ti_(ti), extra_(std::move(extraIids)) {
  // A null type info is allowed: GetTypeInfoCount then reports 0, and name lookup and Invoke
  // return E_UNEXPECTED.
  if (ti_) ti_->AddRef();
}

DispatchObject::~DispatchObject() {
  if (ti_) ti_->Release();
}

// The extra IIDs name this same IDispatch.
HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppv) {
  for (const IID& i : extra_)
    if (riid == i) return RefCounted::QueryInterface(IID_IDispatch, ppv);
  return RefCounted::QueryInterface(riid, ppv);
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* p) {
  if (!p) return E_INVALIDARG;
  *p = ti_ ? 1 : 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT i, LCID, ITypeInfo** pp) {
  if (!pp) return E_INVALIDARG;
  *pp = nullptr;
  if (i != 0 || !ti_) return DISP_E_BADINDEX;
  ti_->AddRef();
  *pp = ti_;
  return S_OK;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!ti_) return E_UNEXPECTED;
  return DispGetIDsOfNames(ti_, names, n, ids);
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                               EXCEPINFO* ex, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!ti_) return E_UNEXPECTED;
  // `this` becomes a void* and reaches the handler through Call. It was a DispatchObject*, so code
  // that recovers the object must cast back to that type before going to a derived class.
  return DispInvoke(this, ti_, id, flags, dp, result, ex, argErr);
}

}  // namespace com

extern "C" {

WIN_EXPORT HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* names, UINT cNames, DISPID* ids) {
  if (!ptinfo) return E_INVALIDARG;
  return ptinfo->GetIDsOfNames(names, cNames, ids);
}

WIN_EXPORT HRESULT DispInvoke(void* self, ITypeInfo* ptinfo, DISPID id, WORD flags, DISPPARAMS* dp,
                              VARIANT* result, EXCEPINFO* ex, UINT* argErr) {
  if (!ptinfo) return E_INVALIDARG;
  return ptinfo->Invoke(self, id, flags, dp, result, ex, argErr);
}

WIN_EXPORT HRESULT DispGetParam(DISPPARAMS* dp, UINT position, VARTYPE vt, VARIANT* result, UINT* argErr) {
  if (!dp || !result) return E_INVALIDARG;
  // Done before the remaining checks, so later failures leave an initialised variant and
  // VariantChangeType has a valid destination.
  VariantInit(result);
  if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs) return E_INVALIDARG;
  // cArgs is one past the last index and serves as "not found" until a named argument matches.
  UINT at = dp->cArgs;
  // Names are searched first, comparing as DISPID. A caller can therefore pass
  // UINT(DISPID_PROPERTYPUT) as the position to fetch the value of a put.
  for (UINT i = 0; i < dp->cNamedArgs && dp->rgdispidNamedArgs; ++i)
    if (dp->rgdispidNamedArgs[i] == DISPID(position)) at = i;
  if (at == dp->cArgs) {
    UINT positional = dp->cArgs - dp->cNamedArgs;
    if (position >= positional) return DISP_E_PARAMNOTFOUND;
    // Positional arguments are stored in reverse: with three arguments and one named, position 0
    // reads rgvarg[2] and position 1 reads rgvarg[1]. Position 2 was rejected above.
    at = dp->cArgs - 1 - position;
  }
  HRESULT hr = VariantChangeType(result, &dp->rgvarg[at], 0, vt);
  if (FAILED(hr)) {
    if (argErr) *argErr = at;
    return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Opens no file: the path only selects a registered factory, and each successful call runs that
// factory again.
WIN_EXPORT HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib) {
  if (!file || !pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  std::wstring path = file;
  UINT index = 1;
  size_t s = path.find_last_of(L"\\/");
  // Looks for a resource index after the last separator. The length includes the separator, so at
  // most nine digits pass and the largest value, 999999999, fits a UINT.
  if (s != std::wstring::npos && s + 1 < path.size() && path.size() - s <= 10) {
    bool digits = true;
    UINT v = 0;
    for (size_t i = s + 1; i < path.size(); ++i) {
      if (path[i] < L'0' || path[i] > L'9') {
        digits = false;
        break;
      }
      v = v * 10 + UINT(path[i] - L'0');
    }
    if (digits) {
      // "C:\app\foo.dll\2" becomes index 2 and path "C:\app\foo.dll". A last part with any other
      // character is left as the file name, and the index stays 1.
      index = v;
      path.resize(s);
    }
  }
  std::wstring want = com::FileNameUpper(path);
  com::TypeLibFactory make = nullptr;
  {
    std::lock_guard<std::mutex> g(com::g_libLock);
    // The search does not stop at a match, so the latest registration for the same module and
    // index wins.
    for (const auto& r : com::Registrations())
      if (r.module == want && r.index == index) make = r.make;
  }
  if (!make) return TYPE_E_CANTLOADLIBRARY;
  // Runs after the lock is released, because the mutex is not recursive and a factory may itself
  // register or load a library. The reference it returns passes to the caller.
  ITypeLib* lib = make();
  if (!lib) return TYPE_E_CANTLOADLIBRARY;
  *pptlib = lib;
  return S_OK;
}

}  // extern "C"
