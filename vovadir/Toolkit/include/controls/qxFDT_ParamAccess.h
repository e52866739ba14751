// How a control moves shown values to the data set, the online-value cache
// and the device, checks them, and reads single parameters from the device.
// Part of CqxFDT_BaseActiveXImpl; included by qxFDT_BaseActiveXImpl.h.
#pragma once

// ---- thin access to the parameter handler ----------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetOnlineParamValue(DWORD dwParID, VARIANT* pvValue) {
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  // Asked for only as a test: the pointer is dropped at once, and the attribute itself is read
  // through GetParameterAttribute.
  QXFDT_CHECK_TEXT(HandlerInterface<IqxFdtParameterInfo>(), "spParInfo", E_FAIL);
  HRESULT hRes = GetParameterAttribute(dwParID, QXFDT_PA_ONLINE_VALUE, pvValue);
  QXFDT_CHECK_HR(hRes);
  return hRes;
}

// Passes the value to the handler as it is. The entry's status, the shown text and validation play
// no part here, unlike in SetParamToDataSet. An empty variant carries no value and is refused with
// E_INVALIDARG.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetParamValue(DWORD dwParID, VARIANT vValue) {
  QXFDT_CHECK(VT_EMPTY != vValue.vt, E_INVALIDARG);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  HRESULT hRes = m_spParamHandler->SetParameterValue(CComVariant(dwParID, VT_UI4), vValue);
  QXFDT_CHECK_HR(hRes);
  return hRes;
}

// GetParameterInfo delivers everything about a parameter in one call, so the parts not wanted go
// into locals whose destructors free them. The limits go straight into the caller's variants,
// which the caller has to clear.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamRanges(DWORD dwParID, VARIANT* pvMin, VARIANT* pvMax) {
  QXFDT_CHECK(0 != pvMin && 0 != pvMax, E_POINTER);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  CComVariant vValue, vDefault, vStatus;
  CComBSTR bsName;
  VARTYPE vt = VT_EMPTY;
  HRESULT hRes = m_spParamHandler->GetParameterInfo(CComVariant(dwParID, VT_UI4), &vValue, &bsName, &vt, pvMin, pvMax,
                                                    &vDefault, &vStatus);
  QXFDT_CHECK_HR(hRes);
  return hRes;
}

// The same handler call as in GetParamRanges, here keeping the type alone. The read-back relies on
// this type: ReadParameterDisplayByIndex and ConvertToParamType turn what an item shows into it.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetParamType(DWORD dwParID, VARTYPE* pvtType) {
  QXFDT_CHECK(0 != pvtType, E_POINTER);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  CComVariant vValue, vMin, vMax, vDefault, vStatus;
  CComBSTR bsName;
  HRESULT hRes = m_spParamHandler->GetParameterInfo(CComVariant(dwParID, VT_UI4), &vValue, &bsName, pvtType, &vMin,
                                                    &vMax, &vDefault, &vStatus);
  QXFDT_CHECK_HR(hRes);
  return hRes;
}

// ---- data set and cache ----------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetOnlineParamFromDataSet(DWORD dwParID) {
  CComVariant vValue;
  HRESULT hRes = GetOnlineParamValue(dwParID, &vValue);
  // Value and status are both fetched before the loop, so when either fails no item has been
  // changed yet.
  if (FAILED(hRes)) return hRes;
  DWORD dwStatus = 0;
  if (FAILED(hRes = GetParamStatus(dwParID, &dwStatus))) return hRes;
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    const CActXParInfo& entry = m_vecParInfo[i];
    if (entry.m_dwParID != dwParID) continue;
    // On a mixed page only an entry carrying the online flag sets off the display; on other pages
    // each entry of the parameter does.
    if ((m_dwDialogType & QXFDT_DT_MIXED) && !(entry.m_dwFlags & QXFDT_PF_ONLINE_ENTRY)) continue;
    // By id: every item of the parameter, through the page's own display.
    hRes = Final()->DisplayParameterByID(dwParID, vValue);
    if (FAILED(hRes)) return hRes;
    // The item has just been given the online value, so a difference or an invalid text noted for
    // its earlier content is not carried over.
    DWORD dwShown = dwStatus & ~(QXFDT_PS_DIFFERS | QXFDT_PS_INVALID);
    // On a page that cannot be edited, a writable parameter is shown as protected: the one bit is
    // exchanged for the other and the remaining bits stay.
    if (!m_bEditable && (dwShown & QXFDT_PS_WRITABLE)) dwShown = (dwShown & ~QXFDT_PS_WRITABLE) | QXFDT_PS_PROTECTED;
    QXFDT_ASSERT(SUCCEEDED(SetParameterStatusByID(dwParID, dwShown)));
  }
  return S_OK;
}

