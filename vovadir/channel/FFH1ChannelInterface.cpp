// The channel's side of opening and closing the interface, and what the
// interface's threads tell it: live-list changes and a lost interface.
#include <string>

#include "FFH1Channel.h"
#include "kernel/threads.h"
#include "qxFDT_Utilities.h"

namespace {

const wchar_t kInitText[] = L"qxFF init";

// A null DTM or a refused interface both give an empty pointer, which the callers turn into
// E_NOINTERFACE.
CComPtr<IqxFdtParameterHandler4> ParameterHandlerOf(IDtm* pDtm) {
  CComPtr<IqxFdtParameterHandler4> spHandler;
  if (pDtm) pDtm->QueryInterface(__uuidof(IqxFdtParameterHandler4), reinterpret_cast<void**>(&spHandler));
  return spHandler;
}

// A failed read gives VT_EMPTY, so callers test the type before using the value. The handler must
// not be null.
CComVariant ParameterValue(IqxFdtParameterHandler4* pHandler, DWORD dwId) {
  CComVariant vValue;
  if (FAILED(pHandler->GetParameterValue(CComVariant(static_cast<ULONG>(dwId), VT_UI4), &vValue))) vValue.Clear();
  return vValue;
}

// More interfaces than any machine carries: the enumeration is bounded.
const int32_t kMaxEnumerated = 1000;

}  // namespace

// A work object, when there is one, takes the call over; without one the driver is opened
// directly. The local shared_ptr keeps the object alive until the call returns.
HRESULT CFFH1Channel::InitializeInterface() {
  std::shared_ptr<IFFH1ChannelWork> spWork = Work();
  return spWork ? spWork->InitializeInterface(*this) : OpenDriverInterface();
}

HRESULT CFFH1Channel::UninitializeInterface() {
  std::shared_ptr<IFFH1ChannelWork> spWork = Work();
  return spWork ? spWork->UninitializeInterface(*this) : CloseDriverInterface();
}

// The library is bound first because DoOpenDevice calls through its pointers. A failure there
// releases the thread's DTM and the pointers again, so nothing stays bound.
HRESULT CFFH1Channel::OpenDriverInterface() {
  CComBSTR bsError;
  if (!m_Interface.m_Funcs.InitPointers(&bsError)) {
    OnError("%s", qxfdt_detail::Narrow(bsError).c_str());
    return E_UNEXPECTED;
  }
  CComBSTR bsText(kInitText);
  ShowProgress(bsText, 0, true);
  if (FAILED(DoOpenDevice())) {
    ShowProgress(bsText, 100, false);
    m_spThreadDtm.Release();
    m_Interface.m_Funcs.ReleasePointers();
    return E_FAIL;
  }
  ShowStartupProgress();
  return S_OK;
}

HRESULT CFFH1Channel::CloseDriverInterface() {
  // Without a bound close function the call ends here, before any thread or list is touched.
  if (!m_Interface.m_Funcs.m_pCloseDevice) {
    LogTraceAssertion(__FILE__, __LINE__, "0 != m_Funcs.m_pCloseDevice");
    return E_POINTER;
  }
  CloseInterface();
  m_spThreadDtm.Release();
  m_Interface.m_Funcs.ReleasePointers();
  return S_OK;
}

// Both threads are joined before the device is closed, and the device is
// closed (after its last sender) before the library can go.
HRESULT CFFH1Channel::CloseInterface() {
  // Also runs when nothing is open, as before a first open, so each step has to cope with an
  // interface that was never started.
  m_Interface.StopIdentifyThread();
  m_Interface.StopReaderThread();
  m_Interface.CloseDevice();
  m_Interface.ResetCrNumbers();
  ClearFmsConnections();
  m_Interface.ClearLiveList();
  return S_OK;
}

