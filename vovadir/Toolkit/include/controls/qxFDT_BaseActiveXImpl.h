// CqxFDT_BaseActiveXImpl<T>: the layer every user-interface control of a
// DTM stands on. It keeps the control's state (Ax status, dialog type, the
// DTM state, language, editability), its copy of the parameter map and the
// DTM's parameter handler, fills the parameter displays from the data set,
// handles the DTM's messages that concern the data (the base part of
// ActiveXMessage), answers the control's information items and reports
// errors.
//
// T is the final control class; it gives GetParamMap() and m_hWnd (its
// dialog window), and its layers above this one (qxFDT_BaseActiveXImplEx.h)
// replace On...() operations by hiding them and calling these.
//
// Everything here runs on the control's window thread: the Ex layer moves
// calls from other threads there before they reach this layer.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "atl/atlhost.h"
#include "kernel/utf.h"
#include "ParamCollection.h"
#include "qxFDT_ActiveXInterfaces.h"
#include "qxFDT_ControlInterfaces.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_ParamMap.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_VariantArrays.h"
#include "qxfdt_xmlhandlerimpl.h"

// ActiveX messages of the DTM to its controls.
#define QXFDT_AXMSG_LANGUAGE 9984u
// The payload is a two-element array of parameter id and value. The handler uses the id alone and
// reads the value again from the parameter handler, so the display follows the data set and not
// the message.
#define QXFDT_AXMSG_VALUE_CHANGED 9985u
#define QXFDT_AXMSG_USER_LEVEL 9988u
#define QXFDT_AXMSG_STATUS_CHANGED 9994u
// Ignored by a dialog whose type has neither the mixed nor the online flag. As with a changed
// value, the id alone is taken from the payload.
#define QXFDT_AXMSG_ONLINE_VALUE 9997u
#define QXFDT_AXMSG_DATA_SET_STATE 9999u
#define QXFDT_AXMSG_10000 10000u
#define QXFDT_AXMSG_10001 10001u
#define QXFDT_AXMSG_DEFINITION_CHANGED 10002u
// The payload is itself a message id, and only QXFDT_DTMMSG_ONLINE_REACHED leads to any work,
// namely a full refill of an online dialog.
#define QXFDT_AXMSG_STATE_REACHED 10003u
// The DtmMessage id that reports dsONLINE reached.
#define QXFDT_DTMMSG_ONLINE_REACHED 67u

// Dialog-type flags.
#define QXFDT_DT_MIXED 0x1u
// The dialog-type flags are tested bit by bit, so a dialog type may carry several of them. This
// one is the starting value of m_dwDialogType.
#define QXFDT_DT_OFFLINE 0x2u
#define QXFDT_DT_ONLINE 0x4u
#define QXFDT_DT_COMMIT_ON_FOCUS 0x8u

// Ax status.
#define QXFDT_AX_CREATED 0u
// The order of these numbers matters: OnSetDTMState compares with >= QXFDT_AX_NOT_ONLINE, so a
// created (0) or released (4) control is not moved to 8 when the DTM is in a state other than
// online.
#define QXFDT_AX_RELEASED 4u
#define QXFDT_AX_NOT_ONLINE 8u
#define QXFDT_AX_ONLINE 9u

// Parameter attributes.
#define QXFDT_PA_KIND 1
// Compared with 0 for a parameter whose value lives in the data set and with 1 for one that comes
// from the device.
#define QXFDT_PA_DESCRIPTION 0x8000
#define QXFDT_PA_ENUMERATION 0x10000
#define QXFDT_PA_VALUE_TYPE 0x20000
#define QXFDT_PA_UNIT 0x40000
// VT_EMPTY from this attribute means that no online value is there yet; InitDisplayFromDataSet
// then asks the device.
#define QXFDT_PA_ONLINE_VALUE 0x200000

// Report buffers: a longer report is cut at the end of its buffer.
#define QXFDT_ERRORMSG_CHARS 512
#define QXFDT_ONERROR_CHARS 4096

namespace qxfdt_detail {

// printf into a buffer of nChars characters; a longer text is cut there.
inline std::string FormatCut(size_t nChars, const char* pszFormat, va_list args) {
  // The argument list is left untouched here; the caller started it and ends it with va_end on
  // both paths.
  if (!pszFormat) return std::string();
  std::vector<char> buffer(nChars, '\0');
  // vsnprintf counts the terminating null in nChars, so a buffer of 512 holds at most 511 bytes of
  // text. nChars must be at least 1, because the next statement indexes nChars - 1.
  std::vsnprintf(buffer.data(), nChars, pszFormat, args);
  buffer[nChars - 1] = '\0';
  return std::string(buffer.data());
}

// Accepts whatever VariantChangeType can turn into an unsigned 32-bit number: the string "9985"
// gives 9985, while a VT_I4 of -1 fails as an overflow. The source is not changed, since the
// result goes to a temporary, and *pdw is written on success only.
inline HRESULT ToUI4(const VARIANT& v, DWORD* pdw) {
  CComVariant vTemp;
  HRESULT hRes = VariantChangeType(&vTemp, const_cast<VARIANT*>(&v), 0, VT_UI4);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_UI4 == vTemp.vt, E_FAIL);
  *pdw = vTemp.ulVal;
  return S_OK;
}

}  // namespace qxfdt_detail

