// CqxFDT_DtmItemAccessImpl<T>: the DTM's parameters as items for the frame.
// IDtmSingleInstanceDataAccess answers at once on the caller's thread: the
// item list, and reads and writes of the values in the data set.
// IDtmSingleDeviceDataAccess only checks a request and queues it on the DTM
// thread (events 24-27); the thread runs it through IqxSdaHandler, which
// reads and writes the items in the device and answers through the frame's
// IDtmSingleDeviceDataAccessEvents.
//
// Every request the thread takes with a document it can read is answered:
// an item that could not be read or written carries "invalidValue" and
// quality "bad", also when the DTM did not come online. A request queued in
// dsCOMMUNICATIONSET first asks the thread to go online, so the go-online
// job runs before the request; the handler then waits only for the
// transition event, which the channels set, never for a job behind it.
// Every text taken from a parameter or a request is escaped once here.
//
// T gives m_eDtmState, m_dwUserLevel, m_hTransitionEvent, m_bDataSetLocked,
// LockDataSet/UnlockDataSet, SendThreadEvent, LoadXMLDocument,
// FrameContainer, GetFormattedTimeStamp, its parameter handler as
// T::Handler, and its controlling IUnknown.
// Included by qxFDT_BaseDTMImpl.h, after the user levels it uses.
#pragma once

#include <string>
#include <vector>

#include "ParamCollection.h"
#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_DtmThreadImpl.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Serialization.h"
#include "qxFDT_Trace.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_ValueXml.h"
#include "qxFDT_Variant.h"
#include "qxFDT_XmlFunctions.h"
#include "qxFDT_XmlWriters.h"

// Bits of a parameter's item word (m_dwAttr2000).
#define QXFDT_ITEM_ASYNC_LIST 0x1000u
#define QXFDT_ITEM_SYNC_LIST 0x2000u
// Status bits the items look at.
#define QXFDT_ITEM_USER_WRITABLE 0x0001u
#define QXFDT_ITEM_READABLE 0x0010u
#define QXFDT_ITEM_DEVICE_WRITABLE 0x0020u
// The parameter attribute of the value last read from the device.
#define QXFDT_ITEM_DEVICE_VALUE 0x200000L
// The parameter attribute of the enumeration range.
#define QXFDT_ITEM_ENUM_RANGE 0x10000L

// What the DTM thread carries for a read or write request.
struct SqxFDT_InstanceDataRequest : public CqxVAPacker {
  SqxFDT_InstanceDataRequest() = default;
  SqxFDT_InstanceDataRequest(BSTR bsInvokeId, BSTR bsDocument) : m_bsInvokeId(bsInvokeId), m_bsRequestDocument(bsDocument) {
    if ((bsInvokeId && !m_bsInvokeId) || (bsDocument && !m_bsRequestDocument)) AtlThrow(E_OUTOFMEMORY);
  }
  bool Serialize() override {
    return CqxVAPacker::Serialize(m_bsInvokeId) && CqxVAPacker::Serialize(m_bsRequestDocument);
  }
  CComBSTR m_bsInvokeId;
  CComBSTR m_bsRequestDocument;
};

inline constexpr wchar_t g_qxFDT_ItemInfoListHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemInfoList>\n";
inline constexpr wchar_t g_qxFDT_ItemInfoListTail[] = L"\t</DtmItemInfoList>\n</FDT>\n";
inline constexpr wchar_t g_qxFDT_ItemListHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemList>\n";
inline constexpr wchar_t g_qxFDT_ItemListTail[] = L"\t</DtmItemList>\n</FDT>";
inline constexpr wchar_t g_qxFDT_ItemInvalidValue[] =
    L"\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"invalidValue\"/>\n\t</ItemError>\n";
inline constexpr wchar_t g_qxFDT_ItemNoLock[] =
    L"\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"noLock\"/>\n\t</ItemError>\n";

