// The channel-collection component, created by its CLSID from the module
// the test registers: items kept by name in insertion order, found by
// 1-based position or by name, enumerated as the channels' IDispatch.
#include "dtm_services_test_support.h"
#include "test_channel.h"

namespace qxtest {
namespace {

class ChannelCollection : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(S_OK, RegisterChannelCollection());
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, __uuidof(IChannelCollectionAdmin),
                                     reinterpret_cast<void**>(&m_spAdmin)));
    ASSERT_EQ(S_OK, m_spAdmin->QueryInterface(__uuidof(IChannelCollection), reinterpret_cast<void**>(&m_spChannels)));
    for (const wchar_t* pszName : {L"A", L"B", L"C"}) {
      CComObject<CTestChannel>* pChannel = nullptr;
      ASSERT_EQ(S_OK, CComObject<CTestChannel>::CreateInstance(&pChannel));
      CComPtr<IFdtChannel> spChannel(static_cast<IFdtChannel*>(pChannel));
      CComVariant vKey(pszName);
      ASSERT_EQ(S_OK, m_spAdmin->Add(spChannel, &vKey));
      m_vecChannels.push_back(spChannel);
    }
  }
  void TearDown() override {
    m_vecChannels.clear();
    m_spChannels.Release();
    m_spAdmin.Release();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  std::vector<IFdtChannel*> Enumerated() {
    std::vector<IFdtChannel*> result;
    CComPtr<IUnknown> spUnk;
    EXPECT_EQ(S_OK, m_spChannels->get__NewEnum(&spUnk));
    CComPtr<IEnumVARIANT> spEnum;
    EXPECT_EQ(S_OK, spUnk->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&spEnum)));
    for (int i = 0; i < 10; ++i) {
      CComVariant v;
      ULONG nFetched = 0;
      if (spEnum->Next(1, &v, &nFetched) != S_OK) break;
      EXPECT_EQ(VT_DISPATCH, v.vt);
      result.push_back(static_cast<IFdtChannel*>(v.pdispVal));
    }
    return result;
  }

  CComPtr<IChannelCollectionAdmin> m_spAdmin;
  CComPtr<IChannelCollection> m_spChannels;
  std::vector<CComPtr<IFdtChannel>> m_vecChannels;
};

TEST_F(ChannelCollection, FindsItemsByPositionAndByName) {
  struct SCase {
    CComVariant key;
    HRESULT hr;
    int nChannel;  // index into the channels added, -1 none
  };
  CComVariant vByRef;
  CComVariant vInner(L"B");
  vByRef.vt = VT_VARIANT | VT_BYREF;
  vByRef.pvarVal = &vInner;
  const SCase kCases[] = {
      {CComVariant(1), S_OK, 0},
      {CComVariant(static_cast<short>(3)), S_OK, 2},
      {CComVariant(L"B"), S_OK, 1},
      {vByRef, S_OK, 1},
      {CComVariant(0), E_INVALIDARG, -1},
      {CComVariant(4), E_INVALIDARG, -1},
      {CComVariant(-1), E_INVALIDARG, -1},
      {CComVariant(L"b"), E_INVALIDARG, -1},
      {CComVariant(L""), E_INVALIDARG, -1},
      {CComVariant(1.0), DISP_E_TYPEMISMATCH, -1},
      {CComVariant(), DISP_E_TYPEMISMATCH, -1},
  };
  LONG lCount = 0;
  ASSERT_EQ(S_OK, m_spChannels->get_Count(&lCount));
  EXPECT_EQ(3, lCount);
  for (const SCase& c : kCases) {
    SCOPED_TRACE(qxframe::Describe(c.key));
    CComPtr<IDispatch> spItem;
    EXPECT_EQ(c.hr, m_spChannels->get_Item(c.key, &spItem));
    CComPtr<IFdtChannel> spAdminItem;
    CComVariant vKey(c.key);
    EXPECT_EQ(c.hr, m_spAdmin->Item(&vKey, &spAdminItem));
    if (c.nChannel < 0) {
      EXPECT_FALSE(spItem);
      continue;
    }
    EXPECT_EQ(static_cast<IDispatch*>(m_vecChannels[c.nChannel].p), spItem.p);
    EXPECT_EQ(m_vecChannels[c.nChannel].p, spAdminItem.p);
  }
  EXPECT_EQ(E_POINTER, m_spChannels->get_Item(CComVariant(1), nullptr));
  EXPECT_EQ(E_POINTER, m_spAdmin->Item(nullptr, nullptr));
}

