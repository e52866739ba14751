// The function-table half of CqxFDT_FunctionContainerImpl: the frame's
// function list filtered by user level and operation phase, the localised
// texts of a function, function-call documents, the ActiveX information,
// the documentation of a function, the applications and the audit events of
// functions. Included by qxFDT_FunctionContainerImpl.h.
#pragma once

// ---- texts and the function list ---------------------------------------------------

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::GetFunctionString(LPCWSTR pszDefault, LONG lFunctionId,
                                                                LPCWSTR pszAttribute, BSTR* pbsFunctionString) {
  // Three sources are tried in order: a translation, the default taken as literal text, and the
  // default taken as a resource id. For function 7 and attribute Label, the translation is looked
  // up under localization/DTM/FunctionList/Function[@id="7"]/Label. The caller owns the returned
  // BSTR.
  QXFDT_CHECK(0 != pbsFunctionString, E_POINTER);
  CComBSTR bsXPath;
  HRESULT hRes = FormatFdtBSTR(&bsXPath, L"localization/DTM/FunctionList/Function[@id=\"%d\"]/%s",
                               static_cast<int>(lFunctionId), pszAttribute ? pszAttribute : L"");
  if (SUCCEEDED(hRes)) {
    if (CComPtr<IqxFdtTranslation> spTranslation = QueryDtm<IqxFdtTranslation>()) {
      CComBSTR bsText;
      VARIANT_BOOL vbFound = VARIANT_FALSE;
      // Success of the call alone is not enough: Translate reports a missing entry through
      // vbFound, and the default must then be used.
      if (SUCCEEDED(spTranslation->Translate(bsXPath, &bsText, &vbFound)) && vbFound) {
        *pbsFunctionString = bsText.Detach();
        return S_OK;
      }
    }
  }
  // This test has to come before the pointer is read as a string, because a resource id is a small
  // number carried in the pointer and not an address.
  if (!qxfdt_detail::IsResourceId(pszDefault)) {
    *pbsFunctionString = SysAllocString(pszDefault);
    return *pbsFunctionString ? S_OK : E_OUTOFMEMORY;
  }
  // A null default that gets this far ends in E_FAIL without a resource lookup. The error code of
  // a failed lookup is likewise replaced by E_FAIL.
  const bool bResult =
      pszDefault && SUCCEEDED(static_cast<IqxFdtBaseDTM*>(Final())->GetResourceText(pszDefault, pbsFunctionString));
  QXFDT_CHECK(bResult, E_FAIL);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetFuncListEntryString(const SqxFdtFunctionInfo& entry, BSTR bsLabel,
                                                                BSTR bsName, BSTR bsHelp, BSTR* pbsResult) {
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  qxfdt_detail::SFunctionTexts texts;
  texts.bsLabel = bsLabel;
  texts.bsName = bsName;
  texts.bsHelp = bsHelp;
  // Only document entries carry a path, a program and a MIME type; for other function types these
  // texts stay empty.
  if (entry.m_nFuncType == eDocument) {
    CComBSTR bsFile;
    // The path can be localised like any other text, with the path from the table as its default.
    GetFunctionString(entry.m_pszDocumentPath, entry.m_nFunctionId, L"Path", &bsFile);
    std::wstring path = qxfdt_detail::BstrText(m_bsDocumentDirectory);
    // A separator is added only where one is missing: directory "docs" and file "a.pdf" give
    // "docs/a.pdf". With an empty directory the file name stays as it is, since a leading slash
    // would turn it into a path from the root.
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
    path += qxfdt_detail::BstrText(bsFile);
    texts.bsDocumentPath = path.c_str();
    if (!qxfdt_detail::IsResourceId(entry.m_pszProgramName)) texts.bsProgramName = entry.m_pszProgramName;
    if (!qxfdt_detail::IsResourceId(entry.m_pszMimeType)) texts.bsMimeType = entry.m_pszMimeType;
  }
  return qxfdt_detail::FunctionListElement(entry, texts, pbsResult);
}

// Builds the list as a plain sequence of elements, one per listed function in table order, with no
// enclosing root element. Texts come from GetFunctionString and each element from
// GetFuncListEntryString.
template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::GetActiveXFunctionList(BSTR* pXMLFunctionList) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::GetActiveXFunctionList()");
  QXFDT_CHECK(pXMLFunctionList != 0, E_POINTER);
  // The caller must pass in an empty BSTR, because the pointer is overwritten next without being
  // freed.
  QXFDT_ASSERT(*pXMLFunctionList == 0);
  *pXMLFunctionList = nullptr;
  // The loop works on a copy so that m_lockTable is not held during the translation and resource
  // calls. GetFunctionInfoFromId takes the same non-recursive mutex, so reaching it with the lock
  // held would deadlock.
  std::vector<SqxFdtFunctionInfo> table;
  {
    std::lock_guard<std::mutex> g(m_lockTable);
    table = m_vecFunctions;
  }
  // An empty table gives S_OK with a null list, while a table whose rows are all filtered out
  // gives an allocated BSTR of length zero.
  if (!QXFDT_ASSERT_TEXT_(!table.empty(), "pActXArray != 0")) return S_OK;
  const DWORD dwUserLevel = Final()->m_dwUserLevel;
  const DWORD dwPhase = Final()->m_dwOperationPhase;
  std::wstring list;
  for (const SqxFdtFunctionInfo& entry : table) {
    // An eNothing row marks the end of the table; rows behind it are not looked at.
    if (entry.m_nFuncType == eNothing) break;
    if (!qxfdt_detail::IsListed(entry, dwUserLevel, dwPhase)) continue;
    const LONG lId = entry.m_nFunctionId;
    // Declared inside the loop so that each row starts with empty strings and no text carries over
    // from the row before.
    CComBSTR bsTexts[4];
    const LPCWSTR defaults[4] = {entry.m_pszName, entry.m_pszLabel, entry.m_pszHelp, entry.m_pszIconName};
    const LPCWSTR attributes[4] = {L"Name", L"Label", L"Help", L"IconName"};
    // A text that cannot be found does not drop the row: its slot takes the literal default, or
    // stays null when the default is a resource id.
    for (int i = 0; i < 4; ++i)
      if (FAILED(GetFunctionString(defaults[i], lId, attributes[i], &bsTexts[i])) &&
          !qxfdt_detail::IsResourceId(defaults[i]))
        bsTexts[i] = defaults[i];
    CComBSTR bsElement;
    // The arrays hold name, label, help, but the method expects label, name, help, hence the
    // indexes 1, 0, 2.
    HRESULT hRes = GetFuncListEntryString(entry, bsTexts[1], bsTexts[0], bsTexts[2], &bsElement);
    // A row whose element cannot be built is left out and the remaining rows are still delivered.
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    list += qxfdt_detail::BstrText(bsElement);
  }
  *pXMLFunctionList = SysAllocStringLen(list.data(), static_cast<UINT>(list.size()));
  return *pXMLFunctionList ? S_OK : E_OUTOFMEMORY;
}

