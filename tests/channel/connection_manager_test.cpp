// The connection table with a tick count of the test's: growth and order,
// references and their comparison, the holding list and the wrap of the
// tick count, and records that others still hold.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ConnectionInfo.h"
#include "qxFDT_ConnectionMgr.h"

namespace {

std::atomic<DWORD> g_dwNow{0};
DWORD FakeTick() { return g_dwNow.load(); }

// A connection that tells when it is freed.
class CProbeConnection : public baseConnReferenceInfo {
 public:
  CProbeConnection(const wchar_t* pszRef, int* pnFreed) : m_pnFreed(pnFreed) { m_bsCommReference = pszRef; }

 protected:
  ~CProbeConnection() override {
    if (m_pnFreed) ++*m_pnFreed;
  }

 private:
  int* m_pnFreed;
};

struct SOwner {};
using CManager = CqxFDT_ConnectionMgr<SOwner, CProbeConnection>;

std::wstring Ref(int n) {
  wchar_t sz[40];
  swprintf(sz, 40, L"%08x-0000-4000-8000-0000000000%02d", n, n % 100);
  return sz;
}

class ConnectionManager : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dwNow = 1000;
    manager.SetTickCountSource(&FakeTick);
  }
  // A new record in the table; the test lets go of its own reference.
  CProbeConnection* Insert(const std::wstring& ref, int nExpectedIndex) {
    auto* p = new CProbeConnection(ref.c_str(), &nFreed);
    EXPECT_EQ(nExpectedIndex, manager.InsertConnection(p));
    p->Release();
    return p;
  }
  int nFreed = 0;
  CManager manager;
};

TEST_F(ConnectionManager, TheTableGrowsByFourAndKeepsItsOrder) {
  for (int i = 0; i < 5; ++i) {
    Insert(Ref(i), i);
    EXPECT_EQ(i < 4 ? 4 : 8, manager.GetConnectionCapacity());
  }
  for (int i = 0; i < 5; ++i) {
    CComBSTR bsRef;
    ASSERT_EQ(S_OK, manager.GetConnRef(i, &bsRef));
    EXPECT_EQ(Ref(i), std::wstring(bsRef.m_str));
  }
  // A reference already there is not inserted twice.
  auto* pDuplicate = new CProbeConnection(Ref(2).c_str(), &nFreed);
  EXPECT_EQ(-1, manager.InsertConnection(pDuplicate));
  pDuplicate->Release();
  EXPECT_EQ(1, nFreed);
  EXPECT_EQ(-1, manager.InsertConnection(nullptr));
  EXPECT_EQ(5, manager.GetConnectionCount());
  // Removing closes the gap.
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(1).c_str())));
  CComBSTR bsRef;
  ASSERT_EQ(S_OK, manager.GetConnRef(1, &bsRef));
  EXPECT_EQ(Ref(2), std::wstring(bsRef.m_str));
  EXPECT_EQ(4, manager.GetConnectionCount());
}

TEST_F(ConnectionManager, ReferencesAreFoundAt36CharactersIgnoringCase) {
  const std::wstring stored = L"6b1c1a70-3f2e-4d5c-9b8a-7f6e5d4c3b2a";
  Insert(stored, 0);
  struct Case {
    std::wstring ref;
    int nIndex;
  } cases[] = {
      {stored, 0},
      {L"6B1C1A70-3F2E-4D5C-9B8A-7F6E5D4C3B2A", 0},
      {L"{" + stored + L"}", -1},                 // braced: 38 characters
      {stored.substr(0, 35), -1},                 // 35
      {stored + L"0", -1},                        // 37
      {L"6b1c1a70-3f2e-4d5c-9b8a-7f6e5d4c3b2b", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ref.begin(), c.ref.end()));
    EXPECT_EQ(c.nIndex, manager.FindConnection(CComBSTR(c.ref.c_str())));
    CProbeConnection* pFound = reinterpret_cast<CProbeConnection*>(1);
    EXPECT_EQ(c.nIndex < 0 ? E_FAIL : S_OK, manager.RetrieveConnection(CComBSTR(c.ref.c_str()), &pFound));
    EXPECT_EQ(c.nIndex < 0, pFound == nullptr);
    if (pFound) pFound->Release();
  }
  EXPECT_EQ(-1, manager.FindConnection(nullptr));
  EXPECT_EQ(E_INVALIDARG, manager.RetrieveConnection(CComBSTR(stored.c_str()), nullptr));
  EXPECT_EQ(E_INVALIDARG, manager.RemoveConnection(CComBSTR(L"")));
  EXPECT_EQ(E_INVALIDARG, manager.RemoveConnection(nullptr));
  EXPECT_EQ(E_FAIL, manager.RemoveConnection(CComBSTR(Ref(9).c_str())));
}

