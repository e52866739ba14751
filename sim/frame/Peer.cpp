#include "frame/Peer.h"

#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace qxframe {

CPeer::CPeer(std::shared_ptr<CCallLog> log, std::string who) : m_log(std::move(log)), m_who(std::move(who)) {}

void CPeer::SetAnswer(const std::string& what, SAnswer answer) {
  std::lock_guard<std::mutex> g(m_lock);
  m_answers[what] = answer;
}

SAnswer CPeer::Answer(const std::string& what) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_answers.find(what);
  return it == m_answers.end() ? SAnswer{} : it->second;
}

void CPeer::Lack(REFIID iid, bool bLack) {
  std::lock_guard<std::mutex> g(m_lock);
  if (bLack)
    m_lacking.insert(iid);
  else
    m_lacking.erase(iid);
}

bool CPeer::Lacks(REFIID iid) const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lacking.count(iid) != 0;
}

void CPeer::ResetAnswers() {
  std::lock_guard<std::mutex> g(m_lock);
  m_answers.clear();
  m_lacking.clear();
}

HRESULT CPeer::Serve(const std::string& what, const std::string& args,
                     const std::function<HRESULT(bool, std::string*)>& body) {
  SCallEntry entry;
  entry.who = m_who;
  entry.what = what;
  entry.args = args;
  entry.dwCallerThread = GetCurrentThreadId();
  const unsigned nSeq = m_log->Begin(entry);
  const SAnswer answer = Answer(what);
  HRESULT hr = E_UNEXPECTED;
  std::string result;
  HRESULT hrCall = m_apartment.Call([&] {
    m_log->SetRun(nSeq, GetCurrentThreadId(), m_apartment.InOutgoingCall());
    if (answer.eKind == EAnswer::kLate) Sleep(answer.dwDelayMs);
    if (answer.eKind == EAnswer::kFail) {
      hr = answer.hrFail;
      return;
    }
    hr = body(answer.eKind == EAnswer::kRefuse, &result);
  });
  if (FAILED(hrCall)) hr = hrCall;
  m_log->Finish(nSeq, hr, result);
  return hr;
}

HRESULT CPeer::CallOut(const std::string& what, const std::string& args,
                       const std::function<HRESULT(std::string*)>& body) {
  SCallEntry entry;
  entry.who = m_who;
  entry.what = "out " + what;
  entry.args = args;
  entry.dwCallerThread = GetCurrentThreadId();
  const unsigned nSeq = m_log->Begin(entry);
  HRESULT hr = E_UNEXPECTED;
  std::string result;
  HRESULT hrCall = m_apartment.Call([&] {
    m_log->SetRun(nSeq, GetCurrentThreadId(), m_apartment.InOutgoingCall());
    CApartment::COutgoing outgoing(m_apartment);
    hr = body(&result);
  });
  if (FAILED(hrCall)) hr = hrCall;
  m_log->Finish(nSeq, hr, result);
  return hr;
}

std::string InterfaceName(REFIID iid) {
  static const struct {
    const GUID* piid;
    const char* name;
  } known[] = {
      {&__uuidof(IUnknown), "IUnknown"},
      {&__uuidof(IDispatch), "IDispatch"},
      {&__uuidof(IFdtContainer), "IFdtContainer"},
      {&__uuidof(IFdtTopology), "IFdtTopology"},
      {&__uuidof(IDtmEvents), "IDtmEvents"},
      {&__uuidof(IDtmEvents2), "IDtmEvents2"},
      {&__uuidof(IDtmScanEvents), "IDtmScanEvents"},
      {&__uuidof(IDtmAuditTrailEvents), "IDtmAuditTrailEvents"},
      {&__uuidof(IFdtCommunicationEvents), "IFdtCommunicationEvents"},
      {&__uuidof(IFdtCommunicationEvents2), "IFdtCommunicationEvents2"},
      {&__uuidof(IDtmParameter), "IDtmParameter"},
      {&__uuidof(IDtm), "IDtm"},
      {&__uuidof(IqxFdtBaseDTM), "IqxFdtBaseDTM"},
      {&__uuidof(IqxFdtDtmEvents), "IqxFdtDtmEvents"},
      {&__uuidof(IqxFdtStorageState), "IqxFdtStorageState"},
      {&__uuidof(IqxFdtChannelPersist), "IqxFdtChannelPersist"},
      {&__uuidof(IqxFdtAuditTrail), "IqxFdtAuditTrail"},
      {&__uuidof(IqxFdtActiveXContainer), "IqxFdtActiveXContainer"},
      {&__uuidof(IFdtActiveX), "IFdtActiveX"},
      {&__uuidof(IFdtDialog), "IFdtDialog"},
  };
  for (const auto& k : known)
    if (IsEqualGUID(*k.piid, iid)) return k.name;
  WCHAR sz[40] = {0};
  StringFromGUID2(iid, sz, 40);
  std::string text;
  for (const WCHAR* p = sz; *p; ++p) text += static_cast<char>(*p);
  return text;
}

}  // namespace qxframe
