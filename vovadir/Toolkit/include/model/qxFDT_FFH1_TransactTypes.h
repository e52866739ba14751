// One numbering of the FF H1 transactions, requests and responses together,
// and the record that stands for each.
#pragma once

#include <new>

#include "qxFDT_FFH1_Data.h"
#include "qxFDT_FF_FmsRequestInfo.h"
#include "qxFDT_FF_FmsResponseInfo.h"

enum EqxFFH1_TransactType : DWORD {
  ttNONE = 0,
  ttFMS_INITIATE_REQUEST = 5,
  ttFMS_INITIATE_RESPONSE = 6,
  ttFMS_INITIATE_ERROR = 7,
  ttFMS_ABORT_REQUEST = 8,
  ttFMS_ABORT_INDICATION = 9,
  ttFMS_STANDARD_RESPONSE = 10,
  ttFMS_STATUS_REQUEST = 11,
  ttFMS_STATUS_RESPONSE = 12,
  ttFMS_SERVICE_ERROR = 13,
  ttFMS_IDENTIFY_REQUEST = 14,
  ttFMS_IDENTIFY_RESPONSE = 15,
  ttFMS_READ_REQUEST = 16,
  ttFMS_READ_RESPONSE = 17,
  ttFMS_WRITE_REQUEST = 18,
  ttFMS_DEFINE_VARIABLE_LIST_REQUEST = 19,
  ttFMS_DEFINE_VARIABLE_LIST_RESPONSE = 20,
  ttFMS_DELETE_VARIABLE_LIST_REQUEST = 21,
  ttFMS_GET_OD_REQUEST = 22,
  ttFMS_GET_OD_RESPONSE = 23,
  ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST = 24,
  ttFMS_GEN_DLOAD_SEGMENT_REQUEST = 25,
  ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST = 26,
  ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE = 27,
  ttSM_STANDARD_RESPONSE = 28,
  ttSM_SET_PD_TAG_REQUEST = 29,
  ttSM_SET_ADDRESS_REQUEST = 30,
  ttSM_CLEAR_ADDRESS_REQUEST = 31,
  ttSM_IDENTIFY_REQUEST = 32,
  ttSM_IDENTIFY_RESPONSE = 33,
  ttSM_FIND_TAG_QUERY = 34,
  ttSM_FIND_TAG_REPLY = 35,
  ttSEQUENCE_BEGIN = 39,
  ttSEQUENCE_END = 40,
  ttSEQUENCE_START = 41,
  ttABORT = 42,
  // The FDT communication error: no record, the error itself is written.
  ttFDT_COMMUNICATION_ERROR = 43
};

// One transaction: its number, the element that holds it under FDT (as a
// reader addresses it) and the record that reads and writes it.
struct SqxFDT_FFH1_TransactEntry {
  DWORD dwTransactType;
  LPCWSTR pszPath;
  SqxFDT_TransactTypeFF* (*pfnCreate)();
};

template <class TRecord>
SqxFDT_TransactTypeFF* CreateTransactRecord() {
  return new (std::nothrow) TRecord();
}

// The requests in the order a request document is probed for them.
inline constexpr SqxFDT_FFH1_TransactEntry g_qxFFH1_RequestTypes[] = {
    {ttFMS_INITIATE_REQUEST, L"FDT/fms:FmsInitiateRequest", CreateTransactRecord<SqxFDT_FF_FmsInitiateRequest>},
    {ttFMS_READ_REQUEST, L"FDT/fms:FmsReadRequest", CreateTransactRecord<SqxFDT_FF_FmsReadRequest>},
    {ttFMS_WRITE_REQUEST, L"FDT/fms:FmsWriteRequest", CreateTransactRecord<SqxFDT_FF_FmsWriteRequest>},
    {ttFMS_ABORT_REQUEST, L"FDT/fms:FmsAbortRequest", CreateTransactRecord<SqxFDT_FF_FmsAbortRequest>},
    {ttFMS_STATUS_REQUEST, L"FDT/fms:FmsStatusRequest", CreateTransactRecord<SqxFDT_FF_FmsStatusRequest>},
    {ttFMS_IDENTIFY_REQUEST, L"FDT/fms:FmsIdentifyRequest", CreateTransactRecord<SqxFDT_FF_FmsIdentifyRequest>},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L"FDT/fms:FmsDefineVariableListRequest",
     CreateTransactRecord<SqxFDT_FF_FmsDefineVariableListRequest>},
    {ttFMS_DELETE_VARIABLE_LIST_REQUEST, L"FDT/fms:FmsDeleteVariableListRequest",
     CreateTransactRecord<SqxFDT_FF_FmsDeleteVariableListRequest>},
    {ttFMS_GET_OD_REQUEST, L"FDT/fms:FmsGetOdRequest", CreateTransactRecord<SqxFDT_FF_FmsGetOdRequest>},
    {ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST, L"FDT/fms:FmsGenericInitiateDownloadSequenceRequest",
     CreateTransactRecord<SqxFDT_FF_FmsGenInitDloadSequenceReq>},
    {ttFMS_GEN_DLOAD_SEGMENT_REQUEST, L"FDT/fms:FmsGenericDownloadSegmentRequest",
     CreateTransactRecord<SqxFDT_FF_FmsGenDloadSegmentReq>},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST, L"FDT/fms:FmsGenericTerminateDownloadSequenceRequest",
     CreateTransactRecord<SqxFDT_FF_FmsGenTerminateDloadSequenceReq>},
    {ttSM_SET_PD_TAG_REQUEST, L"FDT/SmSetPDTagRequest", CreateTransactRecord<SqxFDT_FFH1_SmSetPDTagRequest>},
    {ttSM_SET_ADDRESS_REQUEST, L"FDT/SmSetAddressRequest", CreateTransactRecord<SqxFDT_FFH1_SmSetAddressRequest>},
    {ttSM_CLEAR_ADDRESS_REQUEST, L"FDT/SmClearAddressRequest", CreateTransactRecord<SqxFDT_FFH1_SmClearAddressRequest>},
    {ttSM_IDENTIFY_REQUEST, L"FDT/SmIdentifyRequest", CreateTransactRecord<SqxFDT_FFH1_SmIdentifyRequest>},
    {ttSM_FIND_TAG_QUERY, L"FDT/SmFindTagQuery", CreateTransactRecord<SqxFDT_FFH1_SmFindTagQuery>},
    {ttSEQUENCE_BEGIN, L"FDT/SequenceBegin", CreateTransactRecord<SqxFDT_FFH1_SequenceBegin>},
    {ttSEQUENCE_END, L"FDT/SequenceEnd", CreateTransactRecord<SqxFDT_FFH1_SequenceEnd>},
    {ttSEQUENCE_START, L"FDT/SequenceStart", CreateTransactRecord<SqxFDT_FFH1_SequenceStart>},
    {ttABORT, L"FDT/Abort", CreateTransactRecord<SqxFDT_FFH1_Abort>},
};

