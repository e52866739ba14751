// The documents the system writes from its templates load, and the paths it
// reads them with select what it expects. Their schemas are not attached
// here: validation has tests of its own.
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace xmltest;

namespace {

struct Literal {
  const char* what;
  const wchar_t* text;
  const wchar_t* path;  // selects one node
  const wchar_t* value; // its text
};

const Literal kLiterals[] = {
    {"connect response",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n\txmlns:fftypes=\"x-schema:"
     L"FdtFFDataTypesSchema.xml\"\n\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<ConnectResponse "
     L"fftypes:communicationReference=\"6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\" />\n</FDT>\n",
     L"FDT/ConnectResponse/@fftypes:communicationReference", L"6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
    {"connect request",
     L"<?xml version=\"1.0\" ?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\">\n\t<ConnectRequest/>\n</FDT>",
     L"//FDT/ConnectRequest", L""},
    {"response envelope",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n    xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\"\n    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n    xmlns:fms=\"x-schema:"
     L"FdtFFFmsSchema.xml\">\n\t<fms:FmsReadResponse\n\t\tfftypes:communicationReference=\"7D6C5B4A-3F2E-4D1C-9B0A-8F7E6D5C4B3A\">\n\t\t<fdt:"
     L"CommunicationData byteArray=\"0A0B\" />\n\t</fms:FmsReadResponse>\n\n</FDT>\n",
     L"FDT/fms:FmsReadResponse/fdt:CommunicationData/@byteArray", L"0A0B"},
    {"device list",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\">\n<DeviceList errorInfo=\"ok\"  >\n<Device fdt:systemTag=\"S1\" />\n</DeviceList>\n</FDT>",
     L"FDT/DeviceList/Device/@fdt:systemTag", L"S1"},
    {"topology scan",
     L"<?xml version=\"1.0\"?>\r\n<TopologyScan \r\n     xmlns=\"x-schema:DTMTopologyScanSchema.xml\"\r\n     "
     L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\r\n     xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\" \r\n"
     L"     xmlns:ffdevice=\"x-schema:DtmFFSchema.xml\"\r\n>\r\n\t<ffdevice:FoundationFieldbusH1Device \r\n    "
     L"fftypes:deviceType=\"0x0003\" \r\n    fdt:tag=\"TT-101\" \r\n    fftypes:devID=\"ABC\">\r\n\t\t<fftypes:"
     L"VfdIdentification deviceRevision=\"1\" ddRevision=\"2\" devType=\"3\" vfdTag=\"V\" />\r\n    <fftypes:"
     L"DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\"/>\t\r\n</ffdevice:FoundationFieldbusH1Device>\r\n\r\n"
     L"\r\n</TopologyScan>\r\n\r\n\r\n",
     L"TopologyScan/ffdevice:FoundationFieldbusH1Device/fftypes:DataLinkAddress/@nodeId", L"20"},
    {"protocols",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" \n\t xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\"\n>\n\t<fdt:BusCategories>\n\t\t<fdt:BusCategory busCategory=\"x\"/>\n\t</fdt:"
     L"BusCategories>\n</FDT>\n",
     L"FDT/fdt:BusCategories/fdt:BusCategory/@busCategory", L"x"},
    {"parent version",
     L"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTConnectResponseSchema.xml\" xmlns:fdtvers=\"x-schema:"
     L"DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" xmlns:fdtappid=\"x-schema:"
     L"FDTApplicationIdSchema.xml\"><ParentVersion><fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"0\" "
     L"build=\"9\" /></ParentVersion></FDT>",
     L"FDT/ParentVersion/fdtvers:FDTVersion/@build", L"9"},
    {"communication error",
     L"<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:fdtappid\t=\"x-schema:"
     L"FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError \t\tcommunicationError\t=\"timeout\" \t\ttag\t\t\t\t\t"
     L"=\"T\" \t\terrorCode\t\t\t=\"80004005\" \t\tdescriptor\t\t\t=\"\" \t/> </FDT>",
     L"FDT/fdt:CommunicationError/@errorCode", L"80004005"},
    {"fail-safe data",
     L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTFailSafeDataSchema.xml\" xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\" >\n</FDT>",
     L"FDT", L""},
    {"state transition",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMStateSchema.xml\" xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\">\n<DtmStateTransition><PreviousState fdt:dtmStateMachine=\"configured\" />\n"
     L"<CurrentState fdt:dtmStateMachine=\"online\" />\n </DtmStateTransition>\n</FDT>",
     L"FDT/DtmStateTransition/CurrentState/@fdt:dtmStateMachine", L"online"},
    {"online compare",
     L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" \t\txmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\"> \t<CompareResult statusFlag=\"equal\"/>  </FDT> ",
     L"FDT/CompareResult/@statusFlag", L"equal"},
    {"parameters",
     L"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t=\"x-schema:"
     L"FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"persistent\" \tfdt:dataSetState\t=\"allDataLoaded\"> \t  \t"
     L"<DtmDevice fdt:tag=\"Dev\"> \t \t \t</DtmDevice> </FDT> ",
     L"FDT/@fdt:dataSetState", L"allDataLoaded"},
    {"functions",
     L"<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" \t xmlns:fdt      ="
     L"\"x-schema:FDTDataTypesSchema.xml\" \t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> \t<Functions "
     L"\t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t  \t</Functions> </FDT>",
     L"FDT/Functions/@label", L"Functions"},
    {"channel parameters",
     L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"\n     xmlns:fdt=\"x-schema:"
     L"FDTDataTypesSchema.xml\">\n    <FDTChannelType>\n    <fdt:VersionInformation\n        name=\"Channel name\"\n"
     L"        vendor=\"Velkor Technologies\"\n        version=\"1.0\"\n        date=\"2004-05-18\"/>\n    "
     L"</FDTChannelType>\n    <FDTBasicChannel\n        fdt:tag=\"CH\"\n        fdt:id=\"1\" />\n</FDT>\n",
     L"FDT/FDTChannelType/fdt:VersionInformation/@vendor", L"Velkor Technologies"},
    {"operation phase",
     L"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase="
     L"\"notSupported\"/>",
     L"FDT/@operationPhase", L"notSupported"},
    {"variant",
     L"<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"int\"> <fdt:NumberData number=\"5\" />"
     L"</fdt:Variant>",
     L"fdt:Variant/fdt:NumberData/@number", L"5"},
    {"private properties",
     L"<PrivateProperties> <Property name=\"a\" value=\"1\" type=\"VT_I4\"/></PrivateProperties>",
     L"PrivateProperties/Property[@name=\"a\"]/@type", L"VT_I4"},
};

class LiteralDocuments : public ::testing::TestWithParam<Literal> {};

TEST_P(LiteralDocuments, LoadAndSelect) {
  const Literal& c = GetParam();
  auto doc = NewDocument();
  doc->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), c.text)) << c.what;
  Ptr<IXMLDOMNode> node = Select(doc.get(), c.path);
  ASSERT_TRUE(node) << c.what;
  EXPECT_EQ(c.value, TextOf(node.get())) << c.what;
  // What the document writes reads back the same.
  auto copy = NewDocument();
  copy->put_resolveExternals(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(copy.get(), XmlOf(doc.get())));
  EXPECT_EQ(XmlOf(doc.get()), XmlOf(copy.get()));
}

INSTANTIATE_TEST_SUITE_P(Templates, LiteralDocuments, ::testing::ValuesIn(kLiterals));

}  // namespace
