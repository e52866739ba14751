#include "FdtDtmDeviceListData.h"

#include <new>

namespace {

constexpr LPCWSTR kErrorInfoNames[] = {L"ok", L"failedToSet", L"failedDuplicateAddress", L"cancelled",
                                       L"dtmSpecificError"};
constexpr LPCWSTR kShowUINames[] = {L"noUserInterface", L"openUserInterface", L"setNextValidAddress"};

// Reads the optional errorInfo; a word it does not know leaves the value
// as it was (the flag is set all the same).
HRESULT ReadErrorInfo(IXMLDOMNode* pNode, LPCWSTR pszPath, bool* pbValid, DWORD* pdwErrorInfo) {
  CComBSTR bsWord;
  HRESULT hRes = GetOptXMLValue(&bsWord, pbValid, pNode, CComBSTR(pszPath));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (!*pbValid) return S_OK;
  for (DWORD d = 0; d < _countof(kErrorInfoNames); ++d)
    if (bsWord == kErrorInfoNames[d]) *pdwErrorInfo = d;
  return S_OK;
}

// " " when the flag is clear, else errorInfo="<word>"; E_FAIL for a value
// without a word.
HRESULT ErrorInfoFragment(bool bValid, DWORD dwErrorInfo, std::wstring* pFragment) {
  *pFragment = L" ";
  if (!bValid) return S_OK;
  QXFDT_CHECK(dwErrorInfo < _countof(kErrorInfoNames) || !"invalid errorinfo!", E_FAIL);
  *pFragment = std::wstring(L"errorInfo=\"") + kErrorInfoNames[dwErrorInfo] + L"\"";
  return S_OK;
}

std::wstring ErrorDescriptionFragment(bool bValid, const CComBSTR& bsDescription) {
  if (!bValid || 0 == bsDescription.Length()) return L" ";
  return L"errorDescription=\"" + XmlEscape(bsDescription) + L"\"";
}

}  // namespace