// The checks before a shown value is written anywhere: the entry, its
// writability here and in the DTM, the value read and valid. S_OK with the
// value, or what the caller answers.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadValueToWrite(DWORD dwParID, VARIANT* pvValue, const char* pszNoHandler) {
  const LONG iIndex = GetParamIndex(dwParID);
  QXFDT_CHECK(iIndex != -1, E_INVALIDARG);
  const CActXParInfo& entry = m_vecParInfo[iIndex];
  // A hidden entry is no error, there is just nothing to write: S_FALSE, which the callers pass on
  // unchanged.
  if (entry.m_dwStatus & QXFDT_PS_HIDDEN) return S_FALSE;
  QXFDT_CHECK_TEXT(m_spParamHandler != 0, pszNoHandler, E_POINTER);
  DWORD dwStatus = 0;
  HRESULT hRes = GetParamStatus(dwParID, &dwStatus);
  if (FAILED(hRes)) return hRes;
  // Both sides must allow the write: the status held in the page's entry and the one
  // GetParamStatus has just delivered. One of them alone gives S_FALSE.
  if (!((entry.m_dwStatus & QXFDT_PS_WRITABLE) && (dwStatus & QXFDT_PS_WRITABLE))) return S_FALSE;
  // A text that is not read in full or not read at all is never written.
  hRes = ReadParameterDisplayByID(dwParID, pvValue);
  if (hRes != S_OK) return FAILED(hRes) ? hRes : S_FALSE;
  VARIANT_BOOL vbValid = VARIANT_FALSE;
  // Called through Final(), so a control's own check takes part. By now pvValue is already filled,
  // and it stays filled when the check says no; callers must go by the return value and not by the
  // variant.
  hRes = Final()->ValidateValueByID(dwParID, &vbValid);
  if (FAILED(hRes)) return hRes;
  return vbValid ? S_OK : S_FALSE;
}

// Takes the shown value through ReadValueToWrite and stores it with SetValidateParameter. Whatever
// is not S_OK from the first step goes back to the caller, so S_FALSE means that nothing was
// handed over for storing.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetParamToDataSet(DWORD dwParID) {
  CComVariant vValue;
  HRESULT hRes = ReadValueToWrite(dwParID, &vValue, "m_spParamHandler != 0");
  if (hRes != S_OK) return hRes;
  CComPtr<IqxFdtParameterValidation> spValidation = HandlerInterface<IqxFdtParameterValidation>();
  if (!spValidation) return S_FALSE;
  VARIANT_BOOL vbStored = VARIANT_FALSE;
  hRes = spValidation->SetValidateParameter(CComVariant(dwParID, VT_UI4), vValue, &vbStored);
  QXFDT_CHECK_HR(hRes);
  DWORD dwStatus = 0;
  // Fetched anew after the store, because the status ReadValueToWrite worked with stays local to
  // it and dates from before the store.
  hRes = GetParamStatus(dwParID, &dwStatus);
  QXFDT_CHECK_HR(hRes);
  SetParameterStatusByID(dwParID, dwStatus & ~QXFDT_PS_DIFFERS);
  return S_OK;
}

