// PLACEHOLDER, to be replaced by the DTM thread and its parameter update
// timer. It has the thread manager's operations that the DTM core calls,
// with the same names and signatures, and runs every event at once on the
// caller's thread: no queue, no thread, no timer. Frame-facing events reach
// the frame pointer given as interface 2; state-reached events come back to
// the DTM as DtmMessage 64-68; going online and offline drive the DTM's
// channel container directly.
//
// The DTM pointer is the owner itself and holds no reference, so a DTM
// whose thread was started is freed without being stopped first.
#pragma once

#include <mutex>

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "kernel/sync.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"

// The DTM thread object. The placeholder keeps nothing in it.
class CqxFDT_DtmThreadImpl {};

// T: the DTM class (it derives from this); TThread: the thread class.
template <class T, class TThread>
class CqxFDT_ThreadManagerImpl {
 public:
  CqxFDT_ThreadManagerImpl() = default;
  CqxFDT_ThreadManagerImpl(const CqxFDT_ThreadManagerImpl&) = delete;
  CqxFDT_ThreadManagerImpl& operator=(const CqxFDT_ThreadManagerImpl&) = delete;
  virtual ~CqxFDT_ThreadManagerImpl() = default;

  bool ThreadMgr_StartThread() {
    m_bStarted = true;
    return true;
  }

  bool ThreadMgr_StopThread() {
    if (!m_bStarted) return true;
    StopParameterUpdate();
    SetInterfacePointer(2, nullptr);
    m_bStarted = false;
    return true;
  }

  // dwKind 1 the DTM (the owner itself here), 2 the frame; null clears.
  HRESULT SetInterfacePointer(DWORD dwKind, IUnknown* pUnk) {
    if (dwKind != 2) return S_OK;
    std::lock_guard<std::mutex> g(m_lock);
    m_spFrame = pUnk;
    return S_OK;
  }

  HRESULT StartParameterUpdate() {
    m_bParameterUpdate = true;
    return S_OK;
  }
  HRESULT StopParameterUpdate() {
    m_bParameterUpdate = false;
    return S_OK;
  }

  HRESULT SendThreadEvent(DWORD dwEvent, VARIANT vData) {
    switch (dwEvent) {
      case 10:
        return GoOnline(vData);
      case 11:
        return GoOffline();
      case 12:
        return InRunningStates() ? FrameNotice([&](IDtmEvents* p, BSTR bsTag) { return p->OnFunctionChanged(bsTag); })
                                 : S_FALSE;
      case 14:
        return FrameNotice([&](IDtmEvents* p, BSTR bsTag) { return p->OnPreparedToRelease(bsTag); });
      case 15:
        return FrameNotice([&](IDtmEvents* p, BSTR bsTag) { return p->OnPreparedToReleaseCommunication(bsTag); });
      case 16:
        return InRunningStates()
                   ? FrameNotice([&](IDtmEvents* p, BSTR bsTag) { return p->OnParameterChanged(bsTag, Text(vData)); })
                   : S_FALSE;
      case 17:
        return FrameNotice([&](IDtmEvents* p, BSTR bsTag) { return p->OnErrorMessage(bsTag, Text(vData)); });
      case 21:
        return FrameNotice([&](IDtmEvents* p, BSTR bsTag) {
          return p->OnOnlineStateChanged(bsTag, IsNonZero(vData) ? VARIANT_TRUE : VARIANT_FALSE);
        });
      case 22:
        return FrameNotice([&](IDtmEvents* p, BSTR) { return p->OnApplicationClosed(Text(vData)); });
      case 33:
        return FrameNotice2(Text(vData));
      default:
        if (dwEvent >= 28 && dwEvent <= 32) return SendDtmMessage(dwEvent + 36, vData);
        return dwEvent >= 1 && dwEvent <= 33 ? S_OK : S_FALSE;
    }
  }

 private:
  T* Owner() { return static_cast<T*>(this); }

  static BSTR Text(const VARIANT& v) { return v.vt == VT_BSTR ? v.bstrVal : nullptr; }
  static bool IsNonZero(const VARIANT& v) {
    CComVariant vTemp;
    return SUCCEEDED(VariantChangeType(&vTemp, &v, 0, VT_UI4)) && vTemp.ulVal != 0;
  }
  bool InRunningStates() {
    EqxFdtDtmState eState = dsNOTHING;
    Owner()->GetDTMState(&eState);
    return eState >= dsRUNNING && eState <= dsONLINE;
  }
  CComPtr<IUnknown> Frame() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_spFrame;
  }

  template <class F>
  HRESULT FrameNotice(F fn) {
    CComQIPtr<IDtmEvents> spDtmEvents(Frame());
    if (!QXFDT_ASSERT(spDtmEvents)) return E_FAIL;
    CComBSTR bsTag;
    Owner()->GetSystemTag(&bsTag);
    return fn(spDtmEvents, bsTag);
  }
  HRESULT FrameNotice2(BSTR bsDocument) {
    CComQIPtr<IDtmEvents2> spDtmEvents2(Frame());
    if (!QXFDT_ASSERT(spDtmEvents2)) return E_NOINTERFACE;
    CComBSTR bsTag;
    Owner()->GetSystemTag(&bsTag);
    return spDtmEvents2->OnStateChanged(bsTag, bsDocument);
  }

  HRESULT SendDtmMessage(DWORD dwId, VARIANT vData) {
    CComQIPtr<IqxFdtDtmEvents> spEvents(Owner()->GetControllingUnknown());
    if (!QXFDT_ASSERT(spEvents)) return E_FAIL;
    HRESULT hRes = spEvents->DtmMessage(CComVariant(dwId, VT_UI4), vData);
    return SUCCEEDED(hRes) ? S_OK : hRes;
  }

  HRESULT GoOnline(VARIANT vData) {
    EqxFdtDtmState eState = dsNOTHING;
    Owner()->GetDTMState(&eState);
    QXFDT_CHECK(dsCOMMUNICATIONSET == eState, E_FAIL);
    Owner()->SetDTMState(dsGOINGONLINE);
    CComQIPtr<IqxFdtChannelContainer4> spContainer(Owner()->GetControllingUnknown());
    if (!spContainer || FAILED(spContainer->EnableCommunication())) Owner()->SetDTMState(dsCOMMUNICATIONSET);
    if (vData.vt == VT_UI4 && vData.ulVal) SetEvent(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(vData.ulVal)));
    return S_OK;
  }

  HRESULT GoOffline() {
    EqxFdtDtmState eState = dsNOTHING;
    Owner()->GetDTMState(&eState);
    QXFDT_CHECK(dsONLINE == eState, E_FAIL);
    Owner()->SetDTMState(dsGOINGOFFLINE);
    CComQIPtr<IqxFdtChannelContainer4> spContainer(Owner()->GetControllingUnknown());
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    HRESULT hRes = spContainer ? spContainer->EndCommunication(&vbResult) : S_OK;
    Owner()->SetDTMState(SUCCEEDED(hRes) && (vbResult || !spContainer) ? dsCOMMUNICATIONSET : dsONLINE);
    return S_OK;
  }

  std::mutex m_lock;
  CComPtr<IUnknown> m_spFrame;
  bool m_bStarted = false;

 public:
  // Whether the 100 ms parameter polling runs (read by tests of the DTM).
  bool m_bParameterUpdate = false;
};
