// Persistence of the parameter table: the record stream of the data set, the merge of a loaded table, and the PARAMETERS document.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
//
// Record stream: the count of persistent records (VT_I4, CComVariant form),
// then per record in ascending id order the id (VT_UI4, CFdtVariant form),
// the value converted to the declared type (SaveVariantToStream form), with
// m_bPersistRanges minimum, maximum and default (CFdtVariant form), the
// status (VT_UI4, CFdtVariant form), and with m_bPersistPrivateProps the
// private-property text (CComVariant form).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "qxFDT_TypeNames.h"
#include "qxFDT_Variant.h"
#include "qxFDT_VariantStream.h"
#include "qxFDT_XmlFunctions.h"

namespace qxfdt_detail {

// The fewest bytes one stored record can take: an id, a value and a status
// of one byte each behind their VARTYPE.
inline constexpr ULONG kMinStoredRecordBytes = 9;

// Whether the single-value stream form (CComVariant's; with bByteArrays,
// CFdtVariant's) can carry the value. Writing one it cannot carry would
// leave a VARTYPE without its value and spoil every field behind it.
inline bool FitsSingleValueForm(const VARIANT& vValue, bool bByteArrays) {
  const VARTYPE vt = vValue.vt;
  if (vt == VT_EMPTY || vt == VT_BSTR || FixedValueSize(vt)) return true;
  if (vt == (VT_ARRAY | VT_UI1)) return bByteArrays && vValue.parray;
  if (vt & (VT_ARRAY | VT_BYREF | VT_VECTOR | VT_RESERVED)) return false;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (!vValue.punkVal) return true;
    CComPtr<IUnknown> spPersist;
    return SUCCEEDED(vValue.punkVal->QueryInterface(__uuidof(IPersistStream), reinterpret_cast<void**>(&spPersist))) ||
           SUCCEEDED(vValue.punkVal->QueryInterface(__uuidof(IPersistStreamInit),
                                                    reinterpret_cast<void**>(&spPersist)));
  }
  CComVariant vText;
  return SUCCEEDED(VariantChangeType(&vText, const_cast<VARIANT*>(&vValue), VARIANT_NOVALUEPROP, VT_BSTR));
}

// A range in the CFdtVariant form, converted to the declared type where it
// converts. One the form cannot carry goes as VT_EMPTY, which the loader
// reads as "keep the definition's".
inline HRESULT WriteStoredRange(IStream* pStream, const VARIANT& vRange, VARTYPE vtType) {
  CFdtVariant vStored(vRange);
  vStored.ChangeType(vtType);  // a range that does not convert is written as it is
  if (!FitsSingleValueForm(vStored, true)) vStored.Clear();
  return vStored.WriteToStream(pStream);
}

inline HRESULT WriteStoredRecord(IStream* pStream, const ParInfo& sInfo, bool bRanges, bool bPrivateProps) {
  HRESULT hRes = CFdtVariant(sInfo.m_dwParID).WriteToStream(pStream);
  if (FAILED(hRes)) return hRes;
  CComVariant vConverted;
  bool bConverted = SUCCEEDED(ConvertVariantType(&vConverted, const_cast<VARIANT*>(&sInfo.m_vValue), sInfo.m_vtType, 0, 0));
  hRes = SaveVariantToStream(pStream, bConverted ? static_cast<VARIANT>(vConverted) : sInfo.m_vValue);
  if (FAILED(hRes)) return hRes;
  if (bRanges) {
    for (const VARIANT* pvRange : {&sInfo.m_vMinValue, &sInfo.m_vMaxValue, &sInfo.m_vDefaultValue}) {
      hRes = WriteStoredRange(pStream, *pvRange, sInfo.m_vtType);
      if (FAILED(hRes)) return hRes;
    }
  }
  hRes = CFdtVariant(sInfo.m_dwStatus).WriteToStream(pStream);
  if (FAILED(hRes) || !bPrivateProps) return hRes;
  if (!FitsSingleValueForm(sInfo.m_vAttr800000, false)) return CComVariant().WriteToStream(pStream);
  return CComVariant(sInfo.m_vAttr800000).WriteToStream(pStream);
}

// A range or private-property field; a stored VT_EMPTY keeps what the
// member holds.
inline HRESULT ReadStoredOptionalField(IStream* pStream, VARIANT* pvMember) {
  CFdtVariant vStored;
  HRESULT hRes = vStored.ReadFromStream(pStream);
  if (FAILED(hRes)) return hRes;
  if (vStored.vt == VT_EMPTY) return S_OK;
  hRes = VariantClear(pvMember);
  return FAILED(hRes) ? hRes : vStored.Detach(pvMember);
}

