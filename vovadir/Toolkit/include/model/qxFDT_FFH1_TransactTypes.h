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

// One transaction: its number, its element (under FDT, the name its record
// describes) and the record that reads and writes it.
struct SqxFDT_FFH1_TransactEntry {
  DWORD dwTransactType;
  LPCWSTR pszElement;
  SqxFDT_TransactTypeFF* (*pfnCreate)();
};

template <class TRecord>
SqxFDT_TransactTypeFF* CreateTransactRecord() {
  return new (std::nothrow) TRecord();
}
template <DWORD dwType, class TRecord>
constexpr SqxFDT_FFH1_TransactEntry TransactEntry() {
  return {dwType, TRecord::kFields[0].pszName, &CreateTransactRecord<TRecord>};
}

// The requests in the order a request document is probed for them.
inline constexpr SqxFDT_FFH1_TransactEntry g_qxFFH1_RequestTypes[] = {
    TransactEntry<ttFMS_INITIATE_REQUEST, SqxFDT_FF_FmsInitiateRequest>(),
    TransactEntry<ttFMS_READ_REQUEST, SqxFDT_FF_FmsReadRequest>(),
    TransactEntry<ttFMS_WRITE_REQUEST, SqxFDT_FF_FmsWriteRequest>(),
    TransactEntry<ttFMS_ABORT_REQUEST, SqxFDT_FF_FmsAbortRequest>(),
    TransactEntry<ttFMS_STATUS_REQUEST, SqxFDT_FF_FmsStatusRequest>(),
    TransactEntry<ttFMS_IDENTIFY_REQUEST, SqxFDT_FF_FmsIdentifyRequest>(),
    TransactEntry<ttFMS_DEFINE_VARIABLE_LIST_REQUEST, SqxFDT_FF_FmsDefineVariableListRequest>(),
    TransactEntry<ttFMS_DELETE_VARIABLE_LIST_REQUEST, SqxFDT_FF_FmsDeleteVariableListRequest>(),
    TransactEntry<ttFMS_GET_OD_REQUEST, SqxFDT_FF_FmsGetOdRequest>(),
    TransactEntry<ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST, SqxFDT_FF_FmsGenInitDloadSequenceReq>(),
    TransactEntry<ttFMS_GEN_DLOAD_SEGMENT_REQUEST, SqxFDT_FF_FmsGenDloadSegmentReq>(),
    TransactEntry<ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST, SqxFDT_FF_FmsGenTerminateDloadSequenceReq>(),
    TransactEntry<ttSM_SET_PD_TAG_REQUEST, SqxFDT_FFH1_SmSetPDTagRequest>(),
    TransactEntry<ttSM_SET_ADDRESS_REQUEST, SqxFDT_FFH1_SmSetAddressRequest>(),
    TransactEntry<ttSM_CLEAR_ADDRESS_REQUEST, SqxFDT_FFH1_SmClearAddressRequest>(),
    TransactEntry<ttSM_IDENTIFY_REQUEST, SqxFDT_FFH1_SmIdentifyRequest>(),
    TransactEntry<ttSM_FIND_TAG_QUERY, SqxFDT_FFH1_SmFindTagQuery>(),
    TransactEntry<ttSEQUENCE_BEGIN, SqxFDT_FFH1_SequenceBegin>(),
    TransactEntry<ttSEQUENCE_END, SqxFDT_FFH1_SequenceEnd>(),
    TransactEntry<ttSEQUENCE_START, SqxFDT_FFH1_SequenceStart>(),
    TransactEntry<ttABORT, SqxFDT_FFH1_Abort>(),
};

// The responses, errors and indications that the channel writes.
inline constexpr SqxFDT_FFH1_TransactEntry g_qxFFH1_ResponseTypes[] = {
    TransactEntry<ttFMS_INITIATE_RESPONSE, SqxFDT_FF_FmsInitiateResponse>(),
    TransactEntry<ttFMS_INITIATE_ERROR, SqxFDT_FF_FmsInitiateError>(),
    TransactEntry<ttFMS_ABORT_INDICATION, SqxFDT_FF_FmsAbortIndication>(),
    TransactEntry<ttFMS_STANDARD_RESPONSE, SqxFDT_FF_FmsStandardResponse>(),
    TransactEntry<ttFMS_STATUS_RESPONSE, SqxFDT_FF_FmsStatusResponse>(),
    TransactEntry<ttFMS_SERVICE_ERROR, SqxFDT_FF_FmsServiceError>(),
    TransactEntry<ttFMS_IDENTIFY_RESPONSE, SqxFDT_FF_FmsIdentifyResponse>(),
    TransactEntry<ttFMS_READ_RESPONSE, SqxFDT_FF_FmsReadResponse>(),
    TransactEntry<ttFMS_DEFINE_VARIABLE_LIST_RESPONSE, SqxFDT_FF_FmsDefineVariableListResponse>(),
    TransactEntry<ttFMS_GET_OD_RESPONSE, SqxFDT_FF_FmsGetOdResponse>(),
    TransactEntry<ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE, SqxFDT_FF_FmsGenTerminateDloadSequenceResp>(),
    TransactEntry<ttSM_STANDARD_RESPONSE, SqxFDT_FFH1_SmStandardResponse>(),
    TransactEntry<ttSM_IDENTIFY_RESPONSE, SqxFDT_FFH1_SmIdentifyResponse>(),
    TransactEntry<ttSM_FIND_TAG_REPLY, SqxFDT_FFH1_SmFindTagReply>(),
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