// Control flows from T down to here and back up through Final(), which lets T's own versions take
// part. ActiveXInitializeBase must have supplied the parameter handler before values, attributes
// or statuses can be read. From then on the messages mostly name a parameter, and the layer
// fetches the current data for it, updates the matching entries of m_vecParInfo and brings the
// dialog items in line with them.
template <class T>
class ATL_NO_VTABLE CqxFDT_BaseActiveXImpl : public ATL::IDispatchImpl<IqxFdtActiveX4>,
                                            public ATL::IDispatchImpl<IqxFDTParamGroupDisplayEvent>,
                                            public ATL::IDispatchImpl<IqxFdtActiveXInfo>,
                                            public CqxFDTXMLHandlerImpl<T> {
 public:
  // The map is copied, so the status, type and enumeration written to the entries later belong to
  // this control instance. GetParamMap must be static, because the T part of the object does not
  // exist yet when this runs.
  CqxFDT_BaseActiveXImpl() : m_vecParInfo(T::GetParamMap()) {
    // Counts the entries in front of the end mark: three parameters and an end entry give 3. The
    // size test covers a map without an end mark. The end entry stays in the vector, so loops must
    // run to m_dwParamCount and not to size().
    m_dwParamCount = 0;
    while (m_dwParamCount < m_vecParInfo.size() && !m_vecParInfo[m_dwParamCount].IsEnd()) ++m_dwParamCount;
  }
  ~CqxFDT_BaseActiveXImpl() override = default;

  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_ControlSchemaTable; }

  // ---- IqxFdtActiveX4 of this layer (entered through the Ex layer) ----
  STDMETHOD(EnablePrivateDialogs)(BOOL bEnable) override {
    m_bPrivateDialogs = bEnable;
    return S_OK;
  }
  STDMETHOD(GetAxStatus)(DWORD* pdwStatus) override {
    QXFDT_CHECK(pdwStatus != 0, E_POINTER);
    *pdwStatus = m_dwAxStatus;
    return S_OK;
  }
  // Stores the number and nothing else. Unlike OnSetDTMState it does not lock or unlock the
  // displays.
  STDMETHOD(SetAxStatus)(DWORD dwStatus) override {
    m_dwAxStatus = dwStatus;
    return S_OK;
  }

  // ---- IqxFDTParamGroupDisplayEvent ----
  STDMETHOD(OnDisplayEvent)(LONG, LONG, VARIANT) override { return S_OK; }

  // ---- IqxFdtActiveXInfo ----
  STDMETHOD(SetActiveXInformation)(VARIANT, VARIANT) override { return S_FALSE; }
  STDMETHOD(SetContainer)(IUnknown* pContainer) override;

  // ---- the layer's own operations ----
  HRESULT OnSetDTMState(EqxFdtDtmState eState);
  // S_FALSE tells the caller that this layer did not handle the message, either because the id has
  // no case here or because the control is already released. vId may have any type that converts
  // to an unsigned number.
  HRESULT OnActiveXMessage(VARIANT vId, VARIANT vData);
  HRESULT OnErrorDevParResponse(VARIANT, BSTR bsErrorText, VARIANT) {
    // SysStringLen gives 0 for a null BSTR, so a missing error text is reported as an empty one.
    const std::string text = qx::WideToUtf8(std::wstring(bsErrorText ? bsErrorText : L"", SysStringLen(bsErrorText)));
    return ErrorMsg("%s", text.c_str());  // a text, never a format
  }
  HRESULT ActiveXInitializeBase(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess);
  HRESULT ActiveXReleaseBase(VARIANT_BOOL* pvbSuccess);
  HRESULT GetActiveXInformationBase(VARIANT vId, VARIANT* pvValue);
  // Replaces all flags at once and redraws nothing. The flags decide which value each display is
  // filled from, so they should be set before ActiveXInitializeBase fills the displays.
  HRESULT SetDialogType(DWORD dwFlags) {
    m_dwDialogType = dwFlags;
    return S_OK;
  }
  HRESULT InitializeControls();
  HRESULT ReleaseControls();
  HRESULT GetAllParamsFromDataSet();

  // ---- the parameter map ----
  LONG GetParamIndex(DWORD dwParID) const;
  HRESULT InitDisplayFromDataSet(DWORD dwIndex);
  HRESULT GetParamInfo(DWORD dwIndex);
  HRESULT GetParamStatus(DWORD dwParID, DWORD* pdwStatus);
  HRESULT GetParamValue(DWORD dwParID, VARIANT* pvValue);
  HRESULT GetParamFromDataSet(DWORD dwParID);
  HRESULT SetParameterStatusByIndex(DWORD dwIndex, DWORD dwStatus);
  HRESULT SetParameterStatusByID(DWORD dwParID, DWORD dwStatus);
  HRESULT EnableParamDisplays(BOOL bEnable);
  HRESULT SetDirty(BOOL bDirty) {
    m_bDirty = bDirty != FALSE;
    return S_OK;
  }
  HRESULT GetOnlineParamFromDataSet(DWORD dwParID);
  HRESULT SetParamToDataSet(DWORD dwParID);
  HRESULT SetParamToDataSetCache(DWORD dwParID);
  HRESULT GetOnlineParamValue(DWORD dwParID, VARIANT* pvValue);
  HRESULT SetParamValue(DWORD dwParID, VARIANT vValue);
  HRESULT GetParamRanges(DWORD dwParID, VARIANT* pvMin, VARIANT* pvMax);
  HRESULT GetParamType(DWORD dwParID, VARTYPE* pvtType);
  HRESULT ValidateUpdateStatus(DWORD dwParID, VARIANT_BOOL* pvbValid);
  HRESULT SelectInvalidParam();
  BOOL IsAddressEqual(VARIANT vA, VARIANT vB) { return IsVariantEqual(vA, vB) ? TRUE : FALSE; }
  // Whether the entry shows the parameter's online value rather than its
  // data-set value.
  bool UsesOnlineValue(const CActXParInfo& entry) const {
    // With type 0x4 every entry qualifies; with 0x1 only the entries that carry
    // QXFDT_PF_ONLINE_ENTRY do; with 0x2 alone none does.
    return (m_dwDialogType & QXFDT_DT_ONLINE) ||
           ((m_dwDialogType & QXFDT_DT_MIXED) && (entry.m_dwFlags & QXFDT_PF_ONLINE_ENTRY));
  }

  // ---- validation and device access (qxFDT_ParamAccess.h) ----
  HRESULT ValidateValueByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
  HRESULT ValidateEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
  HRESULT ValidateBitEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
  HRESULT ValidateValueByID(DWORD dwParID, VARIANT_BOOL* pvbValid) { return ValidateUpdateStatus(dwParID, pvbValid); }
  HRESULT ReadParamFromDevice(DWORD dwParID);
  HRESULT WriteParamToDevice(DWORD dwParID);
  HRESULT FireReadDeviceParameter(DWORD dwIndex);
  HRESULT FireWriteDeviceParameter(DWORD dwIndex);

  // ---- display and read-back (qxFDT_ParamDisplay.h) ----
  HRESULT InitParamDisplay(DWORD dwIndex);
  HRESULT TranslateParamDisplay(DWORD dwIndex);
  HRESULT DisplayParameterByIndex(DWORD dwIndex, const VARIANT& vValue);
  HRESULT DisplayParameterByID(DWORD dwParID, const VARIANT& vValue);
  HRESULT DisplayEnumParameterByIndex(DWORD dwIndex, const VARIANT& vValue);
  HRESULT DisplayBitEnumParameterByIndex(DWORD dwIndex, const VARIANT& vValue);
  HRESULT ReadParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
  HRESULT ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
  HRESULT ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue, BOOL* pbInRange);
  HRESULT ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
  HRESULT ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pVar, BOOL* pbInRange);
  HRESULT ReadParameterDisplayByID(DWORD dwParID, VARIANT* pvValue);
  HRESULT DisplayUnitByID(DWORD dwParID);
  HRESULT GetUnitString(DWORD dwParID, BSTR* pbsUnitString);
  static int GetControlType(HWND hWnd);
  int GetControlTypeByID(int nCtrlID) const;
  HRESULT SetDlgItemFloat(int nCtrlID, const char* pszFormat, float fValue);
  HRESULT SetDlgItemDouble(int nCtrlID, const char* pszFormat, double dValue);
  HRESULT GetDlgItemFloat(int nCtrlID, const char* pszFormat, float* pfValue);
  bool IsCheckBox(int nCtrlID) const;
  // The parameter-group display hosted by a dialog item, or null.
  CComPtr<IqxFDTParamGroupDisplay> GroupDisplay(int nCtrlID) const;
  bool IsParamGroup(int nCtrlID) const { return GroupDisplay(nCtrlID) != nullptr; }
  // The control hosted by a dialog item, or null.
  CComPtr<IUnknown> HostedControl(int nCtrlID) const;

  static HRESULT UnPackAddressedMsgDoc(const VARIANT& vMessage, VARIANT* pvId, VARIANT* pvValue);
  // The same, with the id read as a parameter id.
  static HRESULT UnPackParamMsg(const VARIANT& vMessage, DWORD* pdwParID, VARIANT* pvValue);

  // ---- reports ----
  // printf-style reports, cut at their buffers (512 and 4096 characters);
  // both end in SetOutputString.
  HRESULT ErrorMsg(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const std::string text = qxfdt_detail::FormatCut(QXFDT_ERRORMSG_CHARS, pszFormat, args);
    va_end(args);
    // The call goes through T, so a SetOutputString there that hides the base one receives the
    // report. Its result is dropped: the base version answers E_NOTIMPL, yet the report itself
    // returns S_OK.
    static_cast<T*>(this)->SetOutputString(CComBSTR(qx::Utf8ToWide(text).c_str()));
    return S_OK;
  }
  HRESULT OnError(const char* pszFormat, ...) {
    // The format must be a non-empty literal-style format; text from outside belongs in an
    // argument behind "%s", as OnErrorDevParResponse does it.
    QXFDT_ASSERT(pszFormat && *pszFormat);
    va_list args;
    va_start(args, pszFormat);
    const std::string text = qxfdt_detail::FormatCut(QXFDT_ONERROR_CHARS, pszFormat, args);
    va_end(args);
    static_cast<T*>(this)->SetOutputString(CComBSTR(qx::Utf8ToWide(text).c_str()));
    return S_OK;
  }
  // Shows nothing; the text is kept as the last report.
  HRESULT SetOutputString(BSTR bsText) {
    // The BSTR is copied into the member, so the caller keeps ownership of its own string.
    // E_NOTIMPL says that nothing was shown.
    m_bsLastReport = bsText;
    return E_NOTIMPL;
  }

  // The parameter handler's further interfaces.
  template <class I>
  CComPtr<I> HandlerInterface() const {
    // Null means either that there is no handler at the moment or that it lacks the interface. The
    // HRESULT is not passed on, so each caller has to test the pointer. The reference is released
    // with the returned smart pointer.
    CComPtr<I> sp;
    if (m_spParamHandler) m_spParamHandler->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }
  // Whether the parameter's value lives in the data set (kind 0) rather
  // than coming from the device; a failed read is returned.
  HRESULT IsDataSetParameter(DWORD dwParID, bool* pbDataSet) {
    // On failure *pbDataSet is not written. A kind that cannot be converted to a number counts as
    // not being in the data set, and the call still succeeds.
    CComVariant vKind;
    HRESULT hRes = GetParameterAttribute(dwParID, QXFDT_PA_KIND, &vKind);
    if (FAILED(hRes)) return hRes;
    *pbDataSet = SUCCEEDED(vKind.ChangeType(VT_UI4)) && vKind.ulVal == 0;
    return S_OK;
  }
  // Without a handler the interface pointer is null too, so a call before initialization or after
  // release ends in E_NOINTERFACE.
  HRESULT GetParameterAttribute(DWORD dwParID, LONG lAttribute, VARIANT* pvValue) {
    CComPtr<IqxFdtParameterInfo> spInfo = HandlerInterface<IqxFdtParameterInfo>();
    QXFDT_CHECK(spInfo, E_NOINTERFACE);
    return spInfo->GetParameterAttribute(CComVariant(dwParID, VT_UI4), CComVariant(lAttribute, VT_I4), pvValue);
  }

  // Set by ActiveXInitializeBase and released by ActiveXReleaseBase; outside that span it is null
  // and the reading operations fail their checks.
  CComPtr<IqxFdtParameterHandler4> m_spParamHandler;
  CComPtr<IFdtContainer> m_spContainer;
  // 1033 is the Windows language id of US English; it stays in force until a language message
  // brings another one.
  DWORD m_dwLanguageId = 1033;
  EqxFdtDtmState m_eDtmState = dsNOTHING;
  DWORD m_dwAxStatus = QXFDT_AX_CREATED;
  DWORD m_dwDialogType = QXFDT_DT_OFFLINE;
  BOOL m_bPrivateDialogs = FALSE;
  // TRUE while GetAllParamsFromDataSet runs its filling loop.
  BOOL m_bInitializing = FALSE;
  CComBSTR m_bsResourcePath;
  CComBSTR m_bsSchemaPath;
  // The outcome worked out by EnableParamDisplays. While it is false, statuses read from the
  // handler have their writable bit turned into the protected bit.
  bool m_bEditable = true;
  // The DTM's own wish, taken from the QXFDT_AXMSG_EDITABLE message. It is an input of
  // EnableParamDisplays and outranks the dialog type and the online status there.
  bool m_bNotEditable = false;
  // Starts as true, and as long as it is true EnableParamDisplays does not take its unlocking
  // branch, whatever it is asked for.
  bool m_bObserverUser = true;
  bool m_bDisplaying = false;
  bool m_bDirty = false;
  int m_nLastGroupCtrlID = 0;
  // This control's working copy of the map. One parameter may have several entries, one for each
  // dialog item that shows it, which is why many operations loop over all entries with the same
  // id.
  std::vector<CActXParInfo> m_vecParInfo;
  DWORD m_dwParamCount = 0;
  CComBSTR m_bsLastReport;
  CComBSTR m_bsDeviceType;

 protected:
  HRESULT SetItemText(int nCtrlID, const std::wstring& text);
  HRESULT DisplayValueText(const CActXParInfo& entry, const VARIANT& vValue);
  HRESULT DisplayToGroup(const CActXParInfo& entry, const VARIANT& vValue, bool* pbDone);
  // The shared start of an enumeration's display: the entry checked, a group
  // display served whole, else the enumeration and the value as `vt`.
  HRESULT BeginEnumDisplay(DWORD dwIndex, const VARIANT& vValue, VARTYPE vt, CComVariant* pvEnum,
                           CComVariant* pvNumber, bool* pbDone);
  HRESULT ReadCheckBox(const CActXParInfo& entry, VARTYPE vtType, VARIANT* pvValue);
  HRESULT ScanFormattedNumber(const CActXParInfo& entry, VARIANT* pvRead);
  HRESULT ConvertToParamType(DWORD dwParID, VARIANT* pvRead, VARIANT* pvValue);
  HRESULT CheckReadInRange(DWORD dwIndex, HRESULT hRead, VARIANT* pvValue, BOOL* pbInRange);
  HRESULT ReadValueToWrite(DWORD dwParID, VARIANT* pvValue, const char* pszNoHandler);
  HRESULT CheckFireRequest(DWORD dwIndex, const char* pszEmptyMap);
  // Calls made through Final() reach an operation of T or of a layer in between that hides the one
  // here. A plain call stays in this layer, so swapping one form for the other changes behavior.
  T* Final() { return static_cast<T*>(this); }
  const T* Final() const { return static_cast<const T*>(this); }
  // Can be null while the dialog has no window; users of the handle test it before they look for
  // an item.
  HWND DialogWindow() const { return Final()->m_hWnd; }
};

