// The error paths of the scan request and the device list.
#include <gtest/gtest.h>

#include "FdtDtmDeviceListData.h"
#include "FdtTopologyScanRequestData.h"
#include "datamodel_test_support.h"

namespace {

using dmtest::Narrow;
using dmtest::Text;

std::wstring ScanRequest(const std::wstring& body) {
  return L"<?xml version=\"1.0\"?>\n<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" + body + L"</FDT>";
}

TEST(ScanRequestErrors, ExactlyOneOfRangesAndModeWithTheirRequiredParts) {
  const struct {
    std::wstring body;
    HRESULT hrExpected;
  } cases[] = {
      {L"<BusAddressRanges fdt:busCategory=\"c\"/><ScanMode fdt:busCategory=\"c\" scanMode=\"allAddresses\"/>",
       E_UNEXPECTED},
      {L"<BusAddressRanges/><ScanMode scanMode=\"allAddresses\"/>", E_UNEXPECTED},
      {L"", E_UNEXPECTED},
      {L"<ScanMode fdt:busCategory=\"c\"/>", E_FAIL},
      {L"<BusAddressRanges fdt:busCategory=\"c\"><BusAddressRange busAddressEnd=\"3\"/></BusAddressRanges>", E_FAIL},
      {L"<BusAddressRanges fdt:busCategory=\"c\"/>", S_OK},
      {L"<ScanMode fdt:busCategory=\"c\" scanMode=\"\"/>", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.body));
    dmtest::Parsed parsed = dmtest::ParsePlain(ScanRequest(c.body));
    ASSERT_TRUE(parsed);
    SqxFdtScanRequest request;
    EXPECT_EQ(c.hrExpected, request.Init(parsed.spDoc));
  }
  SqxFdtScanRequest request;
  EXPECT_EQ(E_INVALIDARG, request.Init(nullptr));
}

std::wstring DeviceList(const std::wstring& listAttributes, const std::wstring& devices) {
  return L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
         L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList" +
         listAttributes + L">" + devices + L"</DeviceList>\n</FDT>";
}

TEST(DeviceListErrors, ReadingRefusesWhatItCannotTake) {
  const std::wstring device = L"<Device fdt:systemTag=\"D\"/>";
  const struct {
    std::wstring document;
    HRESULT hrExpected;
  } cases[] = {
      {DeviceList(L" showUserInterface=\"openGUI\"", device), E_FAIL},
      {DeviceList(L"", L"<Device/>"), E_FAIL},
      {DeviceList(L"", L"<Device fdt:systemTag=\"D\"><BusAddressList><BusAddress/></BusAddressList></Device>"), E_FAIL},
      {DeviceList(L"", L""), S_OK},
      {DeviceList(L" showUserInterface=\"setNextValidAddress\"", device), S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.document));
    dmtest::Parsed parsed = dmtest::ParsePlain(c.document);
    ASSERT_TRUE(parsed);
    FdtDtmDeviceListData list;
    EXPECT_EQ(c.hrExpected, list.Init(parsed.spDoc));
  }
  FdtDtmDeviceListData list;
  EXPECT_EQ(E_INVALIDARG, list.Init(nullptr));
  FdtDtmDeviceData device2;
  EXPECT_EQ(E_INVALIDARG, device2.Init(nullptr));
}

TEST(DeviceListErrors, WritingRefusesAnEmptyListAndValuesWithoutAWord) {
  FdtDtmDeviceListData list;
  CComBSTR bsOut;
  EXPECT_EQ(E_INVALIDARG, list.Export(nullptr));
  EXPECT_EQ(E_UNEXPECTED, list.Export(&bsOut));
  list.m_vDevices.push_back(std::make_unique<FdtDtmDeviceData>());
  list.m_vDevices[0]->m_bsSystemTag = L"D";
  ASSERT_EQ(S_OK, list.Export(&bsOut));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsOut)));

  list.m_bValidErrorInfo = true;
  list.m_dwErrorInfo = 5;
  CComBSTR bsBad;
  EXPECT_EQ(E_FAIL, list.Export(&bsBad));
  list.m_dwErrorInfo = dleDTM_SPECIFIC_ERROR;
  list.m_bValidShowUI = true;
  list.m_dwShowUserInterface = 3;
  EXPECT_EQ(E_FAIL, list.Export(&bsBad));
  list.m_dwShowUserInterface = dluSET_NEXT_VALID_ADDRESS;
  list.m_vDevices[0]->m_bValidErrorInfo = true;
  list.m_vDevices[0]->m_dwErrorInfo = 9;
  EXPECT_EQ(E_FAIL, list.Export(&bsBad));
  EXPECT_EQ(nullptr, bsBad.m_str);
  FdtDtmDeviceData device;
  EXPECT_EQ(E_INVALIDARG, device.Export(nullptr));
}

TEST(DeviceListErrors, AnEmptyDescriptionIsNotWrittenAndNoAddressesNoList) {
  dmtest::Parsed parsed = dmtest::ParsePlain(
      DeviceList(L" errorDescription=\"\" showUserInterface=\"openUserInterface\"",
                 L"<Device fdt:systemTag=\"A &amp; B\" errorDescription=\"\" errorInfo=\"cancelled\"/>"));
  ASSERT_TRUE(parsed);
  FdtDtmDeviceListData list;
  ASSERT_EQ(S_OK, list.Init(parsed.spDoc));
  EXPECT_TRUE(list.m_bValidErrorDescription);
  EXPECT_EQ(dluOPEN_USER_INTERFACE, list.m_dwShowUserInterface);
  CComBSTR bsOut;
  ASSERT_EQ(S_OK, list.Export(&bsOut));
  EXPECT_EQ(
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList     showUserInterface=\"openUserInterface\">\n"
      L"<Device fdt:systemTag=\"A &amp; B\" errorInfo=\"cancelled\"  >\n</Device>\n\n</DeviceList>\n</FDT>",
      Text(bsOut));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsOut)));
}

}  // namespace
