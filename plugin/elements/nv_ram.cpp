/*
 * Reads and writes the variables of one bound IDispatch object by DISPID. Callers bind first, get
 * an id from FindIndex, then use the public getters and setters, which pass through the typed read
 * and write helpers to Get or Put, where the object is invoked. Reset drops the binding and asks
 * the score store to reload; ids obtained earlier belong to the old object and have to be looked
 * up again.
 */
#include "elements/nv_ram.h"

#include <climits>

#include "elements/score_store.h"

IActiveScriptSite* (*NvRamHostSite)() = nullptr;
CnvRAM g_CnvRAM(&g_ScoreStore);
InvRAM* g_nvRAM = &g_CnvRAM;

namespace {
// 0x400 is LOCALE_USER_DEFAULT.
constexpr LCID kLcid = 0x400;

// The 8-bit text as a BSTR, one character per byte (null when out of memory).
BSTR ToBstr(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  // Going through unsigned char keeps a byte such as 0xE9 as 0x00E9; a signed char would be
  // extended to 0xFFE9.
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = wchar_t(static_cast<unsigned char>(text[i]));
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}
}  // namespace

CnvRAM::~CnvRAM() {
  if (nvram_) nvram_->Release();
  nvram_ = nullptr;
}

void CnvRAM::Bind() { BindFromSite(NvRamHostSite ? NvRamHostSite() : nullptr); }

void CnvRAM::BindFromSite(IActiveScriptSite* site) {
  itemName_ = kNvRamItemName;
  if (!site) return;
  IUnknown* unk = nullptr;
  if (FAILED(site->GetItemInfo(itemName_.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr)) || !unk) return;
  IDispatch* disp = nullptr;
  if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)))) disp = nullptr;
  unk->Release();
  if (!disp) return;
  // The old object is let go only once the new one is in hand, so a failed bind keeps the earlier
  // binding. The reference from QueryInterface now belongs to nvram_.
  if (nvram_) nvram_->Release();
  nvram_ = disp;
  // Another table's object may number its variables otherwise.
  ForgetLengthIds();
}

void CnvRAM::Reset() {
  if (scores_) scores_->RequestReload();
  if (nvram_) {
    IDispatch* old = nvram_;
    // Cleared before the Release, so a call that comes back in during it finds the object unbound.
    nvram_ = nullptr;
    old->Release();
  }
  ForgetLengthIds();
}

void CnvRAM::ForgetLengthIds() {
  for (LengthEntry& e : lengths_) {
    e.id = -1;
    e.resolved = false;
  }
}

DISPID CnvRAM::FindIndex(const char* name) {
  if (!nvram_ || !name) return -1;
  std::wstring wide;
  for (const char* c = name; *c; ++c) wide += wchar_t(static_cast<unsigned char>(*c));
  LPOLESTR names[1] = {wide.data()};
  DISPID id = -1;
  if (FAILED(nvram_->GetIDsOfNames(IID_NULL, names, 1, kLcid, &id))) return -1;
  return id;
}

std::size_t CnvRAM::MaxLength(DISPID id) {
  // Names are resolved in table order only until one matches. An unknown name is marked resolved
  // with id -1 and not asked for again until the ids are forgotten; the -1 test below keeps it
  // from matching.
  for (LengthEntry& e : lengths_) {
    // Resolved only while bound: a look-up made before the bind is retried.
    if (!e.resolved && nvram_) {
      e.id = FindIndex(e.name);
      e.resolved = true;
    }
    if (e.resolved && e.id != -1 && e.id == id) return e.max;
  }
  return kNvDefaultMaxLength;
}

HRESULT CnvRAM::Get(VARIANT* result, DISPID id, const int* index) {
  // Done before any return, so that GetOfType can clear the result whatever happened.
  VariantInit(result);
  if (!nvram_ || id == -1) return E_UNEXPECTED;
  VARIANTARG arg;
  VariantInit(&arg);
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  WORD flags = DISPATCH_PROPERTYGET;
  if (index) {
    // The index travels as a 16-bit integer here, so 40000 is refused rather than cut to -25536.
    if (*index < SHRT_MIN || *index > SHRT_MAX) return E_INVALIDARG;
    arg.vt = VT_I2;
    arg.iVal = SHORT(*index);
    params.rgvarg = &arg;
    params.cArgs = 1;
    flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  }
  return nvram_->Invoke(id, IID_NULL, kLcid, flags, &params, result, nullptr, nullptr);
}

