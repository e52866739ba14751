// The parameters the DTM and the channel define right after construction,
// each into a collection of its handler.
#pragma once

#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_ParameterIds.h"

// Defines the DTM's parameters in id order; the count of the collection
// afterwards goes to *plCount when it is given.
template <class T>
HRESULT qxFDT_DefineDtmParameters(CqxFDT_ParameterHandlerImpl<T>* pHandler, CParamCollection* pCollection,
                                  LONG* plCount) {
  QXFDT_TRACE_METHOD(L"qxFDT_DefineDtmParameters()");
  QXFDT_CHECK(pHandler != 0, E_POINTER);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_TAG, -1, "Tag", 0, VT_BSTR, "", "", "", "qxFF VovaDIR", 1,
                     PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_SYSTEMLABEL, -1, "SystemLabel", 0, VT_BSTR, "", "", "",
                     "qxFF VovaDIR", 0, PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_DEVICE, -1, "Device", 0, VT_BSTR, "", "", "", "qxFF VovaDIR", 0,
                     0x10, 1);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_DEVICETYPE, -1, "DeviceType", 0, VT_BSTR, "", "", "", "FF H1", 0,
                     0x10, 1);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_SCAN_ACTIVE, -1, "Scan Active", 0, VT_UI4, 0.0, 0.0, 0.0, 0.0, 0,
                     PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, -1, "SystemTag of new deviceDTM", 0, VT_BSTR,
                     "0", "1000000", "", "Show hidden ActiveX only when asked to do so!", 0, PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_SELECTED_ADDRESS, -1, "Selected Device Address", 0, VT_UI1, 0.0,
                     255.0, 0.0, 0.0, 0, PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_BUS_PARAMETERS, -1, "Bus Parameters", 0, VT_ARRAY | VT_VARIANT, "",
                     "", "", "", 1, PS_STANDARD, 2);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_SELECTED_DEVICE, -1, "Selected qxFF device", 0, VT_BSTR, "", "", "",
                     "", 1, PS_STANDARD, 2);
  if (plCount && pCollection) return pCollection->Count(plCount);
  if (plCount) *plCount = 0;
  return S_OK;
}

// Defines the channel's one parameter.
template <class T>
HRESULT qxFDT_DefineChannelParameters(CqxFDT_ParameterHandlerImpl<T>* pHandler, CParamCollection* pCollection) {
  QXFDT_TRACE_METHOD(L"qxFDT_DefineChannelParameters()");
  QXFDT_CHECK(pHandler != 0, E_POINTER);
  pHandler->AddEntry(pCollection, 0, QXFDT_PARID_CHANNEL_TAG, -1, "qxFF Channel Tag", 0, VT_BSTR, "", "",
                     "qxFF Channel", "qxFF Channel", 1, PS_STANDARD, 2);
  return S_OK;
}
