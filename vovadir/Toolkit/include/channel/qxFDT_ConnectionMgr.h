// CqxFDT_ConnectionMgr: a channel's table of open connections, found by
// communication reference. A removed connection moves to a holding list and
// leaves it after the hold time, so that requests still queued to the worker
// keep a valid record; a record is freed only with its last reference.
//
// Every operation runs under the manager's one lock: requesters' threads
// look records up while the worker inserts and removes them. Lookups hand
// out counted references. The tick count of the holding list comes from a
// function the owner may replace.
#pragma once

#include <list>
#include <mutex>
#include <new>
#include <vector>

#include "ConnectionInfo.h"
#include "kernel/time.h"
#include "qxFDT_Trace.h"

// How long a removed connection is kept, in milliseconds.
#define QXFDT_CONNECTION_HOLD_TIME 300000u
// A communication reference is a UUID text of this length, without braces.
#define QXFDT_COMM_REFERENCE_LENGTH 36u

typedef DWORD (*PFN_QXFDT_TICK_COUNT)();

template <class T, class TConnection>
class CqxFDT_ConnectionMgr {
 public:
  explicit CqxFDT_ConnectionMgr(DWORD dwHoldTime = QXFDT_CONNECTION_HOLD_TIME) : m_dwHoldTime(dwHoldTime) {}
  virtual ~CqxFDT_ConnectionMgr();
  CqxFDT_ConnectionMgr(const CqxFDT_ConnectionMgr&) = delete;
  CqxFDT_ConnectionMgr& operator=(const CqxFDT_ConnectionMgr&) = delete;

  // Appends the record with a reference of the table's; its index, or -1
  // for a null record, a reference already in the table or no memory.
  int InsertConnection(TConnection* pConnection);
  // The index of the reference, or -1.
  int FindConnection(BSTR bsCommRef);
  // The record at an index, with a reference of the caller's; E_FAIL for
  // an index outside the table.
  HRESULT GetConnection(int nIndex, TConnection** ppConnection);
  HRESULT GetConnRef(int nIndex, BSTR* pbsCommRef);
  HRESULT GetCallback(int nIndex, IFdtCommunicationEvents** ppCallback);
  int GetConnectionCount();
  HRESULT RemoveConnection(BSTR bsCommRef);
  // The record of the reference, with a reference of the caller's.
  HRESULT RetrieveConnection(BSTR bsCommRef, TConnection** ppConnection);
  void DeleteConnection(int nIndex);
  // Lets go of the callbacks unmarshalled on the worker, of the records in
  // the table and in the holding list; called on the worker.
  void ReleaseWorkerCallbacks();

  // Both references non-null, 36 characters each and equal ignoring case.
  static bool IsSameConnRef(BSTR bsGuid1, BSTR bsGuid2);

  void SetTickCountSource(PFN_QXFDT_TICK_COUNT pfnTickCount) {
    std::lock_guard<std::mutex> g(m_lockConnections);
    m_pfnTickCount = pfnTickCount ? pfnTickCount : &DefaultTickCount;
  }
  // The capacity of the table and the records in the holding list.
  int GetConnectionCapacity() {
    std::lock_guard<std::mutex> g(m_lockConnections);
    return m_nCapacity;
  }
  size_t GetHeldCount() {
    std::lock_guard<std::mutex> g(m_lockConnections);
    return m_lstHeld.size();
  }

 private:
  struct SHeldConnection {
    TConnection* pConnection;
    DWORD dwRemovedTick;
  };
  static DWORD DefaultTickCount() { return GetTickCount(); }
  bool IsIndexValidLocked(int nIndex) const { return nIndex >= 0 && nIndex < m_nCount; }
  int FindConnectionLocked(BSTR bsCommRef);
  void DeleteConnectionLocked(int nIndex);

  std::mutex m_lockConnections;
  DWORD m_dwHoldTime;
  TConnection** m_ppConnections = nullptr;
  std::list<SHeldConnection> m_lstHeld;  // oldest first
  int m_nCount = 0;
  int m_nCapacity = 0;
  PFN_QXFDT_TICK_COUNT m_pfnTickCount = &DefaultTickCount;
};