// Has the same gate as SetParamToDataSet, but the value ends up in the parameter's online-value
// attribute, the one GetOnlineParamValue reads. The entry's status is left as it is.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetParamToDataSetCache(DWORD dwParID) {
  CComVariant vValue;
  HRESULT hRes = ReadValueToWrite(dwParID, &vValue, "m_spParamHandler != 0");
  if (hRes != S_OK) return hRes;
  CComPtr<IqxFdtParameterInfo> spParInfo = HandlerInterface<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParInfo, S_FALSE);
  hRes = spParInfo->PutParameterAttribute(CComVariant(dwParID, VT_UI4), CComVariant(QXFDT_PA_ONLINE_VALUE, VT_I4),
                                          vValue);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// ---- validation ------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ValidateUpdateStatus(DWORD dwParID, VARIANT_BOOL* pvbValid) {
  QXFDT_CHECK(pvbValid, E_FAIL);
  *pvbValid = VARIANT_FALSE;
  const LONG nParIndex = GetParamIndex(dwParID);
  QXFDT_CHECK(-1 != nParIndex, E_INVALIDARG);
  const CActXParInfo& entry = m_vecParInfo[nParIndex];
  // S_OK together with VARIANT_FALSE: the call went well but nothing was validated. Callers have
  // to look at both the return code and the flag.
  if (entry.m_dwStatus & QXFDT_PS_HIDDEN) return S_OK;
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  CComVariant vValue;
  HRESULT hRes = S_OK;
  // An entry with a control is judged by what the control shows, which may not be stored yet; one
  // without a control is judged by the handler's own value.
  if (entry.m_nCtrlID) {
    // S_FALSE counts here like a failure. Text that cannot be read is a result of the validation
    // and not an error of the call, so the entry is marked invalid and S_OK returned.
    if (ReadParameterDisplayByID(dwParID, &vValue) != S_OK) {
      SetParameterStatusByID(dwParID, entry.m_dwStatus | QXFDT_PS_INVALID);
      return S_OK;
    }
  } else {
    hRes = m_spParamHandler->GetParameterValue(CComVariant(dwParID, VT_UI4), &vValue);
    QXFDT_CHECK_HR(hRes);
  }
  // Starts as invalid, so a handler without the validation interface, or a ValidateValue that
  // fails, cannot let a value pass.
  LONG lResult = QXFDT_PS_INVALID;
  if (CComPtr<IqxFdtParameterValidation> spValidation = HandlerInterface<IqxFdtParameterValidation>()) {
    hRes = spValidation->ValidateValue(CComVariant(dwParID, VT_UI4), vValue, &lResult);
    if (FAILED(hRes)) lResult = QXFDT_PS_INVALID;
  }
  DWORD dwStatus = entry.m_dwStatus;
  // Only these two bits are taken from the validation; other bits in its result must not leak into
  // the entry's status.
  const DWORD dwResultBits = static_cast<DWORD>(lResult) & (QXFDT_PS_DIFFERS | QXFDT_PS_INVALID);
  // The old two bits are replaced, not added to: writable and differing, with the result invalid,
  // becomes writable and invalid. An entry that is not writable keeps the bits it had.
  if (dwStatus & QXFDT_PS_WRITABLE) dwStatus = (dwStatus & ~(QXFDT_PS_DIFFERS | QXFDT_PS_INVALID)) | dwResultBits;
  QXFDT_CHECK_TEXT(HandlerInterface<IqxFdtParameterInfo>(), "spParamInfo", E_POINTER);
  CComVariant vKind;
  hRes = GetParameterAttribute(dwParID, QXFDT_PA_KIND, &vKind);
  QXFDT_CHECK_HR(hRes);
  // For these entries the comparison with the online value has the last word on the differs bit,
  // over what the validation said. The invalid bit is not touched here.
  if (SUCCEEDED(vKind.ChangeType(VT_UI4)) && vKind.ulVal == 1 && UsesOnlineValue(entry)) {
    CComVariant vOnline;
    hRes = GetParameterAttribute(dwParID, QXFDT_PA_ONLINE_VALUE, &vOnline);
    QXFDT_CHECK_HR(hRes);
    if (IsVariantEqual(vOnline, vValue))
      dwStatus &= ~QXFDT_PS_DIFFERS;
    else
      dwStatus |= QXFDT_PS_DIFFERS;
  }
  // Status and answer come from the same dwStatus, so the marking of the item and the flag given
  // to the caller agree.
  SetParameterStatusByID(dwParID, dwStatus);
  *pvbValid = (dwStatus & QXFDT_PS_INVALID) ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// Looks in table order for the first entry that is invalid, writable and not hidden, and puts the
