#include "frame/CallLog.h"

#include <chrono>
#include <cstdio>

#include "atl/atlcomcli.h"
#include "kernel/utf.h"

namespace qxframe {

unsigned CCallLog::Begin(SCallEntry entry) {
  std::lock_guard<std::mutex> g(m_lock);
  entry.nSeq = m_nNext++;
  m_entries.push_back(std::move(entry));
  m_changed.notify_all();
  return m_entries.back().nSeq;
}

void CCallLog::SetRun(unsigned nSeq, DWORD dwRunThread, bool bNested) {
  std::lock_guard<std::mutex> g(m_lock);
  for (SCallEntry& e : m_entries)
    if (e.nSeq == nSeq) {
      e.dwRunThread = dwRunThread;
      e.bNested = bNested;
    }
}

void CCallLog::Finish(unsigned nSeq, HRESULT hrResult, const std::string& result) {
  std::lock_guard<std::mutex> g(m_lock);
  for (SCallEntry& e : m_entries)
    if (e.nSeq == nSeq) {
      e.bDone = true;
      e.hrResult = hrResult;
      e.result = result;
    }
  m_changed.notify_all();
}

std::vector<SCallEntry> CCallLog::Entries() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_entries;
}

std::vector<SCallEntry> CCallLog::Find(const std::string& what, const std::string& who) const {
  std::lock_guard<std::mutex> g(m_lock);
  std::vector<SCallEntry> found;
  for (const SCallEntry& e : m_entries)
    if (e.what == what && (who.empty() || e.who == who)) found.push_back(e);
  return found;
}

bool CCallLog::WaitFor(const std::function<bool(const SCallEntry&)>& test, DWORD dwTimeoutMs, SCallEntry* pFound) {
  std::unique_lock<std::mutex> g(m_lock);
  auto found = [&] {
    for (const SCallEntry& e : m_entries)
      if (e.bDone && test(e)) {
        if (pFound) *pFound = e;
        return true;
      }
    return false;
  };
  return m_changed.wait_for(g, std::chrono::milliseconds(dwTimeoutMs), found);
}

bool CCallLog::WaitForCall(const std::string& what, DWORD dwTimeoutMs, SCallEntry* pFound) {
  return WaitFor([&](const SCallEntry& e) { return e.what == what; }, dwTimeoutMs, pFound);
}

void CCallLog::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.clear();
}

std::string Narrow(BSTR bs) {
  if (!bs) return "(null)";
  return qx::WideToUtf8(std::wstring_view(bs, SysStringLen(bs)));
}

std::string HresultText(HRESULT hr) {
  char sz[16];
  snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(hr));
  return sz;
}

std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_BSTR:
      return "BSTR:" + Narrow(v.bstrVal);
    case VT_BOOL:
      return "BOOL:" + std::to_string(v.boolVal);
    case VT_UI4:
      return "UI4:" + std::to_string(v.ulVal);
    case VT_I4:
      return "I4:" + std::to_string(v.lVal);
    case VT_UI2:
      return "UI2:" + std::to_string(v.uiVal);
    case VT_I2:
      return "I2:" + std::to_string(v.iVal);
    default:
      break;
  }
  CComVariant text;
  if (!(v.vt & VT_ARRAY) && SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)))
    return "VT" + std::to_string(v.vt) + ":" + Narrow(text.bstrVal);
  return "VT" + std::to_string(v.vt);
}

}  // namespace qxframe
