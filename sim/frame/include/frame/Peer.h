// What every stand-in peer object shares: its apartment, the one call log,
// the switches that change its answers, and the serving of one call (log it,
// apply the switched answer, run it on the apartment).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "com/combase.h"
#include "frame/Apartment.h"
#include "frame/CallLog.h"

namespace qxframe {

// How a peer answers one method.
enum class EAnswer {
  kNormal,
  kRefuse,  // S_OK with a false flag or an empty result
  kFail,    // hrFail, nothing written
  kLate,    // normal, after dwDelayMs on the apartment (which waits meanwhile)
};

struct SAnswer {
  EAnswer eKind = EAnswer::kNormal;
  DWORD dwDelayMs = 0;
  HRESULT hrFail = E_FAIL;
};

class CPeer {
 public:
  CPeer(std::shared_ptr<CCallLog> log, std::string who);
  CPeer(const CPeer&) = delete;
  CPeer& operator=(const CPeer&) = delete;

  CApartment& Apartment() { return m_apartment; }
  CCallLog& Log() { return *m_log; }
  const std::string& Who() const { return m_who; }

  // Switches, by method ("IFdtContainer::GetXmlSchemaPath"); thread-safe.
  void SetAnswer(const std::string& what, SAnswer answer);
  SAnswer Answer(const std::string& what) const;
  // An interface the peer answers QueryInterface for no more (or again).
  void Lack(REFIID iid, bool bLack = true);
  bool Lacks(REFIID iid) const;
  void ResetAnswers();

  // Serves one incoming call. body(bRefuse, &result) does the work on the
  // apartment and writes the out values' text.
  HRESULT Serve(const std::string& what, const std::string& args,
                const std::function<HRESULT(bool bRefuse, std::string* pResult)>& body);
  // Makes a call of the peer's own on its apartment, logged as "out <what>",
  // marked as an outgoing call while it runs.
  HRESULT CallOut(const std::string& what, const std::string& args,
                  const std::function<HRESULT(std::string* pResult)>& body);

 private:
  std::shared_ptr<CCallLog> m_log;
  std::string m_who;
  mutable std::mutex m_lock;
  std::map<std::string, SAnswer> m_answers;
  std::set<GUID, GuidLess> m_lacking;
  CApartment m_apartment;  // last: its thread ends first
};

// The name of an interface id the peers know, else its text.
std::string InterfaceName(REFIID iid);

}  // namespace qxframe