// Finds a row by its id and copies it out under the lock, so the caller never holds a pointer into
// m_vecFunctions. When two rows share an id, the first one wins.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetFunctionInfoFromId(LONG lFunctionId, SqxFdtFunctionInfo* pInfo) {
  QXFDT_CHECK(pInfo != 0, E_POINTER);
  std::lock_guard<std::mutex> g(m_lockTable);
  // Without a table the pointer is null and the call ends in E_FAIL before the scan.
  const SqxFdtFunctionInfo* pActXArray = m_bHasTable ? m_vecFunctions.data() : nullptr;
  QXFDT_CHECK(0 != pActXArray, E_FAIL);
  // The scan has no size check. It relies on the table ending with an eNothing row, so a table
  // marked as present must contain at least that row.
  size_t index = 0;
  while (pActXArray[index].m_nFuncType != eNothing && pActXArray[index].m_nFunctionId != lFunctionId) ++index;
  // Stopping on the end row means the id was not found.
  QXFDT_CHECK(eNothing != pActXArray[index].m_nFuncType, E_FAIL);
  *pInfo = pActXArray[index];
  return S_OK;
}

// ---- function calls ---------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::CreateFunctionCallDoc(LONG lFunctionId, BSTR* pbsFunctionCall) {
  // The id is not compared with the table here; an unknown one is noticed only when
  // GetFunctionInfoFromId looks it up.
  if (!QXFDT_ASSERT_TEXT_(pbsFunctionCall != 0, "functionCall != 0")) return E_POINTER;
  return qxfdt_detail::FunctionCallDocument(lFunctionId, pbsFunctionCall);
}