TEST_F(ChannelCollection, EnumeratesInInsertionOrderAsTheListChanges) {
  EXPECT_EQ((std::vector<IFdtChannel*>{m_vecChannels[0], m_vecChannels[1], m_vecChannels[2]}), Enumerated());
  CComVariant vB(L"B");
  ASSERT_EQ(S_OK, m_spAdmin->Remove(&vB));
  EXPECT_EQ(E_INVALIDARG, m_spAdmin->Remove(&vB));
  CComVariant vD(L"D");
  ASSERT_EQ(S_OK, m_spAdmin->Add(m_vecChannels[1], &vD));
  EXPECT_EQ((std::vector<IFdtChannel*>{m_vecChannels[0], m_vecChannels[2], m_vecChannels[1]}), Enumerated());
  // Positions follow the order too; a removal by position.
  CComPtr<IDispatch> spItem;
  ASSERT_EQ(S_OK, m_spChannels->get_Item(CComVariant(2), &spItem));
  EXPECT_EQ(static_cast<IDispatch*>(m_vecChannels[2].p), spItem.p);
  CComVariant vFirst(1);
  ASSERT_EQ(S_OK, m_spAdmin->Remove(&vFirst));
  EXPECT_EQ((std::vector<IFdtChannel*>{m_vecChannels[2], m_vecChannels[1]}), Enumerated());
}

TEST_F(ChannelCollection, RefusesDuplicateNamesAndKeysThatAreNoNames) {
  CComVariant vA(L"A");
  EXPECT_EQ(E_INVALIDARG, m_spAdmin->Add(m_vecChannels[2], &vA));
  CComVariant vPosition(4);
  EXPECT_EQ(E_INVALIDARG, m_spAdmin->Add(m_vecChannels[2], &vPosition));
  EXPECT_EQ(E_POINTER, m_spAdmin->Add(nullptr, &vA));
  LONG lCount = 0;
  ASSERT_EQ(S_OK, m_spChannels->get_Count(&lCount));
  EXPECT_EQ(3, lCount);
}

TEST_F(ChannelCollection, AnEnumeratorSkipsResetsAndClonesItsPlace) {
  CComPtr<IUnknown> spUnk;
  ASSERT_EQ(S_OK, m_spChannels->get__NewEnum(&spUnk));
  CComPtr<IEnumVARIANT> spEnum;
  ASSERT_EQ(S_OK, spUnk->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&spEnum)));
  EXPECT_EQ(S_OK, spEnum->Skip(1));
  CComPtr<IEnumVARIANT> spClone;
  ASSERT_EQ(S_OK, spEnum->Clone(&spClone));
  VARIANT av[3];
  ULONG nFetched = 0;
  EXPECT_EQ(S_FALSE, spClone->Next(3, av, &nFetched));
  ASSERT_EQ(2u, nFetched);
  EXPECT_EQ(static_cast<IDispatch*>(m_vecChannels[1].p), av[0].pdispVal);
  for (ULONG i = 0; i < nFetched; ++i) VariantClear(&av[i]);
  EXPECT_EQ(S_FALSE, spEnum->Skip(5));
  EXPECT_EQ(S_FALSE, spEnum->Next(1, av, &nFetched));
  EXPECT_EQ(0u, nFetched);
  ASSERT_EQ(S_OK, spEnum->Reset());
  ASSERT_EQ(S_OK, spEnum->Next(1, av, nullptr));
  EXPECT_EQ(static_cast<IDispatch*>(m_vecChannels[0].p), av[0].pdispVal);
  VariantClear(&av[0]);
}

TEST_F(ChannelCollection, IsFoundOnlyWhileRegistered) {
  ASSERT_EQ(S_OK, RegisterChannelCollection("DllUnregisterServer"));
  CComPtr<IChannelCollectionAdmin> spOther;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL,
                                                  __uuidof(IChannelCollectionAdmin),
                                                  reinterpret_cast<void**>(&spOther)));
}

}  // namespace
}  // namespace qxtest
