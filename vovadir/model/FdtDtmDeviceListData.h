// The device-list document with which a frame hands the channel the device
// DTMs to place on the link (or asks for addresses to be set): one Device
// per device DTM with its system tag and bus addresses, with list-wide and
// per-device error information and a hint whether to open a user interface.
// The channel reads the caller's document, works on it and writes it back.
#pragma once

#include <memory>
#include <vector>

#include "qxFDT_XmlFunctions.h"

// Values of errorInfo.
enum EqxDeviceListErrorInfo : DWORD {
  dleOK = 0,
  dleFAILED_TO_SET = 1,
  dleFAILED_DUPLICATE_ADDRESS = 2,
  dleCANCELLED = 3,
  dleDTM_SPECIFIC_ERROR = 4
};

// Values of showUserInterface.
enum EqxDeviceListShowUI : DWORD {
  dluNO_USER_INTERFACE = 0,
  dluOPEN_USER_INTERFACE = 1,
  dluSET_NEXT_VALID_ADDRESS = 2
};

// One fdt:busAddress of a device.
struct FdtDtmBusAddressData {
  // The address as a decimal number: blanks around it and a sign allowed,
  // nothing else; false for any other text. A longer number reads as some
  // value above 99999, never as a bus address.
  bool ToNumber(LONG* plValue) const;

  CComBSTR m_bsAddress;
};

// One Device of the list.
struct FdtDtmDeviceData {
  HRESULT Init(IXMLDOMNode* pDoc);
  HRESULT Export(BSTR* pbsOut);

  CComBSTR m_bsSystemTag;
  bool m_bValidErrorInfo = false;
  DWORD m_dwErrorInfo = dleOK;
  bool m_bValidErrorDescription = false;
  CComBSTR m_bsErrorDescription;
  std::vector<std::unique_ptr<FdtDtmBusAddressData>> m_vAddresses;
};

struct FdtDtmDeviceListData {
  HRESULT Init(IXMLDOMDocument* pDoc);
  // The whole document; a list without devices cannot be written.
  HRESULT Export(BSTR* pbsOut);

  bool m_bValidShowUI = false;
  DWORD m_dwShowUserInterface = dluNO_USER_INTERFACE;
  bool m_bValidErrorInfo = false;
  DWORD m_dwErrorInfo = dleOK;
  bool m_bValidErrorDescription = false;
  CComBSTR m_bsErrorDescription;
  std::vector<std::unique_ptr<FdtDtmDeviceData>> m_vDevices;
};
