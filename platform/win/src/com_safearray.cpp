// Safe arrays of VARIANTs: what scripts keep their arrays in and hand to objects.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "com_budget.h"
#include "win/com.h"

namespace {

constexpr UINT kMaxDims = 60;                  // as Windows allows
constexpr size_t kMaxBytes = size_t(1) << 31;  // one array never takes more

size_t HeaderSize(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// Every array's header block starts with the memory budget the array is
// charged to (its header and its cells), before the SAFEARRAY itself.
constexpr size_t kPrefix = 16;

uint32_t& BudgetOf(SAFEARRAY* psa) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(psa) - kPrefix); }

// A zeroed header of `dims` dimensions, charged to the thread's budget, or null.
SAFEARRAY* AllocHeader(UINT dims) {
  const size_t bytes = kPrefix + HeaderSize(dims);
  uint32_t budget = 0;
  if (!combudget::Take(bytes, &budget)) return nullptr;
  auto* block = static_cast<char*>(std::calloc(1, bytes));
  if (!block) {
    combudget::Give(budget, bytes);
    combudget::NoteFailure();
    return nullptr;
  }
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  BudgetOf(psa) = budget;
  return psa;
}

// Cells for `psa` (charged to its budget), or false.
bool AllocCells(SAFEARRAY* psa, size_t n) {
  psa->pvData = nullptr;
  if (n == 0) return true;
  uint32_t budget = BudgetOf(psa);
  const size_t bytes = n * sizeof(VARIANT);
  if (budget) {
    const uint32_t mine = MemBudgetUse(budget);
    const bool fits = combudget::Take(bytes, &budget);
    MemBudgetUse(mine);
    if (!fits) {
      combudget::NoteFailure();
      return false;
    }
  }
  psa->pvData = std::calloc(n, sizeof(VARIANT));  // all zero: VT_EMPTY
  if (psa->pvData) return true;
  combudget::Give(budget, bytes);
  combudget::NoteFailure();
  return false;
}

// Frees the header and `n` cells of `psa`, giving back what they were charged.
void FreeArray(SAFEARRAY* psa, size_t n) {
  const uint32_t budget = BudgetOf(psa);
  combudget::Give(budget, kPrefix + HeaderSize(psa->cDims) + (psa->pvData ? n * sizeof(VARIANT) : 0));
  std::free(psa->pvData);
  std::free(reinterpret_cast<char*>(psa) - kPrefix);
}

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
  SAFEARRAY* copy = AllocHeader(psa->cDims);
  if (!copy) return nullptr;
  std::memcpy(copy, psa, HeaderSize(psa->cDims));
  copy->cLocks = 0;
  if (!AllocCells(copy, n)) {
    FreeArray(copy, 0);
    return nullptr;
  }
  return copy;
}

}  // namespace

extern "C" {

WIN_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (vt != VT_VARIANT || cDims == 0 || cDims > kMaxDims || !rgsabound) return nullptr;
  SAFEARRAY* psa = AllocHeader(cDims);
  if (!psa) return nullptr;
  psa->cDims = USHORT(cDims);
  psa->fFeatures = FADF_VARIANT | FADF_HAVEVARTYPE;
  psa->cbElements = sizeof(VARIANT);
  // Stored last dimension first.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  size_t n = 0;
  if (!CellCount(psa, &n)) {
    combudget::NoteFailure();
    FreeArray(psa, 0);
    return nullptr;
  }
  if (!AllocCells(psa, n)) {
    FreeArray(psa, 0);
    return nullptr;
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
      size_t n = 0;
      CellCount(top.psa, &n);
      FreeArray(top.psa, n);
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
  // The cells are charged to the array's budget by their count.
  const uint32_t budget = BudgetOf(psa);
  const size_t oldBytes = psa->pvData ? oldCount * sizeof(VARIANT) : 0;
  if (newCount == 0) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
    combudget::Give(budget, oldBytes);
    return S_OK;
  }
  const size_t newBytes = newCount * sizeof(VARIANT);
  if (newBytes > oldBytes && budget) {
    const uint32_t mine = MemBudgetUse(budget);
    uint32_t charged = 0;
    const bool fits = combudget::Take(newBytes - oldBytes, &charged);
    MemBudgetUse(mine);
    if (!fits) {
      combudget::NoteFailure();
      psa->rgsabound[0] = saved;
      return E_OUTOFMEMORY;
    }
  }
  void* grown = std::realloc(psa->pvData, newBytes);
  if (!grown) {
    if (newBytes > oldBytes) combudget::Give(budget, newBytes - oldBytes);
    combudget::NoteFailure();
    psa->rgsabound[0] = saved;  // the cleared tail is still in the block, empty
    return E_OUTOFMEMORY;
  }
  if (newBytes < oldBytes) combudget::Give(budget, oldBytes - newBytes);
  psa->pvData = grown;
  if (newCount > oldCount) std::memset(&Cells(psa)[oldCount], 0, (newCount - oldCount) * sizeof(VARIANT));
  return S_OK;
}

}  // extern "C"
