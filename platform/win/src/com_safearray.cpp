// Safe arrays of VARIANTs: what scripts keep their arrays in and hand to objects.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "win/com.h"

namespace {

constexpr UINT kMaxDims = 60;                  // as Windows allows
constexpr size_t kMaxBytes = size_t(1) << 31;  // one array never takes more

size_t HeaderSize(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// The number of cells, or false when it overflows the limit.
bool CellCount(const SAFEARRAY* psa, size_t* out) {
  size_t n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    size_t c = psa->rgsabound[i].cElements;
    if (c != 0 && n > kMaxBytes / sizeof(VARIANT) / c) return false;
    n *= c;
  }
  *out = n;
  return true;
}

VARIANT* Cells(const SAFEARRAY* psa) { return static_cast<VARIANT*>(psa->pvData); }

bool Valid(const SAFEARRAY* psa) { return psa && psa->cDims >= 1 && (psa->fFeatures & FADF_VARIANT); }

// A copy of the array's header with empty cells, or null when out of memory.
SAFEARRAY* CopyShell(const SAFEARRAY* psa, size_t n) {
  auto* copy = static_cast<SAFEARRAY*>(std::calloc(1, HeaderSize(psa->cDims)));
  if (!copy) return nullptr;
  std::memcpy(copy, psa, HeaderSize(psa->cDims));
  copy->cLocks = 0;
  copy->pvData = nullptr;
  if (n) {
    copy->pvData = std::calloc(n, sizeof(VARIANT));
    if (!copy->pvData) {
      std::free(copy);
      return nullptr;
    }
  }
  return copy;
}

}  // namespace

extern "C" {

WIN_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (vt != VT_VARIANT || cDims == 0 || cDims > kMaxDims || !rgsabound) return nullptr;
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, HeaderSize(cDims)));
  if (!psa) return nullptr;
  psa->cDims = USHORT(cDims);
  psa->fFeatures = FADF_VARIANT | FADF_HAVEVARTYPE;
  psa->cbElements = sizeof(VARIANT);
  // Stored last dimension first.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  size_t n = 0;
  if (!CellCount(psa, &n)) {
    std::free(psa);
    return nullptr;
  }
  if (n) {
    psa->pvData = std::calloc(n, sizeof(VARIANT));  // all zero: VT_EMPTY
    if (!psa->pvData) {
      std::free(psa);
      return nullptr;
    }
  }
  return psa;
}

WIN_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

