// The one ordered log of every call the system makes on the stand-in peers
// (and of the calls the peers make on the system), which tests read.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "oleaut/oleauto.h"

namespace qxframe {

struct SCallEntry {
  unsigned nSeq = 0;          // position in the log, from 1
  std::string who;            // the peer: "frame", "device", "dtm" ...
  std::string what;           // "IFdtContainer::GetXmlSchemaPath"; "out ..." for a peer's own call
  std::string args;           // the arguments as text
  DWORD dwCallerThread = 0;   // the thread that made the call
  DWORD dwRunThread = 0;      // the thread it ran on
  bool bNested = false;       // arrived while its apartment waited inside an outgoing call
  bool bDone = false;         // has returned
  HRESULT hrResult = S_OK;
  std::string result;         // out values as text
};

class CCallLog {
 public:
  // Adds an entry (its number is set here) and returns the number.
  unsigned Begin(SCallEntry entry);
  // Completes entry nSeq.
  void Finish(unsigned nSeq, HRESULT hrResult, const std::string& result);
  void SetRun(unsigned nSeq, DWORD dwRunThread, bool bNested);

  std::vector<SCallEntry> Entries() const;
  // The entries of one method ("what"), of any peer when who is empty.
  std::vector<SCallEntry> Find(const std::string& what, const std::string& who = "") const;
  // Waits at most dwTimeoutMs until the log holds an entry that satisfies
  // the test and has returned; true with a copy of it.
  bool WaitFor(const std::function<bool(const SCallEntry&)>& test, DWORD dwTimeoutMs, SCallEntry* pFound = nullptr);
  bool WaitForCall(const std::string& what, DWORD dwTimeoutMs, SCallEntry* pFound = nullptr);
  void Clear();

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SCallEntry> m_entries;
  unsigned m_nNext = 1;
};

// Texts of values for the log: a BSTR as UTF-8 ("(null)" for null), a
// VARIANT as "UI4:7", "BSTR:abc", "EMPTY", "BOOL:-1" ...
std::string Narrow(BSTR bs);
std::string Describe(const VARIANT& v);
std::string HresultText(HRESULT hr);

}  // namespace qxframe
