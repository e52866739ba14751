// IqxFdtTranslationImpl<T>: the translation document of a DTM, its selected
// language and the lookups by XPath that the DTM, its channel and its
// controls make. An item's text in a language is the text of the item's
// "locale" child whose "@code" is that language's code.
//
// The document and the selected code are replaced only on the frame's
// thread, but the DTM thread and the channel look texts up too: both are
// read and replaced under a lock of the layer's own, and a lookup works on
// its own reference to the document.
#pragma once

#include <mutex>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "kernel/files.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "xml/msxml.h"

// The largest translation document taken, in characters of its text (and
// in bytes of its file).
#define QXFDT_TRANSLATION_MAX_SIZE (4u * 1024u * 1024u)

namespace qxfdt_detail {

// A new document that neither validates nor reaches outside itself.
inline HRESULT CreateTranslationDocument(CComPtr<IXMLDOMDocument2>& spDoc) {
  HRESULT hRes = QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc.p));
  if (FAILED(hRes) || !spDoc) return FAILED(hRes) ? hRes : E_FAIL;
  spDoc->put_async(VARIANT_FALSE);
  spDoc->put_validateOnParse(VARIANT_FALSE);
  spDoc->put_resolveExternals(VARIANT_FALSE);
  return S_OK;
}

// A document type declaration among the document's own children.
inline bool HasDocumentType(IXMLDOMDocument2* pDoc) {
  CComPtr<IXMLDOMNodeList> spChildren;
  LONG lCount = 0;
  if (FAILED(pDoc->get_childNodes(&spChildren)) || !spChildren || FAILED(spChildren->get_length(&lCount)))
    return true;
  for (LONG i = 0; i < lCount; ++i) {
    CComPtr<IXMLDOMNode> spChild;
    DOMNodeType eType = NODE_INVALID;
    if (FAILED(spChildren->get_item(i, &spChild)) || !spChild || FAILED(spChild->get_nodeType(&eType))) return true;
    if (eType == NODE_DOCUMENT_TYPE) return true;
  }
  return false;
}

// What became of a translation file loaded as the DTM loads it.
enum class ETranslationLoad { Loaded, Folder, TooLarge, NotParsed, DocumentType };

// Loads the file into a new document as the DTM loads its translation: a
// file, not a folder, of at most the size limit, parsed without validation
// or anything outside it, with no document type declaration. Its kind and
// size are read without opening it (an open of a pipe would wait for a
// writer). spDoc holds the document, with its parse error for NotParsed.
// Fails only when no document can be made.
inline HRESULT LoadTranslationFile(const std::wstring& path, CComPtr<IXMLDOMDocument2>& spDoc,
                                   ETranslationLoad* peResult) {
  *peResult = ETranslationLoad::NotParsed;
  HRESULT hRes = CreateTranslationDocument(spDoc);
  if (FAILED(hRes)) return hRes;
  WIN32_FIND_DATAW found = {};
  HANDLE hFind = FindFirstFileW(path.c_str(), &found);
  if (hFind != INVALID_HANDLE_VALUE) {
    FindClose(hFind);
    const ULONGLONG ullSize = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      *peResult = ETranslationLoad::Folder;
      return S_OK;
    }
    if (ullSize > QXFDT_TRANSLATION_MAX_SIZE) {
      *peResult = ETranslationLoad::TooLarge;
      return S_OK;
    }
  }
  // One that is not there is the load's to report, with its path.
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = spDoc->load(CComVariant(path.c_str()), &vbLoaded);
  if (FAILED(hRes) || !vbLoaded) return S_OK;
  *peResult = HasDocumentType(spDoc) ? ETranslationLoad::DocumentType : ETranslationLoad::Loaded;
  return S_OK;
}