template <class T, class TConnection>
CqxFDT_ConnectionMgr<T, TConnection>::~CqxFDT_ConnectionMgr() {
  for (int i = 0; i < m_nCount; ++i) m_ppConnections[i]->Release();
  for (SHeldConnection& held : m_lstHeld) held.pConnection->Release();
  delete[] m_ppConnections;
}

template <class T, class TConnection>
bool CqxFDT_ConnectionMgr<T, TConnection>::IsSameConnRef(BSTR bsGuid1, BSTR bsGuid2) {
  if (!QXFDT_ASSERT(bsGuid1 != 0) || !QXFDT_ASSERT(bsGuid2 != 0)) return false;
  if (!QXFDT_ASSERT(SysStringLen(bsGuid1) == 36) || !QXFDT_ASSERT(SysStringLen(bsGuid2) == 36)) return false;
  for (UINT i = 0; i < QXFDT_COMM_REFERENCE_LENGTH; ++i) {
    wchar_t c1 = bsGuid1[i], c2 = bsGuid2[i];
    if (c1 >= L'a' && c1 <= L'z') c1 = static_cast<wchar_t>(c1 - L'a' + L'A');
    if (c2 >= L'a' && c2 <= L'z') c2 = static_cast<wchar_t>(c2 - L'a' + L'A');
    if (c1 != c2) return false;
  }
  return true;
}

template <class T, class TConnection>
int CqxFDT_ConnectionMgr<T, TConnection>::FindConnectionLocked(BSTR bsCommRef) {
  for (int i = 0; i < m_nCount; ++i)
    if (IsSameConnRef(m_ppConnections[i]->m_bsCommReference, bsCommRef)) return i;
  return -1;
}

template <class T, class TConnection>
int CqxFDT_ConnectionMgr<T, TConnection>::InsertConnection(TConnection* pConnection) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ConnectionMgr::InsertConnection");
  if (!pConnection) return -1;
  std::lock_guard<std::mutex> g(m_lockConnections);
  if (FindConnectionLocked(pConnection->m_bsCommReference) >= 0) return -1;
  if (m_nCount == m_nCapacity) {
    TConnection** ppGrown = new (std::nothrow) TConnection*[static_cast<size_t>(m_nCapacity) + 4];
    if (!ppGrown) return -1;
    for (int i = 0; i < m_nCount; ++i) ppGrown[i] = m_ppConnections[i];
    delete[] m_ppConnections;
    m_ppConnections = ppGrown;
    m_nCapacity += 4;
  }
  pConnection->AddRef();
  m_ppConnections[m_nCount] = pConnection;
  return m_nCount++;
}

template <class T, class TConnection>
int CqxFDT_ConnectionMgr<T, TConnection>::FindConnection(BSTR bsCommRef) {
  std::lock_guard<std::mutex> g(m_lockConnections);
  return FindConnectionLocked(bsCommRef);
}

template <class T, class TConnection>
HRESULT CqxFDT_ConnectionMgr<T, TConnection>::GetConnection(int nIndex, TConnection** ppConnection) {
  QXFDT_CHECK(ppConnection != 0, E_POINTER);
  *ppConnection = nullptr;
  std::lock_guard<std::mutex> g(m_lockConnections);
  if (!IsIndexValidLocked(nIndex)) return E_FAIL;
  *ppConnection = m_ppConnections[nIndex];
  (*ppConnection)->AddRef();
  return S_OK;
}

template <class T, class TConnection>
HRESULT CqxFDT_ConnectionMgr<T, TConnection>::GetConnRef(int nIndex, BSTR* pbsCommRef) {
  QXFDT_CHECK(pbsCommRef != 0, E_POINTER);
  std::lock_guard<std::mutex> g(m_lockConnections);
  if (!IsIndexValidLocked(nIndex)) return E_FAIL;
  return m_ppConnections[nIndex]->m_bsCommReference.CopyTo(pbsCommRef);
}