// user there. Reaching the end of the loop means no entry qualifies and gives S_OK; an entry that
// was selected gives E_FAIL, so the caller can stop what it was about to do.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SelectInvalidParam() {
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    const CActXParInfo& entry = m_vecParInfo[i];
    const DWORD dwStatus = entry.m_dwStatus;
    if (!(dwStatus & QXFDT_PS_INVALID) || !(dwStatus & QXFDT_PS_WRITABLE) || (dwStatus & QXFDT_PS_HIDDEN)) continue;
    // Without a control there is nothing to focus, yet the invalid value still has to be reported.
    if (entry.m_nCtrlID == 0) return E_FAIL;
    if (HostedControl(entry.m_nCtrlID)) {
      // The item belongs to the hosted display, so that display is asked to select the parameter;
      // the dialog's own focus calls are used for plain items only.
      CComPtr<IqxFDTParamGroupDisplay> spParamGroupDisplay = GroupDisplay(entry.m_nCtrlID);
      QXFDT_CHECK(spParamGroupDisplay, E_UNEXPECTED);
      VARIANT_BOOL vbSuccess = VARIANT_FALSE;
      HRESULT hRes = spParamGroupDisplay->SelectParameter(1, CComVariant(entry.m_dwParID, VT_UI4), &vbSuccess);
      if (FAILED(hRes)) return hRes;
      QXFDT_CHECK(((VARIANT_BOOL)0) != vbSuccess, S_OK);
      return E_FAIL;
    }
    HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
    SetFocus(hItem);
    // From 0 to -1 marks the whole text, so the next key typed replaces the invalid value.
    SendMessageW(hItem, EM_SETSEL, 0, -1);
    return E_FAIL;
  }
  return S_OK;
}

// Turns the index into an id and leaves the work to ValidateUpdateStatus. That method looks the
// entry up again by id, so for a parameter with several items the entry judged is the one
// GetParamIndex finds.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ValidateValueByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)", E_INVALIDARG);
  QXFDT_CHECK(pvbValid != 0, E_POINTER);
  *pvbValid = VARIANT_FALSE;
  return ValidateUpdateStatus(m_vecParInfo[dwIndex].m_dwParID, pvbValid);
}

// The flag is cleared before index and type are checked, so a refused call leaves it at
// VARIANT_FALSE. Past the type check there is no enumeration-specific work.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ValidateEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
  QXFDT_CHECK(pvbValid != 0, E_POINTER);
  *pvbValid = VARIANT_FALSE;
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)", E_INVALIDARG);
  QXFDT_CHECK_TEXT(VALTYPE_ENUMERATION == m_vecParInfo[dwIndex].m_wValueType,
                   "VALTYPE_ENUMERATION == m_pParInfo[dwParIndex].m_wValueType", E_INVALIDARG);
  return ValidateUpdateStatus(m_vecParInfo[dwIndex].m_dwParID, pvbValid);
}

// The counterpart of ValidateEnumParamByIndex for bit enumerations, with the same order of checks.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ValidateBitEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
  QXFDT_CHECK(pvbValid != 0, E_POINTER);
  *pvbValid = VARIANT_FALSE;
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)", E_INVALIDARG);
  QXFDT_CHECK_TEXT(VALTYPE_BITENUMERATION == m_vecParInfo[dwIndex].m_wValueType,
                   "VALTYPE_BITENUMERATION == m_pParInfo[dwParIndex].m_wValueType", E_INVALIDARG);
  return ValidateUpdateStatus(m_vecParInfo[dwIndex].m_dwParID, pvbValid);
}

// ---- the device ------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadParamFromDevice(DWORD dwParID) {
  // Has the handler read the parameter and reports only whether that worked; the value is neither
  // returned nor shown here.
  QXFDT_CHECK(m_spParamHandler, E_POINTER);
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = m_spParamHandler->BlockingReadDeviceParameter(CComVariant(dwParID, VT_UI4), &vbSuccess);
  QXFDT_CHECK_HR(hRes);
  // Compared with exactly -1, the value of VARIANT_TRUE: a handler that answered 1 would get
  // E_FAIL.
  QXFDT_CHECK(vbSuccess == ((VARIANT_BOOL)-1), E_FAIL);
  return S_OK;
}

