// Stand-ins of what the DTM fans its notices out to: an open user-interface
// control and a communication channel. Each is a peer of its own apartment,
// logging into the shared call log, with switchable answers.
//
// The control serves IqxFdtActiveX4 (its state, messages and device errors
// are logged: "IqxFdtActiveX4::SetDTMState", "IqxFdtActiveX4::ActiveXMessage",
// "IqxFdtActiveX4::ErrorDevParResponse") and IqxFdtActiveXInfo (item 1 is
// the function call it was given, "IqxFdtActiveXInfo::SetContainer" logs
// the frame's container); either can be withheld. The channel serves
// IqxFdtBaseChannel, and IFdtChannel for the channel collection, and can be
// handed to a DTM by a CLSID registered in the process (RegisterClass).
#pragma once

#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "frame/Peer.h"
#include "qxFDT_ActiveXInterfaces.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace qxframe {

class CStandInControl {
 public:
  explicit CStandInControl(std::shared_ptr<CCallLog> log, const std::string& who = "control");
  ~CStandInControl();
  CStandInControl(const CStandInControl&) = delete;
  CStandInControl& operator=(const CStandInControl&) = delete;

  IUnknown* Object() const { return m_spObject; }
  CPeer& Peer() { return *m_peer; }
  // The function-call document the control answers as information item 1.
  void SetFunctionCall(const std::wstring& document);

 private:
  std::shared_ptr<CPeer> m_peer;
  CComPtr<IUnknown> m_spObject;
  IUnknown* m_pObject = nullptr;  // the object behind m_spObject
};

class CStandInChannel {
 public:
  explicit CStandInChannel(std::shared_ptr<CCallLog> log, const std::string& who = "channel");
  ~CStandInChannel();
  CStandInChannel(const CStandInChannel&) = delete;
  CStandInChannel& operator=(const CStandInChannel&) = delete;

  IUnknown* Object() const { return m_spObject; }
  CPeer& Peer() { return *m_peer; }
  // Makes CoCreateInstance of clsid hand out this channel, until the
  // stand-in goes. False when the class cannot be registered.
  bool RegisterClass(REFCLSID clsid);

 private:
  std::shared_ptr<CPeer> m_peer;
  CComPtr<IUnknown> m_spObject;
  CComPtr<IUnknown> m_spFactory;
  DWORD m_dwCookie = 0;
};

}  // namespace qxframe