HRESULT CnvRAM::Put(VARIANT* value, DISPID id, const int* index) {
  if (!nvram_ || id == -1) return E_UNEXPECTED;
  // Automation orders arguments last to first: the value comes first.
  VARIANTARG args[2];
  // A shallow copy: a string in it still belongs to the caller. Writing 100 at index 5 gives the
  // array 100, 5, and the value carries the name DISPID_PROPERTYPUT that a property put requires.
  args[0] = *value;
  VariantInit(&args[1]);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, &named, 1, 1};
  if (index) {
    args[1].vt = VT_I4;
    args[1].lVal = *index;
    params.cArgs = 2;
  }
  return nvram_->Invoke(id, IID_NULL, kLcid, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT CnvRAM::GetOfType(VARIANT* result, DISPID id, const int* index, VARTYPE type) {
  HRESULT hr = Get(result, id, index);
  // The type must match exactly; a VT_I2 number is not converted to VT_I4.
  if (SUCCEEDED(hr) && result->vt != type) hr = DISP_E_TYPEMISMATCH;
  if (FAILED(hr)) VariantClear(result);
  return hr;
}

HRESULT CnvRAM::ReadStr(std::string* out, DISPID id, const int* index) {
  VARIANT result;
  if (const HRESULT hr = GetOfType(&result, id, index, VT_BSTR); FAILED(hr)) return hr;
  if (out) {
    const UINT n = result.bstrVal ? SysStringLen(result.bstrVal) : 0;
    // ABCDE read from a variable limited to 3 comes back as ABC. The limit applies to reading
    // only; WriteStr sends the whole text.
    std::size_t keep = MaxLength(id);
    if (keep > n) keep = n;
    std::string text(keep, '\0');
    for (std::size_t i = 0; i < keep; ++i) text[i] = char(uint32_t(result.bstrVal[i]) & 0xFF);
    *out = std::move(text);
  }
  return VariantClear(&result);
}

HRESULT CnvRAM::ReadInt(int* out, DISPID id, const int* index) {
  VARIANT result;
  if (const HRESULT hr = GetOfType(&result, id, index, VT_I4); FAILED(hr)) return hr;
  if (out) *out = result.lVal;
  return VariantClear(&result);
}

HRESULT CnvRAM::PutAndClear(VARIANT* value, DISPID id, const int* index) {
  const HRESULT hr = Put(value, id, index);
  // Frees the string WriteStr allocated, also when the put failed.
  const HRESULT cleared = VariantClear(value);
  return FAILED(hr) ? hr : cleared;
}

HRESULT CnvRAM::WriteStr(const std::string& value, DISPID id, const int* index) {
  // Checked first: no text is made for a call that cannot go anywhere.
  if (!nvram_ || id == -1) return E_UNEXPECTED;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ToBstr(value);
  if (!v.bstrVal) return E_OUTOFMEMORY;
  return PutAndClear(&v, id, index);
}

HRESULT CnvRAM::WriteInt(int value, DISPID id, const int* index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return PutAndClear(&v, id, index);
}

// A null index pointer means a plain variable, so the indexed forms pass an address and 0 stays a
// usable index.
HRESULT CnvRAM::GetStrAt(std::string* out, DISPID id, int index) { return ReadStr(out, id, &index); }
HRESULT CnvRAM::GetIntAt(int* out, DISPID id, int index) { return ReadInt(out, id, &index); }
HRESULT CnvRAM::GetStr(std::string* out, DISPID id) { return ReadStr(out, id, nullptr); }
HRESULT CnvRAM::GetInt(int* out, DISPID id) { return ReadInt(out, id, nullptr); }
HRESULT CnvRAM::SetStrAt(std::string value, DISPID id, int index) { return WriteStr(value, id, &index); }
HRESULT CnvRAM::SetIntAt(int value, DISPID id, int index) { return WriteInt(value, id, &index); }
HRESULT CnvRAM::SetStr(std::string value, DISPID id) { return WriteStr(value, id, nullptr); }
HRESULT CnvRAM::SetInt(int value, DISPID id) { return WriteInt(value, id, nullptr); }
