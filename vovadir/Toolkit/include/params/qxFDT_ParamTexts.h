// Enumeration texts, the handler's own messages, and the data-set state.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <string>
#include <vector>

#include "kernel/format.h"

// The handler's own questions and titles.
#define PH_MSG_UPLOAD_ERROR_QUESTION 1001
#define PH_MSG_UPLOAD_TITLE 1002
#define PH_MSG_DOWNLOAD_ERROR_QUESTION 1003
#define PH_MSG_DOWNLOAD_TITLE 1004

namespace qxfdt_detail {

// The English text of a handler message, or null.
inline LPCWSTR ParamHandlerFallbackText(int nMessageId) {
  switch (nMessageId) {
    case PH_MSG_UPLOAD_ERROR_QUESTION:
      return L"There was an error during upload parameters.\r\nDo you want to stop upload?";
    case PH_MSG_UPLOAD_TITLE: return L"Upload Parameters";
    case PH_MSG_DOWNLOAD_ERROR_QUESTION:
      return L"There was an error during download parameters.\r\nDo you want to stop download?";
    case PH_MSG_DOWNLOAD_TITLE: return L"Download Parameters";
    default: return nullptr;
  }
}

inline CComPtr<IqxFdtTranslation> QueryTranslation(IUnknown* pOwner) {
  CComPtr<IqxFdtTranslation> spTranslation;
  if (pOwner) pOwner->QueryInterface(__uuidof(IqxFdtTranslation), reinterpret_cast<void**>(&spTranslation));
  return spTranslation;
}

// The translated text of an XPath, or null when there is none.
inline HRESULT TranslatePath(IqxFdtTranslation* pTranslation, BSTR bsXPath, BSTR* pbsText) {
  CComBSTR bsText;
  VARIANT_BOOL vbTranslated = VARIANT_FALSE;
  HRESULT hRes = pTranslation->Translate(bsXPath, &bsText, &vbTranslated);
  if (FAILED(hRes)) return hRes;
  if (!vbTranslated) return S_FALSE;
  *pbsText = bsText.Detach();
  return S_OK;
}

// "<number>;<name>" in the ANSI code page, the buffer sized by the name as
// converted: one wide character may take several bytes.
inline std::string FormatEnumEntryText(LONG lNumber, BSTR bsName) {
  const std::string name = Narrow(bsName);
  std::vector<char> buffer(name.size() + 20 + 1);
  const int nCnt = _snprintf(buffer.data(), buffer.size(), "%ld;%s", static_cast<long>(lNumber), name.c_str());
  if (!QXFDT_ASSERT(nCnt > 0) || static_cast<size_t>(nCnt) >= buffer.size()) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(nCnt));
}

// An enumeration definition (VT_ARRAY|VT_BSTR) of the entry texts, in order.
inline CComVariant MakeEnumDefinition(const std::vector<std::string>& entries) {
  std::vector<LPCSTR> texts;
  for (const std::string& entry : entries) texts.push_back(entry.c_str());
  texts.push_back(nullptr);
  CComVariant vDefinition;
  VARIANT vArray = MakeBstrArray(texts.data());
  vDefinition.Attach(&vArray);
  return vDefinition;
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::TranslateEnumParameter(ULONG dwParID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::TranslateEnumParameter()");
  const CComVariant vParID(static_cast<unsigned int>(dwParID), VT_UI4);
  CComVariant vValueType;
  HRESULT hRes = GetParameterAttribute(vParID, CComVariant(PARATTR_VALUETYPE, VT_UI4), &vValueType);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  if (vValueType.uiVal != VALTYPE_ENUMERATION && vValueType.uiVal != VALTYPE_BITENUMERATION) return S_OK;
  IUnknown* pOwner = Owner()->GetControllingUnknown();
  if (!qxfdt_detail::QueryTranslation(pOwner)) return S_OK;

  CComVariant vEnumRange;
  hRes = GetParameterAttribute(vParID, CComVariant(PARATTR_ENUMRANGE, VT_UI4), &vEnumRange);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  DWORD dwCount = 0;
  hRes = GetEnumerationCount(vEnumRange, &dwCount);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;

  std::vector<std::string> entries;
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lNumber = 0;
    CComBSTR bsName;
    hRes = GetEnumEntry(vEnumRange, dwPos, &lNumber, &bsName);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
    CComBSTR bsTranslated;
    if (SUCCEEDED(TranslateEnumEntry(pOwner, dwParID, static_cast<int>(lNumber), &bsTranslated)))
      bsName.Attach(bsTranslated.Detach());
    entries.push_back(qxfdt_detail::FormatEnumEntryText(lNumber, bsName));
  }
  CComVariant vTranslated = qxfdt_detail::MakeEnumDefinition(entries);
  hRes = PutParameterAttribute(vParID, CComVariant(PARATTR_ENUMRANGE, VT_UI4), vTranslated);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::TranslateEnumEntry(IUnknown* pOwner, UINT nEnumId, int nEntry,
                                                           BSTR* pbsText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::TranslateEnumEntry()");
  QXFDT_CHECK(pbsText != 0, E_POINTER);
  CComPtr<IqxFdtTranslation> spTranslation = qxfdt_detail::QueryTranslation(pOwner);
  if (!spTranslation) return E_FAIL;
  CComBSTR bsXPath;
  HRESULT hRes = FormatFdtBSTR(&bsXPath,
                               L"localization/DTM/EnumerationList/Enumeration[@id=\"%u\"]/EnumerationEntry[@id=\"%d\"]",
                               nEnumId, nEntry);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return E_FAIL;
  hRes = qxfdt_detail::TranslatePath(spTranslation, bsXPath, pbsText);
  return hRes == S_OK ? S_OK : E_FAIL;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::TranslateParamHandlerMessage(IUnknown* pOwner, int nMessageId,
                                                                     BSTR* pbsMessage) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::TranslateParamHandlerMessage()");
  QXFDT_CHECK(0 != pbsMessage, E_POINTER);
  if (CComPtr<IqxFdtTranslation> spTranslation = qxfdt_detail::QueryTranslation(pOwner)) {
    CComBSTR bsXPath;
    HRESULT hRes = FormatFdtBSTR(&bsXPath, L"localization/ToolkitMessages/Message[@id=\"%d\"]", nMessageId);
    if (QXFDT_ASSERT(SUCCEEDED(hRes)) && qxfdt_detail::TranslatePath(spTranslation, bsXPath, pbsMessage) == S_OK)
      return S_OK;
  }
  LPCWSTR pszFallback = qxfdt_detail::ParamHandlerFallbackText(nMessageId);
  *pbsMessage = pszFallback ? SysAllocString(pszFallback) : nullptr;
  if (pszFallback && !*pbsMessage) AtlThrow(E_OUTOFMEMORY);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetDataSetState(DWORD eDataSetState) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetDataSetState()");
  m_eDataSetState = eDataSetState;
  if (CComPtr<IqxFdtActiveXContainer> spContainer = QueryOwner<IqxFdtActiveXContainer>()) {
    CComVariant vState;
    vState.vt = VT_UI2;
    vState.uiVal = static_cast<USHORT>(eDataSetState & 0xFFFF);
    spContainer->FireActiveXMessage(CComVariant(static_cast<int>(PH_AXMSG_DATASET_STATE), VT_I4), vState);
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetDataSetState(DWORD* peDataSetState) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetDataSetState()");
  QXFDT_CHECK(peDataSetState != 0, E_INVALIDARG);
  *peDataSetState = m_eDataSetState;
  return S_OK;
}