// Reads the function id back out of a function-call document. On failure *plFunctionId is left
// untouched, which is why callers preset it to -1.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetFunctionIdFromFunctionCall(BSTR bsFunctionCall, LONG* plFunctionId) {
  QXFDT_CHECK(plFunctionId != 0, E_POINTER);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbRes = VARIANT_FALSE;
  HRESULT hRes = Final()->LoadXMLDocument(bsFunctionCall, &spDoc, &vbRes);
  // Both results count: the call can succeed while vbRes says that the text did not load as XML.
  QXFDT_CHECK((((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes), E_FAIL);
  CComVariant vId;
  // VT_I4 is requested so that lVal is the valid member of the variant below.
  hRes = GetXMLVariantValue(spDoc, CComBSTR(L"FDT/FDTFunctionCall/@func:functionId"), &vId, VT_I4);
  if (FAILED(hRes)) return hRes;
  *plFunctionId = vId.lVal;
  return S_OK;
}

// ---- IDtmActiveXInformation ---------------------------------------------------------------

namespace qxfdt_detail {
// Both state tests compare enumerator values, so they depend on the order in which EqxFdtDtmState
// declares its states. A state inserted between the bounds is accepted automatically.
inline bool IsFunctionState(EqxFdtDtmState eState) { return eState >= dsNEWENABLED && eState <= dsONLINE; }
inline bool IsDocumentationState(EqxFdtDtmState eState) { return eState >= dsCONFIGURED && eState <= dsONLINE; }
}  // namespace qxfdt_detail

// A wrong state, an unreadable call, an unknown id and a function without a ProgID all give
// S_FALSE with a null result. Callers must therefore compare with S_OK, as SUCCEEDED is also true
// for S_FALSE.
template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::GetActiveXProgId(BSTR bsFunctionCall, BSTR* pbsResult) {
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  *pbsResult = nullptr;
  QXFDT_CHECK(qxfdt_detail::IsFunctionState(m_eDtmStateCopy), S_FALSE);
  LONG lFunctionId = -1;
  SqxFdtFunctionInfo info{};
  // The order matters: the id is needed to find the row, and the resource-id test must pass before
  // the first character of the ProgID is read.
  if (FAILED(GetFunctionIdFromFunctionCall(bsFunctionCall, &lFunctionId)) ||
      FAILED(GetFunctionInfoFromId(lFunctionId, &info)) || qxfdt_detail::IsResourceId(info.m_pszProgId) ||
      info.m_pszProgId[0] == 0)
    return S_FALSE;
  *pbsResult = SysAllocString(info.m_pszProgId);
  return *pbsResult ? S_OK : E_OUTOFMEMORY;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::GetActiveXGuid(BSTR bsFunctionCall, BSTR* pbsResult) {
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  *pbsResult = nullptr;
  CComBSTR bsProgId;
  // SUCCEEDED would let S_FALSE through and hand a null ProgID to CLSIDFromProgID.
  if (GetActiveXProgId(bsFunctionCall, &bsProgId) != S_OK) return S_FALSE;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(bsProgId, &clsid))) return S_FALSE;
  // A GUID in braces takes 38 characters plus the terminator, 39 in all, so 40 is enough.
  WCHAR szClsid[40] = {0};
  if (StringFromGUID2(clsid, szClsid, 40) <= 0) return S_FALSE;
  *pbsResult = SysAllocString(szClsid);
  return *pbsResult ? S_OK : S_FALSE;
}

// ---- IDtmDocumentation --------------------------------------------------------------------

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::GetDocumentation(BSTR bsFunctionCall, BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::GetDocumentation()");
  QXFDT_CHECK(0 != pbsResult, E_POINTER);
  *pbsResult = nullptr;
  QXFDT_CHECK(qxfdt_detail::IsDocumentationState(m_eDtmStateCopy), S_FALSE);
  LONG lFunctionId = -1;
  // Below operator level, or with an unreadable call, the caller gets an empty string, whereas a
  // wrong state leaves the result null. Both return S_FALSE.
  if (Final()->m_dwUserLevel < FUR_OPERATOR || FAILED(GetFunctionIdFromFunctionCall(bsFunctionCall, &lFunctionId))) {
    *pbsResult = SysAllocString(L"");
    return S_FALSE;
  }
  // A function that is not printable still gives S_OK, with an empty string as its document.
  return SUCCEEDED(GetFunctionDocumentation(lFunctionId, pbsResult)) ? S_OK : S_FALSE;
}

