// The DTM's parameters as the frame sees them: the parameter document of
// IDtmParameter (GetParameters, SetParameters) with the device type, the
// tag, the channel references and the exported variables; the import and
// export of the stored parameter values (IDtmImportExport); and the refresh
// lists of the open controls.
// Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
//
// Import and export move the PARAMETERS document as UTF-8 text without a
// terminating zero: the document declares no encoding, so every XML reader
// takes it as UTF-8, and UTF-8 carries every character a tag may hold.
#pragma once

#include <string>
#include <vector>

#include "qxFDT_ExportedVariables.h"

// The largest import this DTM reads: its PARAMETERS document is a few
// kilobytes; a stream beyond this is no parameter document.
#define QXFDT_IMPORT_MAX_BYTES (16u * 1024u * 1024u)
#define QXFDT_MSG_SETPARAMETERS_FAILED 2001u

namespace qxfdt_detail {

// Whether the stored device-type text is exactly one fdt:DtmDeviceType
// element (white space around it allowed): what the parameter document may
// carry in its place.
inline bool IsSingleDtmDeviceType(BSTR bsDeviceType) {
  if (SysStringLen(bsDeviceType) == 0) return false;
  std::wstring wrapped = L"<w xmlns:fdt=\"" QXFDT_NS_FDT L"\">";
  wrapped.append(bsDeviceType, SysStringLen(bsDeviceType));
  wrapped += L"</w>";
  CComPtr<IXMLDOMDocument2> spDoc;
  if (FAILED(CreateScratchDocument(&spDoc))) return false;
  spDoc->put_async(VARIANT_FALSE);
  spDoc->put_resolveExternals(VARIANT_FALSE);
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  if (FAILED(spDoc->loadXML(CComBSTR(static_cast<int>(wrapped.size()), wrapped.data()), &vbLoaded)) || !vbLoaded)
    return false;
  CComPtr<IXMLDOMNodeList> spChildren;
  if (FAILED(spDoc->selectNodes(CComBSTR(L"w/node()"), &spChildren)) || !spChildren) return false;
  int nElements = 0;
  for (;;) {
    CComPtr<IXMLDOMNode> spChild;
    if (spChildren->nextNode(&spChild) != S_OK || !spChild) break;
    DOMNodeType eType = NODE_INVALID;
    spChild->get_nodeType(&eType);
    CComBSTR bsText;
    if (eType == NODE_TEXT && SUCCEEDED(spChild->get_text(&bsText)) &&
        std::wstring(bsText.m_str ? bsText.m_str : L"").find_first_not_of(L" \t\r\n") == std::wstring::npos)
      continue;
    if (eType != NODE_ELEMENT) return false;
    CComBSTR bsName, bsNamespace;
    spChild->get_nodeName(&bsName);
    spChild->get_namespaceURI(&bsNamespace);
    if (bsName != L"fdt:DtmDeviceType" || bsNamespace != QXFDT_NS_FDT) return false;
    ++nElements;
  }
  return nElements == 1;
}

inline const wchar_t* StorageStateWord(DWORD dwState) {
  switch (dwState) {
    case 0: return L"persistent";
    case 1: return L"transient";
    default: return nullptr;
  }
}

inline const wchar_t* DataSetStateWord(DWORD dwState) {
  switch (dwState) {
    case 0: return L"default";
    case 1: return L"validModified";
    case 2: return L"invalidModified";
    case 3: return L"allDataLoaded";
    default: return nullptr;
  }
}

inline bool ParametersReadable(EqxFdtDtmState eState) {
  return eState == dsONLINE || eState == dsCONFIGURED || eState == dsGOINGONLINE || eState == dsGOINGOFFLINE ||
         eState == dsCOMMUNICATIONSET;
}

}  // namespace qxfdt_detail

// ---- the parameter document ------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetParameters(BSTR, BSTR* pbsXmlDocument) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::GetParameters()");
  QXFDT_CHECK(0 != pbsXmlDocument, E_INVALIDARG);
  *pbsXmlDocument = nullptr;
  QXFDT_CHECK(qxfdt_detail::ParametersReadable(m_eDtmState), S_FALSE);
  CComBSTR bsText;
  HRESULT hRes = FormatParameterDocument(&bsText);
  if (FAILED(hRes)) return hRes;
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = this->LoadXMLDocument(bsText, &spDoc, &vbLoaded);
  QXFDT_CHECK_HR(hRes);
  if (!vbLoaded || !spDoc) {
    *pbsXmlDocument = bsText.Detach();
    return S_OK;
  }
  LONG lAdded = 0;
  hRes = AddExportedVariables(spDoc, &lAdded);
  QXFDT_CHECK_HR(hRes);
  if (lAdded > 0) {
    CComBSTR bsXml;
    hRes = spDoc->get_xml(&bsXml);
    QXFDT_CHECK_HR(hRes);
    *pbsXmlDocument = bsXml.Detach();
  } else {
    *pbsXmlDocument = bsText.Detach();
  }
  return S_OK;
}

