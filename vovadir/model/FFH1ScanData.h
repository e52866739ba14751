// The answer to a frame's channel scan: one scan identification per station
// found on the H1 link, written as a document of the fieldbus
// scan-identification schema.
#pragma once

#include <memory>
#include <vector>

#include "qxFDT_FDT_Data.h"

// One station found.
struct FFH1ScanIdentification {
  // The entry as a ScanIdentification_FF_H1 element.
  HRESULT Export(BSTR* pbsDoc);
  // The manufacturer extension, or a single blank when there is none.
  HRESULT GetManSpecDoc(BSTR* pbsManSpec);

  bool m_bValidConfiguredState = false;
  DWORD m_dwConfiguredState = 0;  // 1 configured, anything else unconfigured
  bool m_bValidCommError = false;
  FDT::SqxFDT_FDT_CommunicationError m_sCommError;
  bool m_bValidManSpec = false;
  CComBSTR m_bsManSpec;
  CComBSTR m_bsDeviceAddress;
  WORD m_wDeviceType = 0;
  DWORD m_dwManufacturerID = 0;
  WORD m_wHardwareRevision = 0;
  WORD m_wSoftwareRevision = 0;
  CComBSTR m_bsPDTag;
  CComBSTR m_bsDeviceID;
};

// Result states of a scan document.
enum EqxScanResultState : DWORD { srsPROVISIONAL = 1, srsFINAL = 2 };

// The scan document: its entries, bus category and result state.
struct FFH1ScanData {
  // The whole scan-identification document. An entry that cannot be
  // written is left out; the document is still written.
  HRESULT Export(BSTR* pbsDoc);

  std::vector<std::unique_ptr<FFH1ScanIdentification>> m_vEntries;
  CComBSTR m_bsBusCategory;
  DWORD m_dwResultState = 0;  // 1 provisional, 2 final, anything else error
};
