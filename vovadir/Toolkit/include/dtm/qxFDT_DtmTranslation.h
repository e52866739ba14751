// CqxFDT_DtmTranslationImpl<T>: the DTM's side of its translation. It loads
// "qxFF_VovaDirTranslation.xml" from the "TranslationPath" folder, selects
// the frame's language, writes the translated names, descriptions and
// enumeration labels of the DTM's parameters into its parameter store, and
// names the about page.
//
// The owner T gives OnError (printf-style, the text an argument),
// GetParseError, GetCurLanguageId, HasParameter and its controlling
// IUnknown, which must serve IqxFdtParameterInfo for the parameters to be
// translated.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/utf.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_IqxFdtTranslationImpl.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_Resources.h"
#include "qxFDT_VariantArrays.h"
#include "qxFDT_XmlFunctions.h"

// Initialization loads the document into the base class, selects English and calls
// OnLanguageChanged, the one place from which parameter texts are written. That method runs two
// passes over the selected language, first the names and descriptions, then the enumerations, and
// the second pass builds on the first. Every write goes through PutTranslated, which keeps the
// untranslated value in m_mapOriginals before replacing it. Later languages therefore start from
// the originals, and RestoreOriginal can put one back when a language lacks a text.
#define QXFDT_ABOUT_FILE_DEFAULT L"AboutFile.htm"
// These numbers select the attribute in GetParameterAttribute and PutParameterAttribute. The first
// three also serve, with the parameter id, as keys of m_mapOriginals; the value type is only read,
// so it gets no entry there.
#define QXFDT_PARATTR_NAME 4
#define QXFDT_PARATTR_DESCRIPTION 0x8000
#define QXFDT_PARATTR_ENUMDEF 0x10000
#define QXFDT_PARATTR_VALUETYPE 0x20000

namespace qxfdt_detail {

// A file name the translation may give for a file of the resource folder:
// a plain name, never a path, so that it stays inside the folder.
inline bool IsPlainResourceFileName(std::wstring_view name) {
  // The two dot names hold no separator, so the search below would let them through. An empty name
  // would leave the bare folder as the path.
  if (name.empty() || name == L"." || name == L"..") return false;
  // The colon counts as a separator too, since on Windows it can follow a drive letter: "C:x.htm"
  // is refused, "About2.htm" passes.
  return name.find_first_of(L"/\\:") == std::wstring_view::npos;
}

}  // namespace qxfdt_detail

