// For fakes and stand-ins that play a DTM's IqxFdtBaseDTM only as far as a
// test asks: the operations after the first six, inside the class, each
// answering E_NOTIMPL (and what must answer, answering nothing). The class
// keeps its own FinalConstruct and GetControllingUnknown.
#pragma once

#include "qxFDT_Interfaces.h"

#define QXTEST_BASE_DTM_REST()                                                                     \
  STDMETHOD(EnvPart1)(BSTR, IUnknown*) override { return E_NOTIMPL; }                              \
  STDMETHOD(EnvPart2)(IUnknown*) override { return E_NOTIMPL; }                                     \
  STDMETHOD(GetResourceText)(LPCWSTR, BSTR*) override { return E_NOTIMPL; }                         \
  STDMETHOD(DtmStateTransitionEvent)(EqxFdtDtmState, EqxFdtDtmState) override { return E_NOTIMPL; } \
  STDMETHOD(EnableAuditTransaction)(VARIANT) override { return E_NOTIMPL; }                         \
  STDMETHOD(UploadAllFromDevice)(VARIANT) override { return E_NOTIMPL; }                            \
  STDMETHOD(LockDataSet)(BOOL) override { return E_NOTIMPL; }                                        \
  STDMETHOD(UnlockDataSet)() override { return E_NOTIMPL; }                                         \
  STDMETHOD(DoPendingUnlock)() override { return E_NOTIMPL; }                                       \
  STDMETHOD(UpdateDTMState)() override { return E_NOTIMPL; }                                        \
  STDMETHOD(CompareAllParameters)(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }              \
  STDMETHOD(Config)(BSTR) override { return E_NOTIMPL; }                                            \
  STDMETHOD(InitAlternativeParamLists)(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }    \
  STDMETHOD(InitializeDeviceType)(BOOL) override { return E_NOTIMPL; }                              \
  STDMETHOD(UnInitializeDeviceType)() override { return E_NOTIMPL; }                                \
  STDMETHOD_(BOOL, CheckDeviceType)(IXMLDOMDocument*) override { return FALSE; }                    \
  STDMETHOD(DecodeDeviceTypeString)(BSTR) override { return E_NOTIMPL; }                            \
  STDMETHOD_(BSTR, EncodeDeviceTypeString)() override { return nullptr; }                          \
  STDMETHOD(InitializeChannels)() override { return E_NOTIMPL; }                                    \
  STDMETHOD(UnInitializeChannels)() override { return E_NOTIMPL; }                                  \
  STDMETHOD(OnChannelsInitialized)() override { return E_NOTIMPL; }                                 \
  STDMETHOD(OnChannelsReleased)() override { return E_NOTIMPL; }                                    \
  STDMETHOD(ImportExportedVariables)(IXMLDOMDocument*) override { return E_NOTIMPL; }               \
  STDMETHOD(CheckDataSetId)(IStream*) override { return E_NOTIMPL; }                                \
  STDMETHOD(OnConstructed)() override { return E_NOTIMPL; }
