// Golden documents other than transactions: scan requests, the
// scan-identification and topology-scan answers, the device list and the
// communication-error document.
#include <gtest/gtest.h>

#include <algorithm>

#include "FFH1ScanData.h"
#include "FdtDtmDeviceListData.h"
#include "FdtTopologyScanRequestData.h"
#include "datamodel_test_support.h"
#include "qxFDT_Resources.h"

namespace {

using dmtest::Narrow;
using dmtest::Text;

const wchar_t kBusCategory[] = L"036D1691-387B-11D4-86E1-00E0987270B9";

// A scan request as frames write it, with and without a default namespace:
// the reader selects names as they are written.
std::wstring ScanDocument(const std::wstring& body, bool bDefaultNamespace) {
  std::wstring head = L"<?xml version=\"1.0\"?>\n<FDT ";
  if (bDefaultNamespace) head += L"xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\" ";
  head +=
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\" "
      L"xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n";
  return head + body + L"\n</FDT>\n";
}

TEST(GoldenScanRequest, RangesReadAndCrossAPacking) {
  const std::wstring body =
      L"<BusAddressRanges fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\">\n"
      L"<BusAddressRange busAddressBegin=\"16\" busAddressEnd=\"31\"/>\n<BusAddressRange busAddressBegin=\"40\"/>\n"
      L"</BusAddressRanges>";
  for (bool bDefaultNamespace : {false, true}) {
    dmtest::Parsed parsed = dmtest::ParsePlain(ScanDocument(body, bDefaultNamespace));
    ASSERT_TRUE(parsed) << Narrow(parsed.reason);
    SqxFdtScanRequest request;
    ASSERT_EQ(S_OK, request.Init(parsed.spDoc));
    SqxFdtScanRequest unpacked;
    ASSERT_TRUE(dmtest::PackInto(request, unpacked));
    EXPECT_TRUE(unpacked.m_bValidBusAddressRanges);
    EXPECT_FALSE(unpacked.m_bValidScanMode);
    const SqxFdtBusAddressRanges& ranges = unpacked.m_sBusAddressRanges;
    EXPECT_EQ(kBusCategory, Text(ranges.m_bsBusCategory));
    ASSERT_EQ(2u, ranges.m_dwCount);
    EXPECT_EQ(L"16", Text(ranges.m_pRanges[0].m_bsBusAddressBegin));
    EXPECT_TRUE(ranges.m_pRanges[0].m_bValidBusAddressEnd);
    EXPECT_EQ(L"31", Text(ranges.m_pRanges[0].m_bsBusAddressEnd));
    EXPECT_EQ(L"40", Text(ranges.m_pRanges[1].m_bsBusAddressBegin));
    EXPECT_FALSE(ranges.m_pRanges[1].m_bValidBusAddressEnd);
  }
}

TEST(GoldenScanRequest, ModeReadAndCrossAPacking) {
  struct Case {
    const wchar_t* pszMode;
    int nExpected;
  };
  for (const Case& c : {Case{L"allAddresses", smALL_ADDRESSES}, Case{L"openGUI", smOPEN_GUI}, Case{L"other", smNONE}}) {
    const std::wstring body = std::wstring(
                                  L"<ScanMode fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\" "
                                  L"scanMode=\"") +
                              c.pszMode + L"\"/>";
    dmtest::Parsed parsed = dmtest::ParsePlain(ScanDocument(body, true));
    ASSERT_TRUE(parsed) << Narrow(parsed.reason);
    SqxFdtScanRequest request;
    ASSERT_EQ(S_OK, request.Init(parsed.spDoc));
    SqxFdtScanRequest unpacked;
    ASSERT_TRUE(dmtest::PackInto(request, unpacked));
    EXPECT_TRUE(unpacked.m_bValidScanMode);
    EXPECT_FALSE(unpacked.m_bValidBusAddressRanges);
    EXPECT_EQ(c.nExpected, unpacked.m_sScanMode.m_eScanMode) << Narrow(c.pszMode);
    EXPECT_EQ(kBusCategory, Text(unpacked.m_sScanMode.m_bsBusCategory));
  }
}

std::unique_ptr<FFH1ScanIdentification> Station(const wchar_t* pszAddress, const wchar_t* pszTag) {
  auto pEntry = std::make_unique<FFH1ScanIdentification>();
  pEntry->m_bsDeviceAddress = pszAddress;
  pEntry->m_wDeviceType = 257;
  pEntry->m_dwManufacturerID = 4433;
  pEntry->m_wHardwareRevision = 769;
  pEntry->m_wSoftwareRevision = 769;
  pEntry->m_bsPDTag = pszTag;
  pEntry->m_bsDeviceID = L"0011223344-ABC";
  return pEntry;
}

const wchar_t kScanHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTFieldbusScanIdentSchema.xml\" "
    L"xmlns:fieldbusident=\"x-schema:FDTFieldbusIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
    L"xmlns:profibusident=\"x-schema:FDTFieldbusIdentSchema.xml\">\n";

std::wstring StationLines(const wchar_t* pszAddress, const wchar_t* pszTag) {
  return std::wstring(L"    <IdAddress fieldbusident:deviceAddress=\"") + pszAddress +
         L"\"/>\n    <IdTypeID fieldbusident:dev_type=\"257\"/>\n"
         L"    <IdBusProtocol fieldbusident:busProtocol=\"protocol_FF_H1\"/>\n"
         L"    <IdManufacturer fieldbusident:manufacturerID=\"4433\"/>\n"
         L"    <IdHardwareRevision fieldbusident:device_dd_Revision=\"769\"/>\n"
         L"    <IdSoftwareRevision fieldbusident:device_dd_Revision=\"769\"/>\n"
         L"    <IdTag fieldbusident:pd_tag=\"" +
         pszTag +
         L"\"/>\n"
         L"    <IdSerialNumber fieldbusident:dev_id=\"0011223344-ABC\"/>\n";
}

TEST(GoldenScanIdentification, StationsWithExtensionAndErrorAreValid) {
  FFH1ScanData scan;
  scan.m_bsBusCategory = kBusCategory;
  scan.m_dwResultState = srsFINAL;
  scan.m_vEntries.push_back(Station(L"20", L"FT-201"));
  scan.m_vEntries.back()->m_bValidConfiguredState = true;
  scan.m_vEntries.back()->m_dwConfiguredState = 1;
  scan.m_vEntries.back()->m_bValidManSpec = true;
  scan.m_vEntries.back()->m_bsManSpec = L"A5";
  scan.m_vEntries.push_back(Station(L"21", L"PT-101"));
  scan.m_vEntries.back()->m_bValidConfiguredState = true;
  scan.m_vEntries.back()->m_dwConfiguredState = 0;
  scan.m_vEntries.back()->m_bValidCommError = true;
  scan.m_vEntries.back()->m_sCommError.m_bsCommunicationError = L"unknownError";
  scan.m_vEntries.back()->m_sCommError.m_bsTag = L"LT-7";
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, scan.Export(&bsDoc));
  const std::wstring expected =
      std::wstring(kScanHead) +
      L"<ScanIdentifications fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\" resultState=\"final\">\n"
      L"<ScanIdentification_FF_H1 configuredState=\"configured\">\n " +
      StationLines(L"20", L"FT-201") +
      L"\t<ManufacturerSpecificExtension profibusident:manufacturerSpecificExtension=\"A5\"/>\n\n"
      L"</ScanIdentification_FF_H1>\n<ScanIdentification_FF_H1 configuredState=\"unConfigured\">\n"
      L"<fdt:CommunicationError communicationError=\"unknownError\" tag=\"LT-7\" />" +
      StationLines(L"21", L"PT-101") + L" \n</ScanIdentification_FF_H1>\n</ScanIdentifications>\n</FDT>\n";
  EXPECT_EQ(expected, Text(bsDoc));
  dmtest::Parsed parsed = dmtest::ParseValidated(Text(bsDoc));
  EXPECT_TRUE(parsed) << Narrow(parsed.reason);
}

