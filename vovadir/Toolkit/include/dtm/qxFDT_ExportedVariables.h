// Exported variables: the parameters a DTM publishes inside its parameter
// document (FDT/DtmDevice/ExportedVariables), written one parameter at a
// time, and read back into the parameter table, all values validated before
// any is written.
//
// Which record fields take part: the export word is m_dwAttr2000 (its low two
// bits: 1 the value as display text, 2 the value as an FDT variant), the
// export path m_bsAttr1000 and the descriptor the description text
// m_bsText8000.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ParamCollection.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_ValueXml.h"
#include "qxFDT_Variant.h"
#include "qxFDT_VariantConvert.h"
#include "qxFDT_XmlFunctions.h"

#define QXFDT_NS_FDT L"x-schema:FDTDataTypesSchema.xml"
#define QXFDT_NS_DTMPARAMETER L"x-schema:DTMParameterSchema.xml"

// Export kinds of a parameter's export word.
#define QXFDT_EXPORT_DISPLAY 1u
#define QXFDT_EXPORT_VARIANT 2u
#define QXFDT_EXPORT_MASK 3u

namespace qxfdt_detail {

inline DWORD ExportKind(const ParInfo& sInfo) { return sInfo.m_dwAttr2000 & QXFDT_EXPORT_MASK; }

// A device parameter (kind 1) has read and write bits of its own; any other
// is readable and writable when the user may write it.
inline bool ExportReadAccess(const ParInfo& sInfo) { return sInfo.m_dwMode != 1 || (sInfo.m_dwStatus & 0x10u) != 0; }
inline bool ExportWriteAccess(const ParInfo& sInfo) {
  return (sInfo.m_dwStatus & (sInfo.m_dwMode == 1 ? 0x20u : 0x01u)) != 0;
}

// The names of an export path, split at " .,:;/"; empty names are dropped.
inline std::vector<std::wstring> ExportPathNames(BSTR bsPath) {
  std::vector<std::wstring> names;
  std::wstring_view path(bsPath ? bsPath : L"", SysStringLen(bsPath));
  size_t nStart = 0;
  while (nStart <= path.size()) {
    size_t nEnd = path.find_first_of(L" .,:;/", nStart);
    if (nEnd == std::wstring_view::npos) nEnd = path.size();
    if (nEnd > nStart) names.emplace_back(path.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return names;
}

inline HRESULT SetTextAttribute(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, LPCWSTR pszName, BSTR bsValue) {
  return SetXMLAttribute(pDoc, pNode, CComBSTR(pszName), CComVariant(bsValue ? bsValue : L""));
}

// An element appended under the node; E_POINTER when none was made.
inline HRESULT AppendFdtElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, LPCWSTR pszName, IXMLDOMNode** ppNew) {
  HRESULT hRes = xml_AddElement(pDoc, pNode, CComBSTR(pszName), CComBSTR(QXFDT_NS_FDT), ppNew);
  if (FAILED(hRes)) return hRes;
  return *ppNew ? S_OK : E_POINTER;
}

}  // namespace qxfdt_detail

// fdt:Display with the value as text. The DOM escapes the attribute when it
// writes the document, so the text goes in as it is.
inline HRESULT AddValueDisplay(IXMLDOMDocument* pDoc, IXMLDOMNode* pValueNode, const ParInfo& sInfo) {
  CComVariant vText;
  HRESULT hRes = ConvertVariantType(&vText, const_cast<VARIANT*>(&sInfo.m_vValue), VT_BSTR, 0, 0);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_BSTR == vText.vt, E_FAIL);
  CComPtr<IXMLDOMNode> spDisplay;
  hRes = qxfdt_detail::AppendFdtElement(pDoc, pValueNode, L"fdt:Display", &spDisplay);
  if (FAILED(hRes)) return hRes;
  return qxfdt_detail::SetTextAttribute(pDoc, spDisplay, L"string", vText.bstrVal);
}