// Why a file was refused, for the outcomes without a parse error.
inline std::wstring TranslationLoadReason(ETranslationLoad eResult, const std::wstring& path) {
  switch (eResult) {
    case ETranslationLoad::Folder: return L"The file is a folder: " + path;
    case ETranslationLoad::TooLarge: return L"The file is larger than the limit.";
    case ETranslationLoad::DocumentType: return L"A document type declaration is not allowed.";
    default: return L"";
  }
}

// A language code can be put between double quotes in an XPath.
inline bool IsQuotableCode(BSTR bsCode) {
  std::wstring_view code(bsCode ? bsCode : L"", SysStringLen(bsCode));
  return code.find(L'"') == std::wstring_view::npos;
}

}  // namespace qxfdt_detail

template <class T>
class ATL_NO_VTABLE IqxFdtTranslationImpl : public ATL::IDispatchImpl<IqxFdtTranslation> {
 public:
  IqxFdtTranslationImpl()
      : m_bsLcidAttribute(L"@lcid"),
        m_bsCodeAttribute(L"@code"),
        m_bsLanguagesPath(L"localization/general/languages/language") {}
  IqxFdtTranslationImpl(const IqxFdtTranslationImpl&) = delete;
  IqxFdtTranslationImpl& operator=(const IqxFdtTranslationImpl&) = delete;