namespace qxfdt_detail {

// The parameter ids a control documents (its information item 16); false
// when the control cannot be created. E_UNEXPECTED for an answer of
// another type.
inline HRESULT ControlDocumentedIds(LPCWSTR pszProgId, std::vector<DWORD>* pIds, bool* pbCreated) {
  *pbCreated = false;
  CLSID clsid{};
  // S_OK with *pbCreated still false is not an error; it tells GetFunctionDocumentation to fall
  // back to DocumentedParameters.
  if (IsResourceId(pszProgId) || FAILED(CLSIDFromProgID(pszProgId, &clsid))) return S_OK;
  CComPtr<IqxFdtActiveXInfo> spInfo;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(IqxFdtActiveXInfo),
                              reinterpret_cast<void**>(&spInfo))) ||
      !spInfo)
    return S_OK;
  *pbCreated = true;
  CComVariant vActInfo;
  spInfo->GetActiveXInformation(CComVariant(QXFDT_AXINFO_DOCUMENTED_PARAMETERS, VT_I4), &vActInfo);
  // The result of the call above is not examined, since a variant left at VT_EMPTY fails this
  // test. The exact type matters because SafeArrayGetElement copies the raw element into a ULONG.
  if (!QXFDT_ASSERT_TEXT_((VT_ARRAY | VT_UI4) == vActInfo.vt, "(VT_ARRAY|VT_UI4) == ((&vActInfo)->vt)"))
    return E_UNEXPECTED;
  // These start values describe an empty range, so the loop does not run if the bounds cannot be
  // read. The upper bound is inclusive: 0 and 2 give three ids.
  LONG lLower = 0;
  LONG lUpper = -1;
  SafeArrayGetLBound(vActInfo.parray, 1, &lLower);
  SafeArrayGetUBound(vActInfo.parray, 1, &lUpper);
  for (LONG i = lLower; i <= lUpper; ++i) {
    ULONG ulId = 0;
    if (SUCCEEDED(SafeArrayGetElement(vActInfo.parray, &i, &ulId))) pIds->push_back(ulId);
  }
  return S_OK;
}

// The parameters whose information item 512 is TRUE, in index order.
inline HRESULT DocumentedParameters(IqxFdtParameterInfo* pInfo, std::vector<DWORD>* pIds) {
  CComVariant vCount;
  HRESULT hRes = pInfo->GetParameterCount(&vCount);
  if (FAILED(hRes)) return hRes;
  // After the conversion ulVal is valid whichever numeric type the count arrived in.
  hRes = vCount.ChangeType(VT_UI4);
  if (FAILED(hRes)) return hRes;
  for (ULONG i = 0; i < vCount.ulVal; ++i) {
    CComVariant vId;
    // A parameter that cannot be read is skipped, so one bad entry does not cost the whole
    // document.
    if (FAILED(pInfo->GetParameterIdByIndex(CComVariant(i, VT_UI4), &vId)) || FAILED(vId.ChangeType(VT_UI4))) continue;
    CComVariant vDocumented;
    if (FAILED(pInfo->GetParameterAttribute(vId, CComVariant(512, VT_I4), &vDocumented)) ||
        FAILED(vDocumented.ChangeType(VT_BOOL)))
      continue;
    // VARIANT_TRUE is -1, so the flag is tested for non-zero and not compared with TRUE, which is
    // 1.
    if (vDocumented.boolVal) pIds->push_back(vId.ulVal);
  }
  return S_OK;
}

}  // namespace qxfdt_detail

// Finds the table row, collects the parameter ids, renders each through GetParameterDocumentation
// and wraps the joined elements in one document.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetFunctionDocumentation(LONG lFunctionId, BSTR* pbsDocument) {
  QXFDT_CHECK(pbsDocument != 0, E_POINTER);
  SqxFdtFunctionInfo info{};
  HRESULT hRes = GetFunctionInfoFromId(lFunctionId, &info);
  if (FAILED(hRes)) return hRes;
  if (!info.m_dwPrintable) {
    *pbsDocument = SysAllocString(L"");
    return S_OK;
  }
  CComPtr<IqxFdtParameterInfo> spParamHandler2 = QueryDtm<IqxFdtParameterInfo>();
  // This interface is required even when the control supplies the ids and the fallback is not
  // used.
  QXFDT_CHECK(spParamHandler2 != 0, E_FAIL);
  std::vector<DWORD> ids;
  bool bCreated = false;
  hRes = qxfdt_detail::ControlDocumentedIds(info.m_pszProgId, &ids, &bCreated);
  if (FAILED(hRes)) return hRes;
  // The fallback depends on whether the control was created, not on the number of ids: a control
  // that reports none gives a document without variables.
  if (!bCreated) {
    hRes = qxfdt_detail::DocumentedParameters(spParamHandler2, &ids);
    if (FAILED(hRes)) return hRes;
  }
  std::wstring variables;
  for (DWORD dwParID : ids) {
    CComBSTR bsVariable;
    // A parameter that cannot be rendered is left out and the others are kept.
    if (!QXFDT_ASSERT(SUCCEEDED(GetParameterDocumentation(dwParID, &bsVariable)))) continue;
    variables += qxfdt_detail::BstrText(bsVariable);
  }
  // Only the first ten characters of the stamp are used. A shorter stamp is passed on whole, as
  // substr from position 0 does not throw.
  const std::wstring stamp = qxfdt_detail::BstrText(T::GetFormattedTimeStamp());
  return qxfdt_detail::DocumentationDocument(stamp.substr(0, 10), variables, pbsDocument);
}

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetParameterDocumentation(DWORD dwParID, BSTR* pbsParamDoc) {
  QXFDT_CHECK(pbsParamDoc != 0, E_INVALIDARG);
  CComPtr<IqxFdtParameterHandler4> spParamHandler = QueryDtm<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler != 0, E_FAIL);
  CComVariant vValue;
  CComBSTR bsName;
  VARTYPE vtType = VT_EMPTY;
  HRESULT hRes = spParamHandler->GetParameterInfo(CComVariant(dwParID, VT_UI4), &vValue, &bsName, &vtType, nullptr,
                                                  nullptr, nullptr, nullptr);
  if (FAILED(hRes)) return hRes;
  CComBSTR bsType;
  // The type name is taken from the value actually delivered, not from the type returned in
  // vtType.
  VarTypeToString(vValue.vt, &bsType);
  CComBSTR bsDisplay;
  ConvertValueToString(vValue, &bsDisplay);
  std::wstring element;
  hRes = qxfdt_detail::DocumentVariableElement(bsName, bsType, bsDisplay, &element);
  if (FAILED(hRes)) return hRes;
  *pbsParamDoc = SysAllocStringLen(element.data(), static_cast<UINT>(element.size()));
  return *pbsParamDoc ? S_OK : E_OUTOFMEMORY;
}

