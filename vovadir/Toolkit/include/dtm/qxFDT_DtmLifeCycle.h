// The frame's life-cycle calls of IDtm and IDtm2 (environment, new data set,
// configuration, communication and its release, prepare to release and to
// delete, language, GUI label), and the device-type and channel hooks they
// run. Every call clears its result first; a call in a state or with data
// it does not take answers S_FALSE with the result FALSE, writes the
// failed condition to the trace log and changes nothing.
// Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

#include <cwchar>

#ifndef QXFDT_CHMSG_REFRESH_CHILD_TAGS
// Both ids travel as VT_UI4 values through the channel container's Broadcast. The guards let a
// header included earlier supply the numbers.
#define QXFDT_CHMSG_REFRESH_CHILD_TAGS 9991u
#endif
#ifndef QXFDT_CHMSG_FRAME_VERSION
#define QXFDT_CHMSG_FRAME_VERSION 10006u
#endif

// How often and how long PrepareToRelease waits for open controls to close.
#define QXFDT_CONTROL_CLOSE_ROUNDS 40

namespace qxfdt_detail {

// dsCOMMUNICATIONSET counts as well, although nothing is connected in it:
// PrepareToReleaseCommunication must also work when the DTM holds the frame's communication but is
// offline.
inline bool IsOnlineState(EqxFdtDtmState e) {
  return e == dsONLINE || e == dsGOINGONLINE || e == dsGOINGOFFLINE || e == dsCOMMUNICATIONSET;
}

// The text of a node selected from a document; false when there is none.
inline bool SelectText(IXMLDOMNode* pNode, LPCWSTR pszXPath, CComBSTR& bsText) {
  CComPtr<IXMLDOMNode> spNode;
  if (!pNode || FAILED(pNode->selectSingleNode(CComBSTR(pszXPath), &spNode)) || !spNode) return false;
  // get_text overwrites the pointer it is given, so an old string has to be freed first. When no
  // node is found the function returns earlier and bsText keeps its value. A true result may still
  // come with an empty text, so callers that need content check the length.
  bsText.Empty();
  return SUCCEEDED(spNode->get_text(&bsText));
}

}  // namespace qxfdt_detail

// ---- device type and channels ----------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InitializeDeviceType(BOOL) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::InitializeDeviceType()");
  CComBSTR bsDeviceType;
  {
    // The type is copied under the lock and used outside it. std::mutex is not recursive, so a
    // hook of the final class that takes m_lockFrame would deadlock if the lock were still held.
    std::lock_guard<std::mutex> g(m_lockFrame);
    bsDeviceType = m_bsDeviceType;
  }
  // CheckDeviceType fills m_bsDeviceType, so it has to succeed before this call; an empty text
  // means that no type has been accepted.
  QXFDT_CHECK(bsDeviceType.Length() != 0, E_UNEXPECTED);
  m_dwDeviceTypeCode = static_cast<DWORD>(Final()->DecodeDeviceTypeString(bsDeviceType));
  HRESULT hRes = Final()->InitializeChannels();
  // A failure here also makes the DTM let go of the frame's container and event sink. The error is
  // reported before that and outside the lock.
  if (FAILED(hRes)) {
    OnError("Could not initialize the channels: 0x%08X!", static_cast<unsigned>(hRes));
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_spContainer.Release();
    m_spEventSink.Release();
    return hRes;
  }
  return Final()->OnChannelsInitialized();
}

// Mirror of InitializeDeviceType: the channels go first, and the OnChannelsReleased hook runs only
// when that succeeded.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UnInitializeDeviceType() {
  HRESULT hRes = Final()->UnInitializeChannels();
  QXFDT_CHECK_HR(hRes);
  return Final()->OnChannelsReleased();
}

