// The IUnknown half of a heap COM object, written once: QueryInterface over a
// fixed list of IIDs, a thread-safe reference count, and delete at zero.
//
// The vtable keeps the COM layout: the interface's methods come first, and the
// only virtuals added here (the destructor and QueryExtra) come after them.
// Objects that live at fixed places (not on the heap) do not use this.
#pragma once
#include <atomic>

#include "win/base.h"

namespace com {

// Implements IUnknown for `Interface`: QueryInterface answers IUnknown and each
// of `iids` with the object as `Interface`, asks QueryExtra for anything else,
// and takes a reference for what it hands out. The count starts at 1 (the
// creator's); the object deletes itself when Release brings it to 0.
template <class Interface, const IID&... iids>
class RefCounted : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void* p = riid == IID_IUnknown || ((riid == iids) || ...) ? static_cast<Interface*>(this) : QueryExtra(riid);
    if (!p) return E_NOINTERFACE;
    *ppv = p;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;
  // Other interfaces the object answers (the object as that interface), or nullptr.
  virtual void* QueryExtra(REFIID) { return nullptr; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Adds a second interface to an object built on RefCounted: the interface's
// IUnknown methods are the object's, and QueryInterface answers `iid` with the
// object as `Interface`.
template <class Base, class Interface, const IID& iid>
class WithInterface : public Base, public Interface {
 public:
  using Base::Base;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return Base::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

 protected:
  void* QueryExtra(REFIID riid) override {
    return riid == iid ? static_cast<Interface*>(this) : Base::QueryExtra(riid);
  }
};

}  // namespace com