namespace qxfdt_items {

inline bool IsEnumerationKind(WORD wValueType) {
  return wValueType == VALTYPE_ENUMERATION || wValueType == VALTYPE_BITENUMERATION;
}

// Whether the limits make a range: two empty limits are equal, limits of
// different types differ, limits of one type are compared by value.
inline bool LimitsDiffer(const VARIANT& vMin, const VARIANT& vMax) {
  if (vMin.vt == VT_EMPTY && vMax.vt == VT_EMPTY) return false;
  if (vMin.vt != vMax.vt) return true;
  return VarCmp(const_cast<VARIANT*>(&vMin), const_cast<VARIANT*>(&vMax), LOCALE_USER_DEFAULT, 0) !=
         static_cast<HRESULT>(VARCMP_EQ);
}

inline std::wstring Text(const CComBSTR& bs) { return std::wstring(bs.m_str ? bs.m_str : L"", bs.Length()); }

inline std::wstring EnumeratorUnit(DWORD dwIndex, const std::wstring& escapedName) {
  return L"\t<UnitDescription>\n\t\t<fdt:EnumeratorEntry index=\"" + std::to_wstring(dwIndex) + L"\" name=\"" +
         escapedName + L"\"/>\n\t</UnitDescription>\n";
}

inline std::wstring RangeDescription(const ParInfo& sInfo) {
  if (IsEnumerationKind(sInfo.m_wValueType) || !LimitsDiffer(sInfo.m_vMinValue, sInfo.m_vMaxValue)) return L"";
  CComBSTR bsLower, bsUpper;
  if (VariantToFdtDataXml(sInfo.m_vMinValue, &bsLower) != S_OK || bsLower.Length() == 0) return L"";
  if (VariantToFdtDataXml(sInfo.m_vMaxValue, &bsUpper) != S_OK || bsUpper.Length() == 0) return L"";
  return L"\t<RangeDescriptions>\n\t\t<RangeDescription>\n\t\t\t<LowerRangeDescription>\n\t\t\t\t" + Text(bsLower) +
         L"\n\t\t\t</LowerRangeDescription>\n\t\t\t<UpperRangeDescription>\n\t\t\t\t" + Text(bsUpper) +
         L"\n\t\t\t</UpperRangeDescription>\n\t\t</RangeDescription>\n\t</RangeDescriptions>\n";
}

// One answer entry; the id text and the time stamp come escaped.
inline std::wstring ItemEntry(const std::wstring& id, const std::wstring& timeStamp, bool bGood,
                              const std::wstring& content) {
  return L"\t<DtmItem fdt:id=\"" + id + L"\">\n\t\t<TimeStamp fdt:time=\"" + timeStamp +
         L"\"/>\n\t\t<Quality  qualityBits=\"" + (bGood ? L"good" : L"bad") + L"\"/>\n\t\t" + content +
         L"\t</DtmItem>\n";
}

// The value as an fdt:Variant element; false for a type that has none.
inline bool ValueXml(const VARIANT& vValue, std::wstring* pXml) {
  CFdtVariant value;
  if (FAILED(VariantCopy(&value, &vValue))) return false;
  CComBSTR bsXml;
  if (value.ToFdtVariantXml(&bsXml) != S_OK || bsXml.Length() == 0) return false;
  *pXml = Text(bsXml);
  return true;
}

// The requested id of an item node: the number, and the text the answer
// echoes (the number when it reads as one, else the escaped text).
struct SItemId {
  bool bHasText = false;
  bool bNumber = false;
  DWORD dwId = 0;
  std::wstring echo;
};
inline SItemId ReadItemId(IXMLDOMNode* pNode) {
  SItemId id;
  CComBSTR bsText;
  if (FAILED(GetXMLTextValue(pNode, CComBSTR(L"@fdt:id"), &bsText)) || !bsText.m_str) return id;
  id.bHasText = true;
  id.bNumber = SUCCEEDED(GetXMLValue(&id.dwId, pNode, CComBSTR(L"@fdt:id")));
  id.echo = id.bNumber ? std::to_wstring(id.dwId) : XmlEscape(bsText);
  return id;
}

// The nodes the path selects, in document order; false when the selection fails.
inline bool SelectItems(IXMLDOMDocument2* pDoc, LPCWSTR pszPath, std::vector<CComPtr<IXMLDOMNode>>* pNodes) {
  CComPtr<IXMLDOMNodeList> spList;
  HRESULT hRes = pDoc->selectNodes(CComBSTR(pszPath), &spList);
  if (FAILED(hRes) || !spList) return false;
  for (;;) {
    CComPtr<IXMLDOMNode> spNode;
    if (spList->nextNode(&spNode) != S_OK || !spNode) break;
    pNodes->push_back(spNode);
  }
  return true;
}

}  // namespace qxfdt_items

