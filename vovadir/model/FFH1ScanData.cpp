/*
 * Turns the result of a channel scan into XML text. The document export asks each station entry
 * for its element, joins the pieces and wraps them in the header with bus category and result
 * state. An entry in turn builds its optional parts first and then formats them together with its
 * fixed fields. Optional parts that are absent become a single blank, so the format strings keep
 * the same number of arguments in every case.
 */
#include "FFH1ScanData.h"

HRESULT FFH1ScanIdentification::GetManSpecDoc(BSTR* pbsManSpec) {
  QXFDT_CHECK(0 != pbsManSpec, E_INVALIDARG);
  if (!m_bValidManSpec) {
    *pbsManSpec = SysAllocString(L" ");
    return *pbsManSpec ? S_OK : E_OUTOFMEMORY;
  }
  // The text is escaped because it lands inside an attribute; a quote or ampersand in it would
  // otherwise break the whole document.
  return FormatFdtBSTR(pbsManSpec,
                       L"\t<ManufacturerSpecificExtension profibusident:manufacturerSpecificExtension=\"%s\"/>\n",
                       XmlEscape(m_bsManSpec).c_str());
}

HRESULT FFH1ScanIdentification::Export(BSTR* pbsDoc) {
  QXFDT_TRACE_METHOD(L"FFH1ScanIdentification::Export");
  QXFDT_CHECK(0 != pbsDoc, E_INVALIDARG);
  CComBSTR bsManSpec;
  HRESULT hRes = GetManSpecDoc(&bsManSpec);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  LPCWSTR pszConfigured = L" ";
  // The attribute is written only with its flag set. Then 1 gives configured, and 0 or 2 both give
  // unConfigured.
  if (m_bValidConfiguredState)
    pszConfigured = 1 == m_dwConfiguredState ? L"configuredState=\"configured\"" : L"configuredState=\"unConfigured\"";
  CComBSTR bsCommError;
  // A communication error that cannot be exported is dropped and the station is still written,
  // unlike a failing manufacturer extension, which ends the export above.
  if (!m_bValidCommError || FAILED(m_sCommError.Export(&bsCommError))) bsCommError = L" ";
  // The arguments are matched to the placeholders by position alone, so both lists must change
  // together. The 16-bit fields are widened to suit %u, and the escaped temporaries live until the
  // call has returned.
  return FormatFdtBSTR(pbsDoc,
                       L"<ScanIdentification_FF_H1 %s>\n%s    <IdAddress fieldbusident:deviceAddress=\"%s\"/>\n"
                       L"    <IdTypeID fieldbusident:dev_type=\"%u\"/>\n"
                       L"    <IdBusProtocol fieldbusident:busProtocol=\"protocol_FF_H1\"/>\n"
                       L"    <IdManufacturer fieldbusident:manufacturerID=\"%u\"/>\n"
                       L"    <IdHardwareRevision fieldbusident:device_dd_Revision=\"%u\"/>\n"
                       L"    <IdSoftwareRevision fieldbusident:device_dd_Revision=\"%u\"/>\n"
                       L"    <IdTag fieldbusident:pd_tag=\"%s\"/>\n"
                       L"    <IdSerialNumber fieldbusident:dev_id=\"%s\"/>\n%s\n</ScanIdentification_FF_H1>\n",
                       pszConfigured, qxff_detail::VarArg(bsCommError), XmlEscape(m_bsDeviceAddress).c_str(),
                       unsigned{m_wDeviceType}, static_cast<unsigned>(m_dwManufacturerID),
                       unsigned{m_wHardwareRevision}, unsigned{m_wSoftwareRevision}, XmlEscape(m_bsPDTag).c_str(),
                       XmlEscape(m_bsDeviceID).c_str(), qxff_detail::VarArg(bsManSpec));
}

namespace {

// The default also covers 0, the initial value of m_dwResultState, so a document whose state was
// never set reports an error and not a finished scan.
LPCWSTR ResultStateName(DWORD dwResultState) {
  switch (dwResultState) {
    case srsPROVISIONAL:
      return L"provisional";
    case srsFINAL:
      return L"final";
    default:
      return L"error";
  }
}

}  // namespace

// The prefix profibusident of the manufacturer extension is declared for the
// identification namespace, in which its attribute is defined.
HRESULT FFH1ScanData::Export(BSTR* pbsDoc) {
  QXFDT_TRACE_METHOD(L"FFH1ScanData::Export");
  QXFDT_CHECK(0 != pbsDoc, E_INVALIDARG);
  CComBSTR bsEntries;
  for (const std::unique_ptr<FFH1ScanIdentification>& pEntry : m_vEntries) {
    CComBSTR bsEntry;
    // Null entries are passed over like failing ones: of three stations with one failing, two are
    // written.
    if (pEntry && SUCCEEDED(pEntry->Export(&bsEntry))) bsEntries += bsEntry;
  }
  if (0 == bsEntries.Length()) bsEntries = L" ";
  return FormatFdtBSTR(pbsDoc,
                       L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTFieldbusScanIdentSchema.xml\" "
                       L"xmlns:fieldbusident=\"x-schema:FDTFieldbusIdentSchema.xml\" "
                       L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
                       L"xmlns:profibusident=\"x-schema:FDTFieldbusIdentSchema.xml\">\n"
                       L"<ScanIdentifications fdt:busCategory=\"%s\" resultState=\"%s\">\n%s</ScanIdentifications>\n"
                       L"</FDT>\n",
                       XmlEscape(m_bsBusCategory).c_str(), ResultStateName(m_dwResultState),
                       qxff_detail::VarArg(bsEntries));
}