// T must derive from this class, because the methods reach the owner through
// static_cast<T*>(this). Members of the base need the this-> prefix, as the base depends on T.
template <class T>
class ATL_NO_VTABLE CqxFDT_DtmTranslationImpl : public IqxFdtTranslationImpl<T>,
                                               public ATL::IDispatchImpl<IqxFdtDtmTranslation>,
                                               public ATL::IDispatchImpl<IqxFdtTranslationEvent>,
                                               public ATL::IDispatchImpl<IqxFDT_AboutInformations> {
  using Base = IqxFdtTranslationImpl<T>;

 public:
  // ---- IqxFdtDtmTranslation ----
  STDMETHOD(InitializeTranslation)(VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::InitializeTranslation()");
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    return Translation_Initialize(pvbSuccess);
  }
  STDMETHOD(UninitializeTranslation)(VARIANT_BOOL* pvbSuccess) override {
    // Nothing is torn down here: the selected language and the kept originals stay as they are,
    // and the parameters keep their translated texts.
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(OnSetLanguage)(LONG lLanguageId, VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::OnSetLanguage()");
    // A caller has to look at both results: S_FALSE with VARIANT_FALSE means the language is not
    // offered, while a failure code means the list or the selection could not be used.
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    LONG lCount = 0;
    HRESULT hRes = this->GetSupportedLanguageCount(&lCount);
    if (FAILED(hRes)) return hRes;
    // Without a translation the DTM speaks its built-in English: that
    // language it can take, no other.
    if (lCount == 0) {
      // With an empty list, 1033 gives S_OK and VARIANT_TRUE, while 1031 gives S_FALSE and leaves
      // the flag false.
      if (lLanguageId != QXFDT_TRANSLATION_ENGLISH) return S_FALSE;
      *pvbSuccess = VARIANT_TRUE;
      return S_OK;
    }
    for (LONG lIndex = 0; lIndex < lCount; ++lIndex) {
      LONG lId = 0;
      hRes = this->GetSupportedLanguageByIndex(lIndex, &lId);
      if (FAILED(hRes)) return hRes;
      if (lId != lLanguageId) continue;
      LONG lCurrent = 0;
      hRes = static_cast<T*>(this)->GetCurLanguageId(&lCurrent);
      // A language that is already current is not selected again. When the current id cannot be
      // read, it counts as different and the selection is tried anyway.
      if (FAILED(hRes) || lCurrent != lLanguageId) {
        VARIANT_BOOL vbSelected = VARIANT_FALSE;
        hRes = this->SelectLanguage(lLanguageId, &vbSelected);
        // A selection that ran but chose nothing passes on its success code, with *pvbSuccess
        // still VARIANT_FALSE.
        if (FAILED(hRes) || !vbSelected) return hRes;
      }
      *pvbSuccess = VARIANT_TRUE;
      return S_OK;
    }
    return S_FALSE;
  }

  // ---- IqxFdtTranslationEvent ----
  // The texts come from the selected language, whatever the id.
  STDMETHOD(OnLanguageChanged)(LONG) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::OnLanguageChanged()");
    CComPtr<IXMLDOMNodeList> spList;
    // The pass itself runs inside QXFDT_ASSERT, so that macro has to evaluate its argument in
    // every build. A failed pass does not stop the next one.
    if (SUCCEEDED(this->Translation_GetSubNodeList(CComBSTR(L"localization/DTM/ParameterList/Parameter"), &spList)))
      QXFDT_ASSERT(SUCCEEDED(TranslateParameterList(spList)));
    // The pointer is passed again as an out parameter below, which would overwrite the first list
    // without releasing it.
    spList.Release();
    // This pass must come second: for an enumeration it replaces the plain description, which the
    // parameter pass has just written or restored, with the enumeration text.
    if (SUCCEEDED(this->Translation_GetSubNodeList(CComBSTR(L"localization/DTM/EnumerationList/Enumeration"), &spList)))
      QXFDT_ASSERT(SUCCEEDED(TranslateEnumList(spList)));
    return S_OK;
  }

  // ---- IqxFDT_AboutInformations ----
  // A name that is not a plain file name gives the default page.
  STDMETHOD(GetAboutFile)(BSTR* pbsPath) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::GetAboutFile()");
    QXFDT_CHECK(pbsPath != 0, E_POINTER);
    *pbsPath = nullptr;
    CComBSTR bsName;
    VARIANT_BOOL vbTranslated = VARIANT_FALSE;
    HRESULT hRes = this->Translate(CComBSTR(L"localization/StringList/AboutFile"), &bsName, &vbTranslated);
    // The length is tested before the view is built, so the view never starts from a null string.
    // It is built with the full length, so characters behind an embedded null are checked as well.
    if (FAILED(hRes) || !vbTranslated || bsName.Length() == 0 ||
        !QXFDT_ASSERT(qxfdt_detail::IsPlainResourceFileName(std::wstring_view(bsName.m_str, bsName.Length()))))
      bsName = QXFDT_ABOUT_FILE_DEFAULT;
    CComBSTR bsFolder;
    hRes = GetMainTranslationPath(&bsFolder);
    if (FAILED(hRes)) return hRes;
    // The name is appended without a separator, so the folder has to end in one already.
    // Translation_LoadDocument relies on the same form.
    bsFolder.Append(bsName);
    *pbsPath = bsFolder.Detach();
    return S_OK;
  }

  // ---- outside the interfaces ----
  HRESULT Translation_Initialize(VARIANT_BOOL* pvbSuccess) {
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hRes = Translation_LoadDocument(&vbLoaded);
    // "Not loaded" without a failure code becomes E_FAIL, so the caller never sees success for a
    // missing document.
    if (FAILED(hRes) || !vbLoaded) return FAILED(hRes) ? hRes : E_FAIL;
    VARIANT_BOOL vbSelected = VARIANT_FALSE;
    hRes = this->SelectLanguage(QXFDT_TRANSLATION_ENGLISH, &vbSelected);
    // A failed English selection is only asserted: once the document is loaded, the initialization
    // succeeds.
    QXFDT_ASSERT(SUCCEEDED(hRes) && vbSelected);
    // Called directly so that the parameters are translated at the start, without waiting for an
    // event.
    OnLanguageChanged(QXFDT_TRANSLATION_ENGLISH);
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }

  // What is refused (a folder, a file over the size limit, one that does
  // not parse or has a type declaration) is reported once.
  HRESULT Translation_LoadDocument(VARIANT_BOOL* pvbSuccess) {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::Translation_LoadDocument()");
    QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsPath;
    HRESULT hRes = GetMainTranslationPath(&bsPath);
    if (FAILED(hRes)) return hRes;
    bsPath.Append(QXFDT_TRANSLATION_FILE);
    CComPtr<IXMLDOMDocument2> spDoc;
    const std::wstring path(bsPath.m_str, bsPath.Length());
    // Two results are kept apart: hRes tells whether the load could be carried out at all, eLoad
    // what became of the file. A failing hRes is returned without a report.
    qxfdt_detail::ETranslationLoad eLoad = qxfdt_detail::ETranslationLoad::NotParsed;
    hRes = qxfdt_detail::LoadTranslationFile(path, spDoc, &eLoad);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    // A parse error is reported from the document, which holds the details. The other refusals
    // have no such details and are reported as a reason built from the path.
    if (eLoad == qxfdt_detail::ETranslationLoad::NotParsed) {
      this->ReportParseError(spDoc);
      return E_FAIL;
    }
    if (eLoad != qxfdt_detail::ETranslationLoad::Loaded) {
      this->ReportInvalidFile(CComBSTR(qxfdt_detail::TranslationLoadReason(eLoad, path).c_str()));
      return E_FAIL;
    }
    CComPtr<IXMLDOMElement> spRoot;
    CComBSTR bsXml;
    hRes = spDoc->get_documentElement(&spRoot);
    QXFDT_CHECK(SUCCEEDED(hRes) && spRoot, E_FAIL);
    // Only the root element is passed on as text, so the XML declaration and anything else outside
    // the root is left behind.
    hRes = spRoot->get_xml(&bsXml);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    VARIANT_BOOL vbSet = VARIANT_FALSE;
    hRes = this->SetLanguageDocument(bsXml, &vbSet);
    if (FAILED(hRes) || !vbSet) return FAILED(hRes) ? hRes : E_FAIL;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Translation_Uninitialize() { return S_OK; }

  HRESULT TranslateParameterList(IXMLDOMNodeList* pList) {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::TranslateParameterList()");
    QXFDT_CHECK(pList != 0, E_POINTER);
    LONG lLength = 0;
    HRESULT hRes = pList->get_length(&lLength);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsCode, bsCodeAttribute, bsNamePath, bsDescriptionPath;
    this->Translation_GetLanguage(&bsCode, &bsCodeAttribute);
    // S_FALSE, here and for a missing parameter store, means that nothing was written or restored.
    if (!bsCode) return S_FALSE;
    // Both paths are relative to a Parameter node and are built once for the whole list. If the
    // attribute were "@id" and the code "de", the first would read Name/locale[@id = "de"].
    FormatFdtBSTR(&bsNamePath, L"Name/locale[%s = \"%s\"]", bsCodeAttribute.m_str, bsCode.m_str);
    FormatFdtBSTR(&bsDescriptionPath, L"Description/locale[%s = \"%s\"]", bsCodeAttribute.m_str, bsCode.m_str);
    CComPtr<IqxFdtParameterInfo> spInfo = ParameterInfo();
    if (!spInfo) return S_FALSE;
    for (LONG i = 0; i < lLength; ++i) {
      CComPtr<IXMLDOMNode> spParameter;
      // A node that cannot be read, has no usable id or names an unknown parameter is skipped, so
      // one bad entry does not cost the others their texts.
      if (FAILED(pList->get_item(i, &spParameter)) || !spParameter) continue;
      DWORD dwParID = 0;
      if (!ReadUnsignedAttribute(spParameter, L"@parId", &dwParID)) continue;
      if (!static_cast<T*>(this)->HasParameter(dwParID)) continue;
      // The pairs only borrow the two path strings, which outlive the loop.
      for (const auto& [lAttribute, bsPath] : {std::pair<LONG, BSTR>{QXFDT_PARATTR_NAME, bsNamePath},
                                                std::pair<LONG, BSTR>{QXFDT_PARATTR_DESCRIPTION, bsDescriptionPath}}) {
        CComBSTR bsText;
        // A text the language lacks must be put back, not just left: after a language that has the
        // name, one without it would otherwise still show the former language's name. The test is
        // for a null string, not for its length.
        if (SUCCEEDED(GetXMLNodeText(spParameter, bsPath, &bsText)) && bsText)
          QXFDT_ASSERT(SUCCEEDED(PutTranslated(spInfo, dwParID, lAttribute, CComVariant(bsText))));
        else
          QXFDT_ASSERT(SUCCEEDED(RestoreOriginal(spInfo, dwParID, lAttribute)));
      }
    }
    return S_OK;
  }

  HRESULT TranslateEnumList(IXMLDOMNodeList* pList) {
    QXFDT_TRACE_METHOD(L"CqxFDT_DtmTranslationImpl::TranslateEnumList()");
    QXFDT_CHECK(pList != 0, E_POINTER);
    CComPtr<IqxFdtParameterInfo> spInfo = ParameterInfo();
    if (!spInfo) return S_OK;
    CComBSTR bsCode, bsCodeAttribute;
    this->Translation_GetLanguage(&bsCode, &bsCodeAttribute);
    if (!bsCode) return S_OK;
    LONG lLength = 0;
    HRESULT hRes = pList->get_length(&lLength);
    if (FAILED(hRes)) return hRes;
    for (LONG i = 0; i < lLength; ++i) {
      CComPtr<IXMLDOMNode> spEnum;
      // TranslateEnumeration gives no result, so an enumeration it abandons does not end the list.
      if (SUCCEEDED(pList->get_item(i, &spEnum)) && spEnum) TranslateEnumeration(spInfo, spEnum, bsCode, bsCodeAttribute);
    }
    return S_OK;
  }

 private:
  static constexpr LONG QXFDT_TRANSLATION_ENGLISH = 1033;

  CComPtr<IqxFdtParameterInfo> ParameterInfo() {
    CComPtr<IqxFdtParameterInfo> spInfo;
    IUnknown* pUnk = static_cast<T*>(this)->GetControllingUnknown();
    // QueryInterface adds the reference that spInfo then owns. Without an unknown or the interface
    // the result stays null, and both passes take that as nothing to translate.
    if (pUnk) pUnk->QueryInterface(__uuidof(IqxFdtParameterInfo), reinterpret_cast<void**>(&spInfo));
    return spInfo;
  }

  // An attribute read as an unsigned 32-bit number.
  static bool ReadUnsignedAttribute(IXMLDOMNode* pNode, LPCWSTR pszAttribute, DWORD* pdwValue) {
    CComPtr<IXMLDOMNode> spAttribute;
    if (FAILED(pNode->selectSingleNode(CComBSTR(pszAttribute), &spAttribute)) || !spAttribute) return false;
    CComVariant vValue;
    // Text that does not convert gives false with *pdwValue untouched, so the callers skip the
    // node.
    if (FAILED(spAttribute->get_nodeTypedValue(&vValue)) || FAILED(vValue.ChangeType(VT_UI4))) return false;
    *pdwValue = vValue.ulVal;
    return true;
  }

  // The text of a node below pNode, empty when there is none.
  static CComBSTR TextBelow(IXMLDOMNode* pNode, BSTR bsXPath) {
    CComBSTR bsText;
    if (FAILED(GetXMLNodeText(pNode, bsXPath, &bsText))) bsText.Empty();
    return bsText;
  }

  // One Enumeration node: its labels into the definition, its descriptions
  // into the enumeration text. Every inserted text is escaped.
  void TranslateEnumeration(IqxFdtParameterInfo* pInfo, IXMLDOMNode* pEnum, BSTR bsCode, BSTR bsCodeAttribute) {
    DWORD dwParID = 0;
    if (!ReadUnsignedAttribute(pEnum, L"@id", &dwParID)) return;
    const CComVariant vParID(static_cast<unsigned int>(dwParID), VT_UI4);
    CComVariant vType;
    // Parameters of another value type keep their definition and description. An id whose type
    // cannot be read also ends here, since this pass makes no HasParameter check.
    if (FAILED(pInfo->GetParameterAttribute(vParID, CComVariant(QXFDT_PARATTR_VALUETYPE, VT_I4), &vType)) ||
        FAILED(vType.ChangeType(VT_UI4)) || (vType.ulVal != 1 && vType.ulVal != 2))
      return;
    CComVariant vDefinition;
    // The untranslated definition supplies the values and the fallback names. Reading the current
    // one would bring in labels of the language shown before.
    if (!QXFDT_ASSERT(SUCCEEDED(Original(pInfo, dwParID, QXFDT_PARATTR_ENUMDEF, &vDefinition)))) return;
    CComBSTR bsXPath;
    // The parameter's description lies in the ParameterList, outside this Enumeration node, so it
    // is looked up by a path from the document and not from pEnum.
    FormatFdtBSTR(&bsXPath,
                  L"localization/DTM/ParameterList/Parameter[@parId=\"%u\"]/Description/locale[%s = \"%s\"]",
                  static_cast<unsigned>(dwParID), bsCodeAttribute, bsCode);
    CComBSTR bsDescription;
    CComPtr<IXMLDOMNode> spDescription;
    if (SUCCEEDED(this->Translation_GetSubNode(bsXPath, &spDescription))) spDescription->get_text(&bsDescription);
    std::wstring text = L"<Enumeration id=\"" + std::to_wstring(dwParID) + L"\"><Description id=\"" +
                        std::to_wstring(dwParID) + L"\">" + XmlEscape(bsDescription) +
                        L"</Description><EnumerationEntries>";
    DWORD dwCount = 0;
    if (!QXFDT_ASSERT(SUCCEEDED(GetEnumerationCount(vDefinition, &dwCount)))) return;
    std::vector<std::string> entries;
    for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
      LONG lValue = 0;
      CComBSTR bsName;
      // One unreadable entry abandons the whole enumeration, as a shorter definition would lose a
      // value. Both writes come after the loop, so the store is still unchanged at this point.
      if (!QXFDT_ASSERT(SUCCEEDED(GetEnumEntry(vDefinition, dwPos, &lValue, &bsName)))) return;
      CComBSTR bsLabelPath, bsEntryDescriptionPath;
      FormatFdtBSTR(&bsLabelPath, L"EnumerationEntry[@id=\"%ld\"]/Label/locale[%s = \"%s\"]",
                    static_cast<long>(lValue), bsCodeAttribute, bsCode);
      FormatFdtBSTR(&bsEntryDescriptionPath, L"EnumerationEntry[@id=\"%ld\"]/Description/locale[%s = \"%s\"]",
                    static_cast<long>(lValue), bsCodeAttribute, bsCode);
      CComBSTR bsLabel = TextBelow(pEnum, bsLabelPath);
      // An entry without a label keeps its original name: if value 3 is named "Off" and the
      // language has no label for it, it stays "Off".
      if (!bsLabel) bsLabel = bsName;
      CComBSTR bsEntryDescription = TextBelow(pEnum, bsEntryDescriptionPath);
      if (bsEntryDescription.Length() != 0)
        text += L"<Description id=\"" + std::to_wstring(lValue) + L"\">" + XmlEscape(bsEntryDescription) +
                L"</Description>";
      // Each entry is added in its original position with its original value; only the label
      // changes.
      entries.push_back(qxfdt_detail::FormatEnumEntryText(lValue, bsLabel));
    }
    text += L"</EnumerationEntries></Enumeration>";
    CComVariant vEntries = qxfdt_detail::MakeEnumDefinition(entries);
    // If the definition cannot be written, the description is left alone too, so the two do not
    // come from different languages.
    if (!QXFDT_ASSERT(SUCCEEDED(PutTranslated(pInfo, dwParID, QXFDT_PARATTR_ENUMDEF, vEntries)))) return;
    QXFDT_ASSERT(SUCCEEDED(PutTranslated(pInfo, dwParID, QXFDT_PARATTR_DESCRIPTION, CComVariant(text.c_str()))));
  }

  // Every language is translated from the parameter's own texts, never from
  // the language before: the first write of an attribute keeps what the
  // store held, and a text the new language lacks goes back to it.
  HRESULT Original(IqxFdtParameterInfo* pInfo, DWORD dwParID, LONG lAttribute, VARIANT* pvValue) {
    {
      // The lock covers only the map. This method, PutTranslated and RestoreOriginal all call the
      // parameter store after giving it up, so a call back from the store cannot block on it.
      std::lock_guard<std::mutex> g(m_lockOriginals);
      auto it = m_mapOriginals.find({dwParID, lAttribute});
      if (it != m_mapOriginals.end()) return VariantCopy(pvValue, &it->second);
    }
    return pInfo->GetParameterAttribute(CComVariant(static_cast<unsigned int>(dwParID), VT_UI4),
                                        CComVariant(lAttribute, VT_I4), pvValue);
  }
  HRESULT PutTranslated(IqxFdtParameterInfo* pInfo, DWORD dwParID, LONG lAttribute, const CComVariant& vValue) {
    bool bKept = false;
    {
      std::lock_guard<std::mutex> g(m_lockOriginals);
      bKept = m_mapOriginals.count({dwParID, lAttribute}) != 0;
    }
    const CComVariant vParID(static_cast<unsigned int>(dwParID), VT_UI4);
    const CComVariant vAttribute(lAttribute, VT_I4);
    if (!bKept) {
      CComVariant vOriginal;
      HRESULT hRes = pInfo->GetParameterAttribute(vParID, vAttribute, &vOriginal);
      // Without the original there would be nothing to go back to, so a failed read also prevents
      // the write.
      if (FAILED(hRes)) return hRes;
      std::lock_guard<std::mutex> g(m_lockOriginals);
      // emplace leaves an existing entry alone, so an original kept by another thread in the
      // meantime is not replaced.
      m_mapOriginals.emplace(std::make_pair(dwParID, lAttribute), vOriginal);
    }
    return pInfo->PutParameterAttribute(vParID, vAttribute, vValue);
  }
  // S_FALSE when the attribute was never translated.
  HRESULT RestoreOriginal(IqxFdtParameterInfo* pInfo, DWORD dwParID, LONG lAttribute) {
    CComVariant vOriginal;
    {
      std::lock_guard<std::mutex> g(m_lockOriginals);
      auto it = m_mapOriginals.find({dwParID, lAttribute});
      if (it == m_mapOriginals.end()) return S_FALSE;
      // The entry is copied, not removed: the next translation of this attribute must still find
      // the same original.
      vOriginal = it->second;
    }
    return pInfo->PutParameterAttribute(CComVariant(static_cast<unsigned int>(dwParID), VT_UI4),
                                        CComVariant(lAttribute, VT_I4), vOriginal);
  }

  std::mutex m_lockOriginals;
  std::map<std::pair<DWORD, LONG>, CComVariant> m_mapOriginals;  // (parameter id, attribute) -> untranslated
};