// The document as text: storage and data-set state, the device type, the
// tag and the channel references.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::FormatParameterDocument(BSTR* pbsText) {
  CComBSTR bsChannelRefs;
  CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>();
  if (spChannels) {
    HRESULT hRes = spChannels->PrepareXmlChannelRefs(&bsChannelRefs);
    QXFDT_CHECK_HR(hRes);
  }
  if (bsChannelRefs.Length() == 0) bsChannelRefs = L" ";
  CComVariant vTag;
  HRESULT hRes = this->GetParameterValue(CComVariant(static_cast<LONG>(QXFDT_PARID_TAG)), &vTag);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(VT_BSTR == vTag.vt, E_INVALIDARG);
  std::wstring tag = XmlEscape(vTag.bstrVal);
  if (tag.empty()) tag = L" ";
  DWORD dwStorageState = 0, dwDataSetState = 0;
  CComPtr<IqxFdtStorageState> spStorage = QueryOwn<IqxFdtStorageState>();
  hRes = spStorage ? spStorage->GetDtmStorageState(&dwStorageState) : E_NOINTERFACE;
  QXFDT_CHECK_HR(hRes);
  hRes = this->GetDataSetState(&dwDataSetState);
  QXFDT_CHECK_HR(hRes);
  const wchar_t* pszStorage = qxfdt_detail::StorageStateWord(dwStorageState);
  const wchar_t* pszDataSet = qxfdt_detail::DataSetStateWord(dwDataSetState);
  QXFDT_CHECK(pszStorage && pszDataSet, E_FAIL);
  CComBSTR bsDeviceType;
  {
    std::lock_guard<std::mutex> g(m_lockFrame);
    bsDeviceType = m_bsDeviceType;
  }
  // Only the frame's device-type element may stand in the document.
  QXFDT_CHECK(qxfdt_detail::IsSingleDtmDeviceType(bsDeviceType), E_UNEXPECTED);
  return FormatFdtBSTR(pbsText,
                       L"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" "
                       L"\txmlns:fdt\t\t\t=\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"%s\" "
                       L"\tfdt:dataSetState\t=\"%s\"> \t%s \t<DtmDevice fdt:tag=\"%s\"> \t%s\t%s\t</DtmDevice> </FDT> ",
                       pszStorage, pszDataSet, bsDeviceType.m_str, tag.c_str(), bsChannelRefs.m_str, L" ");
}

// The exported variables under FDT/DtmDevice: every readable parameter with
// an export kind. A parameter that cannot be read or added is left out.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::AddExportedVariables(IXMLDOMDocument2* pDoc, LONG* plAdded) {
  *plAdded = 0;
  CComPtr<IXMLDOMNode> spExported, spVariables;
  HRESULT hRes = xml_AddElement(pDoc, CComBSTR(L"FDT/DtmDevice"), CComBSTR(L"ExportedVariables"),
                                CComBSTR(QXFDT_NS_DTMPARAMETER), &spExported);
  QXFDT_CHECK(SUCCEEDED(hRes) && spExported, FAILED(hRes) ? hRes : E_FAIL);
  hRes = xml_AddElement(pDoc, spExported, CComBSTR(L"fdt:DtmVariables"), CComBSTR(QXFDT_NS_FDT), &spVariables);
  QXFDT_CHECK(SUCCEEDED(hRes) && spVariables, FAILED(hRes) ? hRes : E_FAIL);
  hRes = SetXMLAttribute(pDoc, spVariables, CComBSTR(L"name"), CComVariant(L"ExportedVariables"));
  QXFDT_CHECK_HR(hRes);
  return qxFDT_ForEachParameter(static_cast<Handler*>(this), [&](const ParInfo& sInfo, LONG, LONG) {
    if (qxfdt_detail::ExportKind(sInfo) == 0 || (sInfo.m_dwStatus & 0x10u) == 0) return;
    if (SUCCEEDED(AddExportedVariable(pDoc, spVariables, sInfo))) ++*plAdded;
  });
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ImportExportedVariables(IXMLDOMDocument* pDocument) {
  return qxFDT_ImportExportedVariables(static_cast<Handler*>(this), GetControllingUnknownNoAddRef(), pDocument);
}

// Applies a parameter document under the frame's data-set lock. The lock
// is given back only when it was taken: one refused takes no count away
// from another holder.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SetParameters(BSTR, BSTR bsXmlDocument, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SetParameters()");
  QXFDT_CHECK(0 != pvbResult, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(qxfdt_detail::ParametersReadable(m_eDtmState), S_FALSE);
  QXFDT_CHECK(FUR_OBSERVER < m_dwUserLevel, S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsXmlDocument, &spDoc, &vbLoaded);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbLoaded && spDoc, S_FALSE);
  hRes = Final()->LockDataSet(TRUE);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  if (!m_bDataSetLocked) {
    // The frame refused: give back this call's own count only.
    Final()->UnlockDataSet();
    return S_FALSE;
  }
  Final()->SetDelaySaveRequest(TRUE);
  HRESULT hApply = Final()->ImportExportedVariables(spDoc);
  this->SetDataSetState(1);
  Final()->SetDelaySaveRequest(FALSE);
  hRes = Final()->UnlockDataSet();
  QXFDT_ASSERT(SUCCEEDED(hRes));
  if (FAILED(hApply)) {
    CComBSTR bsMessage;
    TranslateBaseDtmMessage(QXFDT_MSG_SETPARAMETERS_FAILED, &bsMessage);
    ReportErrorText(qxfdt_detail::Narrow(bsMessage));
    return S_FALSE;
  }
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// ---- import and export of the stored values ----------------------------------------