// Everything of a stored record behind its id, into the record.
inline HRESULT ReadStoredFields(IStream* pStream, bool bRanges, bool bPrivateProps, ParInfo* pInfo) {
  HRESULT hRes = LoadVariantFromStream(pStream, &pInfo->m_vValue);
  if (FAILED(hRes)) return hRes;
  if (bRanges) {
    for (VARIANT* pvRange : {&pInfo->m_vMinValue, &pInfo->m_vMaxValue, &pInfo->m_vDefaultValue}) {
      hRes = ReadStoredOptionalField(pStream, pvRange);
      if (FAILED(hRes)) return hRes;
    }
  }
  CFdtVariant vStatus;
  hRes = vStatus.ReadFromStream(pStream);
  if (SUCCEEDED(hRes)) hRes = vStatus.ChangeType(VT_UI4);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_UI4 == vStatus.vt, E_FAIL);
  pInfo->m_dwStatus = vStatus.ulVal & ~PS_TRANSIENT;
  if (!bPrivateProps) return S_OK;
  return ReadStoredOptionalField(pStream, &pInfo->m_vAttr800000);
}

// What a stored record loads must save again: a value of a type its
// parameter cannot hold (an empty value aside) is damage, and so is a
// record the save would refuse.
inline bool StoredRecordSavesAgain(const ParInfo& sInfo, bool bRanges, bool bPrivateProps) {
  if (sInfo.m_vValue.vt != VT_EMPTY) {
    CComVariant vConverted;
    if (FAILED(ConvertVariantType(&vConverted, const_cast<VARIANT*>(&sInfo.m_vValue), sInfo.m_vtType, 0, 0)))
      return false;
  }
  CComPtr<IStream> spScratch;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &spScratch))) return false;
  return SUCCEEDED(WriteStoredRecord(spScratch, sInfo, bRanges, bPrivateProps));
}

// A stored id as a parameter id; anything that is no number is damage.
inline HRESULT ReadStoredId(IStream* pStream, DWORD* pdwParID) {
  CFdtVariant vId;
  HRESULT hRes = vId.ReadFromStream(pStream);
  if (FAILED(hRes)) return hRes;
  if (vId.vt != VT_UI4 && vId.vt != (VT_ARRAY | VT_UI1)) {
    hRes = vId.ChangeType(VT_UI4);
    if (FAILED(hRes)) return hRes;
  }
  QXFDT_CHECK(VT_UI4 == vId.vt, E_FAIL);
  *pdwParID = vId.ulVal;
  return S_OK;
}

// One element of the PARAMETERS document. Joined rather than formatted into
// a bounded buffer, so that no value is too long to be written.
inline HRESULT AppendParameterElement(const ParInfo& sInfo, std::wstring* pXml) {
  CComBSTR bsName, bsType, bsValueText, bsValue;
  HRESULT hRes = EscapeXMLAttributeValue(sInfo.m_bsName, &bsName);
  if (FAILED(hRes)) return hRes;
  VarTypeToString(sInfo.m_vValue.vt, &bsType);
  hRes = ConvertValueToString(sInfo.m_vValue, &bsValueText);
  if (FAILED(hRes)) return hRes;
  hRes = EscapeXMLAttributeValue(bsValueText, &bsValue);
  if (FAILED(hRes)) return hRes;
  pXml->append(L"<Parameter \r\n\tid    =\"").append(std::to_wstring(sInfo.m_dwParID));
  pXml->append(L"\" \r\n\tname  =\"").append(BstrText(bsName));
  pXml->append(L"\" \r\n\ttype  =\"").append(BstrText(bsType));
  pXml->append(L"\" \r\n\tvalue =\"").append(BstrText(bsValue));
  pXml->append(L"\" \r\n/> \r\n");
  return S_OK;
}

// The first element of each id of a PARAMETERS document, found in one pass:
// the same element that "PARAMETERS/Parameter[@id=\"<id>\"]" selects first,
// without searching the whole document once per parameter.
class CParameterElementIndex {
 public:
  HRESULT Build(IXMLDOMDocument2* pDoc) {
    const bool bSelected = ForEachSelectedNode(pDoc, L"PARAMETERS/Parameter[@id]", [this](IXMLDOMNode* pNode) {
      CComVariant vId;
      // The attribute's value as written, as the query compares it.
      if (SUCCEEDED(GetXMLVariantValue(pNode, CComBSTR(L"@id"), &vId, VT_BSTR)) && vId.vt == VT_BSTR)
        m_mapFirst.try_emplace(BstrText(vId.bstrVal), pNode);
      return true;
    });
    return bSelected ? S_OK : E_FAIL;
  }
  // The first element whose id attribute reads exactly as the decimal id.
  IXMLDOMNode* Find(DWORD dwParID) const {
    auto it = m_mapFirst.find(std::to_wstring(dwParID));
    return it == m_mapFirst.end() ? nullptr : it->second.p;
  }

