// Safe arrays of VARIANTs: what scripts keep their arrays in and hand to objects.
#include <cstdlib>
#include <cstring>
#include <new>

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
  size_t n = 0;
  CellCount(psa, &n);
  VARIANT* cells = Cells(psa);
  for (size_t i = 0; cells && i < n; ++i) VariantClear(&cells[i]);
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

WIN_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  if (!Valid(psa)) return E_INVALIDARG;
  size_t n = 0;
  CellCount(psa, &n);
  auto* copy = static_cast<SAFEARRAY*>(std::calloc(1, HeaderSize(psa->cDims)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, psa, HeaderSize(psa->cDims));
  copy->cLocks = 0;
  copy->pvData = nullptr;
  if (n) {
    copy->pvData = std::calloc(n, sizeof(VARIANT));
    if (!copy->pvData) {
      std::free(copy);
      return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
      HRESULT hr = VariantCopy(&Cells(copy)[i], &Cells(psa)[i]);
      if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
      }
    }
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
