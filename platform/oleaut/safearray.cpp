// SAFEARRAYs with Windows' layout: rgsabound[0] is the rightmost dimension,
// elements run column-major (the leftmost index fastest), the element type
// sits in the four bytes before the descriptor.
#include <cstdlib>
#include <cstring>

#include "../kernel/alloc_switch.h"
#include "ole_variant.h"

namespace {

constexpr size_t kHeader = 16;
constexpr ULONG kMaxDataBytes = 0x7FFFFFFFu;
constexpr ULONG kMaxLocks = 0xFFFF;
constexpr USHORT kOwnedFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

VARTYPE* StoredVartype(SAFEARRAY* psa) {
  return reinterpret_cast<VARTYPE*>(reinterpret_cast<unsigned char*>(psa) - sizeof(ULONG));
}

size_t DescriptorBytes(UINT cDims) { return kHeader + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

// Elements in all dimensions but rgsabound[0] (skip = 1) or in all (skip = 0);
// false past the size limit.
bool CountElements(const SAFEARRAY* psa, UINT skip, ULONG64& count) {
  count = 1;
  for (UINT i = skip; i < psa->cDims; ++i) {
    count *= psa->rgsabound[i].cElements;
    if (count * (psa->cbElements ? psa->cbElements : 1) > kMaxDataBytes) return false;
  }
  return true;
}

void ReleaseElement(USHORT features, void* p) {
  if (features & FADF_BSTR) {
    SysFreeString(*static_cast<BSTR*>(p));
    *static_cast<BSTR*>(p) = nullptr;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown*& pUnk = *static_cast<IUnknown**>(p);
    if (pUnk) pUnk->Release();
    pUnk = nullptr;
  } else if (features & FADF_VARIANT) {
    VariantClear(static_cast<VARIANT*>(p));
  }
}

void ReleaseRange(SAFEARRAY* psa, ULONG64 first, ULONG64 end) {
  if (!psa->pvData || !(psa->fFeatures & kOwnedFeatures)) return;
  for (ULONG64 i = first; i < end; ++i) ReleaseElement(psa->fFeatures, static_cast<char*>(psa->pvData) + i * psa->cbElements);
}

// Copies one element into memory that holds nothing yet.
HRESULT CopyElement(USHORT features, ULONG cb, const void* pSrc, void* pDst) {
  if (features & FADF_BSTR) {
    BSTR bstr = *static_cast<const BSTR*>(pSrc);
    BSTR copy = bstr ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstr), SysStringByteLen(bstr)) : nullptr;
    *static_cast<BSTR*>(pDst) = copy;
    return bstr && !copy ? E_OUTOFMEMORY : S_OK;
  }
  if (features & FADF_VARIANT) {
    VariantInit(static_cast<VARIANT*>(pDst));
    return VariantCopy(static_cast<VARIANT*>(pDst), static_cast<const VARIANT*>(pSrc));
  }
  std::memcpy(pDst, pSrc, cb);
  if ((features & (FADF_UNKNOWN | FADF_DISPATCH)) && *static_cast<IUnknown* const*>(pSrc))
    (*static_cast<IUnknown* const*>(pSrc))->AddRef();
  return S_OK;
}

HRESULT ElementPointer(SAFEARRAY* psa, const LONG* rgIndices, char*& p) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  if (!psa->pvData) return E_UNEXPECTED;
  ULONG64 offset = 0, stride = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - i];
    LONG64 rel = static_cast<LONG64>(rgIndices[i]) - bound.lLbound;
    if (rel < 0 || rel >= static_cast<LONG64>(bound.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<ULONG64>(rel) * stride;
    stride *= bound.cElements;
  }
  p = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

}  // namespace

extern "C" {

HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut || cDims == 0 || cDims > 0x10000) return E_INVALIDARG;
  auto* pBlock =
      qx::AllocationRefused() ? nullptr : static_cast<unsigned char*>(std::calloc(1, DescriptorBytes(cDims)));
  if (!pBlock) return E_OUTOFMEMORY;
  *ppsaOut = reinterpret_cast<SAFEARRAY*>(pBlock + kHeader);
  (*ppsaOut)->cDims = static_cast<USHORT>(cDims);
  return S_OK;
}

HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  ULONG cb = qx::ValueSize(vt);
  if (!cb || vt == VT_EMPTY || vt == VT_NULL) return DISP_E_BADVARTYPE;
  HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  (*ppsaOut)->cbElements = cb;
  (*ppsaOut)->fFeatures = FADF_HAVEVARTYPE | FeaturesFor(vt);
  *StoredVartype(*ppsaOut) = vt;
  return S_OK;
}

HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG64 count;
  if (!CountElements(psa, 0, count)) return E_OUTOFMEMORY;
  size_t cb = static_cast<size_t>(count * psa->cbElements);
  psa->pvData = qx::AllocationRefused() ? nullptr : std::calloc(1, cb ? cb : 1);
  return psa->pvData ? S_OK : E_OUTOFMEMORY;
}

SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!rgsabound) return nullptr;
  SAFEARRAY* psa = nullptr;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  // The caller lists the leftmost dimension first; the descriptor keeps it last.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  if (FAILED(SafeArrayAllocData(psa))) {
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  ULONG64 count;
  if (CountElements(psa, 0, count)) ReleaseRange(psa, 0, count);
  if (!(psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED))) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(reinterpret_cast<unsigned char*>(psa) - kHeader);
  return S_OK;
}

HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  HRESULT hr = SafeArrayDestroyData(psa);
  return FAILED(hr) ? hr : SafeArrayDestroyDescriptor(psa);
}

UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<LONG64>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  USHORT f = psa->fFeatures;
  if (f & FADF_HAVEVARTYPE) *pvt = *StoredVartype(psa);
  else if (f & FADF_RECORD) *pvt = VT_RECORD;
  else if (f & FADF_BSTR) *pvt = VT_BSTR;
  else if (f & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
  else if (f & FADF_DISPATCH) *pvt = VT_DISPATCH;
  else if (f & FADF_VARIANT) *pvt = VT_VARIANT;
  else return E_INVALIDARG;
  return S_OK;
}

HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (__atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL) > kMaxLocks) {
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG cLocks = __atomic_load_n(&psa->cLocks, __ATOMIC_ACQUIRE);
  do {
    if (!cLocks) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &cLocks, cLocks - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  return S_OK;
}

HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!ppvData) return E_INVALIDARG;
  char* p = nullptr;
  HRESULT hr = ElementPointer(psa, rgIndices, p);
  if (SUCCEEDED(hr)) *ppvData = p;
  return hr;
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!pv) return E_INVALIDARG;
  char* p = nullptr;
  HRESULT hr = ElementPointer(psa, rgIndices, p);
  if (FAILED(hr)) return hr;
  SafeArrayLock(psa);
  hr = CopyElement(psa->fFeatures, psa->cbElements, p, pv);
  SafeArrayUnlock(psa);
  return hr;
}

// BSTR and interface elements are passed as the pointer itself, all others
// by the address of the value.
HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  char* p = nullptr;
  HRESULT hr = ElementPointer(psa, rgIndices, p);
  if (FAILED(hr)) return hr;
  USHORT f = psa->fFeatures;
  if (!pv && !(f & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  SafeArrayLock(psa);
  if (f & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) {
    void* pNew = nullptr;
    hr = CopyElement(f, psa->cbElements, &pv, &pNew);
    if (SUCCEEDED(hr)) {
      ReleaseElement(f, p);
      std::memcpy(p, &pNew, sizeof(pNew));
    }
  } else if (f & FADF_VARIANT) {
    hr = VariantCopy(reinterpret_cast<VARIANT*>(p), static_cast<const VARIANT*>(pv));
  } else {
    std::memcpy(p, pv, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT WINAPI SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->fFeatures & (FADF_FIXEDSIZE | FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)) return E_INVALIDARG;
  ULONG64 slab, oldCount = psa->rgsabound[0].cElements, newCount = psaboundNew->cElements;
  if (!CountElements(psa, 1, slab) || newCount * slab * psa->cbElements > kMaxDataBytes) return E_OUTOFMEMORY;
  // The rightmost dimension varies slowest, so its slabs are whole blocks.
  if (newCount < oldCount) ReleaseRange(psa, newCount * slab, oldCount * slab);
  size_t oldBytes = static_cast<size_t>(oldCount * slab * psa->cbElements);
  size_t newBytes = static_cast<size_t>(newCount * slab * psa->cbElements);
  void* pData = std::realloc(psa->pvData, newBytes ? newBytes : 1);
  if (!pData) return E_OUTOFMEMORY;
  if (newBytes > oldBytes) std::memset(static_cast<char*>(pData) + oldBytes, 0, newBytes - oldBytes);
  psa->pvData = pData;
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}

HRESULT WINAPI SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
  if (!psaSource || !psaTarget || psaSource == psaTarget) return psaSource == psaTarget && psaSource ? S_OK : E_INVALIDARG;
  if (psaSource->cDims != psaTarget->cDims || psaSource->cbElements != psaTarget->cbElements) return E_INVALIDARG;
  for (UINT i = 0; i < psaSource->cDims; ++i)
    if (psaSource->rgsabound[i].cElements != psaTarget->rgsabound[i].cElements) return E_INVALIDARG;
  ULONG64 count;
  if (!CountElements(psaSource, 0, count)) return E_INVALIDARG;
  if (!psaSource->pvData || !psaTarget->pvData) return count ? E_INVALIDARG : S_OK;
  USHORT f = psaSource->fFeatures & kOwnedFeatures;
  ReleaseRange(psaTarget, 0, count);
  HRESULT hr = S_OK;
  for (ULONG64 i = 0; i < count; ++i) {
    size_t offset = static_cast<size_t>(i * psaSource->cbElements);
    HRESULT hrOne = CopyElement(f, psaSource->cbElements, static_cast<char*>(psaSource->pvData) + offset,
                                static_cast<char*>(psaTarget->pvData) + offset);
    if (FAILED(hrOne)) hr = hrOne;
  }
  return hr;
}

HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  SAFEARRAY* pCopy = nullptr;
  HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &pCopy);
  if (FAILED(hr)) return hr;
  pCopy->fFeatures = psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE);
  pCopy->cbElements = psa->cbElements;
  *StoredVartype(pCopy) = *StoredVartype(psa);
  std::memcpy(pCopy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->pvData) {
    hr = SafeArrayAllocData(pCopy);
    if (SUCCEEDED(hr)) hr = SafeArrayCopyData(psa, pCopy);
  }
  if (FAILED(hr)) {
    SafeArrayDestroy(pCopy);
    return hr;
  }
  *ppsaOut = pCopy;
  return S_OK;
}

}  // extern "C"