TEST(GoldenScanIdentification, AnEmptyScanIsASingleBlank) {
  struct Case {
    DWORD dwState;
    const wchar_t* pszName;
  };
  for (const Case& c :
       {Case{srsPROVISIONAL, L"provisional"}, Case{srsFINAL, L"final"}, Case{0, L"error"}, Case{7, L"error"}}) {
    FFH1ScanData scan;
    scan.m_bsBusCategory = kBusCategory;
    scan.m_dwResultState = c.dwState;
    scan.m_vEntries.push_back(nullptr);  // a missing entry is left out
    CComBSTR bsDoc;
    ASSERT_EQ(S_OK, scan.Export(&bsDoc));
    EXPECT_EQ(std::wstring(kScanHead) +
                  L"<ScanIdentifications fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\" resultState=\"" +
                  c.pszName + L"\">\n </ScanIdentifications>\n</FDT>\n",
              Text(bsDoc));
    EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
  }
  FFH1ScanData scan;
  EXPECT_EQ(E_INVALIDARG, scan.Export(nullptr));
}

TEST(GoldenScanIdentification, AStationWithoutOptionsKeepsItsBlanks) {
  auto pEntry = Station(L"22", L"LT-9");
  CComBSTR bsEntry;
  ASSERT_EQ(S_OK, pEntry->Export(&bsEntry));
  EXPECT_EQ(L"<ScanIdentification_FF_H1  >\n " + StationLines(L"22", L"LT-9") + L" \n</ScanIdentification_FF_H1>\n",
            Text(bsEntry));
  EXPECT_EQ(E_INVALIDARG, pEntry->Export(nullptr));
  // An error that cannot be written stands as the single blank of no error.
  pEntry->m_bValidCommError = true;
  CComBSTR bsWithError;
  ASSERT_EQ(S_OK, pEntry->Export(&bsWithError));
  EXPECT_EQ(Text(bsEntry), Text(bsWithError));
}