// fdt:Value with the access bits and the value in the parameter's export kind.
inline HRESULT AddDtmVariableValue(IXMLDOMDocument* pDoc, IXMLDOMNode* pVariableNode, const ParInfo& sInfo) {
  CComPtr<IXMLDOMNode> spValue;
  HRESULT hRes = qxfdt_detail::AppendFdtElement(pDoc, pVariableNode, L"fdt:Value", &spValue);
  if (FAILED(hRes)) return hRes;
  hRes = qxfdt_detail::SetTextAttribute(pDoc, spValue, L"readAccess",
                                        CComBSTR(qxfdt_detail::ExportReadAccess(sInfo) ? L"1" : L"0"));
  if (FAILED(hRes)) return hRes;
  hRes = qxfdt_detail::SetTextAttribute(pDoc, spValue, L"writeAccess",
                                        CComBSTR(qxfdt_detail::ExportWriteAccess(sInfo) ? L"1" : L"0"));
  if (FAILED(hRes)) return hRes;
  switch (qxfdt_detail::ExportKind(sInfo)) {
    case QXFDT_EXPORT_DISPLAY:
      return AddValueDisplay(pDoc, spValue, sInfo);
    case QXFDT_EXPORT_VARIANT: {
      CComBSTR bsVariant;
      hRes = CFdtVariant(sInfo.m_vValue).ToFdtVariantXml(&bsVariant);
      if (FAILED(hRes)) return hRes;
      CComPtr<IXMLDOMNode> spVariant;
      hRes = xml_AddFragment(pDoc, spValue, bsVariant, CComBSTR(QXFDT_NS_FDT), &spVariant);
      QXFDT_ASSERT(SUCCEEDED(hRes));
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

// fdt:DtmVariable with its name, its descriptor when there is one, and its value.
inline HRESULT AddDtmVariableEntry(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, const ParInfo& sInfo) {
  CComPtr<IXMLDOMNode> spVariable;
  HRESULT hRes = qxfdt_detail::AppendFdtElement(pDoc, pNode, L"fdt:DtmVariable", &spVariable);
  if (FAILED(hRes)) return hRes;
  hRes = qxfdt_detail::SetTextAttribute(pDoc, spVariable, L"name", sInfo.m_bsName);
  if (FAILED(hRes)) return hRes;
  if (SysStringLen(sInfo.m_bsText8000) != 0) {
    hRes = qxfdt_detail::SetTextAttribute(pDoc, spVariable, L"descriptor", sInfo.m_bsText8000);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return AddDtmVariableValue(pDoc, spVariable, sInfo);
}

// One parameter under the node, nested in fdt:DtmVariables by its export
// path; an existing fdt:DtmVariables of a name is reused.
inline HRESULT AddExportedVariable(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, const ParInfo& sInfo) {
  QXFDT_CHECK(pDoc != 0 && pNode != 0, E_POINTER);
  CComPtr<IXMLDOMNode> spCurrent(pNode);
  for (const std::wstring& name : qxfdt_detail::ExportPathNames(sInfo.m_bsAttr1000)) {
    std::wstring xpath = L"fdt:DtmVariables[@name = " + qxfdt_detail::XPathLiteral(name) + L"]";
    CComPtr<IXMLDOMNode> spNext;
    HRESULT hRes = spCurrent->selectSingleNode(CComBSTR(xpath.c_str()), &spNext);
    if (FAILED(hRes)) return hRes;
    if (!spNext) {
      hRes = qxfdt_detail::AppendFdtElement(pDoc, spCurrent, L"fdt:DtmVariables", &spNext);
      if (FAILED(hRes)) return hRes;
      hRes = qxfdt_detail::SetTextAttribute(pDoc, spNext, L"name", CComBSTR(name.c_str()));
      if (FAILED(hRes)) return hRes;
    }
    spCurrent = spNext;
  }
  return AddDtmVariableEntry(pDoc, spCurrent, sInfo);
}

// Calls fn(record, index, count) for every record of the table that can be
// read, in index order; the count's failure is returned.
template <class THandler, class Fn>
HRESULT qxFDT_ForEachParameter(THandler* pTable, Fn&& fn) {
  LONG lCount = 0;
  HRESULT hRes = pTable->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    if (SUCCEEDED(pTable->Item(i, &sInfo))) fn(sInfo, i, lCount);
  }
  return S_OK;
}

namespace qxfdt_detail {

#define QXFDT_EXPORTED_VARIABLES_PATH L"FDT/DtmDevice/ExportedVariables/fdt:DtmVariables//fdt:DtmVariable"

// The document's value of an exported parameter; S_FALSE when the document
// has no variable of that name or the kind cannot be read.
inline HRESULT ReadExportedValue(IXMLDOMDocument* pDoc, const ParInfo& sInfo, VARIANT* pvValue) {
  std::wstring xpath = std::wstring(QXFDT_EXPORTED_VARIABLES_PATH) + L"[@name = " +
                       XPathLiteral(std::wstring_view(sInfo.m_bsName ? sInfo.m_bsName : L"",
                                                      SysStringLen(sInfo.m_bsName))) +
                       L"]";
  CComPtr<IXMLDOMNode> spVariable;
  HRESULT hRes = pDoc->selectSingleNode(CComBSTR(xpath.c_str()), &spVariable);
  if (FAILED(hRes)) return hRes;
  if (!spVariable) return S_FALSE;
  switch (ExportKind(sInfo)) {
    case QXFDT_EXPORT_DISPLAY:
      hRes = GetXMLVariantValue(spVariable, CComBSTR(L"fdt:Value/fdt:Display/@string"), pvValue, sInfo.m_vtType);
      return FAILED(hRes) ? S_FALSE : S_OK;
    case QXFDT_EXPORT_VARIANT: {
      CComPtr<IXMLDOMNode> spVariant;
      spVariable->selectSingleNode(CComBSTR(L"fdt:Value/fdt:Variant"), &spVariant);
      if (!spVariant) return S_FALSE;
      CFdtVariant vValue;
      if (FAILED(vValue.FromFdtVariantXml(spVariant))) return S_FALSE;
      return VariantCopy(pvValue, &vValue);
    }
    default:
      QXFDT_ASSERT(!"Not supported data type!");
      return S_FALSE;
  }
}

}  // namespace qxfdt_detail

// Takes the tag and the exported variables of a parameter document into the
// table. THandler gives the table (Count, Item, GetItemById); pOwner the
// handler's interface and, when it has it, the validation. Every value is
// read and validated before the first is written; the tag goes first.
template <class THandler>
HRESULT qxFDT_ImportExportedVariables(THandler* pTable, IUnknown* pOwner, IXMLDOMDocument* pDoc) {
  QXFDT_TRACE_METHOD(L"ImportExportedVariables()");
  QXFDT_CHECK(0 != pDoc, E_POINTER);
  CComQIPtr<IqxFdtParameterHandler4> spPH(pOwner);
  QXFDT_CHECK(spPH, E_NOINTERFACE);
  CComQIPtr<IqxFdtParameterValidation> spValidation(pOwner);
  CComBSTR bsTag;
  HRESULT hRes = GetXMLValue(&bsTag.m_str, pDoc, CComBSTR(L"FDT/DtmDevice/@fdt:tag"));
  QXFDT_CHECK_HR(hRes);
  hRes = spPH->SetParameterValue(CComVariant(1L), CComVariant(bsTag.m_str ? bsTag.m_str : L""));
  QXFDT_CHECK_HR(hRes);
  std::vector<CComPtr<IXMLDOMNode>> variables;
  QXFDT_CHECK(GetSelectedNodes(pDoc, QXFDT_EXPORTED_VARIABLES_PATH, &variables), E_FAIL);
  if (variables.empty()) return S_OK;

  std::vector<DWORD> ids;
  bool bInvalid = false;
  hRes = qxFDT_ForEachParameter(pTable, [&](const ParInfo& sInfo, LONG, LONG) {
    CComVariant vValue;
    if (bInvalid || qxfdt_detail::ExportKind(sInfo) == 0) return;
    if (qxfdt_detail::ReadExportedValue(pDoc, sInfo, &vValue) != S_OK || !qxfdt_detail::ExportWriteAccess(sInfo))
      return;
    if (spValidation) {
      LONG lResult = 0;
      HRESULT hValid = spValidation->ValidateValue(CComVariant(sInfo.m_dwParID, VT_UI4), vValue, &lResult);
      bInvalid = FAILED(hValid) || (lResult & PS_INVALID) != 0;
    }
    if (!bInvalid) ids.push_back(sInfo.m_dwParID);
  });
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(!bInvalid, E_FAIL);
  const size_t lenVariableList = ids.size(), lVecSize = variables.size();
  QXFDT_CHECK(lenVariableList == lVecSize, E_FAIL);

  for (DWORD dwParID : ids) {
    ParInfo sInfo;
    hRes = pTable->GetItemById(dwParID, &sInfo);
    QXFDT_CHECK_HR(hRes);
    CComVariant vValue;
    if (qxfdt_detail::ReadExportedValue(pDoc, sInfo, &vValue) != S_OK || !qxfdt_detail::ExportWriteAccess(sInfo))
      continue;
    hRes = spPH->SetParameterValue(CComVariant(dwParID, VT_UI4), vValue);
    QXFDT_CHECK_HR(hRes);
  }
  return S_OK;
}
