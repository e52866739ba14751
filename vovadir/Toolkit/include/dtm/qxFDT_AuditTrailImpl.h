// CqxFDT_AuditTrailImpl<T>: the DTM's entries into the frame's audit trail
// (IqxFdtAuditTrail). A transaction is opened and closed with the frame's
// consent; while none is open every entry is dropped with S_OK, so callers
// need not know whether the frame keeps a trail. Entries are fixed XML
// texts handed to the frame's IDtmAuditTrailEvents, which is asked of the
// frame's container on every call and released at its end; nothing is kept
// in the DTM, so an entry the frame does not take is lost.
//
// Every text that goes into an attribute of an entry is escaped here, once,
// by the one escaper XmlEscape: callers hand in plain texts, and no text
// (control characters, broken surrogates) can make an entry ill-formed.
//
// T gives the frame's container (bool GetContainer(IUnknown**)) and the
// DTM's system tag (HRESULT GetSystemTag(BSTR*)). The operations run on
// their caller's thread; the open flag is the one state and is atomic.
#pragma once

#include <atomic>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_XmlFunctions.h"
#include "qxFDT_XmlWriters.h"
#include "qxFDT_defines.h"

// The three kinds of entry. The first %s of each is the descriptor part.
inline constexpr wchar_t g_qxFDT_AuditFunctionEntry[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns          =\"x-schema:DTMAuditTrailSchema.xml\"\n"
    L"\t xmlns:fdt      =\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"\t<AuditTrailEvent %s >\n"
    L"\t\t<AuditTrailFunctionEvent fdt:display=\"%s\"/>\n"
    L"\t</AuditTrailEvent>\n"
    L"</FDT>";

inline constexpr wchar_t g_qxFDT_AuditVariableEntry[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns\t\t=\"x-schema:DTMAuditTrailSchema.xml\"\n"
    L"     xmlns:fdt\t=\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"\t<AuditTrailEvent %s>\n"
    L"\t\t<AuditTrailVariableEvent fdt:name=\"%s\">\n"
    L"\t\t\t<ChangedFrom>\n"
    L"\t\t\t\t<AuditTrailVariable fdt:display=\"%s\"/>\n"
    L"\t\t\t</ChangedFrom>\n"
    L"\t\t\t<ChangedTo>\n"
    L"\t\t\t\t<AuditTrailVariable fdt:display=\"%s\"/>\n"
    L"\t\t\t</ChangedTo>\n"
    L"\t\t</AuditTrailVariableEvent>\n"
    L"\t</AuditTrailEvent>\n"
    L"</FDT>\n";

inline constexpr wchar_t g_qxFDT_AuditDeviceStatusEntry[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns          =\"x-schema:DTMAuditTrailSchema.xml\"\n"
    L"\t xmlns:fdt      =\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"\t<AuditTrailEvent %s >\n"
    L"\t\t<AuditTrailDeviceStatusEvent fdt:statusFlag=\"%s\">\n"
    L"\t\t\t%s \n"
    L"\t\t</AuditTrailDeviceStatusEvent>\n"
    L"\t</AuditTrailEvent>\n"
    L"</FDT>";

// The status information of a device-status entry with an entry name: the
// index, the name and the entry-descriptor part.
inline constexpr wchar_t g_qxFDT_AuditStatusInformation[] =
    L"<fdt:StatusInformation readAccess=\"1\" writeAccess=\"0\">\n"
    L"\t<fdt:EnumeratorEntry index=\"%d\" name=\"%s\" %s />\n"
    L"</fdt:StatusInformation>\n";

namespace qxfdt_audit {

inline bool IsEmpty(BSTR bs) { return SysStringLen(bs) == 0; }

// ' fdt:descriptor="<text>" ' for a descriptor, else a single blank.
inline std::wstring DescriptorPart(BSTR bsDescriptor) {
  if (IsEmpty(bsDescriptor)) return L" ";
  return L" fdt:descriptor=\"" + XmlEscape(bsDescriptor) + L"\" ";
}

}  // namespace qxfdt_audit

template <class T>
class ATL_NO_VTABLE CqxFDT_AuditTrailImpl : public ATL::IDispatchImpl<IqxFdtAuditTrail> {
 public:
  // ---- IqxFdtAuditTrail ----
  // Opens (TRUE) or closes a transaction; the result is the frame's consent,
  // TRUE at once when the transaction already is as asked. Without a frame
  // or its audit trail: S_OK with FALSE.
  STDMETHOD(EnableTransaction)(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) override;
  // A complete entry, passed on unchanged.
  STDMETHOD(AddEvent)(BSTR bsEntryDocument) override;
  STDMETHOD(AddDeviceStatusEvent)(BSTR bsDescriptor, VARIANT vStatusFlag, VARIANT vEntryIndex, BSTR bsEntryName,
                                  BSTR bsEntryDescriptor) override;
  STDMETHOD(AddFunctionEvent)(BSTR bsDescriptor, BSTR bsDisplayText) override;
  STDMETHOD(AddVariableEvent)(BSTR bsDescriptor, BSTR bsVariableEventName, BSTR bsOldValue,
                              BSTR bsNewValue) override;

  bool IsAuditTransactionOpen() const { return m_bAuditTrailEnabled; }

 protected:
  std::atomic<bool> m_bAuditTrailEnabled{false};

 private:
  // The frame's audit trail, asked of the frame's container now; null
  // without either.
  CComPtr<IDtmAuditTrailEvents> FrameAuditTrail();
  // Hands a formatted entry to the frame with the DTM's system tag.
  HRESULT SendEntry(IDtmAuditTrailEvents* spAuditTrailEvents, BSTR bsEntry);
};

template <class T>
CComPtr<IDtmAuditTrailEvents> CqxFDT_AuditTrailImpl<T>::FrameAuditTrail() {
  CComPtr<IUnknown> spContainer;
  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents;
  if (static_cast<T*>(this)->GetContainer(&spContainer) && spContainer)
    spContainer->QueryInterface(__uuidof(IDtmAuditTrailEvents), reinterpret_cast<void**>(&spAuditTrailEvents));
  return spAuditTrailEvents;
}

template <class T>
HRESULT CqxFDT_AuditTrailImpl<T>::SendEntry(IDtmAuditTrailEvents* spAuditTrailEvents, BSTR bsEntry) {
  CComBSTR bsSystemTag;
  HRESULT hRes = static_cast<T*>(this)->GetSystemTag(&bsSystemTag);
  QXFDT_CHECK_HR(hRes);
  hRes = spAuditTrailEvents->OnAuditTrailEvent(bsSystemTag, bsEntry);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

template <class T>
STDMETHODIMP CqxFDT_AuditTrailImpl<T>::EnableTransaction(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_AuditTrailImpl::EnableTransaction");
  QXFDT_CHECK(0 != pvbResult, E_UNEXPECTED);
  *pvbResult = VARIANT_FALSE;
  const bool bOpen = vbEnable != VARIANT_FALSE;
  if (bOpen == m_bAuditTrailEnabled) {
    *pvbResult = VARIANT_TRUE;
    return S_OK;
  }
  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
  if (!QXFDT_ASSERT(spAuditTrailEvents)) return S_OK;
  CComBSTR bsSystemTag;
  HRESULT hRes = static_cast<T*>(this)->GetSystemTag(&bsSystemTag);
  QXFDT_CHECK_HR(hRes);
  // The frame's answer lands in the caller's result; a failing frame is
  // only traced, its answer decides.
  hRes = bOpen ? spAuditTrailEvents->OnStartTransaction(bsSystemTag, pvbResult)
               : spAuditTrailEvents->OnEndTransaction(bsSystemTag, pvbResult);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  if (*pvbResult) m_bAuditTrailEnabled = bOpen;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_AuditTrailImpl<T>::AddEvent(BSTR bsEntryDocument) {
  QXFDT_TRACE_METHOD(L"CqxFDT_AuditTrailImpl::AddEvent");
  if (!m_bAuditTrailEnabled) return S_OK;
  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
  QXFDT_CHECK(spAuditTrailEvents, E_FAIL);
  return SendEntry(spAuditTrailEvents, bsEntryDocument);
}

template <class T>
STDMETHODIMP CqxFDT_AuditTrailImpl<T>::AddFunctionEvent(BSTR bsDescriptor, BSTR bsDisplayText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_AuditTrailImpl::AddFunctionEvent");
  if (!m_bAuditTrailEnabled) return S_OK;
  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
  QXFDT_CHECK(spAuditTrailEvents, E_FAIL);
  CComBSTR bsEntry;
  HRESULT hRes = FormatFdtBSTR(&bsEntry, g_qxFDT_AuditFunctionEntry, qxfdt_audit::DescriptorPart(bsDescriptor).c_str(),
                               XmlEscape(bsDisplayText).c_str());
  QXFDT_CHECK_HR(hRes);
  return SendEntry(spAuditTrailEvents, bsEntry);
}

template <class T>
STDMETHODIMP CqxFDT_AuditTrailImpl<T>::AddVariableEvent(BSTR bsDescriptor, BSTR bsVariableEventName, BSTR bsOldValue,
                                                        BSTR bsNewValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_AuditTrailImpl::AddVariableEvent");
  QXFDT_CHECK(0 != bsVariableEventName, E_INVALIDARG);
  if (!m_bAuditTrailEnabled) return S_OK;
  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
  QXFDT_CHECK(spAuditTrailEvents, E_FAIL);
  CComBSTR bsEntry;
  HRESULT hRes = FormatFdtBSTR(&bsEntry, g_qxFDT_AuditVariableEntry, qxfdt_audit::DescriptorPart(bsDescriptor).c_str(),
                               XmlEscape(bsVariableEventName).c_str(), XmlEscape(bsOldValue).c_str(),
                               XmlEscape(bsNewValue).c_str());
  QXFDT_CHECK_HR(hRes);
  return SendEntry(spAuditTrailEvents, bsEntry);
}

template <class T>
STDMETHODIMP CqxFDT_AuditTrailImpl<T>::AddDeviceStatusEvent(BSTR bsDescriptor, VARIANT vStatusFlag,
                                                            VARIANT vEntryIndex, BSTR bsEntryName,
                                                            BSTR bsEntryDescriptor) {
  QXFDT_TRACE_METHOD(L"CqxFDT_AuditTrailImpl::AddDeviceStatusEvent");
  if (!m_bAuditTrailEnabled) return S_OK;
  CComVariant vStatus;
  HRESULT hRes = VariantChangeType(&vStatus, &vStatusFlag, 0, VT_UI4);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(vStatus.ulVal <= static_cast<ULONG>(dvsINVALID), E_FAIL);
  CComBSTR bsStatus;
  hRes = ConvertXMLValueToString(static_cast<EqxFDT_DeviceStatus>(vStatus.ulVal), &bsStatus);
  QXFDT_CHECK_HR(hRes);

  // A blank, or the named entry of the status with its index.
  std::wstring statusInformation = L" ";
  if (!qxfdt_audit::IsEmpty(bsEntryName)) {
    CComVariant vIndex;
    hRes = VariantChangeType(&vIndex, &vEntryIndex, 0, VT_UI4);
    QXFDT_CHECK_HR(hRes);
    const std::wstring entryDescriptorPart =
        qxfdt_audit::IsEmpty(bsEntryDescriptor) ? L" " : L" descriptor=\"" + XmlEscape(bsEntryDescriptor) + L"\" ";
    CComBSTR bsInformation;
    hRes = FormatFdtBSTR(&bsInformation, g_qxFDT_AuditStatusInformation, static_cast<int>(vIndex.ulVal),
                         XmlEscape(bsEntryName).c_str(), entryDescriptorPart.c_str());
    QXFDT_CHECK_HR(hRes);
    statusInformation.assign(bsInformation.m_str, bsInformation.Length());
  }

  CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
  QXFDT_CHECK(spAuditTrailEvents, E_FAIL);
  CComBSTR bsEntry;
  hRes = FormatFdtBSTR(&bsEntry, g_qxFDT_AuditDeviceStatusEntry, qxfdt_audit::DescriptorPart(bsDescriptor).c_str(),
                       bsStatus.m_str, statusInformation.c_str());
  QXFDT_CHECK_HR(hRes);
  return SendEntry(spAuditTrailEvents, bsEntry);
}