template <class T>
class ATL_NO_VTABLE CqxFDT_DtmItemAccessImpl : public ATL::IDispatchImpl<IDtmSingleDeviceDataAccess>,
                                              public ATL::IDispatchImpl<IDtmSingleInstanceDataAccess>,
                                              public ATL::IDispatchImpl<IqxSdaHandler> {
 public:
  // ---- IDtmSingleDeviceDataAccess (reached through the object, not QueryInterface) ----
  STDMETHOD(CancelRequest)(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(ItemListRequest)(BSTR bsInvokeId) override;
  STDMETHOD(ReadRequest)(BSTR bsInvokeIdBSTR, BSTR bsItemSelectionListBSTR) override;
  STDMETHOD(WriteRequest)(BSTR bsInvokeIdBSTR, BSTR bsItemListBSTR) override;
  // ---- IDtmSingleInstanceDataAccess ----
  STDMETHOD(GetItemList)(BSTR* pbsResult) override;
  STDMETHOD(Read)(BSTR bsItemSelectionList, BSTR* pbsResult) override;
  STDMETHOD(Write)(BSTR bsItemList, BSTR* pbsResult) override;
  // ---- IqxSdaHandler (the DTM thread's jobs) ----
  STDMETHOD(HandleItemListRequest)(BSTR bsInvokeId) override;
  STDMETHOD(HandleReadRequest)(VARIANT vRequest) override { return HandleItemRequest(vRequest, false); }
  STDMETHOD(HandleWriteRequest)(VARIANT vRequest) override { return HandleItemRequest(vRequest, true); }
  // Nothing is cancelled: a queued request still runs and answers.
  STDMETHOD(HandleCancelRequest)(BSTR) override { return S_OK; }

  // The item-info entry of one parameter; S_FALSE without an out pointer.
  HRESULT BuildItemInfoEntry(const ParInfo& sInfo, BSTR* pbsEntry);
  // The item-info list of the parameters whose item word has the bit.
  HRESULT BuildItemInfoList(DWORD dwListBit, BSTR* pbsList);

 protected:
  T* ItemOwner() { return static_cast<T*>(this); }
  auto* ItemParams() { return static_cast<typename T::Handler*>(ItemOwner()); }
  template <class I>
  CComPtr<I> ItemOwnInterface() {
    CComPtr<I> sp;
    IUnknown* pUnk = ItemOwner()->GetControllingUnknown();
    if (pUnk) pUnk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }
  // An extension of an item's info entry; this DTM adds none.
  std::wstring ItemInfoExtension(DWORD) { return std::wstring(); }
  std::wstring UnitDescription(const ParInfo& sInfo);
  std::wstring UnitFromParameter(DWORD dwUnitId);
  // Whether the DTM is online for a queued read or write, after waiting for
  // a transition in progress.
  bool ItemsOnline();
  HRESULT QueueItemRequest(LONG lEvent, BSTR bsInvokeIdBSTR, BSTR bsDocumentBSTR);
  HRESULT HandleItemRequest(VARIANT vRequest, bool bWrite);
  std::wstring ReadDeviceItem(const qxfdt_items::SItemId& id, const std::wstring& stamp);
  std::wstring WriteDeviceItem(const qxfdt_items::SItemId& id, const VARIANT& vValue, const std::wstring& stamp);
  std::wstring ReadStoredItem(const qxfdt_items::SItemId& id, const std::wstring& stamp);
  std::wstring WriteStoredItem(IXMLDOMNode* pNode, const qxfdt_items::SItemId& id);
  bool DeviceValue(DWORD dwId, std::wstring* pXml);
  HRESULT LoadItemDocument(BSTR bsDocument, LPCWSTR pszPath, std::vector<CComPtr<IXMLDOMNode>>* pNodes);
  HRESULT SendItemResponse(int nKind, BSTR bsInvokeId, const std::wstring& document);
  static std::wstring Now() { return XmlEscape(T::GetFormattedTimeStamp()); }
  bool UserMayWrite() { return ItemOwner()->m_dwUserLevel > FUR_OBSERVER; }
};

// ---- the asynchronous requests: checks and posting ------------------------------------

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::CancelRequest(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::CancelRequest()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsInvokeId) > 0, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsCOMMUNICATIONSET == eState || dsGOINGONLINE == eState || dsONLINE == eState, S_FALSE);
  HRESULT hRes = ItemOwner()->SendThreadEvent(teSDA_CANCEL, CComVariant(bsInvokeId));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  if (SUCCEEDED(hRes)) *pvbResult = VARIANT_TRUE;
  return hRes;
}

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::ItemListRequest(BSTR bsInvokeId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::ItemListRequest()");
  QXFDT_CHECK(SysStringLen(bsInvokeId) > 0, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsCONFIGURED == eState || dsCOMMUNICATIONSET == eState || dsGOINGONLINE == eState || dsONLINE == eState,
              S_FALSE);
  HRESULT hRes = ItemOwner()->SendThreadEvent(teSDA_ITEM_LIST, CComVariant(bsInvokeId));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::ReadRequest(BSTR bsInvokeIdBSTR, BSTR bsItemSelectionListBSTR) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::ReadRequest()");
  return QueueItemRequest(teSDA_READ, bsInvokeIdBSTR, bsItemSelectionListBSTR);
}

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::WriteRequest(BSTR bsInvokeIdBSTR, BSTR bsItemListBSTR) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::WriteRequest()");
  return QueueItemRequest(teSDA_WRITE, bsInvokeIdBSTR, bsItemListBSTR);
}

