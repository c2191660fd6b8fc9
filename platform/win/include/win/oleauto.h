// Automation: BSTR, VARIANT, IDispatch, type descriptions and the dispatch
// helpers. Text is wchar_t (OLECHAR); BSTRs carry a length prefix in bytes just
// before the first character, like the Windows ones.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "win/base.h"
#include "win/com_object.h"

#ifndef WIN_API
#define WIN_API __attribute__((visibility("default")))
#endif

typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef LONG SCODE;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD LCID;
typedef DWORD HREFTYPE;
typedef double DATE;
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif

// Currency: a 64-bit integer scaled by 10,000.
typedef union tagCY {
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
  LONGLONG int64;
} CY;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_ARRAY = 0x2000,  // with VT_VARIANT: a SAFEARRAY of VARIANTs (parray)
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0fff,
};

struct IDispatch;
struct ITypeInfo;
struct ITypeLib;

// A safe array: bounds per dimension, stored last dimension first; the first
// index varies fastest in memory. Only arrays of VARIANTs are made here.
typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

#define FADF_HAVEVARTYPE 0x0080
#define FADF_VARIANT 0x0800

// 24 bytes on LP64, as on 64-bit Windows: the record pair sets the union's size.
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    struct tagVARIANT* pvarVal;
    SAFEARRAY* parray;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } brecVal;
  };
} VARIANT, VARIANTARG, *LPVARIANT, *LPVARIANTARG;
static_assert(sizeof(VARIANT) == 24, "VARIANT keeps the 64-bit Windows size");

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (((v)->vt & VT_BYREF) != 0)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_INT(v) ((v)->intVal)
#define V_UI1(v) ((v)->bVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_CY(v) ((v)->cyVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ERROR(v) ((v)->scode)
#define V_BSTR(v) ((v)->bstrVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_BYREF(v) ((v)->byref)

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;        // arguments, last first
  DISPID* rgdispidNamedArgs; // DISPIDs of the first cNamedArgs entries of rgvarg
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define MEMBERID_NIL DISPID_UNKNOWN

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02

#ifndef DISP_E_UNKNOWNINTERFACE
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000CL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)
#define DISP_E_BADCALLEE ((HRESULT)0x80020010L)
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012L)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801DL)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4AL)
#endif

// Type descriptions.
typedef enum tagTYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
} TYPEKIND;

typedef enum tagFUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL,
  FUNC_NONVIRTUAL,
  FUNC_STATIC,
  FUNC_DISPATCH
} FUNCKIND;

typedef enum tagINVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum tagCALLCONV { CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;

typedef enum tagVARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH } VARKIND;

typedef enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 } SYSKIND;

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2
#define IMPLTYPEFLAG_FRESTRICTED 0x4

#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FDISPATCHABLE 0x1000

typedef struct tagTYPEDESC {
  union {
    struct tagTYPEDESC* lptdesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
} TYPEDESC;

typedef struct tagPARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
} PARAMDESCEX, *LPPARAMDESCEX;

typedef struct tagPARAMDESC {
  LPPARAMDESCEX pparamdescex;
  USHORT wParamFlags;
} PARAMDESC;

typedef struct tagIDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
} IDLDESC;

typedef struct tagELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
} ELEMDESC;

// `guid` is the first field: callers identify objects by it.
typedef struct tagTYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR, *LPTYPEATTR;

typedef struct tagFUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC, *LPFUNCDESC;

// Declared for completeness: our type descriptions describe properties as
// get/put functions, so they hold no variables.
typedef struct tagVARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
} VARDESC, *LPVARDESC;

typedef struct tagTLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
} TLIBATTR, *LPTLIBATTR;

struct ITypeComp;

struct IDispatch : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                  LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

struct ITypeInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                             UINT* pcNames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                                  MEMBERID* pMemId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                                     BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                                     BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                                BSTR* pBstrName, WORD* pwOrdinal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};
typedef ITypeInfo* LPTYPEINFO;

struct ITypeLib : public IUnknown {
  virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                             MEMBERID* rgMemId, USHORT* pcFound) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};
typedef ITypeLib* LPTYPELIB;

// What a collection's DISPID_NEWENUM member answers: its items in order.
struct IEnumVARIANT : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) = 0;
};

// An object names the class (and so its event interface) it belongs to.
struct IProvideClassInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) = 0;
};