 private:
  std::unordered_map<std::wstring, CComPtr<IXMLDOMNode>> m_mapFirst;
};

// Whether the element's type names the declared type, compared as the
// user's locale compares texts, case counting.
inline bool TypeNamesEqual(BSTR bsStored, BSTR bsDeclared) {
  return VarBstrCmp(bsStored, bsDeclared, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::InitNewParameterHandler(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InitNewParameterHandler()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::LoadParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::LoadParameterHandler()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  CComQIPtr<IStream> spStream(pStream);
  QXFDT_CHECK(spStream, E_INVALIDARG);
  *pvbSuccess = VARIANT_TRUE;
  // Records gather in a table of their own: the handler's table changes only
  // when the whole stream has been read.
  CParamCollection cLoaded;
  HRESULT hRes = ReadParameterBlock(spStream, m_bPersistRanges, m_bPersistPrivateProps, &cLoaded);
  if (FAILED(hRes)) return hRes;
  hRes = LoadParamCollection(&cLoaded);
  return FAILED(hRes) ? hRes : S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ReadParameterBlock(IStream* pStream, bool bRanges, bool bPrivateProps,
                                                           CParamCollection* pLoaded) {
  QXFDT_CHECK(pStream != 0 && pLoaded != 0, E_POINTER);
  CComVariant vCount;
  HRESULT hRes = vCount.ReadFromStream(pStream);
  if (SUCCEEDED(hRes)) hRes = vCount.ChangeType(VT_I4);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  // A count that the rest of the stream cannot hold is damage, found before any record is read.
  QXFDT_CHECK(vCount.lVal >= 0 && qxfdt_detail::MayHoldElements(pStream, static_cast<ULONGLONG>(vCount.lVal),
                                                                  qxfdt_detail::kMinStoredRecordBytes),
              E_FAIL);
  for (LONG i = 0; i < vCount.lVal; ++i) {
    DWORD dwParID = 0;
    hRes = qxfdt_detail::ReadStoredId(pStream, &dwParID);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    ParInfo sInfo;
    const bool bDefined = SUCCEEDED(GetItemById(dwParID, &sInfo));
    // A record of a parameter this table does not define is read and dropped.
    hRes = qxfdt_detail::ReadStoredFields(pStream, bRanges, bPrivateProps, &sInfo);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    if (!bDefined) continue;
    QXFDT_CHECK(qxfdt_detail::StoredRecordSavesAgain(sInfo, bRanges, bPrivateProps), E_FAIL);
    hRes = pLoaded->AddParameter(sInfo);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SaveParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SaveParameterHandler()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  *pvbSuccess = VARIANT_TRUE;
  CComQIPtr<IStream> spStream(pStream);
  QXFDT_CHECK(spStream, E_INVALIDARG);

  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  if (FAILED(hRes)) return hRes;
  LONG lPersistent = 0;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (sInfo.m_bPersistent) ++lPersistent;
  }

  hRes = CComVariant(lPersistent).WriteToStream(spStream);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  const bool bRanges = m_bPersistRanges;
  const bool bPrivateProps = m_bPersistPrivateProps;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (!sInfo.m_bPersistent) continue;
    hRes = qxfdt_detail::WriteStoredRecord(spStream, sInfo, bRanges, bPrivateProps);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutTransientParametersToXml(BSTR* pbsXml) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutTransientParametersToXml()");
  return PutParamValuesToXML(nullptr, FALSE, TRUE, pbsXml);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetTransientParametersFromXml(BSTR bsXml) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetTransientParametersFromXml()");
  return GetParamValuesFromXML(bsXml, nullptr);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutParamValuesToXML(BSTR bsProgressText, BOOL bOnlyPersistent,
                                                            BOOL bOnlyTransient, BSTR* bsXmlResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutParamValuesToXML()");
  QXFDT_CHECK(bsXmlResult != 0, E_POINTER);
  m_lProgressThreshold = 0;
  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  if (FAILED(hRes)) return hRes;

  std::wstring elements;
  bool bAnyElement = false;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (bsProgressText) ShowProgressPercentValue(i, lCount, bsProgressText);
    if (bOnlyPersistent && !sInfo.m_bPersistent) continue;
    if (bOnlyTransient && !(sInfo.m_dwStatus & PS_TRANSIENT)) continue;
    hRes = qxfdt_detail::AppendParameterElement(sInfo, &elements);
    if (QXFDT_ASSERT(SUCCEEDED(hRes))) bAnyElement = true;
  }
  if (bsProgressText) ShowProgressPercentValue(0, lCount, CComBSTR(L""));

  *bsXmlResult = nullptr;
  if (!bAnyElement) return S_OK;
  std::wstring document = L"<PARAMETERS> \r\n" + elements + L"</PARAMETERS> \r\n";
  *bsXmlResult = SysAllocStringLen(document.data(), static_cast<UINT>(document.size()));
  return *bsXmlResult ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParamValuesFromXML(BSTR bsXmlInput, BSTR bsProgressText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParamValuesFromXML()");
  QXFDT_CHECK(bsXmlInput != 0, E_POINTER);
  m_lProgressThreshold = 0;
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
  HRESULT hRes = Owner()->LoadXMLDocument(bsXmlInput, &spDoc, &vbLoadSuccess);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && vbLoadSuccess == VARIANT_TRUE)) return FAILED(hRes) ? hRes : E_FAIL;
  LONG lCount = 0;
  hRes = Count(&lCount);
  if (FAILED(hRes)) return hRes;
  qxfdt_detail::CParameterElementIndex index;
  hRes = index.Build(spDoc);
  if (FAILED(hRes)) return hRes;

  const CComBSTR bsVariantArray(L"VT_VARIANT | VT_ARRAY");
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (IXMLDOMNode* pNode = index.Find(sInfo.m_dwParID)) {
      CComBSTR bsType, bsDeclared;
      hRes = GetXMLValue(&bsType, pNode, CComBSTR(L"@type"));
      QXFDT_ASSERT(SUCCEEDED(hRes));
      VarTypeToString(sInfo.m_vtType, &bsDeclared);
      const CComVariant vParID(sInfo.m_dwParID, VT_UI4);
      if (SUCCEEDED(hRes) && qxfdt_detail::TypeNamesEqual(bsType, bsDeclared)) {
        CComVariant vValue;
        hRes = GetXMLVariantValue(pNode, CComBSTR(L"@value"), &vValue, sInfo.m_vtType);
        if (QXFDT_ASSERT(SUCCEEDED(hRes))) {
          hRes = InitParameterValue(vParID, vValue);
          QXFDT_ASSERT(SUCCEEDED(hRes));
        }
      } else if (SUCCEEDED(hRes) && bsDeclared == bsVariantArray && bsType == L"VT_EMPTY") {
        hRes = InitParameterValue(vParID, CComVariant());
        QXFDT_ASSERT(SUCCEEDED(hRes));
      }
    }
    if (bsProgressText) ShowProgressPercentValue(i, lCount, bsProgressText);
  }
  if (bsProgressText) ShowProgressPercentValue(0, lCount, CComBSTR(L""));
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetTransientParamsFromXML(BSTR bsXmlInput) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetTransientParamsFromXML()");
  return GetParamValuesFromXML(bsXmlInput, nullptr);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ExportParamValuesAsXML(BSTR* bsXmlResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ExportParamValuesAsXML()");
  QXFDT_CHECK(bsXmlResult != 0, E_POINTER);
  CComBSTR bsDocument;
  HRESULT hRes = PutParamValuesToXML(CComBSTR(L"Export"), TRUE, FALSE, &bsDocument);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  CComBSTR bsResult(L"<?xml version=\"1.0\"?> \r\n");
  // A document that found no room after the declaration is no export.
  if (bsDocument && FAILED(bsResult.AppendBSTR(bsDocument))) return E_OUTOFMEMORY;
  *bsXmlResult = bsResult.Detach();
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ImportParamValuesAsXML(BSTR bsXmlInput) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ImportParamValuesAsXML()");
  return GetParamValuesFromXML(bsXmlInput, CComBSTR(L"Import"));
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::LoadParamCollection(CParamCollection* pcParCollection) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::LoadParamCollection()");
  QXFDT_CHECK(pcParCollection != 0, E_INVALIDARG);
  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  if (FAILED(hRes)) return hRes;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (!pcParCollection->HasParameter(sInfo.m_dwParID)) continue;
    ParInfo sLoaded;
    hRes = pcParCollection->GetItemById(sInfo.m_dwParID, &sLoaded);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    hRes = DeleteParameter(sInfo.m_dwParID);
    QXFDT_ASSERT(SUCCEEDED(hRes));
    hRes = AddParameter(sLoaded);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ExtendParamCollection(CParamCollection* pcParCollection) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ExtendParamCollection()");
  QXFDT_CHECK(pcParCollection != 0, E_INVALIDARG);
  LONG lCount = 0;
  HRESULT hRes = pcParCollection->Count(&lCount);
  if (FAILED(hRes)) return hRes;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = pcParCollection->Item(i, &sInfo);
    if (FAILED(hRes)) return hRes;
    if (HasParameter(sInfo.m_dwParID)) continue;
    hRes = AddParameter(sInfo);
    if (FAILED(hRes)) return hRes;
  }
  return S_OK;
}
