// The golden elements of the FF H1 transactions.
#include "golden_elements.h"

#include "datamodel_test_support.h"
#include "qxFDT_FFH1_TransactTypes.h"

namespace dmtest {

const std::vector<GoldenTransaction> kRequests = {
    {ttFMS_INITIATE_REQUEST,
     L"<fms:FmsInitiateRequest connectOption=\"FBAPConnect\"\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"\n\t"
     L"fdt:tag=\"PT-101\"\n versionOdCalling=\"1\" profileNumberCalling=\"4660\" accessProtectionSupportedCalling=\"1\" "
     L"passwordAndAccessGroupsCalling=\"07\">\n<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"248\" />\n"
     L"<fftypes:VfdTag  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" vfdTag=\"FBAP VFD\" />\n</fms:FmsInitiateRequest>"},
    {ttFMS_READ_REQUEST,
     L"<fms:FmsReadRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:AccessSpecificationVar>\n\t"
     L"<fftypes:Index   fdt:index=\"1200\" />\n</fms:AccessSpecificationVar>\n<fftypes:SubIndex subIndex=\"2\" />\n"
     L"</fms:FmsReadRequest>"},
    {ttFMS_WRITE_REQUEST,
     L"\t<fms:FmsWriteRequest\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:AccessSpecificationVar>\n\t"
     L"<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"1\" fdt:index=\"1201\" />\n</fms:AccessSpecificationVar>\n"
     L" \n\t\t<fdt:CommunicationData byteArray=\"0A0B0C\" />\n\t</fms:FmsWriteRequest>"},
    {ttFMS_ABORT_REQUEST,
     L"<fms:FmsAbortRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" abortIdentifier=\"FMSUSER\" abortReason=\"3\" "
     L"abortDetail=\"user stopped\" />"},
    {ttFMS_STATUS_REQUEST, L"<fms:FmsStatusRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
    {ttFMS_IDENTIFY_REQUEST, L"<fms:FmsIdentifyRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST,
     L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" accessProtection=\"none\"  "
     L"fdt:byteArray=\"0102\" fftypes:listCount=\"2\"> <fms:VariableListItem>\n\t<fftypes:Index   fdt:index=\"1200\" />\n"
     L"</fms:VariableListItem><fms:VariableListItem>\n\t<fms:VariableName fdt:name=\"OUT\" />\n</fms:VariableListItem>"
     L"<fms:VariableListName fdt:name=\"List1\" /></fms:FmsDefineVariableListRequest>"},
    {ttFMS_DELETE_VARIABLE_LIST_REQUEST,
     L"<fms:FmsDeleteVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fms:AccessSpecificationVL>\n\t"
     L"<fms:VariableListName fdt:name=\"List1\" />\n</fms:AccessSpecificationVL></fms:FmsDeleteVariableListRequest>"},
    {ttFMS_GET_OD_REQUEST,
     L"<fms:FmsGetOdRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" allAttributes=\"1\" startFlag=\"0\">"
     L"<fms:AccessSpecificationOd>\n\t<fms:StartIndex fdt:index=\"1000\" />\n</fms:AccessSpecificationOd>"
     L"</fms:FmsGetOdRequest>"},
    {ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST,
     L"<fms:FmsGenericInitiateDownloadSequenceRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">"
     L"<fms:AccessSpecificationDomain>\n\t<fms:DomainName fdt:name=\"Firmware\" />\n</fms:AccessSpecificationDomain>"
     L"</fms:FmsGenericInitiateDownloadSequenceRequest>"},
    {ttFMS_GEN_DLOAD_SEGMENT_REQUEST,
     L"<fms:FmsGenericDownloadSegmentRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" moreFollows=\"1\">"
     L"<fms:AccessSpecificationDomain>\n\t<fftypes:Index   fdt:index=\"300\" />\n</fms:AccessSpecificationDomain>"
     L"<fdt:CommunicationData byteArray=\"DEADBEEF\" /></fms:FmsGenericDownloadSegmentRequest>"},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST,
     L"<fms:FmsGenericTerminateDownloadSequenceRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">"
     L"<fms:AccessSpecificationDomain>\n\t<fms:DomainName fdt:name=\"Firmware\" />\n</fms:AccessSpecificationDomain>"
     L"</fms:FmsGenericTerminateDownloadSequenceRequest>"},
    {ttSM_SET_PD_TAG_REQUEST,
     L"<SmSetPDTagRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"FT-201\" fftypes:nodeId=\"20\" "
     L"\tfftypes:devID=\"0011223344-ABC\" clearPDTag=\"0\" />"},
    {ttSM_SET_ADDRESS_REQUEST,
     L"<SmSetAddressRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"FT-201\" fftypes:nodeId=\"21\" "
     L"\tsmAPClockSyncInterval=\"4\" \tsmPrimaryAPTimePublisher=\"16\" />"},
    {ttSM_CLEAR_ADDRESS_REQUEST,
     L"<SmClearAddressRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"FT-201\" fftypes:nodeId=\"21\" "
     L"\tfftypes:devID=\"0011223344-ABC\" />"},
    {ttSM_IDENTIFY_REQUEST,
     L"<SmIdentifyRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fftypes:DataLinkAddress linkId=\"0\" "
     L"nodeId=\"20\" selector=\"0\" />\t</SmIdentifyRequest>"},
    {ttSM_FIND_TAG_QUERY,
     L"<SmFindTagQuery\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fftypes:DataLinkAddress linkId=\"0\" "
     L"nodeId=\"16\" selector=\"0\" />\n<SmQueryFB fdt:tag=\"AI-1\" elementID=\"7\" />\n</SmFindTagQuery>"},
    {ttSEQUENCE_BEGIN,
     L"\t<SequenceBegin sequenceTime=\"500\" delayTime=\"20\" \n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n"},
    {ttSEQUENCE_END, L"<SequenceEnd fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
    {ttSEQUENCE_START, L"<SequenceStart fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
    {ttABORT, L"<Abort fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
};

const std::vector<GoldenTransaction> kResponses = {
    {ttFMS_INITIATE_RESPONSE,
     L"\t<fms:FmsInitiateResponse\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"\n\t\t fftypes:versionOd=\"1\" "
     L"profileNumberCalled=\"4660\" accessProtectionSupportedCalled=\"0\" passwordAndAccessGroupsCalled=\"7\" \n\t/>\n"},
    {ttFMS_INITIATE_ERROR,
     L"<fms:FmsInitiateError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" maxFmsPduSendingCalled=\"64\" "
     L"maxFmsPduReceivingCalled=\"128\" fftypes:fmsFeaturesSupported=\"0102\">\n<fms:CommonErrorType>\n"
     L"<fms:ErrorInfo errorClass=\"0\" errorCode=\"7\" >\n\t \n</fms:ErrorInfo>\n</fms:CommonErrorType>\n"
     L"</fms:FmsInitiateError>\n"},
    {ttFMS_ABORT_INDICATION,
     L"<fms:FmsAbortIndication\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" locallyGenerated=\"1\" abortIdentifier=\"DLL\" "
     L"abortReason=\"9\"  />"},
    {ttFMS_STANDARD_RESPONSE,
     L"<fms:FmsStandardResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" responseType=\"FmsWrite\" />"},
    {ttFMS_STATUS_RESPONSE,
     L"<fms:FmsStatusResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" logicalStatus=\"odLoadingInteracting\" "
     L"physicalStatus=\"needsCommissioning\" localDetail=\"warm start\" />"},
    {ttFMS_SERVICE_ERROR,
     L"<fms:FmsServiceError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:CommonErrorType>\n"
     L"<fms:ErrorInfo errorClass=\"47\" errorCode=\"11\" additionalCode=\"5\" "
     L"additionalDescription=\"error reading index 1200\">\n\t<fms:ErrorDescription>\n\t"
     L"<fdt:EnumeratorEntry index=\"47\" name=\"access\" descriptor=\"access error\" />\n\t"
     L"<fdt:EnumeratorEntry index=\"11\" name=\"objectAccessDenied\"  />\n</fms:ErrorDescription>\n</fms:ErrorInfo>\n"
     L"</fms:CommonErrorType>\n</fms:FmsServiceError>\n"},
    {ttFMS_IDENTIFY_RESPONSE,
     L"<fms:FmsIdentifyResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fdt:vendor=\"Velkor\" modelName=\"TT-300\" "
     L"revision=\"2.1\" />\n"},
    {ttFMS_READ_RESPONSE,
     L"\t<fms:FmsReadResponse\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n\t\t"
     L"<fdt:CommunicationData byteArray=\"0A0B0C\" />\n\t</fms:FmsReadResponse>\n"},
    {ttFMS_DEFINE_VARIABLE_LIST_RESPONSE,
     L"<fms:FmsDefineVariableListResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n"
     L"<fftypes:Index   fdt:index=\"2000\" />\n\t</fms:FmsDefineVariableListResponse>\n"},
    {ttFMS_GET_OD_RESPONSE,
     L"<fms:FmsGetOdResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" moreFollows=\"0\" "
     L"numberOfObjectDescriptions=\"1\"><fdt:CommunicationData byteArray=\"0102030405\" /></fms:FmsGetOdResponse>"},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE,
     L"<fms:FmsGenericTerminateDownloadSequenceResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" finalResult=\"1\" />\n"},
    {ttSM_STANDARD_RESPONSE,
     L"<SmStandardResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" reasonCode=\"mutipleResponsefromWhoHasPDTag\" "
     L"fftypes:smServiceID=\"SmFindTagQuery\" />\n"},
    {ttSM_IDENTIFY_RESPONSE,
     L"<SmIdentifyResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n"
     L"<SmIdentifyResponseEntry fdt:tag=\"FT-201\" fftypes:devID=\"0011223344-ABC\" />\n"
     L"<SmIdentifyResponseEntry fdt:tag=\"PT-101\" fftypes:devID=\"5566778899-XYZ\" />\n</SmIdentifyResponse>"},
    {ttSM_FIND_TAG_REPLY,
     L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n"
     L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\" />\n"
     L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"16\" selector=\"0\" />\n"
     L"<SmReplyFB fftypes:vfdRef=\"2\" moreVCRL=\"1\" fftypes:versionOd=\"1\">\n"
     L"<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" fdt:index=\"1000\" />\n"
     L"<fftypes:IndexList listCount=\"2\">\n<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" fdt:index=\"1000\" />\n"
     L"<fftypes:Index   fdt:index=\"1200\" />\n\n</fftypes:IndexList>\n</SmReplyFB>\n</SmFindTagReply>"},
};

#define QX_GETOD(alternative)                                                                             \
  L"<fms:FmsGetOdRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" allAttributes=\"0\" startFlag=\"1\">" \
  L"<fms:AccessSpecificationOd>\n\t" alternative L"\n</fms:AccessSpecificationOd></fms:FmsGetOdRequest>"

const std::vector<GoldenTransaction> kRequestVariants = {
    {ttFMS_INITIATE_REQUEST,
     L"<fms:FmsInitiateRequest connectOption=\"NMAAccess\"\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"\n\t"
     L"fdt:tag=\"PT-101\"\n >\n<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"248\" />\n"
     L"<fftypes:VfdTag   vfdTag=\"MIB\" />\n</fms:FmsInitiateRequest>"},
    {ttFMS_READ_REQUEST,
     L"<fms:FmsReadRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:AccessSpecificationVar>\n\t"
     L"<fftypes:Index  fdt:readAccess=\"0\"  fdt:index=\"1200\" />\n</fms:AccessSpecificationVar>\n \n"
     L"</fms:FmsReadRequest>"},
    {ttFMS_WRITE_REQUEST,
     L"\t<fms:FmsWriteRequest\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:AccessSpecificationVar>\n\t"
     L"<fftypes:Index  fdt:writeAccess=\"1\" fdt:index=\"1201\" />\n</fms:AccessSpecificationVar>\n"
     L"<fftypes:SubIndex subIndex=\"4\" />\n\t\t<fdt:CommunicationData byteArray=\"FF\" />\n\t</fms:FmsWriteRequest>"},
    {ttFMS_ABORT_REQUEST,
     L"<fms:FmsAbortRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" abortIdentifier=\"FAS\" abortReason=\"3\"  />"},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST,
     L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" accessProtection=\"none\"   "
     L"fftypes:listCount=\"1\"> <fms:VariableListItem>\n\t<fftypes:Index   fdt:index=\"1200\" />\n"
     L"</fms:VariableListItem> </fms:FmsDefineVariableListRequest>"},
    {ttFMS_DELETE_VARIABLE_LIST_REQUEST,
     L"<fms:FmsDeleteVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fms:AccessSpecificationVL>\n\t"
     L"<fftypes:Index   fdt:index=\"3000\" />\n</fms:AccessSpecificationVL></fms:FmsDeleteVariableListRequest>"},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fftypes:Index   fdt:index=\"1000\" />")},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fms:VariableName fdt:name=\"OUT\" />")},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fms:VariableListName fdt:name=\"List1\" />")},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fms:DomainName fdt:name=\"Firmware\" />")},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fms:EventName fdt:name=\"Alarm\" />")},
    {ttFMS_GET_OD_REQUEST, QX_GETOD(L"<fms:PiName fdt:name=\"Program\" />")},
    {ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST,
     L"<fms:FmsGenericInitiateDownloadSequenceRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">"
     L"<fms:AccessSpecificationDomain>\n\t<fftypes:Index   fdt:index=\"300\" />\n</fms:AccessSpecificationDomain>"
     L"</fms:FmsGenericInitiateDownloadSequenceRequest>"},
    // Read through the schema, a request without clearPDTag has its default.
    {ttSM_SET_PD_TAG_REQUEST,
     L"<SmSetPDTagRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"FT-201\" "
     L"fftypes:nodeId=\"20\" \tfftypes:devID=\"0011223344-ABC\" />",
     L"<SmSetPDTagRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"FT-201\" "
     L"fftypes:nodeId=\"20\" \tfftypes:devID=\"0011223344-ABC\" clearPDTag=\"0\" />"},
    {ttSM_SET_PD_TAG_REQUEST,
     L"<SmSetPDTagRequest\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" \tfdt:tag=\"\" fftypes:nodeId=\"20\" "
     L"\tfftypes:devID=\"0011223344-ABC\" clearPDTag=\"1\" />"},
    {ttSM_FIND_TAG_QUERY,
     L"<SmFindTagQuery\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fftypes:DataLinkAddress linkId=\"0\" "
     L"nodeId=\"16\" selector=\"0\" />\n<SmQueryPhysicalDevice fdt:tag=\"FT-201\" />\n</SmFindTagQuery>"},
    {ttSM_FIND_TAG_QUERY,
     L"<SmFindTagQuery\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fftypes:DataLinkAddress linkId=\"0\" "
     L"nodeId=\"16\" selector=\"0\" />\n<SmQueryVFD fdt:tag=\"FT-201\" fftypes:vfdTag=\"FBAP VFD\" />\n</SmFindTagQuery>"},
    {ttSM_FIND_TAG_QUERY,
     L"<SmFindTagQuery\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fftypes:DataLinkAddress linkId=\"0\" "
     L"nodeId=\"16\" selector=\"0\" />\n<SmQueryFB fdt:tag=\"AI-1\" />\n</SmFindTagQuery>"},
    {ttSEQUENCE_BEGIN, L"\t<SequenceBegin  \n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n"},
    {ttSEQUENCE_BEGIN, L"\t<SequenceBegin delayTime=\"20\" \n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n"},
    {ttSEQUENCE_BEGIN, L"\t<SequenceBegin sequenceTime=\"500\"  \n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n"},
};

