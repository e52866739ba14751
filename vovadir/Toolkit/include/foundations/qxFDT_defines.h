// Small definitions shared across the toolkit: the tables of the XML
// enumeration words with their readers and writers, and the holder of a
// child DTM borrowed from the frame's topology.
#pragma once

#include <cstring>
#include <string>

#include "atl/atlcomcli.h"
#include "kernel/utf.h"
#include "qxFDT_FdtTopology.h"
#include "qxFDT_Trace.h"

// One row of an enumeration-word table; a table ends with a row without name.
// The enumerations have a fixed 32-bit type, so a value outside the table is
// still a value.
struct SqxFDT_XmlEnumEntry {
  LPCSTR pszName;
  LONG lValue;
};

// FDT operation phase ("operationPhase" of FDTOperationPhaseSchema).
enum EqxFDT_OperationPhase : LONG {
  opNOTSUPPORTED = 0,
  opENGINEERING = 1,
  opCOMMISSIONING = 2,
  opRUNTIME = 4,
  opSERVICE = 8
};
inline constexpr SqxFDT_XmlEnumEntry xml_OperationPhase[] = {
    {"notSupported", opNOTSUPPORTED}, {"engineering", opENGINEERING}, {"commissioning", opCOMMISSIONING},
    {"runtime", opRUNTIME},           {"service", opSERVICE},         {nullptr, 0}};

// FDT application id ("applicationId" of FDTApplicationIdSchema).
enum EqxFDT_ApplicationId : LONG {
  appADJUSTSETVALUE = 1,
  appASSETMANAGEMENT = 2,
  appAUDITTRAIL = 3,
  appCONFIGURATION = 4,
  appDIAGNOSIS = 5,
  appFORCE = 6,
  appMANAGEMENT = 7,
  appOBSERVE = 8,
  appOFFLINECOMPARE = 9,
  appOFFLINEPARAMETERIZE = 10,
  appONLINECOMPARE = 11,
  appONLINEPARAMETERIZE = 12
};
inline constexpr SqxFDT_XmlEnumEntry xml_ApplicationId[] = {
    {"fdtAdjustSetValue", appADJUSTSETVALUE},
    {"fdtAssetManagement", appASSETMANAGEMENT},
    {"fdtAuditTrail", appAUDITTRAIL},
    {"fdtConfiguration", appCONFIGURATION},
    {"fdtDiagnosis", appDIAGNOSIS},
    {"fdtForce", appFORCE},
    {"fdtManagement", appMANAGEMENT},
    {"fdtObserve", appOBSERVE},
    {"fdtOfflineCompare", appOFFLINECOMPARE},
    {"fdtOfflineParameterize", appOFFLINEPARAMETERIZE},
    {"fdtOnlineCompare", appONLINECOMPARE},
    {"fdtOnlineParameterize", appONLINEPARAMETERIZE},
    {nullptr, 0}};

// Device status of the DTM's device status and audit-trail status events.
enum EqxFDT_DeviceStatus : LONG { dvsOK = 0, dvsWARNING = 1, dvsERROR = 2, dvsINVALID = 3 };
inline constexpr SqxFDT_XmlEnumEntry xml_DeviceStatus[] = {
    {"ok", dvsOK}, {"warning", dvsWARNING}, {"error", dvsERROR}, {"invalid", dvsINVALID}, {nullptr, 0}};

// Storage kind of a parameter in the DTM's parameter document.
enum EqxFDT_StorageKind : LONG { skPERSISTENT = 0, skTRANSIENT = 1 };
inline constexpr SqxFDT_XmlEnumEntry xml_StorageKind[] = {
    {"persistent", skPERSISTENT}, {"transient", skTRANSIENT}, {nullptr, 0}};

// Data-set state in the DTM's parameter document.
enum EqxFDT_DataSetState : LONG {
  dssDEFAULT = 0,
  dssVALIDMODIFIED = 1,
  dssINVALIDMODIFIED = 2,
  dssALLDATALOADED = 3
};
inline constexpr SqxFDT_XmlEnumEntry xml_DataSetState[] = {{"default", dssDEFAULT},
                                                          {"validModified", dssVALIDMODIFIED},
                                                          {"invalidModified", dssINVALIDMODIFIED},
                                                          {"allDataLoaded", dssALLDATALOADED},
                                                          {nullptr, 0}};