// ---- the life cycle of the layer -------------------------------------------------------

template <class T>
STDMETHODIMP CqxFDT_BaseActiveXImpl<T>::SetContainer(IUnknown* pContainer) {
  // A null container, or one without IFdtContainer, leaves spNew null. The assignment below then
  // drops the container held so far, and the method ends with S_FALSE.
  CComPtr<IFdtContainer> spNew;
  if (pContainer) pContainer->QueryInterface(__uuidof(IFdtContainer), reinterpret_cast<void**>(&spNew));
  if (spNew.p != m_spContainer.p) m_spContainer = spNew;
  if (!m_spContainer) return S_FALSE;
  CComBSTR bsPath;
  HRESULT hRes = m_spContainer->GetXmlSchemaPath(&bsPath);
  QXFDT_CHECK_HR(hRes);
  // Kept before the schema cache is built, so the path is on record even when building the cache
  // fails.
  m_bsSchemaPath = bsPath;
  hRes = this->InitializeSchemaCache(bsPath);
  if (FAILED(hRes)) {
    OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.", static_cast<unsigned>(hRes));
    return hRes;
  }
  // S_FALSE is returned after a good start as well as without a container. Callers must test with
  // SUCCEEDED or FAILED and not compare with S_OK.
  return S_FALSE;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::OnSetDTMState(EqxFdtDtmState eState) {
  // The old state is needed below to act on a change only: a repeated dsONLINE does not run
  // through the displays again.
  const EqxFdtDtmState ePrevious = m_eDtmState;
  m_eDtmState = eState;
  // Online always gives 9. In any other state 9 falls back to 8, while 0 and 4 are kept, so a
  // control that has not been online keeps its created status.
  if (eState == dsONLINE)
    m_dwAxStatus = QXFDT_AX_ONLINE;
  else if (m_dwAxStatus >= QXFDT_AX_NOT_ONLINE)
    m_dwAxStatus = QXFDT_AX_NOT_ONLINE;
  // This must follow the status update, because EnableParamDisplays reads m_dwAxStatus: with the
  // old value 8 still in place, a change to online would lock the displays instead of opening
  // them.
  if (m_dwDialogType & QXFDT_DT_ONLINE) {
    if (ePrevious == dsONLINE && eState != dsONLINE) EnableParamDisplays(FALSE);
    if (ePrevious != dsONLINE && eState == dsONLINE) EnableParamDisplays(TRUE);
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ActiveXInitializeBase(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
  // The flag is set to false right after this check and to true only at the end, so each early
  // return in between reports failure to the caller.
  QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  QXFDT_CHECK(pParamHandler != 0, E_POINTER);
  // The query below writes straight into the member, so a handler from an earlier initialization
  // has to be released first or its reference would be lost.
  m_spParamHandler.Release();
  HRESULT hRes = pParamHandler->QueryInterface(__uuidof(IqxFdtParameterHandler4),
                                               reinterpret_cast<void**>(&m_spParamHandler));
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  // Group displays must know the handler and their parameters before the filling step sends them
  // values and statuses.
  QXFDT_ASSERT(SUCCEEDED(Final()->InitializeControls()));
  hRes = GetAllParamsFromDataSet();
  QXFDT_CHECK_HR(hRes);
  // Every layer translates itself once before the DTM's first message.
  Final()->OnActiveXMessage(CComVariant(QXFDT_AXMSG_LANGUAGE, VT_UI4),
                            CComVariant(static_cast<LONG>(m_dwLanguageId), VT_I4));
  // Comes after the filling, since EnableParamDisplays works on the statuses the filling has just
  // stored. An online dialog opened before the connection is up starts locked and is opened by
  // OnSetDTMState later.
  if (m_dwDialogType & QXFDT_DT_ONLINE) EnableParamDisplays(m_dwAxStatus == QXFDT_AX_ONLINE);
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ActiveXReleaseBase(VARIANT_BOOL* pvbSuccess) {
  // Sent before anything is released, and even when pvbSuccess is null, so the listener can still
  // use the parameter handler.
  if (CComQIPtr<IqxFdtTranslationEvent> spTrans{Final()->GetUnknown()}) spTrans->OnLanguageChanged(0);
  QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  // The group displays let go of the handler before this layer drops its own reference.
  HRESULT hRes = ReleaseControls();
  QXFDT_CHECK_HR(hRes);
  m_spParamHandler.Release();
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// Connects each hosted group display in three steps: the handler, then this object as event sink
// together with the control id, then the parameter with its name and format. Entries without a
// control and entries on plain dialog items are passed over.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::InitializeControls() {
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    const CActXParInfo& entry = m_vecParInfo[i];
    if (entry.m_nCtrlID == 0 || !HostedControl(entry.m_nCtrlID)) continue;
    CComPtr<IqxFDTParamGroupDisplay> spGroup = GroupDisplay(entry.m_nCtrlID);
    // A hosted control in the map has to be a parameter group; any other hosted control makes the
    // initialization of the controls fail.
    QXFDT_CHECK(spGroup, E_UNEXPECTED);
    VARIANT_BOOL vbOk = VARIANT_FALSE;
    HRESULT hRes = spGroup->SetParameterHandler(m_spParamHandler, &vbOk);
    // Two ways to fail: an error code is returned as it is, while a refusal through vbOk ends the
    // loop with S_OK. The same rule holds for the next two steps.
    if (FAILED(hRes) || !vbOk) return FAILED(hRes) ? hRes : S_OK;
    hRes = spGroup->SetEventSink(static_cast<IqxFDTParamGroupDisplayEvent*>(this), entry.m_nCtrlID, &vbOk);
    if (FAILED(hRes) || !vbOk) return FAILED(hRes) ? hRes : S_OK;
    hRes = spGroup->AddParameter(entry.m_dwParID, CComBSTR(qx::Utf8ToWide(entry.m_szName).c_str()),
                                 CComBSTR(qx::Utf8ToWide(entry.m_szFormat ? entry.m_szFormat : "").c_str()), &vbOk);
    if (FAILED(hRes) || !vbOk) return FAILED(hRes) ? hRes : S_OK;
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReleaseControls() {
  // GroupDisplay gives null for id 0, for plain dialog items and for other hosted controls, so
  // those entries need no test of their own. A group that serves several entries is asked once for
  // each of them.
  for (DWORD i = 0; i < m_dwParamCount; ++i)
    if (CComPtr<IqxFDTParamGroupDisplay> spGroup = GroupDisplay(m_vecParInfo[i].m_nCtrlID))
      QXFDT_ASSERT(SUCCEEDED(spGroup->ReleaseParameterHandler()));
  return S_OK;
}

// Fills the whole dialog, at initialization and again when an online dialog learns that online was
// reached. An entry that cannot be filled is hidden and the loop goes on; only a failure to store
// that status ends it.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetAllParamsFromDataSet() {
  QXFDT_CHECK(m_spParamHandler, E_INVALIDARG);
  m_bInitializing = TRUE;
  m_nLastGroupCtrlID = 0;
  HRESULT hResult = S_OK;
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    if (SUCCEEDED(InitDisplayFromDataSet(i))) continue;
    // Not filled: invalid, writable and hidden.
    const DWORD dwStatus = (m_vecParInfo[i].m_dwStatus | QXFDT_PS_INVALID | QXFDT_PS_WRITABLE | QXFDT_PS_HIDDEN) &
                           ~QXFDT_PS_DIFFERS;
    // Goes by id, so every entry of the parameter receives the status. The entry's status mask
    // still decides which of these bits take effect.
    HRESULT hRes = SetParameterStatusByID(m_vecParInfo[i].m_dwParID, dwStatus);
    if (FAILED(hRes)) {
      hResult = hRes;
      break;
    }
  }
  // Reached after a break too, which is why the loop does not return directly: the initializing
  // flag must not stay set.
  m_bInitializing = FALSE;
  return hResult;
}

// Answers two information items from the parameter map and S_FALSE for the rest. *pvValue must be
// an initialized VARIANT, because its old content is cleared before the item is looked at; an
// unknown item therefore leaves it empty.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetActiveXInformationBase(VARIANT vId, VARIANT* pvValue) {
  QXFDT_CHECK(pvValue != 0, E_POINTER);
  DWORD dwId = 0;
  HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
  if (FAILED(hRes)) return hRes;
  VariantClear(pvValue);
  if (dwId == QXFDT_AXINFO_DOCUMENTED_PARAMETERS) {
    // One element for each map entry, with lower bound 0: three entries give the indexes 0 to 2,
    // and an empty map gives an empty array rather than an error.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, m_dwParamCount);
    QXFDT_CHECK(psa != 0, E_FAIL);
    for (LONG i = 0; i < static_cast<LONG>(m_dwParamCount); ++i) {
      DWORD dw = m_vecParInfo[static_cast<size_t>(i)].m_dwParID;
      SafeArrayPutElement(psa, &i, &dw);
    }
    // From here on the array belongs to the VARIANT, and the caller frees both with VariantClear.
    pvValue->vt = VT_ARRAY | VT_UI4;
    pvValue->parray = psa;
    return S_OK;
  }
  if (dwId == 32) {
    // The refresh list: the entries the DTM refreshes, each with its period.
    std::vector<SParamUpdateInfo> vecRefreshed;
    for (DWORD i = 0; i < m_dwParamCount; ++i)
      if (m_vecParInfo[i].m_dwRefreshPeriod != 0)
        vecRefreshed.emplace_back(m_vecParInfo[i].m_dwParID, m_vecParInfo[i].m_dwRefreshPeriod);
    return PackVector(vecRefreshed, pvValue);
  }
  return S_FALSE;
}

// ---- messages --------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::UnPackAddressedMsgDoc(const VARIANT& vMessage, VARIANT* pvId, VARIANT* pvValue) {
  // The message must be an array of VARIANTs with the id at index 0 and the value at index 1. Both
  // are handed out as copies that the caller has to clear. An array with one element fails at the
  // second read, when *pvId is already filled.
  QXFDT_CHECK(vMessage.vt == (VT_ARRAY | VT_VARIANT) && vMessage.parray, E_UNEXPECTED);
  LONG i = 0;
  HRESULT hRes = SafeArrayGetElement(vMessage.parray, &i, pvId);
  QXFDT_CHECK_HR(hRes);
  i = 1;
  hRes = SafeArrayGetElement(vMessage.parray, &i, pvValue);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::UnPackParamMsg(const VARIANT& vMessage, DWORD* pdwParID, VARIANT* pvValue) {
  // The raw id is only a step on the way and is freed here. If it does not convert to a number the
  // call fails, though *pvValue may already hold the value.
  CComVariant vParId;
  HRESULT hRes = UnPackAddressedMsgDoc(vMessage, &vParId, pvValue);
  if (FAILED(hRes)) return hRes;
  hRes = qxfdt_detail::ToUI4(vParId, pdwParID);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// Sorts one DTM message into a case of its own. Messages about a parameter that is not in the map
// are answered with S_OK and change nothing; a payload of the wrong form gives an error code in
// most cases.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::OnActiveXMessage(VARIANT vId, VARIANT vData) {
  DWORD dwId = 0;
  HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
  if (FAILED(hRes)) return hRes;
  // A released control has no handler to read from, so late messages are turned away before the
  // switch.
  if (m_dwAxStatus == QXFDT_AX_RELEASED) return S_FALSE;
  switch (dwId) {
    case QXFDT_AXMSG_LANGUAGE: {
      CComVariant vLang;
      hRes = VariantChangeType(&vLang, &vData, 0, VT_I4);
      QXFDT_CHECK_HR(hRes);
      // Stored before the listeners are told, so code that runs in OnLanguageChanged already finds
      // the new language in the member.
      m_dwLanguageId = static_cast<DWORD>(vLang.lVal);
      // The interface is queried from the whole object, as not every control needs to implement
      // it; without it the new language is just remembered.
      if (CComQIPtr<IqxFdtTranslationEvent> spTrans{Final()->GetUnknown()}) spTrans->OnLanguageChanged(vLang.lVal);
      return S_OK;
    }
    case QXFDT_AXMSG_VALUE_CHANGED: {
      CComVariant vValue;
      DWORD dwParID = 0;
      hRes = UnPackParamMsg(vData, &dwParID, &vValue);
      if (FAILED(hRes)) return hRes;
      CComPtr<IqxFdtParameterInfo> spInfo = HandlerInterface<IqxFdtParameterInfo>();
      QXFDT_CHECK(spInfo, E_FAIL);
      bool bDataSetParameter = false;
      hRes = IsDataSetParameter(dwParID, &bDataSetParameter);
      QXFDT_CHECK_HR(hRes);
      // A mixed or offline dialog follows each data-set change. A purely online one (0x4) follows
      // it only for parameters of kind 0; a device parameter there shows its online value, which a
      // data-set change must not overwrite.
      if ((m_dwDialogType & (QXFDT_DT_MIXED | QXFDT_DT_OFFLINE)) || bDataSetParameter)
        if (GetParamIndex(dwParID) >= 0) return GetParamFromDataSet(dwParID);
      return S_OK;
    }
    case QXFDT_AXMSG_SCHEMA_PATH: {
      if (vData.vt != VT_BSTR) return E_INVALIDARG;
      hRes = this->InitializeSchemaCache(vData.bstrVal);
      if (FAILED(hRes)) {
        OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.",
                static_cast<unsigned>(hRes));
        return hRes;
      }
      return S_OK;
    }
    case QXFDT_AXMSG_EDITABLE:
      QXFDT_CHECK(VT_BOOL == ((&vData)->vt), E_INVALIDARG);
      // Set first, because EnableParamDisplays reads it. VARIANT_FALSE locks in every dialog type;
      // VARIANT_TRUE is only a request, which the observer flag and, for online dialogs, the Ax
      // status can still turn down.
      m_bNotEditable = vData.boolVal == VARIANT_FALSE;
      EnableParamDisplays(vData.boolVal != VARIANT_FALSE);
      return S_OK;
    case QXFDT_AXMSG_STATUS_CHANGED: {
      CComVariant vValue;
      DWORD dwParID = 0;
      hRes = UnPackParamMsg(vData, &dwParID, &vValue);
      if (FAILED(hRes)) return hRes;
      // Checked before the handler is asked, so a status change of a parameter shown elsewhere
      // costs no call.
      if (GetParamIndex(dwParID) < 0) return S_OK;
      DWORD dwStatus = 0;
      hRes = GetParamStatus(dwParID, &dwStatus);
      QXFDT_CHECK_HR(hRes);
      if (!m_bEditable && (dwStatus & QXFDT_PS_WRITABLE))
        dwStatus = (dwStatus & ~QXFDT_PS_WRITABLE) | QXFDT_PS_PROTECTED;
      return SetParameterStatusByID(dwParID, dwStatus);
    }
    case QXFDT_AXMSG_TRANSLATION_PATH:
      QXFDT_CHECK(VT_BSTR == ((&vData)->vt), S_FALSE);
      m_bsResourcePath = vData.bstrVal;
      return S_OK;
    case QXFDT_AXMSG_PRIVATE_DIALOGS:
      QXFDT_CHECK(VT_BOOL == ((&vData)->vt), E_INVALIDARG);
      // The comparison turns a VARIANT_BOOL, whose true is -1, into a plain BOOL of 1 or 0.
      return Final()->EnablePrivateDialogs(vData.boolVal != VARIANT_FALSE);
    case QXFDT_AXMSG_DEFINITION_CHANGED: {
      CComVariant vParId, vValue;
      hRes = UnPackAddressedMsgDoc(vData, &vParId, &vValue);
      if (FAILED(hRes)) return hRes;
      DWORD dwParID = 0;
      // An id that is not a number cannot match a map entry, so it is passed over without an
      // error.
      if (SUCCEEDED(qxfdt_detail::ToUI4(vParId, &dwParID))) {
        const LONG lIndex = GetParamIndex(dwParID);
        if (lIndex >= 0) {
          // Type and enumeration are brought up to date before the display is set up again from
          // the entry. A failure of either step does not reach the sender.
          GetParamInfo(static_cast<DWORD>(lIndex));
          InitParamDisplay(static_cast<DWORD>(lIndex));
        }
      }
      return S_OK;
    }
    case QXFDT_AXMSG_STATE_REACHED: {
      DWORD dwReached = 0;
      if (SUCCEEDED(qxfdt_detail::ToUI4(vData, &dwReached)) && dwReached == QXFDT_DTMMSG_ONLINE_REACHED &&
          (m_dwDialogType & QXFDT_DT_ONLINE))
        return GetAllParamsFromDataSet();
      return S_OK;
    }
    case QXFDT_AXMSG_ONLINE_VALUE: {
      if (!(m_dwDialogType & (QXFDT_DT_MIXED | QXFDT_DT_ONLINE))) return S_OK;
      CComVariant vValue;
      DWORD dwParID = 0;
      hRes = UnPackParamMsg(vData, &dwParID, &vValue);
      if (FAILED(hRes)) return hRes;
      // The end mark's id is ruled out as well, since it stands for no parameter.
      if (dwParID == QXFDT_PARID_END || GetParamIndex(dwParID) < 0) return S_OK;
      return GetOnlineParamFromDataSet(dwParID);
    }
    case QXFDT_AXMSG_DEVICE_TYPE: return S_FALSE;
    default: return S_FALSE;
  }
}

// ---- the parameter map -----------------------------------------------------------------

template <class T>
LONG CqxFDT_BaseActiveXImpl<T>::GetParamIndex(DWORD dwParID) const {
  // The value with all bits set is not a usable id and is answered with -1, like an id that is not
  // found. Otherwise the result is the first match; work that concerns all items of a parameter
  // must loop over the entries by id.
  QXFDT_CHECK((dwParID != 0xFFFFFFFF), -1);
  for (DWORD i = 0; i < m_dwParamCount; ++i)
    if (m_vecParInfo[i].m_dwParID == dwParID) return static_cast<LONG>(i);
  return -1;
}

// Null covers several cases alike: id 0, no dialog window, no such item, or an item that is a
// plain window and hosts no control. Callers use it to tell hosted controls from ordinary dialog
// items.
template <class T>
CComPtr<IUnknown> CqxFDT_BaseActiveXImpl<T>::HostedControl(int nCtrlID) const {
  CComPtr<IUnknown> spUnk;
  HWND hDlg = DialogWindow();
  if (!nCtrlID || !hDlg) return spUnk;
  HWND hItem = GetDlgItem(hDlg, nCtrlID);
  if (hItem) AtlAxGetControl(hItem, &spUnk);
  return spUnk;
}

template <class T>
CComPtr<IqxFDTParamGroupDisplay> CqxFDT_BaseActiveXImpl<T>::GroupDisplay(int nCtrlID) const {
  CComQIPtr<IqxFDTParamGroupDisplay> spGroup(HostedControl(nCtrlID));
  return CComPtr<IqxFDTParamGroupDisplay>(spGroup);
}

// Refreshes the value type and, where there is one, the enumeration in the map entry. The dialog
// item itself is not touched.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamInfo(DWORD dwIndex) {
  QXFDT_CHECK(m_spParamHandler != 0, E_POINTER);
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", E_INVALIDARG);
  CComPtr<IqxFdtParameterInfo> spParInfo = HandlerInterface<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParInfo, E_POINTER);
  CActXParInfo& entry = m_vecParInfo[dwIndex];
  CComVariant vType;
  HRESULT hRes = GetParameterAttribute(entry.m_dwParID, QXFDT_PA_VALUE_TYPE, &vType);
  if (FAILED(hRes)) return hRes;
  hRes = vType.ChangeType(VT_UI2);
  if (FAILED(hRes)) return hRes;
  entry.m_wValueType = vType.uiVal;
  // Type 0 is VT_EMPTY, a parameter without a value type, and its enumeration is not asked for.
  if (entry.m_wValueType != 0) {
    CComVariant vEnum;
    hRes = GetParameterAttribute(entry.m_dwParID, QXFDT_PA_ENUMERATION, &vEnum);
    if (FAILED(hRes)) return hRes;
    // Only an array of strings is taken over. Any other answer leaves the enumeration already in
    // the entry as it is.
    if (vEnum.vt == (VT_ARRAY | VT_BSTR)) entry.m_vEnumRange = vEnum;
  }
  return S_OK;
}