// One path for both directions. A DTM that offers no channel container counts as success, since
// there is nothing to initialize. A container that answers S_OK but leaves its flag FALSE is
// turned into E_UNEXPECTED, so callers need to look at the HRESULT alone.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CallChannelContainer(bool bInitialize) {
  CComPtr<IqxFdtChannelContainer4> spContainer = QueryOwn<IqxFdtChannelContainer4>();
  if (!spContainer) return S_OK;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = bInitialize ? spContainer->InitChannels(&vbSuccess) : spContainer->UninitChannels(&vbSuccess);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(vbSuccess != VARIANT_FALSE, E_UNEXPECTED);
  return S_OK;
}

// ---- IDtm, IDtm2 ------------------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Environment(BSTR bsSystemTagBSTR, IFdtContainer* pContainer,
                                                                 VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Environment()");
  // Null arguments answer E_INVALIDARG, while a failing EnvPart1 or EnvPart2 becomes S_FALSE. This
  // older entry leaves m_vsFdtFrameVersion and m_spEvent2Sink as they are; only Environment2 sets
  // them here.
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(bsSystemTagBSTR != 0, E_INVALIDARG);
  QXFDT_CHECK(pContainer != 0, E_INVALIDARG);
  QXFDT_CHECK(SUCCEEDED(EnvPart1(bsSystemTagBSTR, pContainer)), S_FALSE);
  QXFDT_CHECK(SUCCEEDED(EnvPart2(pContainer)), S_FALSE);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Differs from Environment by reading the FDT version from the frame information between EnvPart1