  // ---- IqxFdtTranslation ----
  STDMETHOD(Translate)(BSTR bsXPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::Translate()");
    QXFDT_CHECK(pbsText != 0 && pvbTranslated != 0, E_INVALIDARG);
    *pvbTranslated = VARIANT_FALSE;
    CComBSTR bsCode;
    {
      std::lock_guard<std::mutex> g(m_lockTranslation);
      bsCode = m_bsLanguageCode;
    }
    bool bFound = false;
    HRESULT hRes = IqxFdtTranslationImpl_GetTranslation(bsCode, bsXPath, pbsText, &bFound);
    if (FAILED(hRes)) return hRes;
    if (bFound) *pvbTranslated = VARIANT_TRUE;
    return bFound ? S_OK : S_FALSE;
  }
  STDMETHOD(GetSupportedLanguageCount)(LONG* plCount) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::GetSupportedLanguageCount()");
    QXFDT_CHECK(plCount != 0, E_POINTER);
    *plCount = 0;
    CComPtr<IXMLDOMNodeList> spList;
    HRESULT hRes = SelectLanguageList(&spList);
    if (hRes != S_OK) return hRes;
    LONG lLength = 0;
    hRes = spList->get_length(&lLength);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    *plCount = lLength;
    return S_OK;
  }
  STDMETHOD(GetSupportedLanguageByIndex)(LONG lIndex, LONG* plLanguageId) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::GetSupportedLanguageByIndex()");
    QXFDT_CHECK(plLanguageId != 0, E_POINTER);
    *plLanguageId = 0;
    CComPtr<IXMLDOMNodeList> spList;
    HRESULT hRes = SelectLanguageList(&spList);
    if (hRes != S_OK) return hRes;
    LONG lLength = 0;
    hRes = spList->get_length(&lLength);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    QXFDT_CHECK(lIndex >= 0 && lIndex < lLength, E_FAIL);
    CComPtr<IXMLDOMNode> spLanguage, spLcid;
    hRes = spList->get_item(lIndex, &spLanguage);
    QXFDT_CHECK(SUCCEEDED(hRes) && spLanguage, E_FAIL);
    hRes = spLanguage->selectSingleNode(m_bsLcidAttribute, &spLcid);
    QXFDT_CHECK(hRes == S_OK && spLcid, E_FAIL);
    CComVariant vValue;
    hRes = spLcid->get_nodeTypedValue(&vValue);
    QXFDT_CHECK(SUCCEEDED(hRes), E_FAIL);
    hRes = vValue.ChangeType(VT_UI4);
    QXFDT_CHECK(SUCCEEDED(hRes) && vValue.vt == VT_UI4, E_FAIL);
    *plLanguageId = static_cast<LONG>(vValue.ulVal);
    return S_OK;
  }
  STDMETHOD(SelectLanguage)(LONG lLanguageId, VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::SelectLanguage()");
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc = Document();
    QXFDT_CHECK(spDoc, E_FAIL);
    CComBSTR bsXPath;
    HRESULT hRes = FormatFdtBSTR(&bsXPath, L"%s[%s = \"%d\"]", m_bsLanguagesPath.m_str, m_bsLcidAttribute.m_str,
                                 static_cast<int>(lLanguageId));
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    CComPtr<IXMLDOMNode> spLanguage, spCode;
    hRes = spDoc->selectSingleNode(bsXPath, &spLanguage);
    if (hRes != S_OK || !spLanguage) return S_FALSE;
    hRes = spLanguage->selectSingleNode(m_bsCodeAttribute, &spCode);
    if (hRes != S_OK || !spCode) return S_FALSE;
    CComVariant vCode;
    hRes = spCode->get_nodeValue(&vCode);
    QXFDT_CHECK(SUCCEEDED(hRes) && vCode.vt == VT_BSTR, E_FAIL);
    // The code goes between double quotes into every lookup.
    if (!QXFDT_ASSERT(qxfdt_detail::IsQuotableCode(vCode.bstrVal))) return S_FALSE;
    {
      std::lock_guard<std::mutex> g(m_lockTranslation);
      m_bsLanguageCode = vCode.bstrVal;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  // A document with a type declaration, or larger than the limit, is
  // refused like an ill-formed one.
  STDMETHOD(SetLanguageDocument)(BSTR bsXml, VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::SetLanguageDocument()");
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    if (SysStringLen(bsXml) > QXFDT_TRANSLATION_MAX_SIZE) {
      ReportInvalidFile(CComBSTR(L"The document is larger than the limit."));
      return E_FAIL;
    }
    CComPtr<IXMLDOMDocument2> spDoc;
    HRESULT hRes = qxfdt_detail::CreateTranslationDocument(spDoc);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    hRes = spDoc->loadXML(bsXml, &vbParsed);
    if (FAILED(hRes) || !vbParsed) {
      ReportParseError(spDoc);
      return E_FAIL;
    }
    if (qxfdt_detail::HasDocumentType(spDoc)) {
      const std::wstring reason =
          qxfdt_detail::TranslationLoadReason(qxfdt_detail::ETranslationLoad::DocumentType, std::wstring());
      ReportInvalidFile(CComBSTR(reason.c_str()));
      return E_FAIL;
    }
    {
      std::lock_guard<std::mutex> g(m_lockTranslation);
      m_spTranslationDoc = spDoc;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(ValidatePath)(BSTR bsXPath, VARIANT_BOOL* pvbExists) override {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::ValidatePath()");
    QXFDT_CHECK(pvbExists != 0, E_POINTER);
    *pvbExists = VARIANT_FALSE;
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hRes = Translation_GetSubNode(bsXPath, &spNode);
    if (hRes == E_FAIL && Document()) return S_FALSE;
    if (FAILED(hRes)) return hRes;
    *pvbExists = VARIANT_TRUE;
    return S_OK;
  }

  virtual ~IqxFdtTranslationImpl() = default;

  // ---- outside the interface ----

  // The item's text in the language of the code; S_FALSE when it has none.
  HRESULT IqxFdtTranslationImpl_GetTranslation(BSTR bsCode, BSTR bsXPath, BSTR* pbsText, bool* pbFound) {
    QXFDT_TRACE_METHOD(L"IqxFdtTranslationImpl::IqxFdtTranslationImpl_GetTranslation()");
    QXFDT_CHECK(pbFound != 0 && pbsText != 0, E_POINTER);
    *pbFound = false;
    *pbsText = nullptr;
    CComPtr<IXMLDOMDocument2> spDoc = Document();
    QXFDT_CHECK(spDoc, E_FAIL);
    if (!bsCode || !qxfdt_detail::IsQuotableCode(bsCode)) return S_FALSE;
    CComBSTR bsLocale;
    HRESULT hRes = FormatFdtBSTR(&bsLocale, L"%s/locale[%s = \"%s\"]", bsXPath ? bsXPath : L"",
                                 m_bsCodeAttribute.m_str, bsCode);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    CComPtr<IXMLDOMNode> spNode;
    hRes = spDoc->selectSingleNode(bsLocale, &spNode);
    if (hRes != S_OK || !spNode) return S_FALSE;
    hRes = spNode->get_text(pbsText);
    if (FAILED(hRes)) return hRes;
    *pbFound = true;
    return S_OK;
  }
  // Copies of the selected code (null when none) and of "@code".
  HRESULT Translation_GetLanguage(BSTR* pbsCode, BSTR* pbsCodeAttribute) {
    QXFDT_CHECK(pbsCode != 0 && pbsCodeAttribute != 0, E_POINTER);
    std::lock_guard<std::mutex> g(m_lockTranslation);
    *pbsCode = m_bsLanguageCode.Copy();
    *pbsCodeAttribute = m_bsCodeAttribute.Copy();
    return S_OK;
  }
  HRESULT Translation_GetSubNode(BSTR bsXPath, IXMLDOMNode** ppNode) {
    QXFDT_CHECK(ppNode != 0, E_POINTER);
    *ppNode = nullptr;
    CComPtr<IXMLDOMDocument2> spDoc = Document();
    if (!spDoc) return E_FAIL;
    HRESULT hRes = spDoc->selectSingleNode(bsXPath, ppNode);
    if (FAILED(hRes) || !*ppNode) return E_FAIL;
    return S_OK;
  }
  HRESULT Translation_GetSubNodeList(BSTR bsXPath, IXMLDOMNodeList** ppList) {
    QXFDT_CHECK(ppList != 0, E_POINTER);
    *ppList = nullptr;
    CComPtr<IXMLDOMDocument2> spDoc = Document();
    if (!spDoc) return E_FAIL;
    HRESULT hRes = spDoc->selectNodes(bsXPath, ppList);
    if (FAILED(hRes) || !*ppList) return E_FAIL;
    return S_OK;
  }

 protected:
  CComPtr<IXMLDOMDocument2> Document() {
    std::lock_guard<std::mutex> g(m_lockTranslation);
    return m_spTranslationDoc;
  }
  void ReportInvalidFile(BSTR bsReason) {
    static_cast<T*>(this)->OnError("Invalid translation file:\r\n%s", qxfdt_detail::Narrow(bsReason).c_str());
  }
  void ReportParseError(IXMLDOMDocument2* pDoc) {
    CComBSTR bsError;
    if (FAILED(static_cast<T*>(this)->GetParseError(pDoc, &bsError))) bsError = L"";
    ReportInvalidFile(bsError);
  }

  CComBSTR m_bsLanguageCode;
  CComPtr<IXMLDOMDocument2> m_spTranslationDoc;
  CComBSTR m_bsLcidAttribute;
  CComBSTR m_bsCodeAttribute;
  CComBSTR m_bsLanguagesPath;

 private:
  // The languages that carry "@lcid"; S_FALSE without a document.
  HRESULT SelectLanguageList(IXMLDOMNodeList** ppList) {
    CComPtr<IXMLDOMDocument2> spDoc = Document();
    if (!spDoc) return S_FALSE;
    CComBSTR bsXPath;
    HRESULT hRes = FormatFdtBSTR(&bsXPath, L"%s[%s]", m_bsLanguagesPath.m_str, m_bsLcidAttribute.m_str);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    hRes = spDoc->selectNodes(bsXPath, ppList);
    QXFDT_CHECK(SUCCEEDED(hRes) && *ppList, E_FAIL);
    return S_OK;
  }

  std::mutex m_lockTranslation;
};