// Reads the status fresh from the handler and adapts it to the lock of this control; the status
// stored in the map is neither used nor changed.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamStatus(DWORD dwParID, DWORD* pdwStatus) {
  QXFDT_CHECK(pdwStatus != 0, E_POINTER);
  *pdwStatus = 0;
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  // GetParameterInfo delivers everything about the parameter in one call. Only the status is
  // wanted here, and the smart types free the rest.
  CComVariant vValue, vMin, vMax, vDefault, vStatus;
  CComBSTR bsName;
  VARTYPE vt = VT_EMPTY;
  HRESULT hRes = m_spParamHandler->GetParameterInfo(CComVariant(dwParID, VT_UI4), &vValue, &bsName, &vt, &vMin, &vMax,
                                                    &vDefault, &vStatus);
  QXFDT_CHECK_HR(hRes);
  hRes = vStatus.ChangeType(VT_UI4);
  QXFDT_CHECK_HR(hRes);
  DWORD dwStatus = vStatus.ulVal;
  // Writable becomes protected instead of just being cleared, so EnableParamDisplays can tell
  // later which entries to open again. A parameter that is read-only by itself has neither bit and
  // stays read-only after unlocking.
  if (!m_bEditable && (dwStatus & QXFDT_PS_WRITABLE))
    dwStatus = (dwStatus & ~QXFDT_PS_WRITABLE) | QXFDT_PS_PROTECTED;
  *pdwStatus = dwStatus;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamValue(DWORD dwParID, VARIANT* pvValue) {
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  HRESULT hRes = m_spParamHandler->GetParameterValue(CComVariant(dwParID, VT_UI4), pvValue);
  QXFDT_CHECK_HR(hRes);
  return hRes;
}

