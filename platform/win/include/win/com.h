// COM: creation of in-process objects by class identifier, task memory, GUID
// text, and connection points for events. Automation types are in win/oleauto.h.
#pragma once
#include <atomic>
#include <vector>

#include "win/base.h"
#include "win/oleauto.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#ifndef REGDB_E_CLASSNOTREG
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)
#endif

struct IClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};

struct IConnectionPointContainer;

typedef struct tagCONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA, *LPCONNECTDATA;

struct IEnumConnections : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);

extern "C" {
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnections;
extern const IID IID_IEnumConnectionPoints;

// Per-thread initialisation count: S_OK the first time, S_FALSE after.
// Creation does not require it: every object here is in-process and thread-neutral.
WIN_EXPORT HRESULT CoInitialize(LPVOID pvReserved);
WIN_EXPORT HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
WIN_EXPORT void CoUninitialize();

// Creates an object by class identifier: a factory registered with
// com::RegisterClassFactory, else the in-process server module registered for the
// class (com::RegisterServer), loaded once and asked through its DllGetClassObject.
// Hookable: JIX intercepts it.
WIN_EXPORT HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv);
WIN_EXPORT HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                    LPVOID* ppv);

WIN_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb);
WIN_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
WIN_EXPORT void CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case.
WIN_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
WIN_EXPORT HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// Writes the braced upper-case form; returns the characters written with the
// terminator (39), or 0 when cchMax is too small.
WIN_EXPORT INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
}

namespace com {

// Makes `factory` the source of objects of `clsid` (a reference is taken), or,
// with nullptr, removes the registration. Takes precedence over a server module.
WIN_API void RegisterClassFactory(const CLSID& clsid, IClassFactory* factory);
// Records the in-process server of `clsid` by module name (as the registry's
// InprocServer32 entry does), e.g. "vbscript.dll"; nullptr removes it.
WIN_API void RegisterServer(const CLSID& clsid, const char* moduleName);

// One connection point: keeps advised sinks and fires dispatch calls at them.
// Advise asks the sink for the connection's interface and keeps what it answers
// as the IDispatch to call. Owned by reference count; its container is not
// owned (the container calls DetachContainer before it goes away).
class WIN_API ConnectionPoint final : public RefCounted<IConnectionPoint, IID_IConnectionPoint> {
 public:
  ConnectionPoint(const IID& iid, IConnectionPointContainer* container);
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

  // Calls Invoke(dispid, DISPATCH_METHOD, args) on every sink; `args` are in
  // declaration order (reversed for the call). Returns the number of sinks called.
  int Fire(DISPID dispid, const std::vector<Variant>& args = {});
  // The same with prepared parameters.
  int Fire(DISPID dispid, DISPPARAMS* params);
  size_t SinkCount() const;
  // Drops every sink (the owner is going away).
  void UnadviseAll();
  void DetachContainer();

 private:
  ~ConnectionPoint() override;
  struct Sink {
    DWORD cookie;
    IUnknown* unk;
    IDispatch* disp;
  };
  IID iid_;
  IConnectionPointContainer* container_;
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 1;
};

// The connection points of one object, for its IConnectionPointContainer.
// The object forwards FindConnectionPoint and EnumConnectionPoints here.
class WIN_API ConnectionPoints {
 public:
  explicit ConnectionPoints(IConnectionPointContainer* owner) : owner_(owner) {}
  ~ConnectionPoints();
  ConnectionPoints(const ConnectionPoints&) = delete;
  ConnectionPoints& operator=(const ConnectionPoints&) = delete;
  // Adds the point for `iid` (once) and returns it (not AddRef'd).
  ConnectionPoint* Add(const IID& iid);
  ConnectionPoint* Find(const IID& iid) const;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP);
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum);

 private:
  IConnectionPointContainer* owner_;
  std::vector<ConnectionPoint*> points_;
};

}  // namespace com