extern "C" {
extern const IID IID_IDispatch;
extern const IID IID_ITypeInfo;
extern const IID IID_ITypeLib;
extern const IID IID_IProvideClassInfo;
extern const IID IID_IEnumVARIANT;

// BSTR. Null is the empty string everywhere a BSTR is read.
WIN_EXPORT BSTR SysAllocString(const OLECHAR* psz);
WIN_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
WIN_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
WIN_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
WIN_EXPORT void SysFreeString(BSTR bstrString);
WIN_EXPORT UINT SysStringLen(BSTR pbstr);
WIN_EXPORT UINT SysStringByteLen(BSTR bstr);

// Memory budgets: a bound on the bytes of strings and arrays one user holds
// (a script engine: what its script holds). While a budget is its thread's,
// every BSTR and safe array the thread makes is charged to it until freed, on
// whatever thread; one that would take it past its bound is not made (a null
// BSTR, E_OUTOFMEMORY), as one malloc cannot serve is not. Either failure is
// noted for the thread until MemBudgetFailed asks.
// A new budget of `bound` bytes (never reused; 0 when none is left: nothing
// is charged to that one).
WIN_EXPORT uint32_t MemBudgetNew(size_t bound);
// Makes `budget` (0: none) the calling thread's; gives the one it replaces.
WIN_EXPORT uint32_t MemBudgetUse(uint32_t budget);
// The bytes charged to `budget` now.
WIN_EXPORT size_t MemBudgetHeld(uint32_t budget);
// Whether an allocation of this thread failed since the last call.
WIN_EXPORT bool MemBudgetFailed();

// VARIANT.
WIN_EXPORT void VariantInit(VARIANTARG* pvarg);
WIN_EXPORT HRESULT VariantClear(VARIANTARG* pvarg);
WIN_EXPORT HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Like VariantCopy, but a by-reference source is copied as the value it points at.
WIN_EXPORT HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts among the empty, integer, real, currency, boolean, string, error and
// object types; a by-reference source is read through its pointer; an object
// converts through its default member (DISPID_VALUE). pvargDest may equal pvarSrc.
WIN_EXPORT HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                     VARTYPE vt);
WIN_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                                       USHORT wFlags, VARTYPE vt);

// Safe arrays of VARIANTs (vt must be VT_VARIANT). Dimensions count from 1;
// rgIndices give the first dimension first. A locked array is not destroyed.
WIN_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
WIN_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
WIN_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
WIN_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
WIN_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa);
WIN_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa);
WIN_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
WIN_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
WIN_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa);
WIN_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa);
WIN_EXPORT HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
WIN_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
WIN_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// New bounds for the last dimension; elements beyond it are cleared, new ones empty.
WIN_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// Dispatch over a type description (see com::TypeInfoBuilder).
WIN_EXPORT HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames,
                                     DISPID* rgdispid);
WIN_EXPORT HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                              DISPPARAMS* pparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                              UINT* puArgErr);
WIN_EXPORT HRESULT DispGetParam(DISPPARAMS* pdispparams, UINT position, VARTYPE vtTarg,
                                VARIANT* pvarResult, UINT* puArgErr);

// Type libraries: "<module path>\<n>" loads library n registered by that module
// (com::RegisterTypeLibResource); nothing reads .tlb files.
WIN_EXPORT HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
}

namespace com {

// An owning VARIANT: cleared on destruction, deep-copied on copy.
// A type whose value is its bits alone (no string, object, array or
// reference to release or copy): copied and cleared without the calls.
inline bool PlainBits(VARTYPE vt) {
  return vt <= VT_DATE || vt == VT_ERROR || vt == VT_BOOL || (vt >= VT_I1 && vt <= VT_UINT);
}

class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& o) { CopyFrom(o); }
  Variant(const VARIANT& o) { CopyFrom(o); }
  Variant(Variant&& o) noexcept { *static_cast<VARIANT*>(this) = o; VariantInit(&o); }
  explicit Variant(int32_t v) { VariantInit(this); vt = VT_I4; lVal = v; }
  explicit Variant(int16_t v) { VariantInit(this); vt = VT_I2; iVal = v; }
  explicit Variant(double v) { VariantInit(this); vt = VT_R8; dblVal = v; }
  explicit Variant(float v) { VariantInit(this); vt = VT_R4; fltVal = v; }
  explicit Variant(bool v) { VariantInit(this); vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(const wchar_t* s) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocString(s); }
  explicit Variant(const std::wstring& s) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
  }
  // Takes a reference of its own.
  explicit Variant(IDispatch* d);
  ~Variant() {
    if (!PlainBits(vt)) VariantClear(this);
  }
  Variant& operator=(const Variant& o) {
    if (this == &o) return *this;
    if (PlainBits(vt) && PlainBits(o.vt)) {
      *static_cast<VARIANT*>(this) = o;
      return *this;
    }
    VariantCopy(this, &o);
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(this);
      *static_cast<VARIANT*>(this) = o;
      VariantInit(&o);
    }
    return *this;
  }
  void Clear() { VariantClear(this); }
  // Hands the content over to `out` (which must be cleared) and empties this.
  void Detach(VARIANT* out) { *out = *this; VariantInit(this); }

 private:
  void CopyFrom(const VARIANT& o) {
    if (PlainBits(o.vt)) {
      *static_cast<VARIANT*>(this) = o;
      return;
    }
    VariantInit(this);
    VariantCopy(this, &o);
  }
};