// and EnvPart2. The version decides whether the channels get the version message and whether the
// frame is asked for IDtmEvents2.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Environment2(BSTR bsSystemTagBSTR, BSTR bsFrameInfoBSTR,
                                                                  IFdtContainer* pContainer, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Environment2()");
  QXFDT_CHECK(0 != pvbResult, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(0 != bsSystemTagBSTR, E_INVALIDARG);
  QXFDT_CHECK(0 != bsFrameInfoBSTR, E_INVALIDARG);
  QXFDT_CHECK(0 != pContainer, E_INVALIDARG);
  QXFDT_CHECK(SUCCEEDED(EnvPart1(bsSystemTagBSTR, pContainer)), S_FALSE);
  QXFDT_CHECK(SysStringLen(bsSystemTagBSTR), S_FALSE);
  QXFDT_CHECK(SysStringLen(bsFrameInfoBSTR), S_FALSE);
  CComPtr<IXMLDOMDocument2> spFrameInfo;
  VARIANT_BOOL vbRes = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsFrameInfoBSTR, &spFrameInfo, &vbRes);
  QXFDT_CHECK(SUCCEEDED(hRes) && ((VARIANT_BOOL)0) != vbRes && spFrameInfo, S_FALSE);
  // Gives -1 for a missing, empty or not fully numeric attribute, which no accepted version
  // contains. "1" gives 1; for "1a" wcstol stops at the "a", *pEnd is not 0 and the result is -1.
  auto number = [&](LPCWSTR pszXPath) {
    CComBSTR bsText;
    if (!qxfdt_detail::SelectText(spFrameInfo, pszXPath, bsText) || bsText.Length() == 0) return -1L;
    wchar_t* pEnd = nullptr;
    long lValue = std::wcstol(bsText, &pEnd, 10);
    return (pEnd && *pEnd == 0) ? lValue : -1L;
  };
  const long lMajor = number(L"FDT/FrameVersion/fdtvers:FDTVersion/@major");
  const long lMinor = number(L"FDT/FrameVersion/fdtvers:FDTVersion/@minor");
  const long lRelease = number(L"FDT/FrameVersion/fdtvers:FDTVersion/@release");
  EqxFdtFrameVersion eVersion = vsFDT_1_2;
  // Exactly 1.2.1 and 1.2.0 pass. A frame that sends 1 and 2 without a release yields 1, 2, -1 and
  // is refused. The string literal in the check is never null, so it does not alter the condition;
  // it only puts a readable text into the logged one.
  if (lMajor == 1 && lMinor == 2 && lRelease == 1)
    eVersion = vsFDT_1_2_1;
  else
    QXFDT_CHECK(lMajor == 1 && lMinor == 2 && lRelease == 0 && "Frame provides unsupported FDT version!", S_FALSE);
  // Kept for SetLanguage, which takes a language in dsNEWENABLED only from a 1.2.1 frame.
  m_vsFdtFrameVersion = eVersion;
  if (eVersion == vsFDT_1_2_1) {
    CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>();
    if (spChannels) spChannels->Broadcast(CComVariant(QXFDT_CHMSG_FRAME_VERSION, VT_UI4), CComVariant(1L));
  }
  QXFDT_CHECK(SUCCEEDED(EnvPart2(pContainer)), S_FALSE);
  if (eVersion == vsFDT_1_2_1) {
    // The query calls into the frame, so it runs before the lock is taken. A container without
    // IDtmEvents2 does not fail the call; m_spEvent2Sink is then null, and its users have to
    // expect that.
    CComQIPtr<IDtmEvents2> spEvent2Sink(pContainer);
    QXFDT_ASSERT(spEvent2Sink);
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_spEvent2Sink = spEvent2Sink;
  }
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Moves a fresh DTM from dsNEWENABLED to dsRUNNING. The order is fixed: CheckDeviceType stores the
// accepted type, InitializeDeviceType reads it, and the state changes last, so a refused call
// stays in dsNEWENABLED.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InitNew(BSTR bsDeviceType, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::InitNew()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(0 != bsDeviceType, S_FALSE);
  QXFDT_CHECK(m_eDtmState == dsNEWENABLED, S_FALSE);
  CComPtr<IXMLDOMDocument2> spDocInitDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsDeviceType, &spDocInitDoc, &vbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes) && ((VARIANT_BOOL)0) != vbSuccess, S_FALSE);
  QXFDT_CHECK(spDocInitDoc, S_FALSE);
  QXFDT_CHECK(Final()->CheckDeviceType(spDocInitDoc), S_FALSE);
  hRes = Final()->InitializeDeviceType(FALSE);
  // The type stored by CheckDeviceType is taken back before the check below leaves the method;
  // otherwise the DTM would remember a type whose channels were not initialized.
  if (FAILED(hRes)) {
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_bsDeviceType.Empty();
  }
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  SetDTMState(dsRUNNING);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// The frame's device-type name is compared with ours as a value: it never
// becomes part of an XPath.
template <class T, const CLSID* pclsid, class TThread>
BOOL CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckDeviceType(IXMLDOMDocument* pInitDoc) {
  QXFDT_CHECK(pInitDoc, FALSE);
  CComPtr<IXMLDOMNode> spNode;
  HRESULT hRes = pInitDoc->selectSingleNode(CComBSTR(L"FDT/fdt:DtmDeviceType"), &spNode);
  QXFDT_CHECK(SUCCEEDED(hRes) && spNode, FALSE);
  // The XML of the whole node is kept, not just the name, because this is the text that
  // InitializeDeviceType later passes to DecodeDeviceTypeString.
  CComBSTR bsXml;
  hRes = spNode->get_xml(&bsXml);
  QXFDT_CHECK(SUCCEEDED(hRes) && 0 != bsXml.Length(), FALSE);
  CComBSTR bsName;
  QXFDT_CHECK(qxfdt_detail::SelectText(spNode, L"./fdt:VersionInformation/@name", bsName), FALSE);
  // The offered types come from the DTM's own IDtmInformation answer, so a type is accepted only
  // if the DTM also announces it there.
  CComPtr<IDtmInformation> spInfo = QueryOwn<IDtmInformation>();
  QXFDT_CHECK(spInfo, FALSE);
  CComBSTR bsInfo;
  hRes = spInfo->GetInformation(&bsInfo);
  QXFDT_CHECK(hRes == S_OK, FALSE);
  CComPtr<IXMLDOMDocument2> spInfoDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = this->LoadXMLDocument(bsInfo, &spInfoDoc, &vbLoaded);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbLoaded && spInfoDoc, FALSE);
  CComPtr<IXMLDOMNodeList> spNames;
  hRes = spInfoDoc->selectNodes(CComBSTR(L"//fdt:DtmDeviceType/fdt:VersionInformation/@name"), &spNames);
  QXFDT_CHECK(SUCCEEDED(hRes) && spNames, FALSE);
  bool bOffered = false;
  // Ends at the first equal name or when nextNode has no further node. An information document
  // without any device type therefore refuses every request.
  for (;;) {
    CComPtr<IXMLDOMNode> spName;
    if (spNames->nextNode(&spName) != S_OK || !spName) break;
    CComBSTR bsOffered;
    if (SUCCEEDED(spName->get_text(&bsOffered)) && bsOffered == bsName) {
      bOffered = true;
      break;
    }
  }
  QXFDT_CHECK(bOffered, FALSE);
  std::lock_guard<std::mutex> g(m_lockFrame);
  // Reached only after a match, so a refused type leaves the stored one untouched. Detach hands
  // the string over without a copy, and Attach frees the previous one.
  m_bsDeviceType.Attach(bsXml.Detach());
  return TRUE;
}

