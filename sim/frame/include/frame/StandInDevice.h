// The stand-in device DTM: connects, transacts, disconnects and aborts
// through a channel's IFdtCommunication from its own single-threaded
// apartment, as a device DTM does, and records every callback with the
// thread it came on. It also answers IDtmParameter, so a channel can check
// which protocols it speaks. Answers and interfaces switch as the frame's.
#pragma once

#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "frame/Peer.h"
#include "qxFDT_FdtInterfaces.h"

namespace qxframe {

class CStandInDeviceObject;

// What one of the device's requests gave back on its own thread.
struct SRequestResult {
  HRESULT hr = E_UNEXPECTED;
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  std::wstring text;  // a text result (GetSupportedProtocols)
};

class CStandInDevice {
 public:
  explicit CStandInDevice(std::shared_ptr<CCallLog> log = std::make_shared<CCallLog>(),
                          const std::string& who = "device");
  ~CStandInDevice();
  CStandInDevice(const CStandInDevice&) = delete;
  CStandInDevice& operator=(const CStandInDevice&) = delete;

  bool Ok() const { return m_spObject != nullptr; }
  // The device DTM object (its callback and IDtmParameter).
  IUnknown* Object() const { return m_spObject; }
  CPeer& Peer() { return *m_peer; }
  CApartment& Apartment() { return m_peer->Apartment(); }
  CCallLog& Log() { return m_peer->Log(); }

  // What IDtmParameter::GetParameters answers for any path.
  void SetParameterDocument(const std::wstring& document);
  // The default: a device of the FF H1 protocol, marked "required".
  static std::wstring FfH1ParameterDocument(const std::wstring& communicationType = L"required");
  // A device of the FF H1 protocol with its bus data: the DTM tag, node and
  // link id, PD tag and device id a channel reads for its child DTMs.
  static std::wstring FfH1ChildDocument(const std::wstring& dtmTag, int node, const std::wstring& pdTag,
                                        const std::wstring& deviceId, int link = 0);

  // The requests, each made on the device's apartment (logged as "out ...").
  SRequestResult Connect(IFdtCommunication* pChannel, const std::wstring& invokeId, const std::wstring& protocolId,
                         const std::wstring& document, bool bWithCallback = true);
  SRequestResult Transact(IFdtCommunication* pChannel, const std::wstring& invokeId, const std::wstring& document);
  SRequestResult Disconnect(IFdtCommunication* pChannel, const std::wstring& invokeId, const std::wstring& document);
  SRequestResult Abort(IFdtCommunication* pChannel, const std::wstring& document);
  SRequestResult GetSupportedProtocols(IFdtCommunication* pChannel);
  // SequenceBegin, SequenceStart or SequenceEnd (nWhich 0, 1, 2).
  SRequestResult Sequence(IFdtCommunication* pChannel, int nWhich, const std::wstring& document);

 private:
  std::shared_ptr<CPeer> m_peer;
  CComPtr<IUnknown> m_spObject;
  CStandInDeviceObject* m_pObject = nullptr;  // held by m_spObject
};

// A null BSTR from an empty text marked so: the requests pass null for it.
extern const wchar_t kNullText[];

}  // namespace qxframe