TEST_F(ConnectionManager, IndexesOutsideTheTableAreRefused) {
  Insert(Ref(0), 0);
  for (int nIndex : {-1, 1, -2147483647 - 1}) {
    SCOPED_TRACE(nIndex);
    CProbeConnection* p = nullptr;
    CComBSTR bsRef;
    CComPtr<IFdtCommunicationEvents> spCallback;
    EXPECT_EQ(E_FAIL, manager.GetConnection(nIndex, &p));
    EXPECT_EQ(E_FAIL, manager.GetConnRef(nIndex, &bsRef));
    EXPECT_EQ(E_FAIL, manager.GetCallback(nIndex, &spCallback));
    manager.DeleteConnection(nIndex);
  }
  EXPECT_EQ(1, manager.GetConnectionCount());
  EXPECT_EQ(0u, manager.GetHeldCount());
}

TEST_F(ConnectionManager, ARemovedRecordIsHeldForTheHoldTimeThenFreedByALaterRemoval) {
  Insert(Ref(0), 0);
  Insert(Ref(1), 1);
  Insert(Ref(2), 2);
  g_dwNow = 5000;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(0).c_str())));
  g_dwNow = 5000 + 299999;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(1).c_str())));
  EXPECT_EQ(0, nFreed);  // still young
  EXPECT_EQ(2u, manager.GetHeldCount());
  g_dwNow = 5000 + 300001;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(2).c_str())));
  EXPECT_EQ(1, nFreed);  // only the first is old enough
  EXPECT_EQ(2u, manager.GetHeldCount());
}

// A record removed just before the tick count wrapped is young, not old.
TEST_F(ConnectionManager, TheHoldTimeCountsAcrossTheWrapOfTheTickCount) {
  Insert(Ref(0), 0);
  Insert(Ref(1), 1);
  Insert(Ref(2), 2);
  g_dwNow = 0xFFFFFF00u;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(0).c_str())));
  g_dwNow = 0x00000100u;  // 512 ms later
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(1).c_str())));
  EXPECT_EQ(0, nFreed);
  g_dwNow = 0xFFFFFF00u + 300001u;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(2).c_str())));
  EXPECT_EQ(1, nFreed);
}

// A request still queued holds its connection: the purge lets go of the
// table's reference only.
TEST_F(ConnectionManager, ARecordSomeoneStillHoldsOutlivesItsPurge) {
  CProbeConnection* pHeld = Insert(Ref(0), 0);
  Insert(Ref(1), 1);
  pHeld->AddRef();  // a queued request's reference
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(0).c_str())));
  g_dwNow += 400000;
  ASSERT_EQ(S_OK, manager.RemoveConnection(CComBSTR(Ref(1).c_str())));
  EXPECT_EQ(0, nFreed);
  EXPECT_EQ(Ref(0), std::wstring(pHeld->m_bsCommReference.m_str));
  pHeld->Release();
  EXPECT_EQ(1, nFreed);
}

// Stand-in callback: counts its references.
class CCountedCallback : public IFdtCommunicationEvents {
 public:
  std::atomic<LONG> m_lRefs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != __uuidof(IFdtCommunicationEvents)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IFdtCommunicationEvents*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_lRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_lRefs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnAbort)(BSTR) override { return S_OK; }
  STDMETHOD(OnConnectResponse)(BSTR, BSTR) override { return S_OK; }
  STDMETHOD(OnDisconnectResponse)(BSTR, BSTR) override { return S_OK; }
  STDMETHOD(OnTransactionResponse)(BSTR, BSTR) override { return S_OK; }
};

TEST_F(ConnectionManager, TheCallbackIsTheRequestersOrOnceHandedOnTheWorkers) {
  CProbeConnection* p = Insert(Ref(0), 0);
  CCountedCallback requester, worker;
  CComPtr<IFdtCommunicationEvents> spCallback;
  EXPECT_EQ(E_FAIL, manager.GetCallback(0, &spCallback));  // neither yet
  p->SetCallback(&requester);
  ASSERT_EQ(S_OK, manager.GetCallback(0, &spCallback));
  EXPECT_EQ(&requester, spCallback.p);
  spCallback.Release();
  EXPECT_EQ(S_OK, p->PrepareCallbackForWorker([&](IFdtCommunicationEvents* pCallback, IStream** ppStream) {
    EXPECT_EQ(&requester, pCallback);
    *ppStream = nullptr;
    return S_OK;
  }));
  EXPECT_EQ(1, requester.m_lRefs.load());  // let go of once marshalled
  EXPECT_EQ(E_FAIL, p->PrepareCallbackForWorker([](IFdtCommunicationEvents*, IStream**) { return S_OK; }));
  p->SetWorkerCallback(&worker);
  EXPECT_EQ(S_FALSE, p->PrepareCallbackForWorker([](IFdtCommunicationEvents*, IStream**) { return S_OK; }));
  ASSERT_EQ(S_OK, manager.GetCallback(0, &spCallback));
  EXPECT_EQ(&worker, spCallback.p);
  spCallback.Release();
  manager.ReleaseWorkerCallbacks();
  EXPECT_EQ(1, worker.m_lRefs.load());
  EXPECT_EQ(nullptr, p->GetWorkerCallback().p);
}

}  // namespace
