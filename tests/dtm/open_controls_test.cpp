// The fan-out to the open controls when a control's answer changes the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

// A control that, on its first message, unregisters another control and
// registers a new one; every message it gets is counted by name.
class ATL_NO_VTABLE CListChangingControl : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                           public ATL::IDispatchImpl<IqxFdtActiveXContainer> {
 public:
  BEGIN_COM_MAP(CListChangingControl)
    COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
  END_COM_MAP()

  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return S_OK; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT, VARIANT, BSTR) override { return S_OK; }
  STDMETHOD(FireActiveXMessage)(VARIANT, VARIANT) override {
    m_pHeard->push_back(m_name);
    if (m_pManagement) {
      IqxFdtActiveXManagement* p = m_pManagement;
      m_pManagement = nullptr;
      p->UnregisterActiveX(CComBSTR(m_remove.c_str()));
      if (m_pAdd) p->RegisterActiveX(CComBSTR(m_addId.c_str()), m_pAdd, 0);
    }
    return S_OK;
  }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int*) override { return E_NOTIMPL; }

  std::string m_name;
  std::vector<std::string>* m_pHeard = nullptr;
  IqxFdtActiveXManagement* m_pManagement = nullptr;
  std::wstring m_remove;
  IUnknown* m_pAdd = nullptr;
  std::wstring m_addId = L"added";
};

CComPtr<IUnknown> MakeControl(const std::string& name, std::vector<std::string>* heard,
                              ATL::CComObject<CListChangingControl>** ppObject) {
  ATL::CComObject<CListChangingControl>* p = nullptr;
  EXPECT_EQ(S_OK, ATL::CComObject<CListChangingControl>::CreateInstance(&p));
  p->m_name = name;
  p->m_pHeard = heard;
  *ppObject = p;
  return CComPtr<IUnknown>(p->GetUnknown());
}

// The first control's answer removes "b" and registers a new control, under
// a new invoke id or under "b" again: neither the removed nor the new one
// hears this message; the next message reaches the list as it is then.
TEST_F(DtmTest, AControlRemovedOrAddedDuringTheFanOutIsNotCalledInIt) {
  struct {
    const wchar_t* addedId;
    std::vector<std::string> next;
  } const cases[] = {{L"added", {"a", "c", "added"}}, {L"b", {"a", "c", "added"}}};
  CComQIPtr<IqxFdtActiveXManagement> management(base_);
  CComQIPtr<IqxFdtActiveXContainer> container(base_);
  ASSERT_EQ(S_OK, management->UnregisterActiveX(CComBSTR(L"control1")));
  for (const auto& c : cases) {
    std::vector<std::string> heard;
    ATL::CComObject<CListChangingControl>* first = nullptr;
    ATL::CComObject<CListChangingControl>* other = nullptr;
    CComPtr<IUnknown> spA = MakeControl("a", &heard, &first);
    CComPtr<IUnknown> spB = MakeControl("b", &heard, &other);
    CComPtr<IUnknown> spC = MakeControl("c", &heard, &other);
    CComPtr<IUnknown> spAdded = MakeControl("added", &heard, &other);
    first->m_pManagement = management;
    first->m_remove = L"b";
    first->m_pAdd = spAdded;
    first->m_addId = c.addedId;
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"a"), spA, 0));
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"b"), spB, 0));
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"c"), spC, 0));
    ASSERT_EQ(S_OK, container->FireActiveXMessage(CComVariant(1u, VT_UI4), CComVariant()));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), heard);
    heard.clear();
    ASSERT_EQ(S_OK, container->FireActiveXMessage(CComVariant(1u, VT_UI4), CComVariant()));
    EXPECT_EQ(c.next, heard);
    for (const wchar_t* id : {L"a", L"c", c.addedId}) management->UnregisterActiveX(CComBSTR(id));
  }
}

}  // namespace
}  // namespace qxdtmtest