// The table of each enumeration type; other parts add overloads for theirs.
inline const SqxFDT_XmlEnumEntry* GetXmlEnumTable(const EqxFDT_OperationPhase*) { return xml_OperationPhase; }
inline const SqxFDT_XmlEnumEntry* GetXmlEnumTable(const EqxFDT_ApplicationId*) { return xml_ApplicationId; }
inline const SqxFDT_XmlEnumEntry* GetXmlEnumTable(const EqxFDT_DeviceStatus*) { return xml_DeviceStatus; }
inline const SqxFDT_XmlEnumEntry* GetXmlEnumTable(const EqxFDT_StorageKind*) { return xml_StorageKind; }
inline const SqxFDT_XmlEnumEntry* GetXmlEnumTable(const EqxFDT_DataSetState*) { return xml_DataSetState; }

// The value of the first row whose name equals the word exactly.
template <class T>
HRESULT ConvertXMLValueToEnum(BSTR bsValue, T* peT) {
  QXFDT_TRACE_METHOD(L"ConvertXMLValueToEnum");
  QXFDT_CHECK(0 != peT, E_POINTER);
  if (bsValue) {
    std::string word = qx::WideToUtf8(std::wstring_view(bsValue, SysStringLen(bsValue)));
    for (const SqxFDT_XmlEnumEntry* pRow = GetXmlEnumTable(peT); pRow->pszName; ++pRow) {
      if (word == pRow->pszName) {
        *peT = static_cast<T>(pRow->lValue);
        return S_OK;
      }
    }
  }
  QXFDT_ASSERT(false);
  return E_FAIL;
}

// A new string of the name of the first row with that value.
template <class T>
HRESULT ConvertXMLValueToString(T eValue, BSTR* pbsString) {
  QXFDT_TRACE_METHOD(L"ConvertXMLValueToString");
  QXFDT_CHECK(0 != pbsString, E_POINTER);
  QXFDT_ASSERT(0 == *pbsString);
  for (const SqxFDT_XmlEnumEntry* pRow = GetXmlEnumTable(&eValue); pRow->pszName; ++pRow) {
    if (pRow->lValue == static_cast<LONG>(eValue)) {
      CComBSTR bsName(pRow->pszName);
      *pbsString = bsName.Detach();
      return S_OK;
    }
  }
  QXFDT_ASSERT(false);
  return E_FAIL;
}

// The DTM that the frame's topology holds for a system tag, borrowed for
// the holder's lifetime and handed back when it ends.
class CTopologyDtmPtr {
 public:
  CTopologyDtmPtr(IUnknown* pFrame, BSTR bsSystemTag) : m_bsSystemTag(bsSystemTag) {
    QXFDT_TRACE_METHOD(L"CTopologyDtmPtr::CTopologyDtmPtr");
    if (pFrame) pFrame->QueryInterface(__uuidof(IFdtTopology), reinterpret_cast<void**>(&m_spTopo));
    if (m_spTopo) m_spTopo->GetDtmForSystemTag(m_bsSystemTag, &m_spDtm);
    if (QXFDT_ASSERT(m_spTopo)) QXFDT_ASSERT(m_spDtm);
  }
  ~CTopologyDtmPtr() {
    if (m_spDtm && m_spTopo) {
      VARIANT_BOOL vbReleased = VARIANT_FALSE;
      m_spTopo->ReleaseDtmForSystemTag(m_bsSystemTag, &vbReleased);
    }
    m_spDtm.Release();
    m_spTopo.Release();
  }
  CTopologyDtmPtr(const CTopologyDtmPtr&) = delete;
  CTopologyDtmPtr& operator=(const CTopologyDtmPtr&) = delete;

  CComPtr<IFdtTopology> m_spTopo;
  CComPtr<IUnknown> m_spDtm;

 private:
  CComBSTR m_bsSystemTag;
};