// IDtm::Config: the base's Config answers S_OK when it configured the DTM.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Config(BSTR bsUserInfoBSTR, VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = Config(bsUserInfoBSTR);
  // Only S_OK sets TRUE. S_FALSE is a success code too, so a SUCCEEDED test here would report a
  // refused configuration as done.
  if (hRes == S_OK) *pvbResult = VARIANT_TRUE;
  return hRes;
}

// Everything that may fail runs before dsCONFIGURED, so a refused Config
// leaves the DTM in dsRUNNING and may be tried again.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Config(BSTR bsUserInfoBSTR) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Config()");
  QXFDT_CHECK(0 != bsUserInfoBSTR, S_FALSE);
  QXFDT_CHECK(m_eDtmState == dsRUNNING, S_FALSE);
  CComPtr<IXMLDOMDocument2> spUserInfo;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsUserInfoBSTR, &spUserInfo, &vbLoaded);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbLoaded && spUserInfo, S_FALSE);
  // The copy is made and compared before the lock and the state change; under the lock only the
  // pointer moves, which cannot fail.
  CComBSTR bsUserInfo(bsUserInfoBSTR);
  QXFDT_CHECK(bsUserInfo == static_cast<LPCOLESTR>(bsUserInfoBSTR), S_FALSE);
  CComBSTR bsLevel;
  QXFDT_CHECK(qxfdt_detail::SelectText(spUserInfo, L"*/FDTUserInformation/@userLevel", bsLevel), S_FALSE);
  QXFDT_CHECK(SUCCEEDED(CheckUserLevel(CComVariant(bsLevel))), S_FALSE);
  // Unlike the checks above, a failure here goes back to the frame as its own error code, not as
  // S_FALSE.
  hRes = CheckAllParameters();
  if (FAILED(hRes)) return hRes;
  {
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_bsUserInfo.Attach(bsUserInfo.Detach());
  }
  SetDTMState(dsCONFIGURED);
  // The refresh is sent only when m_bStoredData is set, and after dsCONFIGURED is reached. Its
  // result is not examined, so a channel cannot undo the configuration.
  if (m_bStoredData) {
    CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>();
    if (spChannels) spChannels->Broadcast(CComVariant(QXFDT_CHMSG_REFRESH_CHILD_TAGS, VT_UI4), CComVariant());
  }
  return S_OK;
}

