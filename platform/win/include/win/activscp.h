// Active Scripting: the interfaces between a script engine and the program
// that hosts it (its site), in their standard method order.
#pragma once
#include "win/base.h"
#include "win/oleauto.h"

// Defines the contract between a script engine and its host: the host implements
// IActiveScriptSite, the engine implements IActiveScript together with the parser interface. A
// host hands over its site with SetScriptSite, prepares the parser with InitNew, names its objects
// with AddNamedItem, supplies code through ParseScriptText and moves the engine on with
// SetScriptState. The engine answers through the site, asking GetItemInfo for the objects behind
// those names and passing failures to OnScriptError. State numbers do not follow the life cycle:
// INITIALIZED is 5 but precedes STARTED, so test states for equality, not order.
typedef enum tagSCRIPTSTATE {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5
} SCRIPTSTATE;

typedef enum tagSCRIPTTHREADSTATE {
  SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
  SCRIPTTHREADSTATE_RUNNING = 1
} SCRIPTTHREADSTATE;

typedef DWORD SCRIPTTHREADID;
// SCRIPTTHREADID is unsigned, so these wrap to the top of the range (0xFFFFFFFF, 0xFFFFFFFE,
// 0xFFFFFFFD); a test for a negative id would not find them.
#define SCRIPTTHREADID_CURRENT ((SCRIPTTHREADID)-1)
#define SCRIPTTHREADID_BASE ((SCRIPTTHREADID)-2)
#define SCRIPTTHREADID_ALL ((SCRIPTTHREADID)-3)

// Bits for AddNamedItem's dwFlags, combined with OR: a visible item with global members is 0x02 |
// 0x08 = 0x0A.
#define SCRIPTITEM_ISVISIBLE 0x00000002
#define SCRIPTITEM_ISSOURCE 0x00000004
#define SCRIPTITEM_GLOBALMEMBERS 0x00000008
#define SCRIPTITEM_ISPERSISTENT 0x00000040
#define SCRIPTITEM_CODEONLY 0x00000200
#define SCRIPTITEM_NOCODE 0x00000400

// Bits of GetItemInfo's dwReturnMask: they tell the site which of its two out pointers the engine
// wants filled.
#define SCRIPTINFO_IUNKNOWN 0x00000001
#define SCRIPTINFO_ITYPEINFO 0x00000002

#define SCRIPTTEXT_DELAYEXECUTION 0x00000001
#define SCRIPTTEXT_ISVISIBLE 0x00000002
#define SCRIPTTEXT_ISEXPRESSION 0x00000020
#define SCRIPTTEXT_ISPERSISTENT 0x00000040

// Tells the caller that the error has already gone through OnScriptError, so it should not be
// shown a second time.
#define SCRIPT_E_REPORTED ((HRESULT)0x80020101L)

struct IActiveScriptError : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetExceptionInfo(EXCEPINFO* pexcepinfo) = 0;
  // The source context is the dwSourceContextCookie given when the code was parsed, which lets a
  // host tell several scripts apart.
  virtual HRESULT STDMETHODCALLTYPE GetSourcePosition(DWORD* pdwSourceContext, ULONG* pulLineNumber,
                                                      LONG* plCharacterPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSourceLineText(BSTR* pbstrSourceLine) = 0;
};

struct IActiveScriptSite : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLCID(LCID* plcid) = 0;
  // By COM rules the pointers handed back carry a reference that the engine releases, so the site
  // must AddRef what it returns.
  virtual HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem,
                                                ITypeInfo** ppti) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* pbstrVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE ssScriptState) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* pscripterror) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEnterScript() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLeaveScript() = 0;
};

struct IActiveScript : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetScriptSite(IActiveScriptSite* pass) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScriptSite(REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScriptState(SCRIPTSTATE ss) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScriptState(SCRIPTSTATE* pssState) = 0;
  // Makes the engine release its pointers to the host's objects, the site included; without it,
  // engine and site can keep each other alive.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTypeLib(REFGUID rguidTypeLib, DWORD dwMajor, DWORD dwMinor,
                                               DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentScriptThreadID(SCRIPTTHREADID* pstidThread) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScriptThreadID(DWORD dwWin32ThreadId, SCRIPTTHREADID* pstidThread) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScriptThreadState(SCRIPTTHREADID stidThread,
                                                         SCRIPTTHREADSTATE* pstsState) = 0;
  virtual HRESULT STDMETHODCALLTYPE InterruptScriptThread(SCRIPTTHREADID stidThread, const EXCEPINFO* pexcepinfo,
                                                          DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IActiveScript** ppscript) = 0;
};

struct IActiveScriptParse32 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptlet(LPCOLESTR pstrDefaultName, LPCOLESTR pstrCode,
                                                 LPCOLESTR pstrItemName, LPCOLESTR pstrSubItemName,
                                                 LPCOLESTR pstrEventName, LPCOLESTR pstrDelimiter,
                                                 DWORD dwSourceContextCookie, ULONG ulStartingLineNumber,
                                                 DWORD dwFlags, BSTR* pbstrName, EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName,
                                                    IUnknown* punkContext, LPCOLESTR pstrDelimiter,
                                                    DWORD dwSourceContextCookie, ULONG ulStartingLineNumber,
                                                    DWORD dwFlags, VARIANT* pvarResult, EXCEPINFO* pexcepinfo) = 0;
};
// The plain name means the form with a 32-bit cookie even where pointers are 64 bits, so a host
// should pass an index or key as the cookie, not an address.
typedef IActiveScriptParse32 IActiveScriptParse;

extern "C" {
extern const IID IID_IActiveScript;
extern const IID IID_IActiveScriptParse32;
extern const IID IID_IActiveScriptSite;
extern const IID IID_IActiveScriptError;
// The VBScript engine, served by libvbscript ("vbscript.dll").
extern const CLSID CLSID_VBScript;
}
