#include "FdtTopologyScanRequestData.h"

#include <new>
#include <string_view>
#include <vector>

bool SqxFdtBusAddressRanges::AllocateRanges(DWORD dwCount) {
  FreeRanges();
  if (0 == dwCount) return true;
  m_pRanges = new (std::nothrow) SqxFdtBusAddrRange[dwCount];
  QXFDT_CHECK(0 != m_pRanges, false);
  m_dwCount = dwCount;
  return true;
}

void SqxFdtBusAddressRanges::FreeRanges() {
  delete[] m_pRanges;
  m_pRanges = nullptr;
  m_dwCount = 0;
}

bool SqxFdtBusAddressRanges::Serialize() {
  DWORD dwCount = m_dwCount;
  if (!PackAll(m_bsBusCategory, dwCount)) return false;
  if (IsUnpacking()) {
    // Each range is one element: a count beyond them is refused before
    // anything is allocated.
    QXFDT_CHECK(dwCount <= RemainingElements(), false);
    if (!AllocateRanges(dwCount)) return false;
  }
  for (DWORD d = 0; d < m_dwCount; ++d)
    if (!Pack(m_pRanges[d])) return false;
  return true;
}

HRESULT SqxFdtScanRequest::Init(IXMLDOMDocument* pDoc) {
  QXFDT_TRACE_METHOD(L"SqxFdtScanRequest::Init");
  QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
  m_sBusAddressRanges.m_bsBusCategory.Empty();
  m_sScanMode.m_bsBusCategory.Empty();
  HRESULT hRes = GetOptXMLValue(&m_sBusAddressRanges.m_bsBusCategory, &m_bValidBusAddressRanges, pDoc,
                                CComBSTR(L"FDT/BusAddressRanges/@fdt:busCategory"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes =
      GetOptXMLValue(&m_sScanMode.m_bsBusCategory, &m_bValidScanMode, pDoc, CComBSTR(L"FDT/ScanMode/@fdt:busCategory"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  QXFDT_CHECK(m_bValidBusAddressRanges != m_bValidScanMode, E_UNEXPECTED);
  return m_bValidBusAddressRanges ? InitRanges(pDoc) : InitScanMode(pDoc);
}

HRESULT SqxFdtScanRequest::InitRanges(IXMLDOMDocument* pDoc) {
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  QXFDT_CHECK(GetSelectedNodes(pDoc, L"FDT/BusAddressRanges/BusAddressRange", &nodes), E_FAIL);
  QXFDT_CHECK(m_sBusAddressRanges.AllocateRanges(static_cast<DWORD>(nodes.size())), E_OUTOFMEMORY);
  // A range without its first address fails, as its reader's E_FAIL.
  for (size_t i = 0; i < nodes.size(); ++i)
    QXFDT_CHECK(ReadFields(SqxFdtBusAddrRange::kFields, m_sBusAddressRanges.m_pRanges[i], nodes[i], nullptr), E_FAIL);
  return S_OK;
}

HRESULT SqxFdtScanRequest::InitScanMode(IXMLDOMDocument* pDoc) {
  CComBSTR bsMode;
  HRESULT hRes = GetXMLValue(&bsMode, pDoc, CComBSTR(L"FDT/ScanMode/@scanMode"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  m_sScanMode.m_eScanMode = smNONE;
  if (bsMode == L"allAddresses") m_sScanMode.m_eScanMode = smALL_ADDRESSES;
  if (bsMode == L"openGUI") m_sScanMode.m_eScanMode = smOPEN_GUI;
  return S_OK;
}

namespace {

// The conversions of a template in order ("ssssuuu"); a template that is
// not exactly what the caller formats is refused, so no resource text can
// make the formatter read arguments that are not there.
std::wstring Conversions(BSTR bsTemplate) {
  std::wstring_view text(bsTemplate ? bsTemplate : L"", SysStringLen(bsTemplate));
  std::wstring conversions;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') continue;
    if (++i >= text.size()) return L"?";
    if (text[i] == L'%') continue;
    conversions += text[i];
  }
  return conversions;
}

bool IsBlank(BSTR bsText) {
  const std::wstring_view text(bsText ? bsText : L"", SysStringLen(bsText));
  return text.find_first_not_of(L" \t\r\n") == std::wstring_view::npos;
}

}  // namespace

HRESULT FormatTopologyScanDevice(BSTR bsTemplate, LPCWSTR pszDeviceType, BSTR bsTag, BSTR bsDevID, BSTR bsInner,
                                 UINT nLinkId, UINT nNodeId, UINT nSelector, BSTR* pbsDevice) {
  QXFDT_CHECK(0 != pbsDevice, E_POINTER);
  *pbsDevice = nullptr;
  QXFDT_CHECK(Conversions(bsTemplate) == L"ssssuuu", E_FAIL);
  // A device is described by at least one VFD identification; one without
  // any cannot be written and is left out of the scan.
  if (IsBlank(bsInner)) return S_FALSE;
  return FormatFdtBSTR(
      pbsDevice, bsTemplate, XmlEscape(std::wstring_view(pszDeviceType ? pszDeviceType : L"")).c_str(),
      XmlEscape(bsTag).c_str(), XmlEscape(bsDevID).c_str(), bsInner ? bsInner : L"", nLinkId, nNodeId, nSelector);
}

HRESULT FormatTopologyScanDocument(BSTR bsTemplate, BSTR bsDevices, BSTR* pbsDoc) {
  QXFDT_CHECK(0 != pbsDoc, E_POINTER);
  QXFDT_CHECK(Conversions(bsTemplate) == L"s", E_FAIL);
  return FormatFdtBSTR(pbsDoc, bsTemplate, SysStringLen(bsDevices) ? bsDevices : L" ");
}