TEST(GoldenScanIdentification, AStationThatCannotBeWrittenIsLeftOut) {
  FFH1ScanData scan;
  scan.m_bsBusCategory = kBusCategory;
  scan.m_dwResultState = srsFINAL;
  scan.m_vEntries.push_back(Station(L"20", L"FT-201"));
  scan.m_vEntries.push_back(Station(L"21", L"PT-101"));
  // Longer than any document the formatter writes.
  scan.m_vEntries[0]->m_bsPDTag.Attach(SysAllocStringLen(nullptr, 600000));
  std::fill_n(scan.m_vEntries[0]->m_bsPDTag.m_str, 600000, L'x');
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, scan.Export(&bsDoc));
  EXPECT_EQ(std::wstring::npos, Text(bsDoc).find(L"deviceAddress=\"20\""));
  EXPECT_NE(std::wstring::npos, Text(bsDoc).find(L"deviceAddress=\"21\""));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
}

const wchar_t kDeviceList[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"<DeviceList errorInfo=\"failedToSet\" errorDescription=\"address in use\" showUserInterface=\"noUserInterface\">\n"
    L"<Device fdt:systemTag=\"DTM1\" errorInfo=\"ok\"  >\n<BusAddressList><BusAddress fdt:busAddress=\"20\" />\n"
    L"<BusAddress fdt:busAddress=\"21\" />\n\n</BusAddressList>\n</Device>\n"
    L"<Device fdt:systemTag=\"DTM2\" errorInfo=\"failedDuplicateAddress\" errorDescription=\"taken\">\n"
    L"</Device>\n\n</DeviceList>\n</FDT>";

TEST(GoldenDeviceList, ReadAndWrittenBackUnchanged) {
  dmtest::Parsed parsed = dmtest::ParseValidated(kDeviceList);
  ASSERT_TRUE(parsed) << Narrow(parsed.reason);
  FdtDtmDeviceListData list;
  ASSERT_EQ(S_OK, list.Init(parsed.spDoc));
  EXPECT_TRUE(list.m_bValidShowUI);
  EXPECT_EQ(dluNO_USER_INTERFACE, list.m_dwShowUserInterface);
  EXPECT_EQ(dleFAILED_TO_SET, list.m_dwErrorInfo);
  ASSERT_EQ(2u, list.m_vDevices.size());
  EXPECT_EQ(L"DTM1", Text(list.m_vDevices[0]->m_bsSystemTag));
  ASSERT_EQ(2u, list.m_vDevices[0]->m_vAddresses.size());
  EXPECT_EQ(L"21", Text(list.m_vDevices[0]->m_vAddresses[1]->m_bsAddress));
  EXPECT_EQ(dleFAILED_DUPLICATE_ADDRESS, list.m_vDevices[1]->m_dwErrorInfo);
  EXPECT_TRUE(list.m_vDevices[1]->m_vAddresses.empty());
  CComBSTR bsOut;
  ASSERT_EQ(S_OK, list.Export(&bsOut));
  EXPECT_EQ(kDeviceList, Text(bsOut));
}

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

TEST(GoldenTopologyScan, DevicesFormattedFromTheModuleTemplatesAreValid) {
  CComBSTR bsDocTemplate, bsDeviceTemplate;
  ASSERT_EQ(S_OK, GetHtmlResource(2015, &bsDocTemplate, Module()));
  ASSERT_EQ(S_OK, GetHtmlResource(2016, &bsDeviceTemplate, Module()));
  CComBSTR bsDevice;
  ASSERT_EQ(S_OK,
            FormatTopologyScanDevice(bsDeviceTemplate, L"h1Device", CComBSTR(L"FT<201>"), CComBSTR(L"0011223344-ABC"),
                                     CComBSTR(L"\t<fftypes:VfdIdentification deviceRevision=\"3\" ddRevision=\"1\" "
                                              L"devType=\"257\" vfdTag=\"FBAP VFD\" />"),
                                     0, 20, 0, &bsDevice));
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, FormatTopologyScanDocument(bsDocTemplate, bsDevice, &bsDoc));
  EXPECT_EQ(
      L"<?xml version=\"1.0\"?>\r\n<TopologyScan \r\n     xmlns=\"x-schema:DTMTopologyScanSchema.xml\"\r\n"
      L"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\r\n"
      L"     xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\" \r\n"
      L"     xmlns:ffdevice=\"x-schema:DtmFFSchema.xml\"\r\n>\r\n\t"
      L"<ffdevice:FoundationFieldbusH1Device \r\n    fftypes:deviceType=\"h1Device\" \r\n"
      L"    fdt:tag=\"FT&lt;201&gt;\" \r\n    fftypes:devID=\"0011223344-ABC\">\r\n"
      L"\t\t<fftypes:VfdIdentification deviceRevision=\"3\" ddRevision=\"1\" devType=\"257\" vfdTag=\"FBAP VFD\" />\r\n"
      L"    <fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\"/>\t\r\n"
      L"</ffdevice:FoundationFieldbusH1Device>\r\n\r\n\r\n</TopologyScan>\r\n\r\n\r\n",
      Text(bsDoc));
  dmtest::Parsed parsed = dmtest::ParseValidated(Text(bsDoc));
  EXPECT_TRUE(parsed) << Narrow(parsed.reason);
}

