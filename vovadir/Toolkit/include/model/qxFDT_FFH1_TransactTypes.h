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

// One transaction: its number and its element (under FDT, the name its
// record describes).
struct SqxFDT_FFH1_TransactEntry {
  DWORD dwTransactType;
  LPCWSTR pszElement;
  // A new record of the transaction, or null.
  SqxFDT_TransactTypeFF* Create() const;
};

template <DWORD dwType, class TRecord>
struct SqxFDT_FFH1_Transact {
  static constexpr SqxFDT_FFH1_TransactEntry kEntry = {dwType, TRecord::kFields[0].pszName};
  static SqxFDT_TransactTypeFF* CreateIf(DWORD dw) { return dw == dwType ? new (std::nothrow) TRecord() : nullptr; }
};

// Transactions in order. A record is made only where one is asked for: no
// table holds the address of its maker, so a unit that merely includes the
// records compiles none of them.
template <class... TTransacts>
struct SqxFDT_FFH1_TransactTable {
  static constexpr SqxFDT_FFH1_TransactEntry kEntries[] = {TTransacts::kEntry...};
  static SqxFDT_TransactTypeFF* Create(DWORD dwType) {
    SqxFDT_TransactTypeFF* pRecord = nullptr;
    ((pRecord = pRecord ? pRecord : TTransacts::CreateIf(dwType)), ...);
    return pRecord;
  }
};

// The requests in the order a request document is probed for them.
using SqxFDT_FFH1_RequestTable = SqxFDT_FFH1_TransactTable<
    SqxFDT_FFH1_Transact<ttFMS_INITIATE_REQUEST, SqxFDT_FF_FmsInitiateRequest>,
    SqxFDT_FFH1_Transact<ttFMS_READ_REQUEST, SqxFDT_FF_FmsReadRequest>,
    SqxFDT_FFH1_Transact<ttFMS_WRITE_REQUEST, SqxFDT_FF_FmsWriteRequest>,
    SqxFDT_FFH1_Transact<ttFMS_ABORT_REQUEST, SqxFDT_FF_FmsAbortRequest>,
    SqxFDT_FFH1_Transact<ttFMS_STATUS_REQUEST, SqxFDT_FF_FmsStatusRequest>,
    SqxFDT_FFH1_Transact<ttFMS_IDENTIFY_REQUEST, SqxFDT_FF_FmsIdentifyRequest>,
    SqxFDT_FFH1_Transact<ttFMS_DEFINE_VARIABLE_LIST_REQUEST, SqxFDT_FF_FmsDefineVariableListRequest>,
    SqxFDT_FFH1_Transact<ttFMS_DELETE_VARIABLE_LIST_REQUEST, SqxFDT_FF_FmsDeleteVariableListRequest>,
    SqxFDT_FFH1_Transact<ttFMS_GET_OD_REQUEST, SqxFDT_FF_FmsGetOdRequest>,
    SqxFDT_FFH1_Transact<ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST, SqxFDT_FF_FmsGenInitDloadSequenceReq>,
    SqxFDT_FFH1_Transact<ttFMS_GEN_DLOAD_SEGMENT_REQUEST, SqxFDT_FF_FmsGenDloadSegmentReq>,
    SqxFDT_FFH1_Transact<ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST, SqxFDT_FF_FmsGenTerminateDloadSequenceReq>,
    SqxFDT_FFH1_Transact<ttSM_SET_PD_TAG_REQUEST, SqxFDT_FFH1_SmSetPDTagRequest>,
    SqxFDT_FFH1_Transact<ttSM_SET_ADDRESS_REQUEST, SqxFDT_FFH1_SmSetAddressRequest>,
    SqxFDT_FFH1_Transact<ttSM_CLEAR_ADDRESS_REQUEST, SqxFDT_FFH1_SmClearAddressRequest>,
    SqxFDT_FFH1_Transact<ttSM_IDENTIFY_REQUEST, SqxFDT_FFH1_SmIdentifyRequest>,
    SqxFDT_FFH1_Transact<ttSM_FIND_TAG_QUERY, SqxFDT_FFH1_SmFindTagQuery>,
    SqxFDT_FFH1_Transact<ttSEQUENCE_BEGIN, SqxFDT_FFH1_SequenceBegin>,
    SqxFDT_FFH1_Transact<ttSEQUENCE_END, SqxFDT_FFH1_SequenceEnd>,
    SqxFDT_FFH1_Transact<ttSEQUENCE_START, SqxFDT_FFH1_SequenceStart>,
    SqxFDT_FFH1_Transact<ttABORT, SqxFDT_FFH1_Abort>>;
inline constexpr const auto& g_qxFFH1_RequestTypes = SqxFDT_FFH1_RequestTable::kEntries;

// The responses, errors and indications that the channel writes.
using SqxFDT_FFH1_ResponseTable = SqxFDT_FFH1_TransactTable<
    SqxFDT_FFH1_Transact<ttFMS_INITIATE_RESPONSE, SqxFDT_FF_FmsInitiateResponse>,
    SqxFDT_FFH1_Transact<ttFMS_INITIATE_ERROR, SqxFDT_FF_FmsInitiateError>,
    SqxFDT_FFH1_Transact<ttFMS_ABORT_INDICATION, SqxFDT_FF_FmsAbortIndication>,
    SqxFDT_FFH1_Transact<ttFMS_STANDARD_RESPONSE, SqxFDT_FF_FmsStandardResponse>,
    SqxFDT_FFH1_Transact<ttFMS_STATUS_RESPONSE, SqxFDT_FF_FmsStatusResponse>,
    SqxFDT_FFH1_Transact<ttFMS_SERVICE_ERROR, SqxFDT_FF_FmsServiceError>,
    SqxFDT_FFH1_Transact<ttFMS_IDENTIFY_RESPONSE, SqxFDT_FF_FmsIdentifyResponse>,
    SqxFDT_FFH1_Transact<ttFMS_READ_RESPONSE, SqxFDT_FF_FmsReadResponse>,
    SqxFDT_FFH1_Transact<ttFMS_DEFINE_VARIABLE_LIST_RESPONSE, SqxFDT_FF_FmsDefineVariableListResponse>,
    SqxFDT_FFH1_Transact<ttFMS_GET_OD_RESPONSE, SqxFDT_FF_FmsGetOdResponse>,
    SqxFDT_FFH1_Transact<ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE, SqxFDT_FF_FmsGenTerminateDloadSequenceResp>,
    SqxFDT_FFH1_Transact<ttSM_STANDARD_RESPONSE, SqxFDT_FFH1_SmStandardResponse>,
    SqxFDT_FFH1_Transact<ttSM_IDENTIFY_RESPONSE, SqxFDT_FFH1_SmIdentifyResponse>,
    SqxFDT_FFH1_Transact<ttSM_FIND_TAG_REPLY, SqxFDT_FFH1_SmFindTagReply>>;
inline constexpr const auto& g_qxFFH1_ResponseTypes = SqxFDT_FFH1_ResponseTable::kEntries;

inline SqxFDT_TransactTypeFF* SqxFDT_FFH1_TransactEntry::Create() const {
  SqxFDT_TransactTypeFF* pRecord = SqxFDT_FFH1_RequestTable::Create(dwTransactType);
  return pRecord ? pRecord : SqxFDT_FFH1_ResponseTable::Create(dwTransactType);
}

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