// ---- IDtmApplication ------------------------------------------------------------------------

// Functions with a control are opened by the frame; a program to start
// through the shell is not started on this platform.
template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::StartApplication(BSTR, BSTR bsFunctionCall, BSTR,
                                                               VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(qxfdt_detail::IsFunctionState(m_eDtmStateCopy), S_FALSE);
  LONG lFunctionId = -1;
  SqxFdtFunctionInfo info{};
  if (FAILED(GetFunctionIdFromFunctionCall(bsFunctionCall, &lFunctionId)) ||
      FAILED(GetFunctionInfoFromId(lFunctionId, &info)))
    return S_FALSE;
  if (info.m_nFuncType != eActiveXFunction && info.m_nFuncType != eStandardFunction) return S_FALSE;
  // A row with a class id belongs to a control, and one without a program name has nothing to
  // start, so both leave before the assertion.
  if (info.m_pClsid || qxfdt_detail::IsResourceId(info.m_pszProgramName) || info.m_pszProgramName[0] == 0)
    return S_FALSE;
  // A negated string literal is always false, so the assertion is raised whenever a row names a
  // program and has no control.
  QXFDT_ASSERT(!"no shell to start a program with");
  return S_FALSE;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::ExitApplication(BSTR, VARIANT_BOOL* pvbResult) {
  // Reports success without doing anything, which matches StartApplication never starting a
  // program.
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// ---- audit events of functions --------------------------------------------------------------

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::AddAuditFunctionEvent(BSTR bsFunctionText, BSTR bsEventText) {
  CComPtr<IqxFdtAuditTrail> spAudit = QueryDtm<IqxFdtAuditTrail>();
  // The audit trail is optional, so its absence counts as success.
  if (!spAudit) return S_OK;
  // Null texts become empty strings. The order is swapped for the call: the event text goes first
  // as descriptor, the function text second as display text.
  CComBSTR bsDescriptor(bsEventText ? bsEventText : L"");
  CComBSTR bsDisplay(bsFunctionText ? bsFunctionText : L"");
  spAudit->AddFunctionEvent(bsDescriptor, bsDisplay);
  return S_OK;
}

// A function's start or end in the audit trail, under its label.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::FunctionAuditEvent(LONG lFunctionId, LPCWSTR pszEvent) {
  // Ids of zero or below are ignored without an assertion, while a positive id missing from the
  // table raises one. Every path returns S_FALSE, so the result does not tell whether an event was
  // recorded.
  if (lFunctionId <= 0) return S_FALSE;
  SqxFdtFunctionInfo info{};
  if (!QXFDT_ASSERT_TEXT_(SUCCEEDED(GetFunctionInfoFromId(lFunctionId, &info)), "0 != pFunctionInfo")) return S_FALSE;
  CComBSTR bsLabel;
  // If no label is found, bsLabel stays null and AddAuditFunctionEvent turns it into an empty
  // string, so the event is still passed on.
  GetFunctionString(info.m_pszLabel, lFunctionId, L"Label", &bsLabel);
  AddAuditFunctionEvent(bsLabel, CComBSTR(pszEvent));
  return S_FALSE;
}
