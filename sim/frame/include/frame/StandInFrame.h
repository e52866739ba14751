// The stand-in frame application: the frame's container of a DTM, with its
// topology, scan events, data-set lock, audit trail, schema folder, the
// opening and closing of controls (IFdtActiveX, always accepted) and user
// messages (IFdtDialog), and the answers to item requests
// (IDtmSingleDeviceDataAccessEvents). Every
// call on it is logged and served on the frame's own single-threaded
// apartment; every answer can be switched (refuse, fail, answer late) and
// every interface but the container withheld.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "frame/Peer.h"
#include "qxFDT_FdtInterfaces.h"

namespace qxframe {

class CStandInFrameObject;

class CStandInFrame {
 public:
  // A frame of its own log, or one that shares a log with other peers.
  explicit CStandInFrame(std::shared_ptr<CCallLog> log = std::make_shared<CCallLog>());
  ~CStandInFrame();
  CStandInFrame(const CStandInFrame&) = delete;
  CStandInFrame& operator=(const CStandInFrame&) = delete;

  bool Ok() const { return m_spContainer != nullptr; }
  // The container as the DTM receives it.
  IFdtContainer* Container() const { return m_spContainer; }
  CPeer& Peer() { return *m_peer; }
  CApartment& Apartment() { return m_peer->Apartment(); }
  CCallLog& Log() { return m_peer->Log(); }
  std::shared_ptr<CCallLog> SharedLog() const { return m_log; }

  // What GetXmlSchemaPath answers.
  void SetSchemaPath(const std::wstring& path);
  // The DTM object the topology hands out for a system tag (null removes it).
  void SetTopologyDtm(const std::wstring& systemTag, IUnknown* pDtm);
  // What GetChildNodes and GetParentNodes answer.
  void SetChildNodes(const std::wstring& document);
  void SetParentNodes(const std::wstring& document);
  // The result word UserDialog answers ("buttonNo" ...); empty: the
  // message's default button.
  void SetDialogResult(const std::wstring& word);
  // The system tag that holds the data-set lock ("" none).
  std::wstring LockHolder() const;
  // The DTM object given for a system tag with SetTopologyDtm, or null.
  CComPtr<IUnknown> TopologyDtm(const std::wstring& systemTag) const;

  // Who opens and closes controls when a DTM asks (IFdtActiveX), called on
  // the frame's thread: its answer is the request's. Without them every
  // request is accepted and only logged.
  using OpenRequest = std::function<bool(const std::wstring& systemTag, const std::wstring& functionCall)>;
  using CloseRequest = std::function<bool(const std::wstring& invokeId)>;
  void SetControlRequests(OpenRequest open, CloseRequest close);

 private:
  std::shared_ptr<CCallLog> m_log;
  std::shared_ptr<CPeer> m_peer;
  CComPtr<IFdtContainer> m_spContainer;
  CStandInFrameObject* m_pObject = nullptr;  // held by m_spContainer
};

}  // namespace qxframe