// Needs the driver functions bound. The channel state is left alone: ReopenInterface sets
// CS_RUNNING itself once this succeeds.
HRESULT CFFH1Channel::DoOpenDevice() {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::DoOpenDevice");
  const SFFDriverFuncs& funcs = m_Interface.m_Funcs;
  std::string name;
  // Device 0 must exist in any case, and it is the one opened when no device is selected.
  if (!EnumerateDriverDevice(funcs, 0, &name)) {
    OnError("no qxFF USB device detected");
    return E_UNEXPECTED;
  }
  CComPtr<IDtm> spDtm;
  GetDtmByCurrentThread(&spDtm);
  CComPtr<IqxFdtParameterHandler4> spHandler = ParameterHandlerOf(spDtm);
  if (!spHandler) return E_NOINTERFACE;
  CComVariant vSelected = ParameterValue(spHandler, QXFDT_PARID_SELECTED_DEVICE);
  if (vSelected.vt == VT_BSTR && SysStringLen(vSelected.bstrVal) != 0) {
    const std::string wanted = qxfdt_detail::Narrow(vSelected.bstrVal);
    // The name of device 0 is already in hand, so the search goes on from 1. If the wanted device
    // is number 2, the loop asks for 1 and 2 and then stops; a match on device 0 skips it. The
    // comparison is exact, case included.
    for (int32_t i = 1; name != wanted; ++i) {
      if (i > kMaxEnumerated || !EnumerateDriverDevice(funcs, i, &name)) {
        OnError("qxFF USB device missing");
        return E_UNEXPECTED;
      }
    }
  }
  // A reopen after a loss starts clean: the old threads are joined and no
  // number or station of the old interface remains.
  CloseInterface();
  int32_t nError = 0;
  if (m_Interface.OpenDevice(name.c_str(), &nError) == 0) {
    OnError("error opening qxFF USB device");
    return E_FAIL;
  }
  if (!m_Interface.StartIdentifyThread()) {
    OnError("could not start identify thread");
    CloseInterface();
    return E_FAIL;
  }
  if (!m_Interface.StartReaderThread()) {
    OnError("could not start thread");
    CloseInterface();
    return E_FAIL;
  }
  CqxFF_BusParameter busParameter;
  CComVariant vBus = ParameterValue(spHandler, QXFDT_PARID_BUS_PARAMETERS);
  // Any other type, such as the empty value of a failed read, leaves the default bus parameters in
  // force.
  if (vBus.vt == (VT_ARRAY | VT_VARIANT)) busParameter.FromVariant(vBus);
  m_byFirstUnpolled = busParameter.FirstUnpolledNode;
  m_byUnpolledCount = busParameter.NumUnpolledNodes;
  m_Interface.SetLinkParameters(busParameter);  // a refusal shows in the live list
  m_Interface.TouchLiveList();
  return S_OK;
}

// Blocks the caller for ten startup steps (20, 28, up to 92 percent). After a reopen this delays
// the answer to the connect that caused it.
void CFFH1Channel::ShowStartupProgress() {
  CComBSTR bsText(kInitText);
  ShowProgress(bsText, 20, true);
  for (DWORD dwPercent = 20; dwPercent <= 92; dwPercent += 8) {
    Sleep(m_Interface.m_Timings.dwStartupStep);
    ShowProgress(bsText, dwPercent, true);
  }
  ShowProgress(bsText, 100, false);
}

bool CFFH1Channel::UnpolledRange(BYTE byFirst, BYTE byCount, BYTE* pbyFirst, BYTE* pbyLast) {
  if (byCount == 0) return false;
  // Computed wider than a byte so that the end cannot wrap: first 250 with count 10 gives 259, cut
  // to 255, while first 16 with count 4 gives 19. A count of 0 leaves both outputs untouched.
  const unsigned nLast = static_cast<unsigned>(byFirst) + byCount - 1;
  *pbyFirst = byFirst;
  *pbyLast = static_cast<BYTE>(nLast > 255 ? 255 : nLast);
  return true;
}

bool CFFH1Channel::GetUnpolledRange(BYTE* pbyFirst, BYTE* pbyLast) const {
  return UnpolledRange(m_byFirstUnpolled.load(), m_byUnpolledCount.load(), pbyFirst, pbyLast);
}

// ---- the live list -------------------------------------------------------------------

HRESULT CFFH1Channel::OnLiveListChanged() {
  CComPtr<IDtm> spDtm;
  GetDtmByCurrentThread(&spDtm);
  CComPtr<IqxFdtParameterHandler4> spHandler = ParameterHandlerOf(spDtm);
  if (!spHandler) return E_NOINTERFACE;
  // Read and write as one step for every caller of the channel.
  std::lock_guard<std::mutex> g(m_lockScanActive);
  CComVariant vCount = ParameterValue(spHandler, QXFDT_PARID_SCAN_ACTIVE);
  // An empty value converts to 0, so the count then starts at 1. A value that does not convert is
  // left as it is, and the call still succeeds.
  if (SUCCEEDED(vCount.ChangeType(VT_UI4)))
    spHandler->SetParameterValue(CComVariant(static_cast<ULONG>(QXFDT_PARID_SCAN_ACTIVE), VT_UI4),
                                 CComVariant(static_cast<ULONG>(vCount.ulVal + 1), VT_UI4));
  return S_OK;
}

void CFFH1Channel::OnLiveListReport() {
  PostChannelMessage(CComVariant(static_cast<ULONG>(QXFDT_CHMSG_LIVE_LIST_CHANGED), VT_UI4), CComVariant());
}

// From here on RunRequest answers only connects, and the next connect tries ReopenInterface.
void CFFH1Channel::OnInterfaceLosing() { m_eChannelState = CS_ABORTED; }

void CFFH1Channel::OnInterfaceLost() {
  ClearFmsConnections();
  // Set before the message is posted. AbortConnectionsOfLostInterface takes the flag with an
  // exchange, so one loss aborts the connections only once, whichever caller comes first.
  m_bLossPending = true;
  PostChannelMessage(CComVariant(static_cast<ULONG>(QXFFH1_CHMSG_INTERFACE_LOST), VT_UI4), CComVariant());
}