// A write without a document is refused as a read is: the thread could
// never answer it. In dsCOMMUNICATIONSET going online is queued ahead of
// the job, which then finds it done.
template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::QueueItemRequest(LONG lEvent, BSTR bsInvokeIdBSTR, BSTR bsDocumentBSTR) {
  QXFDT_CHECK(SysStringLen(bsInvokeIdBSTR) > 0, S_FALSE);
  QXFDT_CHECK(SysStringLen(bsDocumentBSTR) > 0, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsCOMMUNICATIONSET == eState || dsGOINGONLINE == eState || dsONLINE == eState, S_FALSE);
  if (dsCOMMUNICATIONSET == eState) ItemOwner()->SendThreadEvent(teGO_ONLINE, CComVariant());
  SqxFDT_InstanceDataRequest sRequest(bsInvokeIdBSTR, bsDocumentBSTR);
  CComVariant vPacked;
  QXFDT_CHECK(sRequest.ToVariant(&vPacked), E_OUTOFMEMORY);
  HRESULT hRes = ItemOwner()->SendThreadEvent(static_cast<DWORD>(lEvent), vPacked);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// ---- the item list ---------------------------------------------------------------------

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::GetItemList(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::GetItemList()");
  QXFDT_CHECK(pbsResult != 0, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsONLINE == eState || dsCONFIGURED == eState || dsGOINGONLINE == eState || dsGOINGOFFLINE == eState ||
                  dsCOMMUNICATIONSET == eState,
              S_FALSE);
  return BuildItemInfoList(QXFDT_ITEM_SYNC_LIST, pbsResult);
}

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::HandleItemListRequest(BSTR bsInvokeId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::HandleItemListRequest()");
  CComBSTR bsList;
  HRESULT hRes = BuildItemInfoList(QXFDT_ITEM_ASYNC_LIST, &bsList);
  if (FAILED(hRes)) return hRes;
  return SendItemResponse(0, bsInvokeId, qxfdt_items::Text(bsList));
}

template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::BuildItemInfoList(DWORD dwListBit, BSTR* pbsList) {
  QXFDT_CHECK(pbsList != 0, E_POINTER);
  LONG lCount = 0;
  HRESULT hRes = ItemParams()->Count(&lCount);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  std::wstring list = g_qxFDT_ItemInfoListHead;
  for (LONG lIndex = 0; lIndex < lCount; ++lIndex) {
    ParInfo sInfo;
    if (FAILED(ItemParams()->Item(lIndex, &sInfo)) || !(sInfo.m_dwAttr2000 & dwListBit)) continue;
    CComBSTR bsEntry;
    if (BuildItemInfoEntry(sInfo, &bsEntry) == S_OK) list += qxfdt_items::Text(bsEntry);
  }
  list += g_qxFDT_ItemInfoListTail;
  *pbsList = SysAllocStringLen(list.data(), static_cast<UINT>(list.size()));
  return *pbsList ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::BuildItemInfoEntry(const ParInfo& sInfo, BSTR* pbsEntry) {
  QXFDT_CHECK(pbsEntry != 0, S_FALSE);
  CComBSTR bsDataType;
  HRESULT hRes = GetFdtTypeNameForVariantType(sInfo.m_vtType, &bsDataType);
  if (!bsDataType) bsDataType = L"hexString";  // a type of no value at all
  std::wstring attributes;
  if (SysStringLen(sInfo.m_bsText8000) > 0) attributes += L" fdt:descriptor=\"" + XmlEscape(sInfo.m_bsText8000) + L"\"";
  if (!(sInfo.m_dwStatus & QXFDT_ITEM_READABLE)) attributes += L" fdt:readAccess=\"0\"";
  if (sInfo.m_dwStatus & QXFDT_ITEM_DEVICE_WRITABLE) attributes += L" fdt:writeAccess=\"1\"";
  CComBSTR bsKinds;
  hRes = ItemKindsToXml(sInfo.m_dwAttr0800, &bsKinds);
  if (FAILED(hRes)) return hRes;
  const std::wstring entry = L"<DtmItemInfo fdt:id=\"" + std::to_wstring(sInfo.m_dwParID) + L"\" fdt:name=\"" +
                             XmlEscape(sInfo.m_bsName) + L"\" fdt:dataType=\"" + qxfdt_items::Text(bsDataType) +
                             L"\" itemType=\"specific\" " + attributes + L">\n" +
                             ItemInfoExtension(sInfo.m_dwParID) + qxfdt_items::Text(bsKinds) +
                             UnitDescription(sInfo) + qxfdt_items::RangeDescription(sInfo) + L"</DtmItemInfo>\n";
  *pbsEntry = SysAllocStringLen(entry.data(), static_cast<UINT>(entry.size()));
  return *pbsEntry ? S_OK : E_OUTOFMEMORY;
}

template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::UnitDescription(const ParInfo& sInfo) {
  if (sInfo.m_vUnit.vt == VT_BSTR) return qxfdt_items::EnumeratorUnit(0, XmlEscape(sInfo.m_vUnit.bstrVal));
  if (sInfo.m_vUnit.vt == VT_UI4) return UnitFromParameter(sInfo.m_vUnit.ulVal);
  return L"";
}

// A unit held by another parameter: a reference to it when it is an item
// itself, else its text or the name of its enumeration entry.
template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::UnitFromParameter(DWORD dwUnitId) {
  ParInfo sUnit;
  if (FAILED(ItemParams()->GetItemById(dwUnitId, &sUnit))) return L"";
  if (sUnit.m_dwAttr2000 & QXFDT_ITEM_SYNC_LIST)
    return L"\t<UnitDescription>\n\t\t<ItemReference fdt:idref=\"" + std::to_wstring(sUnit.m_dwParID) +
           L"\"/>\n\t</UnitDescription>\n";
  if (sUnit.m_vtType == VT_BSTR) {
    CComVariant vText;
    if (FAILED(VariantChangeType(&vText, &sUnit.m_vValue, 0, VT_BSTR))) return L"";
    return qxfdt_items::EnumeratorUnit(0, XmlEscape(vText.bstrVal));
  }
  if (!(sUnit.m_wValueType & 1)) return L"";
  CComPtr<IqxFdtParameterInfo> spInfo = ItemOwnInterface<IqxFdtParameterInfo>();
  if (!spInfo) return L"";
  CComVariant vRange;
  HRESULT hRes = spInfo->GetParameterAttribute(CComVariant(dwUnitId, VT_UI4), CComVariant(QXFDT_ITEM_ENUM_RANGE),
                                               &vRange);
  CComVariant vValue;
  if (FAILED(hRes) || FAILED(VariantChangeType(&vValue, &sUnit.m_vValue, 0, VT_I4))) return L"";
  DWORD dwPos = 0;
  CComBSTR bsName;
  if (!GetEnumEntryByValue(vRange, vValue.lVal, &dwPos, &bsName)) return L"";
  return qxfdt_items::EnumeratorUnit(dwPos, XmlEscape(bsName));
}

// ---- the frame's answer ------------------------------------------------------------------

// Kinds: 0 item list, 1 read, 2 write.
template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::SendItemResponse(int nKind, BSTR bsInvokeId, const std::wstring& document) {
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spFrame = ItemOwner()->FrameContainer(bsTag);
  CComQIPtr<IDtmSingleDeviceDataAccessEvents> spEvents(spFrame);
  QXFDT_CHECK(spEvents, S_FALSE);
  CComBSTR bsDocument(static_cast<int>(document.size()), document.data());
  QXFDT_CHECK(bsDocument.m_str || document.empty(), E_OUTOFMEMORY);
  if (nKind == 1) return spEvents->OnReadResponse(bsInvokeId, bsDocument);
  if (nKind == 2) return spEvents->OnWriteResponse(bsInvokeId, bsDocument);
  return spEvents->OnItemListResponse(bsInvokeId, bsDocument);
}

// ---- the DTM thread's reads and writes -------------------------------------------------

template <class T>
bool CqxFDT_DtmItemAccessImpl<T>::ItemsOnline() {
  EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  if (dsCOMMUNICATIONSET != eState && dsGOINGONLINE != eState && dsONLINE != eState) return false;
  // Set by the state machine on reaching dsONLINE or falling back to
  // dsCOMMUNICATIONSET; nothing behind this job is needed for either.
  WaitWithMessageLoop(ItemOwner()->m_hTransitionEvent, ItemOwner()->m_dwTransitionWait);
  eState = ItemOwner()->m_eDtmState;
  return dsONLINE == eState;
}

template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::LoadItemDocument(BSTR bsDocument, LPCWSTR pszPath,
                                                      std::vector<CComPtr<IXMLDOMNode>>* pNodes) {
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = ItemOwner()->LoadXMLDocument(bsDocument, &spDoc, &vbLoaded);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbLoaded && spDoc, S_FALSE);
  QXFDT_CHECK(qxfdt_items::SelectItems(spDoc, pszPath, pNodes), E_FAIL);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_DtmItemAccessImpl<T>::HandleItemRequest(VARIANT vRequest, bool bWrite) {
  QXFDT_TRACE_METHOD(bWrite ? L"CqxFDT_DtmItemAccessImpl::HandleWriteRequest()"
                            : L"CqxFDT_DtmItemAccessImpl::HandleReadRequest()");
  SqxFDT_InstanceDataRequest sRequest;
  QXFDT_CHECK(sRequest.FromVariant(vRequest), E_INVALIDARG);
  QXFDT_CHECK(SysStringLen(sRequest.m_bsRequestDocument) > 0, S_FALSE);
  if (bWrite) {
    QXFDT_CHECK(ItemOwner()->m_dwUserLevel > FUR_OBSERVER, S_FALSE);
  } else {
    QXFDT_CHECK(ItemOwner()->m_dwUserLevel >= FUR_OBSERVER, S_FALSE);
  }
  const bool bOnline = ItemsOnline();
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  HRESULT hRes = LoadItemDocument(sRequest.m_bsRequestDocument, bWrite ? L"//DtmItem" : L"//DtmItemSelection", &nodes);
  if (hRes != S_OK) return hRes;
  std::wstring document = g_qxFDT_ItemListHead;
  for (const CComPtr<IXMLDOMNode>& spNode : nodes) {
    const qxfdt_items::SItemId id = qxfdt_items::ReadItemId(spNode);
    if (!id.bNumber) continue;
    CFdtVariant value;
    if (bWrite) {
      CComPtr<IXMLDOMNode> spVariant;
      if (FAILED(spNode->selectSingleNode(CComBSTR(L"./fdt:Variant"), &spVariant)) || !spVariant) continue;
      if (value.FromFdtVariantXml(spVariant) != S_OK) continue;
    }
    const std::wstring stamp = Now();
    if (!bOnline)
      document += qxfdt_items::ItemEntry(id.echo, stamp, false, g_qxFDT_ItemInvalidValue);
    else
      document += bWrite ? WriteDeviceItem(id, value, stamp) : ReadDeviceItem(id, stamp);
  }
  document += g_qxFDT_ItemListTail;
  return SendItemResponse(bWrite ? 2 : 1, sRequest.m_bsInvokeId, document);
}

// The value the device gave last, as an fdt:Variant element.
template <class T>
bool CqxFDT_DtmItemAccessImpl<T>::DeviceValue(DWORD dwId, std::wstring* pXml) {
  CComPtr<IqxFdtParameterInfo> spInfo = ItemOwnInterface<IqxFdtParameterInfo>();
  if (!spInfo) return false;
  CComVariant vValue;
  HRESULT hRes = spInfo->GetParameterAttribute(CComVariant(dwId, VT_UI4), CComVariant(QXFDT_ITEM_DEVICE_VALUE), &vValue);
  return QXFDT_ASSERT(SUCCEEDED(hRes)) && qxfdt_items::ValueXml(vValue, pXml);
}

// Good with the device's value; a readable value marked invalid stays bad.
template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::ReadDeviceItem(const qxfdt_items::SItemId& id, const std::wstring& stamp) {
  ParInfo sInfo;
  const bool bReadable = SUCCEEDED(ItemParams()->GetItemById(id.dwId, &sInfo)) && (sInfo.m_dwStatus & QXFDT_ITEM_READABLE);
  CComPtr<IqxFdtParameterHandler4> spHandler = ItemOwnInterface<IqxFdtParameterHandler4>();
  std::wstring valueXml;
  if (bReadable && spHandler) {
    VARIANT_BOOL vbRead = VARIANT_FALSE;
    HRESULT hRes = spHandler->BlockingReadDeviceParameter(CComVariant(id.dwId, VT_UI4), &vbRead);
    if (SUCCEEDED(hRes) && vbRead != VARIANT_FALSE && DeviceValue(id.dwId, &valueXml))
      return qxfdt_items::ItemEntry(id.echo, stamp, !(sInfo.m_dwStatus & PS_INVALID), valueXml);
  }
  return qxfdt_items::ItemEntry(id.echo, stamp, false, g_qxFDT_ItemInvalidValue);
}

// Good only when the device took the value and gave it back.
template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::WriteDeviceItem(const qxfdt_items::SItemId& id, const VARIANT& vValue,
                                                          const std::wstring& stamp) {
  ParInfo sInfo;
  bool bWritable =
      SUCCEEDED(ItemParams()->GetItemById(id.dwId, &sInfo)) && (sInfo.m_dwStatus & QXFDT_ITEM_DEVICE_WRITABLE);
  if (bWritable) {
    if (CComPtr<IqxFdtParameterValidation> spValidation = ItemOwnInterface<IqxFdtParameterValidation>()) {
      LONG lStatus = 0;
      HRESULT hRes = spValidation->ValidateValue(CComVariant(sInfo.m_dwParID, VT_UI4), vValue, &lStatus);
      if (FAILED(hRes) || (static_cast<DWORD>(lStatus) & PS_INVALID)) bWritable = false;
    }
  }
  CComPtr<IqxFdtParameterHandler4> spHandler = ItemOwnInterface<IqxFdtParameterHandler4>();
  if (bWritable && spHandler) {
    const CComVariant vId(id.dwId, VT_UI4);
    VARIANT_BOOL vbDone = VARIANT_FALSE;
    HRESULT hRes = spHandler->BlockingWriteDeviceParameter(vId, vValue, &vbDone);
    if (SUCCEEDED(hRes) && vbDone != VARIANT_FALSE) {
      vbDone = VARIANT_FALSE;
      hRes = spHandler->BlockingReadDeviceParameter(vId, &vbDone);
      std::wstring valueXml;
      if (SUCCEEDED(hRes) && vbDone != VARIANT_FALSE && DeviceValue(id.dwId, &valueXml))
        return qxfdt_items::ItemEntry(id.echo, stamp, true, valueXml);
    }
  }
  return qxfdt_items::ItemEntry(id.echo, stamp, false, g_qxFDT_ItemInvalidValue);
}

// ---- the synchronous reads and writes of the data set -----------------------------------

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::Read(BSTR bsItemSelectionList, BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::Read()");
  QXFDT_CHECK(0 != bsItemSelectionList, S_FALSE);
  QXFDT_CHECK(SysStringLen(bsItemSelectionList) > 0, S_FALSE);
  QXFDT_CHECK(pbsResult != 0, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsONLINE == eState || dsCONFIGURED == eState || dsGOINGONLINE == eState || dsCOMMUNICATIONSET == eState,
              S_FALSE);
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  QXFDT_CHECK(LoadItemDocument(bsItemSelectionList, L"//DtmItemSelection", &nodes) == S_OK, S_FALSE);
  QXFDT_CHECK(!nodes.empty(), S_FALSE);
  std::wstring document = g_qxFDT_ItemListHead;
  for (const CComPtr<IXMLDOMNode>& spNode : nodes) {
    const qxfdt_items::SItemId id = qxfdt_items::ReadItemId(spNode);
    if (id.bHasText) document += ReadStoredItem(id, Now());
  }
  document += g_qxFDT_ItemListTail;
  *pbsResult = SysAllocStringLen(document.data(), static_cast<UINT>(document.size()));
  return *pbsResult ? S_OK : E_OUTOFMEMORY;
}

// An id that names no parameter is answered good and invalid; a stored
// value that no fdt:Variant can carry is bad.
template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::ReadStoredItem(const qxfdt_items::SItemId& id, const std::wstring& stamp) {
  ParInfo sInfo;
  const bool bReadable = id.bNumber && SUCCEEDED(ItemParams()->GetItemById(id.dwId, &sInfo)) &&
                         (sInfo.m_dwStatus & QXFDT_ITEM_READABLE);
  if (!bReadable) return qxfdt_items::ItemEntry(id.echo, stamp, true, g_qxFDT_ItemInvalidValue);
  std::wstring valueXml;
  if (!qxfdt_items::ValueXml(sInfo.m_vValue, &valueXml))
    return qxfdt_items::ItemEntry(id.echo, stamp, false, g_qxFDT_ItemInvalidValue);
  return qxfdt_items::ItemEntry(id.echo, stamp, !(sInfo.m_dwStatus & PS_INVALID), valueXml);
}

template <class T>
STDMETHODIMP CqxFDT_DtmItemAccessImpl<T>::Write(BSTR bsItemList, BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_DtmItemAccessImpl::Write()");
  QXFDT_CHECK(0 != bsItemList, S_FALSE);
  QXFDT_CHECK(0 < SysStringLen(bsItemList), S_FALSE);
  QXFDT_CHECK(0 != pbsResult, S_FALSE);
  QXFDT_CHECK(UserMayWrite(), S_FALSE);
  const EqxFdtDtmState eState = ItemOwner()->m_eDtmState;
  QXFDT_CHECK(dsONLINE == eState || dsCONFIGURED == eState || dsGOINGONLINE == eState || dsCOMMUNICATIONSET == eState,
              S_FALSE);
  QXFDT_CHECK(SUCCEEDED(ItemOwner()->LockDataSet(TRUE)), S_FALSE);
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  HRESULT hRes = LoadItemDocument(bsItemList, L"//DtmItem", &nodes);
  if (hRes != S_OK || nodes.empty()) {
    QXFDT_ASSERT(hRes == S_OK && !nodes.empty());
    ItemOwner()->UnlockDataSet();
    return S_FALSE;
  }
  std::wstring document = g_qxFDT_ItemListHead;
  for (const CComPtr<IXMLDOMNode>& spNode : nodes) {
    const qxfdt_items::SItemId id = qxfdt_items::ReadItemId(spNode);
    if (id.bHasText) document += WriteStoredItem(spNode, id);
  }
  document += g_qxFDT_ItemListTail;
  ItemOwner()->UnlockDataSet();
  *pbsResult = SysAllocStringLen(document.data(), static_cast<UINT>(document.size()));
  return *pbsResult ? S_OK : E_OUTOFMEMORY;
}

// Good only when the value was stored; an item refused for any reason is bad.
template <class T>
std::wstring CqxFDT_DtmItemAccessImpl<T>::WriteStoredItem(IXMLDOMNode* pNode, const qxfdt_items::SItemId& id) {
  CComBSTR bsOwnStamp;
  if (FAILED(GetXMLTextValue(pNode, CComBSTR(L"./TimeStamp/@fdt:time"), &bsOwnStamp))) bsOwnStamp.Empty();
  const std::wstring ownStamp = XmlEscape(bsOwnStamp);
  if (!ItemOwner()->m_bDataSetLocked) return qxfdt_items::ItemEntry(id.echo, ownStamp, false, g_qxFDT_ItemNoLock);
  if (!id.bNumber) return qxfdt_items::ItemEntry(id.echo, ownStamp, false, g_qxFDT_ItemInvalidValue);
  ParInfo sInfo;
  const bool bFound = SUCCEEDED(ItemParams()->GetItemById(id.dwId, &sInfo));
  CComPtr<IXMLDOMNode> spVariant;
  CFdtVariant value;
  if (!bFound || FAILED(pNode->selectSingleNode(CComBSTR(L"./fdt:Variant"), &spVariant)) || !spVariant ||
      value.FromFdtVariantXml(spVariant) != S_OK)
    return qxfdt_items::ItemEntry(id.echo, ownStamp, false, g_qxFDT_ItemInvalidValue);
  bool bWritable = (sInfo.m_dwStatus & QXFDT_ITEM_USER_WRITABLE) != 0;
  if (CComPtr<IqxFdtParameterValidation> spValidation = ItemOwnInterface<IqxFdtParameterValidation>()) {
    LONG lStatus = 0;
    HRESULT hRes = spValidation->ValidateValue(CComVariant(sInfo.m_dwParID, VT_UI4), value, &lStatus);
    if (FAILED(hRes) || (static_cast<DWORD>(lStatus) & PS_INVALID)) bWritable = false;
  }
  CComPtr<IqxFdtParameterHandler4> spHandler = ItemOwnInterface<IqxFdtParameterHandler4>();
  if (!bWritable || !spHandler) return qxfdt_items::ItemEntry(id.echo, Now(), false, g_qxFDT_ItemInvalidValue);
  const CComVariant vId(id.dwId, VT_UI4);
  const bool bStored = SUCCEEDED(spHandler->SetParameterValue(vId, value));
  CComVariant vStored;
  std::wstring valueXml;
  if (FAILED(spHandler->GetParameterValue(vId, &vStored)) || !qxfdt_items::ValueXml(vStored, &valueXml))
    return qxfdt_items::ItemEntry(id.echo, Now(), false, g_qxFDT_ItemInvalidValue);
  return qxfdt_items::ItemEntry(id.echo, Now(), bStored, valueXml);
}