// Gathers value, type and status first and touches the dialog only when all three were obtained. A
// failure is returned to GetAllParamsFromDataSet, which hides the entry.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::InitDisplayFromDataSet(DWORD dwIndex) {
  QXFDT_CHECK(dwIndex < m_dwParamCount, E_INVALIDARG);
  CComPtr<IqxFdtParameterInfo> spParamInfo = HandlerInterface<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParamInfo, E_POINTER);
  const DWORD dwParID = m_vecParInfo[dwIndex].m_dwParID;
  CComVariant vKind;
  HRESULT hRes = GetParameterAttribute(dwParID, QXFDT_PA_KIND, &vKind);
  if (FAILED(hRes)) return hRes;
  CComVariant vValue;
  bool bDevice = SUCCEEDED(vKind.ChangeType(VT_UI4)) && vKind.ulVal == 1;
  if (bDevice && UsesOnlineValue(m_vecParInfo[dwIndex])) {
    hRes = GetParameterAttribute(dwParID, QXFDT_PA_ONLINE_VALUE, &vValue);
    // The online value is tried in steps: the attribute, then a device read followed by the
    // attribute again, and if the device read fails, the data-set value. The device is therefore
    // asked only when no online value is present.
    if (SUCCEEDED(hRes) && vValue.vt == VT_EMPTY) {
      if (SUCCEEDED(ReadParamFromDevice(dwParID)))
        hRes = GetParameterAttribute(dwParID, QXFDT_PA_ONLINE_VALUE, &vValue);
      else
        hRes = GetParamValue(dwParID, &vValue);
    }
  } else {
    hRes = GetParamValue(dwParID, &vValue);
  }
  if (FAILED(hRes)) return hRes;
  // The type and the enumeration have to be in the entry before the item is set up, and the item
  // has to be set up before a value is put into it.
  if (FAILED(hRes = GetParamInfo(dwIndex))) return hRes;
  DWORD dwStatus = 0;
  if (FAILED(hRes = GetParamStatus(dwParID, &dwStatus))) return hRes;
  if (FAILED(hRes = InitParamDisplay(dwIndex))) return hRes;
  if (FAILED(hRes = Final()->DisplayParameterByID(dwParID, vValue))) return hRes;
  // Where the data-set value itself is what is shown, a mark for a difference has no meaning, so
  // the bit is dropped.
  if ((m_dwDialogType & QXFDT_DT_OFFLINE) ||
      ((m_dwDialogType & QXFDT_DT_MIXED) && (m_vecParInfo[dwIndex].m_dwFlags & QXFDT_PF_DATASET_IN_MIXED)))
    dwStatus &= ~QXFDT_PS_DIFFERS;
  // Applied last, when the item already has its value, because this step decides whether it is
  // visible and writable.
  hRes = SetParameterStatusByID(dwParID, dwStatus);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// Brings a changed data-set value to the dialog. Value, kind and status are each read once in