// An offline page has no device to write to, so the value goes to the data set instead. Otherwise
// ReadValueToWrite decides what may be sent, and it has also made sure of the handler that is used
// afterwards.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::WriteParamToDevice(DWORD dwParID) {
  if (m_dwDialogType & QXFDT_DT_OFFLINE) return SetParamToDataSet(dwParID);
  CComVariant vValue;
  HRESULT hRes = ReadValueToWrite(dwParID, &vValue, "spParamHandler != 0");
  if (hRes != S_OK) return hRes;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = m_spParamHandler->BlockingWriteDeviceParameter(CComVariant(dwParID, VT_UI4), vValue, &vbSuccess);
  QXFDT_CHECK_HR(hRes);
  // S_FALSE covers two cases for the caller: the value was held back before the call, or the
  // handler did not report success.
  return vbSuccess ? S_OK : S_FALSE;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::CheckFireRequest(DWORD dwIndex, const char* pszEmptyMap) {
  // Without a handler nothing can be asked: E_POINTER, as the blocking
  // forms answer, never a success.
  if (!m_spParamHandler) {
    Final()->SetOutputString(CComBSTR(L" Could not retrieve private interface of dtm!"));
    return E_POINTER;
  }
  // An empty table and a count of zero are told apart: without a table the page is not set up, an
  // error; with a table but no counted parameter there is nothing to do, S_FALSE.
  if (m_vecParInfo.empty()) {
    ErrorMsg("No Parameter Map available!");
    return E_UNEXPECTED;
  }
  if (m_dwParamCount == 0) {
    ErrorMsg("%s", pszEmptyMap);
    return S_FALSE;
  }
  QXFDT_CHECK((dwIndex < m_dwParamCount), E_INVALIDARG);
  return S_OK;
}

// Passes on a request by table index once CheckFireRequest has found a handler, a table and a
// valid index. The value is not shown from here.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::FireReadDeviceParameter(DWORD dwIndex) {
  HRESULT hRes = CheckFireRequest(dwIndex, "No Parameter in Paramter Map!");
  if (hRes != S_OK) return hRes;
  VARIANT_BOOL vbAccepted = VARIANT_FALSE;
  hRes = m_spParamHandler->ReadDeviceParameter(CComVariant(m_vecParInfo[dwIndex].m_dwParID, VT_UI4), &vbAccepted);
  // Only S_OK passes silently. S_FALSE is logged and returned too, but the assertion is meant for
  // real failures alone.
  if (hRes == S_OK) return S_OK;
  QXFDT_ASSERT(SUCCEEDED(hRes));
  ErrorMsg("ReadDeviceParameter failed (hRes = %08X)!", static_cast<unsigned>(hRes));
  return hRes;
}

// Sends what the item shows at this moment. It reads the display directly and not through
// ReadValueToWrite, so a caller that depends on writability or validation has to see to them
// first.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::FireWriteDeviceParameter(DWORD dwIndex) {
  HRESULT hRes = CheckFireRequest(dwIndex, "No Parameter Map in Parameter Map!");
  if (hRes != S_OK) return hRes;
  const DWORD dwParID = m_vecParInfo[dwIndex].m_dwParID;
  CComVariant vValue;
  hRes = ReadParameterDisplayByID(dwParID, &vValue);
  // A shown value that reads as no value (S_FALSE) is not written either.
  if (hRes != S_OK) {
    ErrorMsg("ReadParameterDisplayByID failed (hRes = %08X)!", static_cast<unsigned>(hRes));
    return hRes;
  }
  VARIANT_BOOL vbAccepted = VARIANT_FALSE;
  hRes = m_spParamHandler->WriteDeviceParameter(CComVariant(dwParID, VT_UI4), vValue, &vbAccepted);
  if (hRes == S_OK) return S_OK;
  QXFDT_ASSERT(SUCCEEDED(hRes));
  ErrorMsg("WriteDeviceParameter failed (hRes = %08X)!", static_cast<unsigned>(hRes));
  return hRes;
}
