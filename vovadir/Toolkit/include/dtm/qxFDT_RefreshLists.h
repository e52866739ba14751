// The refresh lists of the open controls: per control (its invoke id), the
// parameters it asked to have refreshed while it is shown. Every difference
// between a control's old and new list becomes one request to the DTM
// thread, which keeps the actual refresh table: start (6), stop (7) or a
// changed period (8) of one parameter.
//
// Used from the thread that delivers the controls' messages only; the DTM
// thread sees the changes through the requests, each with its own copy.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ParamCollection.h"
#include "qxFDT_Trace.h"

#define QXFDT_REFRESH_START 6u
#define QXFDT_REFRESH_STOP 7u
#define QXFDT_REFRESH_PERIOD 8u

class CqxFDT_RefreshLists {
 public:
  // Sends one request (event id, entry) to the DTM thread.
  using FnSend = std::function<HRESULT(DWORD, SParamUpdateInfo&)>;

  // A control's new list; an empty one ends its refresh.
  HRESULT Change(BSTR bsInvokeId, const std::vector<SParamUpdateInfo>& vecNew, const FnSend& fnSend) {
    std::vector<SParamUpdateInfo>& stored = m_mapLists[Key(bsInvokeId)];
    if (vecNew.empty()) {
      for (SParamUpdateInfo& entry : stored) Send(fnSend, QXFDT_REFRESH_STOP, entry);
      m_mapLists.erase(Key(bsInvokeId));
      return S_OK;
    }
    for (const SParamUpdateInfo& entry : vecNew) {
      DWORD dwIndex = 0;
      if (FindParamUpdateInfo(stored, entry.m_dwParID, &dwIndex)) {
        if (stored[dwIndex].m_dwUpdate == entry.m_dwUpdate) continue;
        stored[dwIndex].m_dwUpdate = entry.m_dwUpdate;
        Send(fnSend, QXFDT_REFRESH_PERIOD, stored[dwIndex]);
      } else {
        stored.push_back(entry);
        Send(fnSend, QXFDT_REFRESH_START, stored.back());
      }
    }
    for (auto it = stored.begin(); it != stored.end();) {
      if (FindParamUpdateInfo(vecNew, it->m_dwParID, nullptr)) {
        ++it;
        continue;
      }
      Send(fnSend, QXFDT_REFRESH_STOP, *it);
      it = stored.erase(it);
    }
    return S_OK;
  }

  // The stored list of a control (empty when it has none).
  std::vector<SParamUpdateInfo> List(BSTR bsInvokeId) const {
    auto it = m_mapLists.find(Key(bsInvokeId));
    return it == m_mapLists.end() ? std::vector<SParamUpdateInfo>() : it->second;
  }
  size_t ControlCount() const { return m_mapLists.size(); }

 private:
  static std::wstring Key(BSTR bsInvokeId) { return std::wstring(bsInvokeId ? bsInvokeId : L"", SysStringLen(bsInvokeId)); }
  // A request that does not get through is traced; the list changes all the same.
  static void Send(const FnSend& fnSend, DWORD dwEvent, SParamUpdateInfo& entry) {
    HRESULT hRes = fnSend(dwEvent, entry);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }

  // Keys compare ordinally: an invoke id is an identifier, not a word.
  std::map<std::wstring, std::vector<SParamUpdateInfo>> m_mapLists;
};