// The responses, errors and indications that the channel writes.
inline constexpr SqxFDT_FFH1_TransactEntry g_qxFFH1_ResponseTypes[] = {
    {ttFMS_INITIATE_RESPONSE, L"FDT/fms:FmsInitiateResponse", CreateTransactRecord<SqxFDT_FF_FmsInitiateResponse>},
    {ttFMS_INITIATE_ERROR, L"FDT/fms:FmsInitiateError", CreateTransactRecord<SqxFDT_FF_FmsInitiateError>},
    {ttFMS_ABORT_INDICATION, L"FDT/fms:FmsAbortIndication", CreateTransactRecord<SqxFDT_FF_FmsAbortIndication>},
    {ttFMS_STANDARD_RESPONSE, L"FDT/fms:FmsStandardResponse", CreateTransactRecord<SqxFDT_FF_FmsStandardResponse>},
    {ttFMS_STATUS_RESPONSE, L"FDT/fms:FmsStatusResponse", CreateTransactRecord<SqxFDT_FF_FmsStatusResponse>},
    {ttFMS_SERVICE_ERROR, L"FDT/fms:FmsServiceError", CreateTransactRecord<SqxFDT_FF_FmsServiceError>},
    {ttFMS_IDENTIFY_RESPONSE, L"FDT/fms:FmsIdentifyResponse", CreateTransactRecord<SqxFDT_FF_FmsIdentifyResponse>},
    {ttFMS_READ_RESPONSE, L"FDT/fms:FmsReadResponse", CreateTransactRecord<SqxFDT_FF_FmsReadResponse>},
    {ttFMS_DEFINE_VARIABLE_LIST_RESPONSE, L"FDT/fms:FmsDefineVariableListResponse",
     CreateTransactRecord<SqxFDT_FF_FmsDefineVariableListResponse>},
    {ttFMS_GET_OD_RESPONSE, L"FDT/fms:FmsGetOdResponse", CreateTransactRecord<SqxFDT_FF_FmsGetOdResponse>},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE, L"FDT/fms:FmsGenericTerminateDownloadSequenceResponse",
     CreateTransactRecord<SqxFDT_FF_FmsGenTerminateDloadSequenceResp>},
    {ttSM_STANDARD_RESPONSE, L"FDT/SmStandardResponse", CreateTransactRecord<SqxFDT_FFH1_SmStandardResponse>},
    {ttSM_IDENTIFY_RESPONSE, L"FDT/SmIdentifyResponse", CreateTransactRecord<SqxFDT_FFH1_SmIdentifyResponse>},
    {ttSM_FIND_TAG_REPLY, L"FDT/SmFindTagReply", CreateTransactRecord<SqxFDT_FFH1_SmFindTagReply>},
};

// The entry of a number in a table, or null.
template <size_t N>
const SqxFDT_FFH1_TransactEntry* FindTransactEntry(const SqxFDT_FFH1_TransactEntry (&table)[N], DWORD dwType) {
  for (const SqxFDT_FFH1_TransactEntry& entry : table)
    if (entry.dwTransactType == dwType) return &entry;
  return nullptr;
}

// The namespaces of every FF H1 transaction document.
#define QXFFH1_DOCUMENT_HEAD                                                           \
  L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n" \
  L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"                               \
  L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"                         \
  L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n"
