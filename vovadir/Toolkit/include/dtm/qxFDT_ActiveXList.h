// CqxFDT_BaseFunctionContainerImpl: the list of the user-interface controls
// open on the DTM, in registration order, keyed by their invoke ids (whole
// strings, case-sensitive). Each entry also records whether it took a share
// of the data-set lock, so that the lock is given back exactly once, when
// the entry goes.
//
// The list is read by the frame's thread, the DTM thread and the channels'
// workers (every fan-out), so it has a lock of its own, held for one list
// operation and never while a control is called.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "atl/atlcomcli.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"

// Mode bit 0: the control is not tied to a function call of the frame (no
// audit trail, no data-set lock, no close request, not closed by
// CloseAllActiveX).
#define QXFDT_AXMODE_UNBOUND 0x1u

struct SActiveXListEntry {
  std::wstring invokeId;
  CComBSTR bsFunctionCall;
  LONG nFunctionId = -1;
  CComPtr<IUnknown> spControl;
  DWORD dwMode = 0;
  bool bHoldsLock = false;
};

class CqxFDT_BaseFunctionContainerImpl {
 public:
  CqxFDT_BaseFunctionContainerImpl() = default;
  CqxFDT_BaseFunctionContainerImpl(const CqxFDT_BaseFunctionContainerImpl&) = delete;
  CqxFDT_BaseFunctionContainerImpl& operator=(const CqxFDT_BaseFunctionContainerImpl&) = delete;
  virtual ~CqxFDT_BaseFunctionContainerImpl() = default;

  // S_FALSE and FALSE when the invoke id is listed already.
  HRESULT Add(BSTR bsInvokeId, BSTR bsFunctionCall, LONG nFunctionId, IUnknown* pControl, DWORD dwMode,
              VARIANT_BOOL* pvbSuccess) {
    QXFDT_CHECK(0 != pvbSuccess, E_POINTER);
    SActiveXListEntry entry;
    entry.invokeId = qxfdt_detail::BstrText(bsInvokeId);
    entry.bsFunctionCall = bsFunctionCall;
    entry.nFunctionId = nFunctionId;
    entry.spControl = pControl;
    entry.dwMode = dwMode;
    std::lock_guard<std::mutex> g(m_lockList);
    if (IndexOf(entry.invokeId) >= 0) {
      *pvbSuccess = VARIANT_FALSE;
      return S_FALSE;
    }
    m_vecActiveX.push_back(std::move(entry));
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }

  LONG Find(BSTR bsInvokeId) {
    std::lock_guard<std::mutex> g(m_lockList);
    return IndexOf(qxfdt_detail::BstrText(bsInvokeId));
  }

  HRESULT GetAt(LONG lIndex, BSTR* pbsInvokeId, BSTR* pbsFunctionCall, LONG* pnFunctionId, IUnknown** ppUnk,
                DWORD* pdwMode) {
    QXFDT_CHECK(pbsInvokeId != 0, E_POINTER);
    QXFDT_CHECK(pbsFunctionCall != 0, E_POINTER);
    QXFDT_CHECK(pnFunctionId != 0, E_POINTER);
    QXFDT_CHECK(ppUnk != 0, E_POINTER);
    QXFDT_CHECK(pdwMode != 0, E_POINTER);
    SActiveXListEntry entry;
    {
      std::lock_guard<std::mutex> g(m_lockList);
      const bool bInRange = lIndex >= 0 && static_cast<size_t>(lIndex) < m_vecActiveX.size();
      QXFDT_CHECK(bInRange, E_FAIL);
      entry = m_vecActiveX[static_cast<size_t>(lIndex)];
    }
    *pbsInvokeId = SysAllocStringLen(entry.invokeId.data(), static_cast<UINT>(entry.invokeId.size()));
    *pbsFunctionCall = entry.bsFunctionCall.Copy();
    *pnFunctionId = entry.nFunctionId;
    *ppUnk = entry.spControl.Detach();
    *pdwMode = entry.dwMode;
    return S_OK;
  }

  HRESULT GetCount(DWORD* pdwCount) {
    QXFDT_CHECK(pdwCount, E_POINTER);
    std::lock_guard<std::mutex> g(m_lockList);
    *pdwCount = static_cast<DWORD>(m_vecActiveX.size());
    return S_OK;
  }

  // The removed entry is handed back through pRemoved when asked for.
  HRESULT Remove(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess, SActiveXListEntry* pRemoved = nullptr) {
    QXFDT_CHECK(0 != pvbSuccess, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    SActiveXListEntry gone;  // its control is released outside the lock
    {
      std::lock_guard<std::mutex> g(m_lockList);
      const LONG lIndex = IndexOf(qxfdt_detail::BstrText(bsInvokeId));
      if (lIndex < 0) return S_FALSE;
      gone = std::move(m_vecActiveX[static_cast<size_t>(lIndex)]);
      m_vecActiveX.erase(m_vecActiveX.begin() + lIndex);
    }
    *pvbSuccess = VARIANT_TRUE;
    if (pRemoved) *pRemoved = std::move(gone);
    return S_OK;
  }

  HRESULT FindActiveX(BSTR bsInvokeId, BSTR* pbsFunctionCall, LONG* pnFunctionId, IUnknown** ppUnk,
                      DWORD* pdwMode) {
    const LONG lIndex = Find(bsInvokeId);
    QXFDT_CHECK(-1 != lIndex, E_FAIL);
    CComBSTR bsInvokeId2;
    return GetAt(lIndex, &bsInvokeId2, pbsFunctionCall, pnFunctionId, ppUnk, pdwMode);
  }

  HRESULT GetDynActiveXCount(DWORD* pdwCount) {
    QXFDT_CHECK(0 != pdwCount, E_POINTER);
    return GetCount(pdwCount);
  }

 protected:
  // A copy of the list, for walks that call the controls.
  std::vector<SActiveXListEntry> Snapshot() {
    std::lock_guard<std::mutex> g(m_lockList);
    return m_vecActiveX;
  }
  // Whether the entry of the invoke id is still the one of that control.
  bool IsRegistered(const std::wstring& invokeId, IUnknown* pControl) {
    std::lock_guard<std::mutex> g(m_lockList);
    const LONG lIndex = IndexOf(invokeId);
    return lIndex >= 0 && m_vecActiveX[static_cast<size_t>(lIndex)].spControl.p == pControl;
  }
  // Marks the entry of the invoke id as holding a share of the lock; false
  // when it is gone.
  bool MarkHoldsLock(const std::wstring& invokeId) {
    std::lock_guard<std::mutex> g(m_lockList);
    const LONG lIndex = IndexOf(invokeId);
    if (lIndex < 0) return false;
    m_vecActiveX[static_cast<size_t>(lIndex)].bHoldsLock = true;
    return true;
  }

 private:
  LONG IndexOf(const std::wstring& invokeId) const {
    for (size_t i = 0; i < m_vecActiveX.size(); ++i)
      if (m_vecActiveX[i].invokeId == invokeId) return static_cast<LONG>(i);
    return -1;
  }

  std::mutex m_lockList;
  std::vector<SActiveXListEntry> m_vecActiveX;
};
