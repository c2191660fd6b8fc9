// What every script class shares: IUnknown and IDispatch over the type library
// (IDispatchImpl), the per-class list of live objects (cfList), the change
// callback of objects that own value objects (CPutCallback), and the value
// classes Vec3D, Vec3DRW and Vec4DRW.
#pragma once
#include <atomic>
#include <cstddef>

#include "core/live_list.h"
#include "script/objects/script_typelib.h"

// IUnknown and IDispatch of a script class with dual interface I. Members that
// the class does not override answer from I's placeholders. The reference count
// starts at 1, the creator's; classes kept in a list add the list's reference.
template <class I>
class IDispatchImpl : public api::Traits<I>::Placeholders {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == api::Traits<I>::iid()) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    ITypeInfo* ti = scriptapi::TypeInfoOf<I>();
    if (!ti) return E_UNEXPECTED;
    ti->AddRef();
    *ppTInfo = ti;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                          DISPID* rgDispId) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* ti = scriptapi::TypeInfoOf<I>();
    if (!ti) return E_UNEXPECTED;
    return DispGetIDsOfNames(ti, rgszNames, cNames, rgDispId);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* ti = scriptapi::TypeInfoOf<I>();
    if (!ti) return E_UNEXPECTED;
    return DispInvoke(static_cast<IDispatch*>(static_cast<I*>(this)), ti, dispIdMember, wFlags, pDispParams,
                      pVarResult, pExcepInfo, puArgErr);
  }

  // The object as its interface and as IDispatch (no reference added).
  I* Interface() { return static_cast<I*>(this); }
  IDispatch* Dispatch() { return static_cast<IDispatch*>(static_cast<I*>(this)); }
  // The current count, for diagnostics and tests.
  ULONG References() const { return refs_.load(); }

 protected:
  explicit IDispatchImpl(ULONG initial = 1) : refs_(initial) {}
  IDispatchImpl(const IDispatchImpl&) = delete;
  IDispatchImpl& operator=(const IDispatchImpl&) = delete;
  virtual ~IDispatchImpl() = default;

 private:
  std::atomic<ULONG> refs_;
};

// The base of a listed class T with interface I: made with two references,
// the creator's and the list's.
template <class T, class I>
class ListedObject : public IDispatchImpl<I>, public cfList<T> {
 protected:
  ListedObject() : IDispatchImpl<I>(2) {}
};

// Told by an embedded value object after every change the script made to it.
class CPutCallback {
 public:
  virtual void OnPut(IDispatch* changed) = 0;

 protected:
  ~CPutCallback() = default;
};

// Rounds to two decimals, halves away from zero.
float RoundTo2(float v);

// A read-only point in table coordinates (X across, Y along the table, Z up).
class Vec3D final : public IDispatchImpl<IVec3D> {
 public:
  // Fields in stored order.
  float X = 0, Z = 0, Y = 0;

  // A new point (one reference, the caller's) from a physics-world point
  // (x across, y up, z along), on a table of the given size in table units.
  static Vec3D* FromPhysics(float x, float y, float z, float tableWidth, float tableLength);
  static Vec3D* Make(float x, float y, float z);

  HRESULT STDMETHODCALLTYPE get_X(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Y(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Z(FLOAT* retval) override;

 private:
  Vec3D() = default;
};

// A read-write point owned by an object (Model, MiniPlayfield) that is told of
// every change. An owned value object lives inside its owner: its references
// are the owner's, so a script that keeps it keeps the owner alive.
class Vec3DRW final : public IDispatchImpl<IVec3DRW> {
 public:
  float x = 0, y = 0, z = 0;
  bool rounding = false;
  CPutCallback* owner = nullptr;

  // `keepAlive`: the owner's IUnknown (null for a free-standing object, which
  // is reference counted on its own and made with new).
  explicit Vec3DRW(CPutCallback* owner = nullptr, IUnknown* keepAlive = nullptr)
      : owner(owner), keepAlive_(keepAlive) {}
  ~Vec3DRW() override = default;

  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE get_X(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_X(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Y(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Y(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Z(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Z(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE Set(FLOAT X, FLOAT Y, FLOAT Z) override;

  // The three values, each rounded to two decimals when the flag is set.
  void GetPoint(float* outX, float* outY, float* outZ) const;

 private:
  void Changed();
  IUnknown* keepAlive_;
};

// A read-write 4-vector (r, g, b, a are second names of x, y, z, w).
class Vec4DRW final : public IDispatchImpl<IVec4DRW> {
 public:
  float x = 0, y = 0, z = 0, w = 0;
  CPutCallback* owner = nullptr;

  explicit Vec4DRW(CPutCallback* owner = nullptr, IUnknown* keepAlive = nullptr)
      : owner(owner), keepAlive_(keepAlive) {}
  ~Vec4DRW() override = default;

  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE get_X(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_X(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Y(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Y(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Z(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Z(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_w(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_w(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_r(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_r(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_g(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_g(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_b(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_b(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_a(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_a(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE Set(FLOAT X, FLOAT Y, FLOAT Z, FLOAT w) override;

 private:
  void Changed();
  IUnknown* keepAlive_;
};