WIN_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (!Valid(psa)) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  // Arrays held in cells are destroyed from a list of arrays still being
  // emptied, not by nested calls: a nesting as deep as a script can build
  // would run the thread out of stack. Cells go in the order nested calls
  // would take, a held array whole before the cell after it.
  struct Open {
    SAFEARRAY* psa;
    size_t next, count;
  };
  std::vector<Open> open;
  auto begin = [&](SAFEARRAY* a) {
    size_t n = 0;
    CellCount(a, &n);
    open.push_back({a, 0, Cells(a) ? n : 0});
  };
  begin(psa);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.count) {
      std::free(top.psa->pvData);
      std::free(top.psa);
      open.pop_back();
      continue;
    }
    VARIANT& cell = Cells(top.psa)[top.next++];
    SAFEARRAY* inner = cell.vt == (VT_ARRAY | VT_VARIANT) ? cell.parray : nullptr;
    // One that cannot go (locked, not ours) stays as a nested clear leaves it.
    if (!inner || !Valid(inner) || inner->cLocks) {
      VariantClear(&cell);
      continue;
    }
    VariantInit(&cell);
    try {
      begin(inner);  // top is no longer valid
    } catch (const std::bad_alloc&) {
      // No room to list it: freed nested instead, as deep as it goes.
      cell.vt = VT_ARRAY | VT_VARIANT;
      cell.parray = inner;
      VariantClear(&cell);
    }
  }
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  if (!Valid(psa)) return E_INVALIDARG;
  // Arrays held in cells are copied from a list, as SafeArrayDestroy frees
  // them: no nesting of calls however deep the arrays nest. Every cell of a
  // copy is empty until filled, so a failure destroys the copy as it stands.
  struct Open {
    const SAFEARRAY* from;
    SAFEARRAY* to;
    size_t next, count;
  };
  size_t n = 0;
  CellCount(psa, &n);
  SAFEARRAY* copy = CopyShell(psa, n);
  if (!copy) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  try {
    std::vector<Open> open;
    open.push_back({psa, copy, 0, Cells(psa) ? n : 0});
    while (!open.empty() && SUCCEEDED(hr)) {
      Open& top = open.back();
      if (top.next == top.count) {
        open.pop_back();
        continue;
      }
      const size_t i = top.next++;
      const VARIANT& from = Cells(top.from)[i];
      VARIANT& to = Cells(top.to)[i];
      const SAFEARRAY* inner = from.vt == (VT_ARRAY | VT_VARIANT) ? from.parray : nullptr;
      if (!inner) {
        hr = VariantCopy(&to, &from);
        continue;
      }
      if (!Valid(inner)) {
        hr = E_INVALIDARG;
        continue;
      }
      size_t m = 0;
      CellCount(inner, &m);
      SAFEARRAY* shell = CopyShell(inner, m);
      if (!shell) {
        hr = E_OUTOFMEMORY;
        continue;
      }
      to.vt = VT_ARRAY | VT_VARIANT;
      to.parray = shell;
      open.push_back({inner, shell, 0, Cells(inner) ? m : 0});  // top is no longer valid
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    SafeArrayDestroy(copy);
    return hr;
  }
  *ppsaOut = copy;
  return S_OK;
}

WIN_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

WIN_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

WIN_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!ppvData) return E_INVALIDARG;
  *ppvData = nullptr;
  if (!Valid(psa) || !rgIndices) return E_INVALIDARG;
  size_t cell = 0, stride = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    int64_t off = int64_t(rgIndices[d]) - int64_t(b.lLbound);
    if (off < 0 || off >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    cell += size_t(off) * stride;
    stride *= b.cElements;
  }
  *ppvData = &Cells(psa)[cell];
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* p = nullptr;
  if (!pv) return E_INVALIDARG;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
  if (FAILED(hr)) return hr;
  auto* out = static_cast<VARIANT*>(pv);
  VariantInit(out);
  return VariantCopy(out, static_cast<VARIANT*>(p));
}

WIN_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* p = nullptr;
  if (!pv) return E_INVALIDARG;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
  if (FAILED(hr)) return hr;
  return VariantCopy(static_cast<VARIANT*>(p), static_cast<const VARIANT*>(pv));
}

WIN_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!Valid(psa) || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t oldCount = 0;
  CellCount(psa, &oldCount);
  SAFEARRAYBOUND saved = psa->rgsabound[0];
  psa->rgsabound[0] = *psaboundNew;
  size_t newCount = 0;
  if (!CellCount(psa, &newCount)) {
    psa->rgsabound[0] = saved;
    return E_OUTOFMEMORY;
  }
  // The last dimension varies slowest: the kept cells are the leading ones.
  VARIANT* cells = Cells(psa);
  for (size_t i = newCount; i < oldCount; ++i) VariantClear(&cells[i]);
  if (newCount == 0) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
    return S_OK;
  }
  void* grown = std::realloc(psa->pvData, newCount * sizeof(VARIANT));
  if (!grown) {
    psa->rgsabound[0] = saved;  // the cleared tail is still in the block, empty
    return E_OUTOFMEMORY;
  }
  psa->pvData = grown;
  if (newCount > oldCount) std::memset(&Cells(psa)[oldCount], 0, (newCount - oldCount) * sizeof(VARIANT));
  return S_OK;
}

}  // extern "C"