template <class T, class TConnection>
HRESULT CqxFDT_ConnectionMgr<T, TConnection>::GetCallback(int nIndex, IFdtCommunicationEvents** ppCallback) {
  QXFDT_CHECK(ppCallback != 0, E_POINTER);
  *ppCallback = nullptr;
  CComPtr<IFdtCommunicationEvents> spCallback;
  {
    std::lock_guard<std::mutex> g(m_lockConnections);
    if (!IsIndexValidLocked(nIndex)) return E_FAIL;
    spCallback = m_ppConnections[nIndex]->GetAnyCallback();
  }
  if (!spCallback) return E_FAIL;
  return spCallback->QueryInterface(__uuidof(IFdtCommunicationEvents), reinterpret_cast<void**>(ppCallback));
}

template <class T, class TConnection>
int CqxFDT_ConnectionMgr<T, TConnection>::GetConnectionCount() {
  std::lock_guard<std::mutex> g(m_lockConnections);
  return m_nCount;
}

template <class T, class TConnection>
HRESULT CqxFDT_ConnectionMgr<T, TConnection>::RemoveConnection(BSTR bsCommRef) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ConnectionMgr::RemoveConnection");
  if (!bsCommRef || SysStringLen(bsCommRef) == 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_lockConnections);
  int nIndex = FindConnectionLocked(bsCommRef);
  if (nIndex < 0) return E_FAIL;
  DeleteConnectionLocked(nIndex);
  return S_OK;
}

template <class T, class TConnection>
HRESULT CqxFDT_ConnectionMgr<T, TConnection>::RetrieveConnection(BSTR bsCommRef, TConnection** ppConnection) {
  if (!ppConnection) return E_INVALIDARG;
  *ppConnection = nullptr;
  std::lock_guard<std::mutex> g(m_lockConnections);
  int nIndex = FindConnectionLocked(bsCommRef);
  if (nIndex < 0) return E_FAIL;
  *ppConnection = m_ppConnections[nIndex];
  (*ppConnection)->AddRef();
  return S_OK;
}

template <class T, class TConnection>
void CqxFDT_ConnectionMgr<T, TConnection>::DeleteConnection(int nIndex) {
  std::lock_guard<std::mutex> g(m_lockConnections);
  DeleteConnectionLocked(nIndex);
}

// Moves the record to the holding list, then lets go of every held record
// older than the hold time. The age is the unsigned difference of the tick
// counts, so it stays right when the counter wraps; the table's reference is
// dropped, and a record that a queued request still holds lives on with it.
template <class T, class TConnection>
void CqxFDT_ConnectionMgr<T, TConnection>::DeleteConnectionLocked(int nIndex) {
  if (!IsIndexValidLocked(nIndex)) return;
  const DWORD dwRemoved = m_pfnTickCount();
  try {
    m_lstHeld.push_back({m_ppConnections[nIndex], dwRemoved});
  } catch (const std::bad_alloc&) {
    m_ppConnections[nIndex]->Release();  // cannot be held: only its other holders keep it
  }
  const DWORD dwNow = m_pfnTickCount();
  while (!m_lstHeld.empty() && static_cast<DWORD>(dwNow - m_lstHeld.front().dwRemovedTick) > m_dwHoldTime) {
    m_lstHeld.front().pConnection->Release();
    m_lstHeld.pop_front();
  }
  for (int i = nIndex; i + 1 < m_nCount; ++i) m_ppConnections[i] = m_ppConnections[i + 1];
  --m_nCount;
}

template <class T, class TConnection>
void CqxFDT_ConnectionMgr<T, TConnection>::ReleaseWorkerCallbacks() {
  std::vector<CComPtr<IFdtCommunicationEvents>> vecCallbacks;
  {
    std::lock_guard<std::mutex> g(m_lockConnections);
    for (int i = 0; i < m_nCount; ++i) vecCallbacks.push_back(m_ppConnections[i]->TakeWorkerCallback());
    for (SHeldConnection& held : m_lstHeld) vecCallbacks.push_back(held.pConnection->TakeWorkerCallback());
  }
  // Released here, outside the lock.
}