// front of the loop and then used for every entry of the parameter.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamFromDataSet(DWORD dwParID) {
  CComVariant vValue;
  HRESULT hRes = GetParamValue(dwParID, &vValue);
  if (FAILED(hRes)) return hRes;
  CComPtr<IqxFdtParameterInfo> spParInfo = HandlerInterface<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParInfo, E_FAIL);
  bool bDataSetParameter = false;
  if (FAILED(hRes = IsDataSetParameter(dwParID, &bDataSetParameter))) return hRes;
  DWORD dwStatus = 0;
  if (FAILED(hRes = GetParamStatus(dwParID, &dwStatus))) return hRes;
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    const CActXParInfo& entry = m_vecParInfo[i];
    if (entry.m_dwParID != dwParID) continue;
    // In a mixed dialog an entry that is not marked for the data set shows the device's value and
    // is left alone, unless the parameter exists in the data set only.
    if ((m_dwDialogType & QXFDT_DT_MIXED) && !(entry.m_dwFlags & QXFDT_PF_DATASET_IN_MIXED) && !bDataSetParameter)
      continue;
    // By id: every item of the parameter, through the page's own display.
    hRes = Final()->DisplayParameterByID(dwParID, vValue);
    if (FAILED(hRes)) return hRes;
    DWORD dwShown = dwStatus & ~QXFDT_PS_DIFFERS;
    if (!m_bEditable && (dwShown & QXFDT_PS_WRITABLE)) dwShown = (dwShown & ~QXFDT_PS_WRITABLE) | QXFDT_PS_PROTECTED;
    QXFDT_ASSERT(SUCCEEDED(SetParameterStatusByID(dwParID, dwShown)));
  }
  return S_OK;
}

