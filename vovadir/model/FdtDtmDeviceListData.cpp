/*
 * Reads and writes the FDT device-list document, in which devices carry bus addresses and optional
 * error details. Reading goes from the list to its devices to their addresses, and a failure at
 * any level fails the whole read. Writing builds the text from the inside out in the same nesting.
 * Enumerated attributes are held as numbers that index the word tables below, so both directions
 * share one mapping. Addresses stay text until a caller asks for a number.
 */
#include "FdtDtmDeviceListData.h"

#include <new>

namespace {

// The position of a word is its stored value, for example 2 for failedDuplicateAddress. Reordering
// the table would change the meaning of values held elsewhere; new words belong at the end.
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
  // The comparison takes the whole word: "cancelled" stores 3. No early exit is needed, since the
  // words differ and at most one matches.
  for (DWORD d = 0; d < _countof(kErrorInfoNames); ++d)
    if (bsWord == kErrorInfoNames[d]) *pdwErrorInfo = d;
  return S_OK;
}

// " " when the flag is clear, else errorInfo="<word>"; E_FAIL for a value
// without a word.
HRESULT ErrorInfoFragment(bool bValid, DWORD dwErrorInfo, std::wstring* pFragment) {
  *pFragment = L" ";
  if (!bValid) return S_OK;
  // The negated string literal is false, so it leaves the condition as it is and merely carries a
  // message. The check keeps the table from being read past its end.
  QXFDT_CHECK(dwErrorInfo < _countof(kErrorInfoNames) || !"invalid errorinfo!", E_FAIL);
  *pFragment = std::wstring(L"errorInfo=\"") + kErrorInfoNames[dwErrorInfo] + L"\"";
  return S_OK;
}

// Reads each node the path selects into a new entry of the list; the first
// entry that cannot be made or read ends the walk with its failure.
template <class TEntry, class TRead>
HRESULT ReadEachEntry(IXMLDOMNode* pNode, LPCWSTR pszPath, std::vector<std::unique_ptr<TEntry>>* pvEntries,
                      TRead read) {
  HRESULT hRes = S_OK;
  // An entry joins the list only after it was read, so a failing one is freed by its unique_ptr
  // while earlier ones stay. New entries are appended to whatever the list already holds.
  const bool bRead = ForEachSelectedNode(pNode, pszPath, [&](IXMLDOMNode* pItem) {
    std::unique_ptr<TEntry> pEntry(new (std::nothrow) TEntry);
    hRes = pEntry ? read(*pEntry, pItem) : E_OUTOFMEMORY;
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
    pvEntries->push_back(std::move(pEntry));
    return true;
  });
  // The walk can also fail without an entry being at fault; hRes is still S_OK then, and E_FAIL
  // keeps that from looking like success.
  return bRead ? S_OK : (FAILED(hRes) ? hRes : E_FAIL);
}

std::wstring ErrorDescriptionFragment(bool bValid, const CComBSTR& bsDescription) {
  // A set flag with an empty description still writes no attribute, so such a device reads back
  // with the flag clear.
  if (!bValid || 0 == bsDescription.Length()) return L" ";
  return L"errorDescription=\"" + XmlEscape(bsDescription) + L"\"";
}

}  // namespace

HRESULT FdtDtmDeviceData::Init(IXMLDOMNode* pDoc) {
  QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
  HRESULT hRes = ReadErrorInfo(pDoc, L"@errorInfo", &m_bValidErrorInfo, &m_dwErrorInfo);
  if (FAILED(hRes)) return hRes;
  // The member is emptied before its address is passed on, since a callee that simply stores a new
  // string would leak the old one.
  m_bsErrorDescription.Empty();
  hRes = GetOptXMLValue(&m_bsErrorDescription, &m_bValidErrorDescription, pDoc, CComBSTR(L"@errorDescription"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  m_bsSystemTag.Empty();
  // The system tag has no valid flag: unlike the error fields it is required, and failing to read
  // it fails the device.
  hRes = GetXMLValue(&m_bsSystemTag, pDoc, CComBSTR(L"@fdt:systemTag"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // The path is relative because pDoc is a single Device node here, not the document; the list's
  // own Init uses paths starting at FDT.
  return ReadEachEntry(pDoc, L"BusAddressList/BusAddress", &m_vAddresses,
                       [](FdtDtmBusAddressData& address, IXMLDOMNode* pNode) {
                         return GetXMLValue(&address.m_bsAddress, pNode, CComBSTR(L"@fdt:busAddress"));
                       });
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
    // An unknown word leaves d at the table size, 3, and is refused. This is stricter than
    // errorInfo, where an unknown word is let through.
    QXFDT_CHECK(d < _countof(kShowUINames) || !"bsGUI == \"setNextValidAddress\"", E_FAIL);
    m_dwShowUserInterface = d;
  }
  hRes = ReadErrorInfo(pDoc, L"FDT/DeviceList/@errorInfo", &m_bValidErrorInfo, &m_dwErrorInfo);
  if (FAILED(hRes)) return hRes;
  m_bsErrorDescription.Empty();
  hRes = GetOptXMLValue(&m_bsErrorDescription, &m_bValidErrorDescription, pDoc,
                        CComBSTR(L"FDT/DeviceList/@errorDescription"));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return ReadEachEntry(pDoc, L"FDT/DeviceList/Device", &m_vDevices, [](FdtDtmDeviceData& device, IXMLDOMNode* pNode) {
    // Whatever made a device fail, even lack of memory, reaches the caller as E_FAIL.
    return SUCCEEDED(device.Init(pNode)) ? S_OK : E_FAIL;
  });
}

HRESULT FdtDtmDeviceListData::Export(BSTR* pbsOut) {
  QXFDT_TRACE_METHOD(L"FdtDtmDeviceListData::Export");
  QXFDT_CHECK(0 != pbsOut, E_INVALIDARG);
  // A list without devices is refused. One holding nothing but null entries passes this check and
  // is written with a blank in place of the devices.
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
    // One device that cannot be written ends the export, so the document never silently lacks a
    // device that was present in the list.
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

// Accepts blanks or tabs, one optional sign, decimal digits and again blanks or tabs: " -12 "
// gives -12, while "+", "12a" and an empty text give false. *plValue is set only on success.
bool FdtDtmBusAddressData::ToNumber(LONG* plValue) const {
  const wchar_t* p = m_bsAddress.m_str ? m_bsAddress.m_str : L"";
  const wchar_t* pEnd = p + m_bsAddress.Length();
  while (p < pEnd && (*p == L' ' || *p == L'\t')) ++p;
  bool bNegative = false;
  if (p < pEnd && (*p == L'+' || *p == L'-')) bNegative = *p++ == L'-';
  LONG lValue = 0;
  const wchar_t* pDigits = p;
  while (p < pEnd && *p >= L'0' && *p <= L'9') {
    // Digits stop counting once the value reaches 100000, so the largest result is 99999 * 10 + 9
    // = 999999 and a LONG cannot overflow. "12345678" therefore yields 123456, which is not exact
    // but still far too large for a byte address; leading zeros do no harm.
    if (lValue < 100000) lValue = lValue * 10 + (*p - L'0');
    ++p;
  }
  if (p == pDigits) return false;
  while (p < pEnd && (*p == L' ' || *p == L'\t')) ++p;
  // Anything left after the trailing blanks rejects the whole text, so a number is never taken
  // from the front of a longer word.
  if (p != pEnd) return false;
  *plValue = bNegative ? -lValue : lValue;
  return true;
}