// The parameter checks of Config: the relations, then each value's validity
// into status bit 0x4.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckAllParameters() {
  // The flag covers just this one call and is cleared before the result is checked, so a failing
  // relation check does not leave it set.
  this->m_bRelationCheckActive = true;
  HRESULT hRes = this->RelationCheckForAllParams();
  this->m_bRelationCheckActive = false;
  QXFDT_CHECK_HR(hRes);
  LONG lCount = 0;
  hRes = this->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = this->Item(i, &sInfo);
    QXFDT_CHECK_HR(hRes);
    LONG lResult = 0;
    hRes = this->ValidateValue(CComVariant(sInfo.m_dwParID, VT_UI4), sInfo.m_vValue, &lResult);
    QXFDT_CHECK_HR(hRes);
    // Only the invalid bit changes and the other status bits survive. With the bit at 0x4, a
    // status of 0x1 becomes 0x5 when the value is invalid, and 0x5 goes back to 0x1 once it is
    // valid.
    const DWORD dwStatus = (lResult & PS_INVALID) ? (sInfo.m_dwStatus | PS_INVALID) : (sInfo.m_dwStatus & ~PS_INVALID);
    // An unchanged status is not written back, which spares a SetParamAttributes call for each
    // such parameter.
    if (dwStatus == sInfo.m_dwStatus) continue;
    sInfo.m_dwStatus = dwStatus;
    hRes = this->SetParamAttributes(sInfo.m_dwParID, PARATTR_STATUS, sInfo);
    QXFDT_CHECK_HR(hRes);
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::TellCommunicationOwner(IFdtCommunication* pCommunication) {
  // An object that aggregates the DTM and plays its device client is handed
  // the frame's communication (null when it is released).
  CComPtr<IqxFdtCommClient> spOwner = QueryOwn<IqxFdtCommClient>();
  // Without such an owner there is nobody to tell, which is a success. SetCommunication refuses
  // the call when an owner fails; the release paths only log that and go on.
  if (!spOwner) return S_OK;
  return spOwner->SetCommunication(pCommunication);
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SetCommunication(IFdtCommunication* pCommunication,
                                                                      VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SetCommunication()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(dsCONFIGURED == m_eDtmState, S_FALSE);
  // The owner is asked before the state changes, so its refusal leaves the DTM in dsCONFIGURED.
  QXFDT_CHECK(SUCCEEDED(TellCommunicationOwner(pCommunication)), S_FALSE);
  SetDTMState(dsCOMMUNICATIONSET);
  // A job that could not be sent leaves the DTM in dsCOMMUNICATIONSET.
  HRESULT hRes = RunGoOnlineJob();
  // Running out of memory is the one job result that fails the call. After any other the
  // communication counts as set and the answer is TRUE.
  QXFDT_CHECK(E_OUTOFMEMORY != hRes, E_OUTOFMEMORY);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ReleaseCommunication(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::ReleaseCommunication()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(m_eDtmState == dsCOMMUNICATIONSET, S_FALSE);
  CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>();
  // Starts as TRUE so that a DTM without a channel container can release at once.
  VARIANT_BOOL vbReleased = VARIANT_TRUE;
  if (spChannels) {
    HRESULT hRes = spChannels->EndCommunication(&vbReleased);
    QXFDT_CHECK_HR(hRes);
  }
  // Channels that are not finished are no error: the answer is S_OK with the result FALSE, the
  // state stays dsCOMMUNICATIONSET and the frame may ask again.
  if (vbReleased == VARIANT_FALSE) return S_OK;
  // The call inside QXFDT_ASSERT does real work, so the macro has to evaluate its argument in
  // every build. A failure does not stop the release.
  QXFDT_ASSERT(SUCCEEDED(TellCommunicationOwner(nullptr)));
  SetDTMState(dsCONFIGURED);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Whether it may be refused is decided before any connection is aborted.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::PrepareToReleaseCommunication()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(qxfdt_detail::IsOnlineState(m_eDtmState), S_FALSE);
  WaitWithMessageLoop(m_hTransitionEvent, m_dwTransitionWait);
  // Read after the wait, because a transition that was under way may have changed the state
  // meanwhile. From dsCOMMUNICATIONSET neither the offline question nor teGO_OFFLINE is needed.
  const bool bOnline = dsONLINE == m_eDtmState;
  QXFDT_CHECK(!bOnline || this->m_DtmThread.CanGoOffline(), S_FALSE);
  Final()->ReleaseChannels();
  // Sent ahead of tePREPARED_TO_RELEASE_COMMUNICATION, so that the thread is told to go offline
  // before it is told that the release is prepared.
  if (bOnline) QXFDT_CHECK(SUCCEEDED(this->SendThreadEvent(teGO_OFFLINE, CComVariant())), S_FALSE);
  QXFDT_ASSERT(SUCCEEDED(this->SendThreadEvent(tePREPARED_TO_RELEASE_COMMUNICATION, CComVariant())));
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Takes the DTM to dsZOMBIE, its last state here. A second call is refused, since dsZOMBIE is not
// among the accepted states. Controls that stay open delay the release but do not prevent it.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::PrepareToRelease(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::PrepareToRelease()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  const EqxFdtDtmState eState = m_eDtmState;
  QXFDT_CHECK((dsNEWENABLED == eState) || (dsCONFIGURED == eState) || (dsDESTROYED == eState), S_FALSE);
  DWORD dwOpen = 0;
  HRESULT hRes = Final()->GetDynActiveXCount(&dwOpen);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  if (dwOpen > 0) {
    VARIANT_BOOL vbAllClosed = VARIANT_FALSE;
    hRes = Final()->CloseOpenUserInterfaces(&vbAllClosed);
    QXFDT_ASSERT((((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbAllClosed));
    for (int i = 0; i < QXFDT_CONTROL_CLOSE_ROUNDS && dwOpen > 0; ++i) {
      // Nothing signals this event, so each round lasts its full time while messages are still
      // handled, which closing controls depend on. The whole wait is at most 40 times
      // m_dwControlCloseWait. If no event can be created, the round only counts the controls
      // again.
      HANDLE hNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (hNever) {
        WaitWithMessageLoop(hNever, m_dwControlCloseWait);
        CloseHandle(hNever);
      }
      if (FAILED(Final()->GetDynActiveXCount(&dwOpen))) break;
    }
  }
  // In dsNEWENABLED InitNew has not succeeded, so there is no device type to undo. This is the
  // last point at which the call can be refused; from here on failures are only logged.
  if (dsNEWENABLED != eState) QXFDT_CHECK((((HRESULT)(Final()->UnInitializeDeviceType())) >= 0), S_FALSE);
  m_bReleasing = true;
  QXFDT_ASSERT(SUCCEEDED(TellCommunicationOwner(nullptr)));
  // A lock of the data set is given back while the frame still listens.
  ReleaseDataSetLock();
  SetDTMState(dsZOMBIE);
  // The thread gets the event while it still runs and still has the frame pointer. Clearing the
  // pointer or stopping the thread earlier would leave it unable to tell the frame.
  QXFDT_ASSERT(SUCCEEDED(this->SendThreadEvent(tePREPARED_TO_RELEASE, CComVariant())));
  this->SetInterfacePointer(teSET_FRAME, nullptr);
  this->ThreadMgr_StopThread(false);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::PrepareToDelete(VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(m_eDtmState == dsCONFIGURED, S_FALSE);
  DWORD dwOpen = 0;
  HRESULT hRes = Final()->GetDynActiveXCount(&dwOpen);
  QXFDT_CHECK_HR(hRes);
  // Unlike PrepareToRelease, this call closes nothing: a single open control refuses it. The
  // dsDESTROYED it sets is one of the states PrepareToRelease accepts.
  QXFDT_CHECK(dwOpen == 0, S_FALSE);
  SetDTMState(dsDESTROYED);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SetLanguage(LONG lLanguageId, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SetLanguage()");
  QXFDT_CHECK(pvbResult, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  // Asking for the current language succeeds in every state, without a broadcast, because this
  // test comes before the state check.
  if (lLanguageId == m_lLanguageId) {
    *pvbResult = VARIANT_TRUE;
    return S_OK;
  }
  const EqxFdtDtmState eState = m_eDtmState;
  // The range test relies on the order of the EqxFdtDtmState values; a new state placed between
  // dsRUNNING and dsONLINE would be accepted too.
  const bool bAccepted = (eState >= dsRUNNING && eState <= dsONLINE) ||
                         (dsNEWENABLED == eState && vsFDT_1_2_1 == m_vsFdtFrameVersion);
  QXFDT_CHECK(bAccepted, S_FALSE);
  CComPtr<IqxFdtDtmTranslation> spTranslation = QueryOwn<IqxFdtDtmTranslation>();
  if (spTranslation) {
    VARIANT_BOOL vbSelected = VARIANT_FALSE;
    HRESULT hRes = spTranslation->OnSetLanguage(lLanguageId, &vbSelected);
    QXFDT_CHECK_HR(hRes);
    // A language the translation does not take answers S_OK with the result FALSE and keeps the
    // old id.
    if (vbSelected == VARIANT_FALSE) return S_OK;
  } else {
    // Without a translation interface the DTM can switch to no other id than 1033.
    QXFDT_CHECK(lLanguageId == 1033, S_FALSE);
  }
  // Stored before the event and the broadcast, so a receiver that asks the DTM for its language
  // already gets the new one.
  m_lLanguageId = lLanguageId;
  CComPtr<IqxFdtTranslationEvent> spEvent = QueryOwn<IqxFdtTranslationEvent>();
  if (spEvent) spEvent->OnLanguageChanged(lLanguageId);
  Broadcast(CComVariant(QXFDT_MSG_LANGUAGE, VT_UI4), CComVariant(lLanguageId, VT_I4));
  CComBSTR bsTag;
  // The frame is told that the functions changed only once the DTM has left dsNEWENABLED and has a
  // system tag.
  if (dsNEWENABLED != eState && SUCCEEDED(GetSystemTag(&bsTag)))
    QXFDT_ASSERT(SUCCEEDED(this->SendThreadEvent(teFUNCTIONS_CHANGED, CComVariant())));
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SetSystemGuiLabel(BSTR bsSystemGuiLabel, VARIANT_BOOL* pbResult) {
  QXFDT_CHECK(bsSystemGuiLabel != 0, E_INVALIDARG);
  QXFDT_CHECK(pbResult != 0, E_INVALIDARG);
  *pbResult = VARIANT_FALSE;
  CComPtr<IqxFdtParameterHandler4> spHandler = QueryOwn<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spHandler, S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsSystemGuiLabel, &spDoc, &vbLoaded);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbLoaded && spDoc, S_FALSE);
  CComPtr<IXMLDOMNode> spNode;
  hRes = spDoc->selectSingleNode(CComBSTR(L"//SystemGuiLabel/@fdt:systemGuiLabel"), &spNode);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  // A document without the label attribute is accepted: the answer is TRUE and the stored label
  // stays as it is. An attribute with an empty text is written as an empty label.
  if (spNode) {
    CComBSTR bsLabel;
    QXFDT_CHECK(SUCCEEDED(spNode->get_text(&bsLabel)), S_FALSE);
    hRes = spHandler->SetParameterValue(CComVariant(static_cast<LONG>(QXFDT_PARID_SYSTEMLABEL), VT_I4),
                                        CComVariant(bsLabel));
    // Compared with S_OK, not tested with SUCCEEDED, so a handler that answers S_FALSE also makes
    // the call report FALSE.
    QXFDT_CHECK(S_OK == hRes, S_FALSE);
  }
  *pbResult = VARIANT_TRUE;
  return S_OK;
}