// The one place that stores a status and carries it to the dialog item. It handles three sorts of
// entry: without a control, on a hosted group display, and on a plain window with an optional unit
// item and marker.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetParameterStatusByIndex(DWORD dwIndex, DWORD dwStatus) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)", E_INVALIDARG);
  CActXParInfo& entry = m_vecParInfo[dwIndex];
  // Only bits in the entry's mask are taken over; the others keep their stored state. With a new
  // status of 0x5, a mask of 0x3 and a stored 0x8 the result is 0x9. The code below must therefore
  // use entry.m_dwStatus and not dwStatus.
  entry.m_dwStatus = (dwStatus & entry.m_dwStatusMask) | (entry.m_dwStatus & ~entry.m_dwStatusMask);
  if (entry.m_nCtrlID == 0) return S_OK;
  if (HostedControl(entry.m_nCtrlID)) {
    CComPtr<IqxFDTParamGroupDisplay> spParamGroupDisplay = GroupDisplay(entry.m_nCtrlID);
    QXFDT_CHECK(spParamGroupDisplay, E_UNEXPECTED);
    QXFDT_ASSERT(SUCCEEDED(spParamGroupDisplay->SetParameterStatus(entry.m_dwParID, entry.m_dwStatus)));
    if (entry.m_hMarkerWnd) InvalidateRect(entry.m_hMarkerWnd, nullptr, TRUE);
    return S_OK;
  }
  HWND hItem = DialogWindow() ? GetDlgItem(DialogWindow(), entry.m_nCtrlID) : nullptr;
  // With no window yet the new status is still stored, so it is not lost for later steps that work
  // from the map.
  if (!hItem) return S_OK;
  const bool bHidden = entry.m_dwStatus & QXFDT_PS_HIDDEN;
  // SW_SHOWNA shows the item without activating it, so a status update does not pull the user away
  // from the current input.
  ShowWindow(hItem, bHidden ? SW_HIDE : SW_SHOWNA);
  if (entry.m_nUnitCtrlID)
    if (HWND hUnit = GetDlgItem(DialogWindow(), entry.m_nUnitCtrlID)) ShowWindow(hUnit, bHidden ? SW_HIDE : SW_SHOWNA);
  // Kinds 2 and 3 are treated as edit fields below, and kind 4 as a combo box that may have an
  // edit field inside.
  const int nKind = GetControlType(hItem);
  const bool bWritable = entry.m_dwStatus & QXFDT_PS_WRITABLE;
  if (nKind == 2 || nKind == 3) {  // edits stay enabled, so their text can be read and copied
    EnableWindow(hItem, TRUE);
    SendMessageW(hItem, EM_SETREADONLY, bWritable ? FALSE : TRUE, 0);
  } else {
    EnableWindow(hItem, bWritable ? TRUE : FALSE);
    if (nKind == 4)
      if (HWND hComboEdit = GetWindow(hItem, GW_CHILD)) {
        EnableWindow(hComboEdit, TRUE);
        SendMessageW(hComboEdit, EM_SETREADONLY, bWritable ? FALSE : TRUE, 0);
      }
  }
  InvalidateRect(hItem, nullptr, TRUE);
  if (entry.m_hMarkerWnd) InvalidateRect(entry.m_hMarkerWnd, nullptr, TRUE);
  return S_OK;
}