// A device is described by its VFD identifications: one without any would
// make the document invalid and is left out.
TEST(GoldenTopologyScan, ADeviceWithoutAVfdIdentificationIsLeftOut) {
  CComBSTR bsDocTemplate, bsDeviceTemplate;
  ASSERT_EQ(S_OK, GetHtmlResource(2015, &bsDocTemplate, Module()));
  ASSERT_EQ(S_OK, GetHtmlResource(2016, &bsDeviceTemplate, Module()));
  for (const wchar_t* pszInner : {static_cast<const wchar_t*>(nullptr), L"", L" \t\r\n"}) {
    CComBSTR bsDevice;
    EXPECT_EQ(S_FALSE, FormatTopologyScanDevice(bsDeviceTemplate, L"h1Device", CComBSTR(L"PT-101"),
                                                CComBSTR(L"5566778899-XYZ"), CComBSTR(pszInner), 0, 21, 0, &bsDevice));
    EXPECT_EQ(nullptr, bsDevice.m_str);
    // What the scan gathers stays a valid document.
    CComBSTR bsDevices;
    bsDevices += bsDevice;
    CComBSTR bsDoc;
    ASSERT_EQ(S_OK, FormatTopologyScanDocument(bsDocTemplate, bsDevices, &bsDoc));
    EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
  }
}

TEST(GoldenTopologyScan, NoDevicesIsASingleBlankAndForeignTemplatesAreRefused) {
  CComBSTR bsDocTemplate, bsDeviceTemplate;
  ASSERT_EQ(S_OK, GetHtmlResource(2015, &bsDocTemplate, Module()));
  ASSERT_EQ(S_OK, GetHtmlResource(2016, &bsDeviceTemplate, Module()));
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, FormatTopologyScanDocument(bsDocTemplate, nullptr, &bsDoc));
  EXPECT_NE(std::wstring::npos, Text(bsDoc).find(L">\r\n\t \r\n</TopologyScan>"));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
  // A template whose conversions differ from the arguments is never formatted.
  CComBSTR bsOut;
  EXPECT_EQ(E_FAIL, FormatTopologyScanDocument(bsDeviceTemplate, nullptr, &bsOut));
  EXPECT_EQ(E_FAIL, FormatTopologyScanDevice(bsDocTemplate, L"h1Device", nullptr, nullptr, nullptr, 0, 1, 0, &bsOut));
  EXPECT_EQ(E_FAIL, FormatTopologyScanDocument(CComBSTR(L"%s%n"), nullptr, &bsOut));
  EXPECT_EQ(E_POINTER, FormatTopologyScanDocument(bsDocTemplate, nullptr, nullptr));
}

TEST(GoldenCommunicationError, TheDocumentOfARequestThatCannotBeServed) {
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, PrepareCommErrorDoc(&bsDoc, 3, CComBSTR(L"tag"), 42, nullptr));
  EXPECT_EQ(
      L"<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:fdtappid\t"
      L"=\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError \t\tcommunicationError\t="
      L"\"noConnection\" \t\ttag\t\t\t\t\t=\"tag\" \t\terrorCode\t\t\t=\"0000002A\" \t\tdescriptor\t\t\t=\"\" \t/> </FDT>",
      Text(bsDoc));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
  EXPECT_EQ(E_POINTER, PrepareCommErrorDoc(nullptr, 3, nullptr, 0, nullptr));
}

}  // namespace