// What Export and Import both ask: a result, a stream, dsCONFIGURED and a
// user above observer. S_OK when the call may go on.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckImportExport(IStream* pStream, VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(0 != pvbResult, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(0 != pStream, S_FALSE);
  QXFDT_CHECK(dsCONFIGURED == m_eDtmState, S_FALSE);
  QXFDT_CHECK(FUR_OBSERVER < m_dwUserLevel, S_FALSE);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Export(IStream* pStream, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Export()");
  HRESULT hRes = CheckImportExport(pStream, pvbResult);
  if (hRes != S_OK) return hRes;
  CComBSTR bsDocument;
  hRes = this->ExportParamValuesAsXML(&bsDocument);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  const std::string text = qx::WideToUtf8(std::wstring_view(bsDocument.m_str ? bsDocument.m_str : L"",
                                                             bsDocument.Length()));
  QXFDT_CHECK(text.size() <= QXFDT_IMPORT_MAX_BYTES, S_FALSE);
  ULONG cbWritten = 0;
  hRes = pStream->Write(text.data(), static_cast<ULONG>(text.size()), &cbWritten);
  QXFDT_CHECK(SUCCEEDED(hRes) && cbWritten == text.size(), S_FALSE);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Reads what the stream holds, at most QXFDT_IMPORT_MAX_BYTES; a size of 4 GB
// or more is refused before anything is allocated.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Import(IStream* pStream, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Import()");
  HRESULT hRes = CheckImportExport(pStream, pvbResult);
  if (hRes != S_OK) return hRes;
  STATSTG sStat = {};
  hRes = pStream->Stat(&sStat, STATFLAG_NONAME);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  const unsigned long long ullSize = sStat.cbSize.QuadPart;
  QXFDT_CHECK((ullSize >> 32) == 0, S_FALSE);
  QXFDT_CHECK(ullSize <= QXFDT_IMPORT_MAX_BYTES, S_FALSE);
  std::vector<char> buffer(static_cast<size_t>(ullSize) + 1, '\0');
  ULONG cbRead = 0;
  hRes = pStream->Read(buffer.data(), static_cast<ULONG>(ullSize), &cbRead);
  QXFDT_CHECK(SUCCEEDED(hRes) && cbRead <= ullSize, S_FALSE);
  buffer[cbRead] = '\0';
  const int cbText = static_cast<int>(std::strlen(buffer.data()));
  std::wstring text;
  if (cbText > 0) {
    const int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer.data(), cbText, nullptr, 0);
    QXFDT_CHECK(cch > 0, S_FALSE);
    text.resize(static_cast<size_t>(cch));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer.data(), cbText, text.data(), cch);
  }
  CComBSTR bsDocument(static_cast<int>(text.size()), text.data());
  QXFDT_CHECK(bsDocument.m_str != nullptr, S_FALSE);
  hRes = this->ImportParamValuesAsXML(bsDocument);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// ---- the controls' refresh lists -------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnDynamicParamChanged(BSTR bsInvokeId,
                                                                       const std::vector<SParamUpdateInfo>& vecNew) {
  return m_RefreshLists.Change(bsInvokeId, vecNew, [this](DWORD dwEvent, SParamUpdateInfo& entry) {
    return SendPackedThreadEvent(dwEvent, entry);
  });
}

// ---- the comparison hooks of the diagnosis -------------------------------------------

// The DTM cannot read the device for a comparison: progress for each stored,
// readable device parameter, then the parameters count as not equal.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CompareAllParameters(BSTR* pbsErrorDocument,
                                                                           VARIANT_BOOL* pvbEqual) {
  QXFDT_CHECK(pbsErrorDocument && pvbEqual, E_POINTER);
  HRESULT hRes = qxFDT_ForEachParameter(static_cast<Handler*>(this), [&](const ParInfo& sInfo, LONG i, LONG lCount) {
    if (sInfo.m_dwMode != 1 || (sInfo.m_dwStatus & 0x10u) == 0 || !sInfo.m_bPersistent) return;
    SendProgress(CComBSTR(L""), static_cast<short>(100 * i / lCount), VARIANT_TRUE);
  });
  QXFDT_CHECK_HR(hRes);
  SendProgress(CComBSTR(L""), 0, VARIANT_FALSE);
  *pbsErrorDocument = nullptr;
  *pvbEqual = VARIANT_FALSE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CompareParListParameters(VARIANT, BSTR* pbsErrorDocument,
                                                                          VARIANT_BOOL* pvbEqual) {
  QXFDT_CHECK(pbsErrorDocument && pvbEqual, E_POINTER);
  if (*pbsErrorDocument || !*pvbEqual) return S_OK;
  return E_POINTER;
}