// Applies the status to every entry of the parameter, each through its own mask. The result is
// that of the last matching entry, and S_OK when the id is not in the map.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetParameterStatusByID(DWORD dwParID, DWORD dwStatus) {
  HRESULT hResult = S_OK;
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    if (m_vecParInfo[i].m_dwParID != dwParID) continue;
    hResult = SetParameterStatusByIndex(i, dwStatus);
    QXFDT_ASSERT(SUCCEEDED(hResult));
  }
  return hResult;
}

// Decides between unlocking and locking from the dialog type, the Ax status, the DTM's wish and
// the observer flag. An offline dialog (0x2) opens on request at any Ax status; an online one
// (0x4) opens only at status 9. bEnable is thus a request, and TRUE can still end in the locking
// branch.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::EnableParamDisplays(BOOL bEnable) {
  bool bAllow = (m_dwDialogType & QXFDT_DT_OFFLINE) && bEnable && !m_bNotEditable;
  bool bKeepDataSet = false;
  if (m_dwDialogType & (QXFDT_DT_MIXED | QXFDT_DT_ONLINE)) {
    if (bEnable && m_dwAxStatus == QXFDT_AX_ONLINE && !m_bNotEditable) bAllow = true;
    // Without a connection the device parameters of a mixed or online dialog cannot be written,
    // but those that live in the data set still can. At status 8, kind 0 stays writable and kind 1
    // becomes protected.
    if (m_dwAxStatus != QXFDT_AX_ONLINE && !m_bNotEditable) bKeepDataSet = true;
  }
  if (bAllow && !m_bObserverUser) {
    m_bEditable = true;
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
      const DWORD dwStatus = m_vecParInfo[i].m_dwStatus;
      // Only entries that an earlier lock marked as protected are opened, so parameters that were
      // read-only from the start are not made writable by this.
      if (dwStatus & QXFDT_PS_PROTECTED)
        SetParameterStatusByID(m_vecParInfo[i].m_dwParID, (dwStatus & ~QXFDT_PS_PROTECTED) | QXFDT_PS_WRITABLE);
    }
    return S_OK;
  }
  // The kind of each parameter is needed for locking. Without a handler nothing has been filled,
  // so the method leaves everything, m_bEditable included, as it is.
  if (!HandlerInterface<IqxFdtParameterInfo>()) return S_OK;
  m_bEditable = false;
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    const DWORD dwParID = m_vecParInfo[i].m_dwParID;
    bool bDataSetParameter = false;
    HRESULT hRes = IsDataSetParameter(dwParID, &bDataSetParameter);
    QXFDT_CHECK_HR(hRes);
    const DWORD dwStatus = m_vecParInfo[i].m_dwStatus;
    if (bKeepDataSet && bDataSetParameter) {
      // Parameters kept open are also given back their writable bit if an earlier, stricter lock
      // had taken it.
      if (dwStatus & QXFDT_PS_PROTECTED)
        SetParameterStatusByID(dwParID, (dwStatus & ~QXFDT_PS_PROTECTED) | QXFDT_PS_WRITABLE);
    } else if (dwStatus & QXFDT_PS_WRITABLE) {
      // The exact reverse of the change made when unlocking, so a lock followed by an unlock
      // restores the entry's status.
      SetParameterStatusByID(dwParID, (dwStatus & ~QXFDT_PS_WRITABLE) | QXFDT_PS_PROTECTED);
    }
  }
  return S_OK;
}

#include "qxFDT_ParamDisplay.h"
#include "qxFDT_ParamAccess.h"