// A "missing" optional argument, as callers pass it.
inline Variant MissingArg() {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// Text of a BSTR (null reads as empty).
inline std::wstring ToString(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// One parameter of a described member.
struct Param {
  std::wstring name;
  VARTYPE vt = VT_VARIANT;  // VT_BYREF | t for an in/out parameter
  bool optional = false;    // an omitted argument takes `def`
  Variant def;              // VT_EMPTY: omitted VARIANTs arrive as a missing argument,
                            // other types as their zero
};
inline Param In(std::wstring name, VARTYPE vt) { return Param{std::move(name), vt, false, Variant()}; }
inline Param Opt(std::wstring name, VARTYPE vt, Variant def = Variant()) {
  return Param{std::move(name), vt, true, std::move(def)};
}

// What a member's handler receives. args[] holds the declared parameters in
// declaration order (a property put's value last), each already converted to its
// declared type, defaults filled in; a by-reference parameter holds a pointer whose
// target is written back to the caller. The arguments are borrowed: read them,
// write through the by-reference ones, never clear them. result is never null and
// starts empty; a value of another type is converted to the declared one.
struct Call {
  void* self;
  VARIANT* args;
  UINT argCount;
  VARIANT* result;
  EXCEPINFO* excepInfo;  // may be null
};
using Handler = std::function<HRESULT(Call&)>;

// Builds an ITypeInfo that describes a dispatch interface (names, DISPIDs,
// parameters with optional defaults, return types) and invokes its members
// through their handlers. Names resolve without regard to case.
class WIN_API TypeInfoBuilder {
 public:
  explicit TypeInfoBuilder(const GUID& guid, std::wstring name = std::wstring(),
                           TYPEKIND kind = TKIND_DISPATCH);
  ~TypeInfoBuilder();
  TypeInfoBuilder(const TypeInfoBuilder&) = delete;
  TypeInfoBuilder& operator=(const TypeInfoBuilder&) = delete;

  // `ret` VT_EMPTY: the member gives no value.
  TypeInfoBuilder& Method(std::wstring name, DISPID id, std::vector<Param> params, VARTYPE ret,
                          Handler fn);
  // `index`: the parameters of an indexed property.
  TypeInfoBuilder& PropertyGet(std::wstring name, DISPID id, VARTYPE type, Handler fn,
                               std::vector<Param> index = {});
  TypeInfoBuilder& PropertyPut(std::wstring name, DISPID id, VARTYPE type, Handler fn,
                               std::vector<Param> index = {});
  TypeInfoBuilder& PropertyPutRef(std::wstring name, DISPID id, VARTYPE type, Handler fn);
  // Documentation string of the member added last (or of the type, before any member).
  TypeInfoBuilder& Doc(std::wstring text);
  // Names another description as implemented; with IMPLTYPEFLAG_FSOURCE it is the
  // event interface of objects of this type (a script engine sinks the events of
  // a source item through it: the description's guid is the connection point's
  // IID, its member names make the handlers' names). Takes a reference of its own.
  TypeInfoBuilder& Implements(ITypeInfo* ti, INT implTypeFlags);
  TypeInfoBuilder& Flags(WORD typeFlags);

  // The description, with one reference for the caller (nullptr when out of memory).
  ITypeInfo* Build();

 private:
  struct Data;
  Data* d_;
};

// A type library over built descriptions, for LoadTypeLib and GetTypeInfoOfGuid.
class WIN_API TypeLibBuilder {
 public:
  TypeLibBuilder(const GUID& libid, std::wstring name, WORD major = 1, WORD minor = 0);
  ~TypeLibBuilder();
  TypeLibBuilder(const TypeLibBuilder&) = delete;
  TypeLibBuilder& operator=(const TypeLibBuilder&) = delete;
  TypeLibBuilder& Doc(std::wstring text);
  TypeLibBuilder& Add(ITypeInfo* ti);  // takes a reference of its own
  ITypeLib* Build();                   // one reference for the caller

 private:
  struct Data;
  Data* d_;
};

// Registers type library `index` of the module that contains `addressInModule`:
// LoadTypeLib("<that module's path>\<index>") calls `make` (each load gets what it
// returns, with one reference for the loader). The module is matched by file name,
// without case and whatever the separators.
using TypeLibFactory = ITypeLib* (*)();
WIN_API bool RegisterTypeLibResource(const void* addressInModule, UINT index, TypeLibFactory make);

// A ready IDispatch over a description: reference counted, answers IUnknown,
// IDispatch and the extra IIDs given, and serves GetIDsOfNames/Invoke through
// DispGetIDsOfNames/DispInvoke with itself as the handlers' `self`.
class WIN_API DispatchObject : public RefCounted<IDispatch, IID_IDispatch> {
 public:
  explicit DispatchObject(ITypeInfo* ti, std::vector<IID> extraIids = {});
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) override;
  ITypeInfo* typeInfo() const { return ti_; }

 protected:
  ~DispatchObject() override;

 private:
  ITypeInfo* ti_;
  std::vector<IID> extra_;
};

}  // namespace com
