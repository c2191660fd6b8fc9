// BSTR and VARIANT: allocation, copy, clear and type conversion.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <cwctype>
#include <string>

#include "com_budget.h"
#include "win/com.h"

namespace {

// A BSTR block: a header of 16 bytes, the characters and a terminator, so that
// the characters are 8-aligned and the length sits right before them. The
// header: the characters of room left unused before it (its owner may move the
// string and its header along inside the block, so the block starts that far
// before the header), the memory budget the block is charged to, 4 its owner
// may keep the room after the string's start in, and the byte length. A new
// string has no room either side.
constexpr size_t kHeader = 16;
constexpr UINT kMaxChars = 0x0FFFFFFF;  // bounded: the byte length must fit 32 bits

BSTR AllocChars(UINT len) {
  if (len > kMaxChars) {
    combudget::NoteFailure();
    return nullptr;
  }
  size_t bytes = kHeader + (size_t(len) + 1) * sizeof(OLECHAR);
  if (!combudget::Fits(bytes)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) {
    combudget::NoteFailure();
    return nullptr;
  }
  // Charged as the block's size, which SysFreeString reads back however its
  // owner has moved the string inside it.
  uint32_t budget = 0;
  if (!combudget::Take(malloc_usable_size(block), &budget)) {
    std::free(block);
    return nullptr;
  }
  uint32_t byteLen = uint32_t(len * sizeof(OLECHAR));
  std::memset(block, 0, kHeader);
  std::memcpy(block + 4, &budget, 4);
  std::memcpy(block + kHeader - 4, &byteLen, 4);
  BSTR s = reinterpret_cast<BSTR>(block + kHeader);
  s[len] = 0;
  return s;
}

bool KnownType(VARTYPE vt) {
  if (vt == (VT_ARRAY | VT_VARIANT)) return true;
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return (vt & VT_BYREF) == 0 || (vt & ~VT_BYREF) != VT_EMPTY;
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

// A by-value view of what `v` holds, reading through references (not owning).
bool View(const VARIANT* v, VARIANT* out) {
  for (int depth = 0; depth < 8; ++depth) {
    if (!(v->vt & VT_BYREF)) {
      *out = *v;
      return true;
    }
    VARTYPE base = VARTYPE(v->vt & ~VT_BYREF);
    if (!v->byref) return false;
    if (base == VT_VARIANT) {
      v = v->pvarVal;
      continue;
    }
    VARIANT r;
    VariantInit(&r);
    r.vt = base;
    switch (base) {
      case VT_I1: r.cVal = *v->pcVal; break;
      case VT_UI1: r.bVal = *v->pbVal; break;
      case VT_I2: r.iVal = *v->piVal; break;
      case VT_UI2: r.uiVal = *v->puiVal; break;
      case VT_I4: r.lVal = *v->plVal; break;
      case VT_UI4: r.ulVal = *v->pulVal; break;
      case VT_INT: r.intVal = *v->pintVal; break;
      case VT_UINT: r.uintVal = *v->puintVal; break;
      case VT_I8: r.llVal = *v->pllVal; break;
      case VT_UI8: r.ullVal = *v->pullVal; break;
      case VT_R4: r.fltVal = *v->pfltVal; break;
      case VT_R8: r.dblVal = *v->pdblVal; break;
      case VT_DATE: r.date = *v->pdate; break;
      case VT_CY: r.cyVal = *v->pcyVal; break;
      case VT_BOOL: r.boolVal = *v->pboolVal; break;
      case VT_ERROR: r.scode = *v->pscode; break;
      case VT_BSTR: r.bstrVal = *v->pbstrVal; break;
      case VT_DISPATCH: r.pdispVal = *v->ppdispVal; break;
      case VT_UNKNOWN: r.punkVal = *v->ppunkVal; break;
      default: return false;
    }
    *out = r;
    return true;
  }
  return false;
}

// Number read from a value: integers exactly, the rest as double or currency.
struct Number {
  enum Kind { kInt, kReal, kCy } kind = kInt;
  int64_t i = 0;
  double d = 0;
};

bool ParseNumber(BSTR s, double* out) {
  if (!s) return false;
  const wchar_t* p = s;
  const wchar_t* end = s + SysStringLen(s);
  while (p < end && std::iswspace(wint_t(*p))) ++p;
  while (end > p && std::iswspace(wint_t(end[-1]))) --end;
  if (p == end) return false;
  bool neg = false;
  const wchar_t* q = p;
  if (*q == L'+' || *q == L'-') {
    neg = *q == L'-';
    ++q;
  }
  if (end - q > 2 && q[0] == L'&' && (q[1] == L'H' || q[1] == L'h' || q[1] == L'O' || q[1] == L'o')) {
    int base = (q[1] == L'H' || q[1] == L'h') ? 16 : 8;
    uint64_t v = 0;
    for (const wchar_t* c = q + 2; c < end; ++c) {
      int d = -1;
      if (*c >= L'0' && *c <= L'9') d = *c - L'0';
      else if (base == 16 && *c >= L'a' && *c <= L'f') d = *c - L'a' + 10;
      else if (base == 16 && *c >= L'A' && *c <= L'F') d = *c - L'A' + 10;
      if (d < 0 || d >= base || v > 0xFFFFFFFFull) return false;
      v = v * uint64_t(base) + uint64_t(d);
    }
    if (v > 0xFFFFFFFFull) return false;
    double r = v <= 0x7FFFFFFF ? double(v) : double(int32_t(uint32_t(v)));  // &HFFFFFFFF is -1
    *out = neg ? -r : r;
    return true;
  }
  // Digits, one point, an optional exponent: nothing else (no inf, nan or 0x).
  const wchar_t* c = q;
  int digits = 0;
  while (c < end && std::iswdigit(wint_t(*c))) ++c, ++digits;
  if (c < end && *c == L'.') {
    ++c;
    while (c < end && std::iswdigit(wint_t(*c))) ++c, ++digits;
  }
  if (digits == 0) return false;
  if (c < end && (*c == L'e' || *c == L'E')) {
    ++c;
    if (c < end && (*c == L'+' || *c == L'-')) ++c;
    int ed = 0;
    while (c < end && std::iswdigit(wint_t(*c))) ++c, ++ed;
    if (ed == 0) return false;
  }
  if (c != end) return false;
  std::wstring text(p, end);
  double v = std::wcstod(text.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool EqualsNoCase(BSTR s, const wchar_t* word) {
  UINT n = SysStringLen(s);
  if (n != std::wcslen(word)) return false;
  for (UINT i = 0; i < n; ++i)
    if (std::towlower(wint_t(s[i])) != std::towlower(wint_t(word[i]))) return false;
  return true;
}

HRESULT ToNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_EMPTY: n->kind = Number::kInt; n->i = 0; return S_OK;
    case VT_I1: n->i = v.cVal; return S_OK;
    case VT_UI1: n->i = v.bVal; return S_OK;
    case VT_I2: n->i = v.iVal; return S_OK;
    case VT_UI2: n->i = v.uiVal; return S_OK;
    case VT_I4: n->i = v.lVal; return S_OK;
    case VT_UI4: n->i = v.ulVal; return S_OK;
    case VT_INT: n->i = v.intVal; return S_OK;
    case VT_UINT: n->i = v.uintVal; return S_OK;
    case VT_I8: n->i = v.llVal; return S_OK;
    case VT_UI8:
      if (v.ullVal <= uint64_t(INT64_MAX)) {
        n->i = int64_t(v.ullVal);
      } else {
        n->kind = Number::kReal;
        n->d = double(v.ullVal);
      }
      return S_OK;
    case VT_ERROR: n->i = v.scode; return S_OK;
    case VT_BOOL: n->i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n->kind = Number::kReal; n->d = v.fltVal; return S_OK;
    case VT_R8: n->kind = Number::kReal; n->d = v.dblVal; return S_OK;
    case VT_DATE: n->kind = Number::kReal; n->d = v.date; return S_OK;
    case VT_CY: n->kind = Number::kCy; n->i = v.cyVal.int64; return S_OK;
    case VT_BSTR: {
      double d;
      if (EqualsNoCase(v.bstrVal, L"True")) { n->i = -1; return S_OK; }
      if (EqualsNoCase(v.bstrVal, L"False")) { n->i = 0; return S_OK; }
      if (!ParseNumber(v.bstrVal, &d)) return DISP_E_TYPEMISMATCH;
      n->kind = Number::kReal;
      n->d = d;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, as Basic does when a real becomes an integer.
HRESULT ToInteger(const Number& n, int64_t lo, int64_t hi, int64_t* out) {
  if (n.kind == Number::kInt) {
    if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
    *out = n.i;
    return S_OK;
  }
  double d = n.kind == Number::kReal ? n.d : double(n.i) / 10000.0;
  if (n.kind == Number::kCy) {
    // Exact for currency: integer part plus banker's rounding of the fraction.
    int64_t q = n.i / 10000, r = n.i % 10000;
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (r < -5000 || (r == -5000 && (q & 1))) --q;
    if (q < lo || q > hi) return DISP_E_OVERFLOW;
    *out = q;
    return S_OK;
  }
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d);
  if (r < double(lo) || r > double(hi) || r >= 9.2233720368547758e18) return DISP_E_OVERFLOW;
  *out = int64_t(r);
  return S_OK;
}

double ToDouble(const Number& n) {
  switch (n.kind) {
    case Number::kInt: return double(n.i);
    case Number::kReal: return n.d;
    case Number::kCy: return double(n.i) / 10000.0;
  }
  return 0;
}

std::wstring FormatReal(double d, int digits) {
  wchar_t buf[64];
  swprintf(buf, 64, L"%.*G", digits, d);
  return buf;
}

std::wstring FormatCy(int64_t v) {
  bool neg = v < 0;
  uint64_t a = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::wstring s = std::to_wstring(a / 10000);
  uint64_t frac = a % 10000;
  if (frac) {
    wchar_t buf[8];
    swprintf(buf, 8, L"%04u", unsigned(frac));
    std::wstring f = buf;
    while (!f.empty() && f.back() == L'0') f.pop_back();
    s += L"." + f;
  }
  return neg ? L"-" + s : s;
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, USHORT flags, VARIANT* out, int depth);

HRESULT ValueOf(IDispatch* d, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
  if (!d || (flags & VARIANT_NOVALUEPROP) || depth > 4) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::Variant value;
  HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                         nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  VARIANT v;
  if (!View(&value, &v)) return DISP_E_TYPEMISMATCH;
  return Convert(v, vt, flags, out, depth + 1);
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, USHORT flags, VARIANT* out, int depth) {
  VariantInit(out);
  if (src.vt == vt) return VariantCopy(out, &src);
  if (vt == VT_VARIANT) return VariantCopy(out, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;

  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    IUnknown* u = src.vt == VT_DISPATCH ? src.pdispVal : src.punkVal;
    out->vt = vt;
    if (!u) return S_OK;
    void* p = nullptr;
    if (FAILED(u->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)) || !p) {
      out->vt = VT_EMPTY;
      return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_DISPATCH)
      out->pdispVal = static_cast<IDispatch*>(p);
    else
      out->punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (src.vt == VT_DISPATCH) return ValueOf(src.pdispVal, flags, vt, out, depth);
  if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (src.vt == VT_ERROR && vt != VT_I4 && vt != VT_INT && vt != VT_UI4 && vt != VT_UINT)
    return DISP_E_TYPEMISMATCH;

  if (vt == VT_BSTR) {
    std::wstring s;
    switch (src.vt) {
      case VT_EMPTY: break;
      case VT_BOOL:
        s = (flags & VARIANT_ALPHABOOL) ? (src.boolVal ? L"True" : L"False") : (src.boolVal ? L"-1" : L"0");
        break;
      case VT_R4: s = FormatReal(src.fltVal, 7); break;
      case VT_R8: s = FormatReal(src.dblVal, 15); break;
      case VT_DATE: s = FormatReal(src.date, 15); break;
      case VT_CY: s = FormatCy(src.cyVal.int64); break;
      case VT_UI8: s = std::to_wstring(src.ullVal); break;
      default: {
        Number n;
        HRESULT hr = ToNumber(src, &n);
        if (FAILED(hr)) return hr;
        s = std::to_wstring(n.i);
      }
    }
    out->bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
    if (!out->bstrVal) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }

  Number n;
  HRESULT hr = ToNumber(src, &n);
  if (FAILED(hr)) return hr;
  int64_t i = 0;
  switch (vt) {
    case VT_BOOL:
      out->boolVal = ToDouble(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1: hr = ToInteger(n, INT8_MIN, INT8_MAX, &i); out->cVal = CHAR(i); break;
    case VT_UI1: hr = ToInteger(n, 0, UINT8_MAX, &i); out->bVal = BYTE(i); break;
    case VT_I2: hr = ToInteger(n, INT16_MIN, INT16_MAX, &i); out->iVal = SHORT(i); break;
    case VT_UI2: hr = ToInteger(n, 0, UINT16_MAX, &i); out->uiVal = USHORT(i); break;
    case VT_I4: case VT_ERROR: hr = ToInteger(n, INT32_MIN, INT32_MAX, &i); out->lVal = LONG(i); break;
    case VT_INT: hr = ToInteger(n, INT32_MIN, INT32_MAX, &i); out->intVal = INT(i); break;
    case VT_UI4: hr = ToInteger(n, 0, UINT32_MAX, &i); out->ulVal = ULONG(i); break;
    case VT_UINT: hr = ToInteger(n, 0, UINT32_MAX, &i); out->uintVal = UINT(i); break;
    case VT_I8: hr = ToInteger(n, INT64_MIN, INT64_MAX, &i); out->llVal = i; break;
    case VT_UI8: hr = ToInteger(n, 0, INT64_MAX, &i); out->ullVal = ULONGLONG(i); break;
    case VT_R4: {
      double d = ToDouble(n);
      if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = float(d);
      break;
    }
    case VT_R8: out->dblVal = ToDouble(n); break;
    case VT_DATE: out->date = ToDouble(n); break;
    case VT_CY: {
      if (n.kind == Number::kCy) {
        out->cyVal.int64 = n.i;
      } else if (n.kind == Number::kInt) {
        if (n.i > INT64_MAX / 10000 || n.i < INT64_MIN / 10000) return DISP_E_OVERFLOW;
        out->cyVal.int64 = n.i * 10000;
      } else {
        double d = std::nearbyint(n.d * 10000.0);
        if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) return DISP_E_OVERFLOW;
        out->cyVal.int64 = int64_t(d);
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

extern "C" {

WIN_EXPORT BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, UINT(std::min<size_t>(std::wcslen(psz), size_t(kMaxChars) + 1)));
}

WIN_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  BSTR s = AllocChars(ui);
  if (!s) return nullptr;
  if (strIn)
    std::memcpy(s, strIn, size_t(ui) * sizeof(OLECHAR));
  else
    std::memset(s, 0, size_t(ui) * sizeof(OLECHAR));
  return s;
}

WIN_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  BSTR s = SysAllocStringLen(psz, len);
  if (!s) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = s;
  return TRUE;
}

WIN_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  BSTR s = SysAllocString(psz);
  if (psz && !s) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = s;
  return TRUE;
}

WIN_EXPORT void SysFreeString(BSTR b) {
  if (!b) return;
  uint32_t before, budget;
  std::memcpy(&before, reinterpret_cast<unsigned char*>(b) - kHeader, 4);
  std::memcpy(&budget, reinterpret_cast<unsigned char*>(b) - kHeader + 4, 4);
  unsigned char* block = reinterpret_cast<unsigned char*>(b) - kHeader - size_t(before) * sizeof(OLECHAR);
  if (budget) combudget::Give(budget, malloc_usable_size(block));
  std::free(block);
}

WIN_EXPORT UINT SysStringByteLen(BSTR b) {
  if (!b) return 0;
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<unsigned char*>(b) - 4, 4);
  return n;
}

WIN_EXPORT UINT SysStringLen(BSTR b) { return SysStringByteLen(b) / sizeof(OLECHAR); }

WIN_EXPORT void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(VARIANT));
  v->vt = VT_EMPTY;
}

WIN_EXPORT HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
    case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
    case VT_ARRAY | VT_VARIANT: {
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
      break;
    }
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

WIN_EXPORT HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!KnownType(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == VT_DISPATCH && src->pdispVal) {
    src->pdispVal->AddRef();
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt == (VT_ARRAY | VT_VARIANT) && src->parray) {
    HRESULT hc = SafeArrayCopy(src->parray, &copy.parray);
    if (FAILED(hc)) return hc;
  }
  *dest = copy;
  return S_OK;
}

WIN_EXPORT HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT v;
  if (!View(src, &v)) return DISP_E_BADVARTYPE;
  if (dest == src) {
    com::Variant tmp;
    HRESULT hr = VariantCopy(&tmp, &v);
    if (FAILED(hr)) return hr;
    *dest = tmp;  // src was a reference: nothing of it to free
    VariantInit(&tmp);
    return S_OK;
  }
  return VariantCopy(dest, &v);
}

WIN_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (vt & (VT_BYREF | VT_ARRAY)) return DISP_E_BADVARTYPE;
  if (vt != VT_VARIANT && vt != VT_EMPTY && vt != VT_NULL && !KnownType(vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  if (!View(src, &view)) return DISP_E_BADVARTYPE;
  VARIANT result;
  HRESULT hr = Convert(view, vt, flags, &result, 0);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

WIN_EXPORT HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

}  // extern "C"

namespace com {
Variant::Variant(IDispatch* d) {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = d;
  if (d) d->AddRef();
}
}  // namespace com