#undef QX_GETOD

const std::vector<GoldenTransaction> kResponseVariants = {
    {ttFMS_INITIATE_RESPONSE,
     L"\t<fms:FmsInitiateResponse\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"\n\t\t \n\t/>\n"},
    {ttFMS_INITIATE_ERROR,
     L"<fms:FmsInitiateError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" >\n<fms:CommonErrorType>\n"
     L"<fms:ErrorInfo errorClass=\"0\" errorCode=\"7\" >\n\t \n</fms:ErrorInfo>\n</fms:CommonErrorType>\n"
     L"</fms:FmsInitiateError>\n"},
    {ttFMS_ABORT_INDICATION,
     L"<fms:FmsAbortIndication\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" locallyGenerated=\"0\" abortIdentifier=\"FMS\" "
     L"abortReason=\"9\" abortDetail=\"peer gone\" />"},
    {ttFMS_STANDARD_RESPONSE,
     L"<fms:FmsStandardResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" responseType=\"FmsAbort\" />"},
    {ttFMS_STATUS_RESPONSE,
     L"<fms:FmsStatusResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" logicalStatus=\"stateChangesAllowed\" "
     L"physicalStatus=\"operational\"  />"},
    {ttFMS_SERVICE_ERROR,
     L"<fms:FmsServiceError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n<fms:OdErrorType>\n"
     L"<fms:ErrorInfo errorClass=\"5\" errorCode=\"2\" >\n\t \n</fms:ErrorInfo>\n<fftypes:Index   fdt:index=\"1200\" />\n"
     L"</fms:OdErrorType>\n</fms:FmsServiceError>\n"},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE,
     L"<fms:FmsGenericTerminateDownloadSequenceResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n"},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE,
     L"<fms:FmsGenericTerminateDownloadSequenceResponse\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\" finalResult=\"0\" />\n"},
    {ttSM_IDENTIFY_RESPONSE, L"<SmIdentifyResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n</SmIdentifyResponse>"},
    {ttSM_FIND_TAG_REPLY,
     L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n"
     L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\" />\n"
     L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"16\" selector=\"0\" />\n"
     L"<SmReplyPhysicalDevice fftypes:devID=\"0011223344-ABC\" />\n</SmFindTagReply>"},
    {ttSM_FIND_TAG_REPLY,
     L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n"
     L"<fftypes:DataLinkAddress linkId=\"1\" nodeId=\"20\" selector=\"0\" />\n"
     L"<fftypes:DataLinkAddress linkId=\"2\" nodeId=\"16\" selector=\"7\" />\n"
     L"<SmReplyVFD fftypes:vfdRef=\"2\" fftypes:versionOd=\"-3\">\n<fftypes:IndexList listCount=\"3\">\n"
     L"<fftypes:Index   fdt:index=\"1000\" />\n<fftypes:Index   fdt:index=\"1200\" />\n\n</fftypes:IndexList>\n"
     L"</SmReplyVFD>\n</SmFindTagReply>"},
};

}  // namespace dmtest