HRESULT FdtDtmDeviceData::Init(IXMLDOMNode* pDoc) {
  QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
  HRESULT hRes = ReadErrorInfo(pDoc, L"@errorInfo", &m_bValidErrorInfo, &m_dwErrorInfo);
  if (FAILED(hRes)) return hRes;
  m_bsErrorDescription.Empty();
  hRes = GetOptXMLValue(&m_bsErrorDescription, &m_bValidErrorDescription, pDoc, CComBSTR(L"@errorDescription"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  m_bsSystemTag.Empty();
  hRes = GetXMLValue(&m_bsSystemTag, pDoc, CComBSTR(L"@fdt:systemTag"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  CComPtr<IXMLDOMNodeList> spList;
  hRes = pDoc->selectNodes(CComBSTR(L"BusAddressList/BusAddress"), &spList);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(spList, E_POINTER);
  LONG nLength = 0;
  spList->get_length(&nLength);
  for (LONG i = 0; i < nLength; ++i) {
    CComPtr<IXMLDOMNode> spNode;
    if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
    std::unique_ptr<FdtDtmBusAddressData> pAddr(new (std::nothrow) FdtDtmBusAddressData);
    QXFDT_CHECK(0 != pAddr, E_OUTOFMEMORY);
    hRes = GetXMLValue(&(pAddr->m_bsAddress), spNode, CComBSTR(L"@fdt:busAddress"));
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    m_vAddresses.push_back(std::move(pAddr));
  }
  return S_OK;
}

HRESULT FdtDtmDeviceData::Export(BSTR* pbsOut) {
  QXFDT_CHECK(0 != pbsOut, E_INVALIDARG);
  std::wstring errorInfo;
  HRESULT hRes = ErrorInfoFragment(m_bValidErrorInfo, m_dwErrorInfo, &errorInfo);
  if (FAILED(hRes)) return hRes;
  std::wstring addresses;
  for (const std::unique_ptr<FdtDtmBusAddressData>& pAddr : m_vAddresses)
    if (pAddr) addresses += L"<BusAddress fdt:busAddress=\"" + XmlEscape(pAddr->m_bsAddress) + L"\" />\n";
  // A BusAddressList holds at least one address: a device without any has none.
  if (!addresses.empty()) addresses = L"<BusAddressList>" + addresses + L"\n</BusAddressList>\n";
  return FormatFdtBSTR(pbsOut, L"<Device fdt:systemTag=\"%s\" %s %s>\n%s</Device>\n", XmlEscape(m_bsSystemTag).c_str(),
                       errorInfo.c_str(),
                       ErrorDescriptionFragment(m_bValidErrorDescription, m_bsErrorDescription).c_str(),
                       addresses.c_str());
}

HRESULT FdtDtmDeviceListData::Init(IXMLDOMDocument* pDoc) {
  QXFDT_TRACE_METHOD(L"FdtDtmDeviceListData::Init");
  QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
  CComBSTR bsGUI;
  HRESULT hRes = GetOptXMLValue(&bsGUI, &m_bValidShowUI, pDoc, CComBSTR(L"FDT/DeviceList/@showUserInterface"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (m_bValidShowUI) {
    DWORD d = 0;
    while (d < _countof(kShowUINames) && !(bsGUI == kShowUINames[d])) ++d;
    QXFDT_CHECK(d < _countof(kShowUINames) || !"bsGUI == \"setNextValidAddress\"", E_FAIL);
    m_dwShowUserInterface = d;
  }
  hRes = ReadErrorInfo(pDoc, L"FDT/DeviceList/@errorInfo", &m_bValidErrorInfo, &m_dwErrorInfo);
  if (FAILED(hRes)) return hRes;
  m_bsErrorDescription.Empty();
  hRes = GetOptXMLValue(&m_bsErrorDescription, &m_bValidErrorDescription, pDoc,
                        CComBSTR(L"FDT/DeviceList/@errorDescription"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  CComPtr<IXMLDOMNodeList> spList;
  hRes = pDoc->selectNodes(CComBSTR(L"FDT/DeviceList/Device"), &spList);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(spList, E_POINTER);
  LONG nLength = 0;
  spList->get_length(&nLength);
  for (LONG i = 0; i < nLength; ++i) {
    CComPtr<IXMLDOMNode> spNode;
    if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
    std::unique_ptr<FdtDtmDeviceData> pDev(new (std::nothrow) FdtDtmDeviceData);
    QXFDT_CHECK(0 != pDev, E_OUTOFMEMORY);
    QXFDT_CHECK(SUCCEEDED(pDev->Init(spNode)), E_FAIL);
    m_vDevices.push_back(std::move(pDev));
  }
  return S_OK;
}

HRESULT FdtDtmDeviceListData::Export(BSTR* pbsOut) {
  QXFDT_TRACE_METHOD(L"FdtDtmDeviceListData::Export");
  QXFDT_CHECK(0 != pbsOut, E_INVALIDARG);
  QXFDT_CHECK(0 < m_vDevices.size(), E_UNEXPECTED);
  std::wstring errorInfo;
  HRESULT hRes = ErrorInfoFragment(m_bValidErrorInfo, m_dwErrorInfo, &errorInfo);
  if (FAILED(hRes)) return hRes;
  std::wstring showUI = L" ";
  if (m_bValidShowUI) {
    QXFDT_CHECK(m_dwShowUserInterface < _countof(kShowUINames) || !"invalid showUserInterface!", E_FAIL);
    showUI = std::wstring(L"showUserInterface=\"") + kShowUINames[m_dwShowUserInterface] + L"\"";
  }
  CComBSTR bsDevices;
  for (const std::unique_ptr<FdtDtmDeviceData>& pDev : m_vDevices) {
    if (!pDev) continue;
    CComBSTR bsTemp;
    hRes = pDev->Export(&bsTemp);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    bsDevices += bsTemp;
  }
  if (0 == bsDevices.Length()) bsDevices = L" ";
  return FormatFdtBSTR(
      pbsOut,
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList %s %s %s>\n%s\n</DeviceList>\n</FDT>",
      errorInfo.c_str(), ErrorDescriptionFragment(m_bValidErrorDescription, m_bsErrorDescription).c_str(),
      showUI.c_str(), qxff_detail::VarArg(bsDevices));
}
