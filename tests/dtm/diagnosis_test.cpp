// The diagnosis calls against the stand-in frame: the entry refusals, the
// verification of the data set, the offline comparison with a DTM the
// frame's topology lends (every early end released and opened again), and
// the online comparison and device status, online and when the DTM never
// comes online within the waits' bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "running_dtm_test.h"
#include "diagnosis_documents.h"

namespace qxdtmtest {
namespace {

using ::testing::ElementsAre;

// Takes the length from the BSTR, so a document with an embedded null character is compared whole.
// A null BSTR has length 0 and gives an empty string.
std::wstring Text(const CComBSTR& text) { return std::wstring(text.m_str ? text.m_str : L"", text.Length()); }

// Another DTM's parameter information as the comparison reads it, with
// one thing changed.
class CTweakedInfo final : public IqxFdtParameterInfo {
 public:
  // Each value but kNone bends one answer of the wrapped object, so a comparison that ends early
  // can be traced to that single difference. LendOther does not wrap for kNone, it lends the DTM
  // itself.
  enum ETweak { kNone, kMoreParameters, kOtherId, kCountAsI4, kValueUnreadable };
  CTweakedInfo(IqxFdtParameterInfo* pInner, ETweak eTweak) : m_spInner(pInner), m_eTweak(eTweak) {}

  // Answers for IUnknown, IDispatch and the parameter information, all with the same pointer. Any
  // other interface is refused with the result already nulled, so a caller can reach the wrapped
  // DTM only through the methods below.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != __uuidof(IqxFdtParameterInfo)) return E_NOINTERFACE;
    *ppv = static_cast<IqxFdtParameterInfo*>(this);
    // The pointer handed out carries its own reference, which the caller has to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because m_nRefs is gone once the object has deleted itself.
    const ULONG n = --m_nRefs;
    if (n == 0) delete this;
    return n;
  }
  // The interface derives from IDispatch, so these four must exist, but calls by name are not
  // supported: callers have to use the methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetParameterCount(VARIANT* pvCount) override {
    HRESULT hr = m_spInner->GetParameterCount(pvCount);
    // One more than the real count, so 20 parameters would be reported as 21. The parameters
    // themselves stay as they are, so only the counts differ.
    if (m_eTweak == kMoreParameters) ++pvCount->ulVal;
    // Only the type tag changes, the number stays the same. The comparison must therefore object
    // to the type, which the test expects as DISP_E_TYPEMISMATCH.
    if (m_eTweak == kCountAsI4) pvCount->vt = VT_I4;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) override {
    HRESULT hr = m_spInner->GetParameterIdByIndex(vIndex, pvParID);
    // Only the entry at index 2 gets another id, for example 1005 becomes 2005. The count and the
    // other ids still match, so the difference shows up only while the parameters are walked.
    if (m_eTweak == kOtherId && vIndex.ulVal == 2) pvParID->ulVal += 1000;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
    // Fails for every attribute, without asking the wrapped object. The distinct error code lets
    // the test see that Compare passes on this very failure.
    if (m_eTweak == kValueUnreadable) return E_ACCESSDENIED;
    return m_spInner->GetParameterAttribute(vParID, vAttribute, pvValue);
  }
  // Writing through the wrapper is refused. Tests that change the other DTM's values do so on
  // other_ directly.
  HRESULT STDMETHODCALLTYPE PutParameterAttribute(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }

 private:
  // Starts at 1, the reference of whoever creates the object. The creator must take it over
  // without another AddRef, as LendOther does with Attach.
  std::atomic<ULONG> m_nRefs{1};
  // Keeps the wrapped DTM's information alive for as long as anyone holds the wrapper.
  CComPtr<IqxFdtParameterInfo> m_spInner;
  ETweak m_eTweak;
};

// Adds to the running DTM its two diagnosis interfaces and a second DTM, which the frame's
// topology can lend under the tag "other". The helpers turn a call into its flag or document while
// checking its HRESULT, so a test reads as a list of calls and expected answers.
class DiagnosisTest : public RunningDtmTest {
 protected:
  void SetUp() override {
    // Has to come first, since the queries below need base_.
    RunningDtmTest::SetUp();
    diagnosis_ = CComQIPtr<IDtmDiagnosis>(base_);
    online_ = CComQIPtr<IDtmOnlineDiagnosis>(base_);
    ASSERT_NE(nullptr, diagnosis_.p);
    ASSERT_NE(nullptr, online_.p);
    ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&other_)));
  }
  void TearDown() override {
    // The frame gives up the lent DTM and the interface pointers are let go before the base class
    // takes down the rest, so none of these references lasts longer than what it belongs to.
    frame_->SetTopologyDtm(L"other", nullptr);
    diagnosis_.Release();
    online_.Release();
    other_.Release();
    RunningDtmTest::TearDown();
  }

  // The frame lends the other DTM, as it is or with its information tweaked.
  void LendOther(CTweakedInfo::ETweak eTweak) {
    CComQIPtr<IqxFdtParameterInfo> info(other_);
    if (eTweak == CTweakedInfo::kNone) {
      frame_->SetTopologyDtm(L"other", other_);
      return;
    }
    CComPtr<IqxFdtParameterInfo> tweaked;
    // Attach takes over the reference the object was born with. A plain assignment would add a
    // second one, and the wrapper would never be deleted.
    tweaked.Attach(new CTweakedInfo(info, eTweak));
    frame_->SetTopologyDtm(L"other", tweaked);
  }
  // Writes the value attribute of one parameter, past the diagnosis calls. The object passed in
  // must offer IqxFdtParameterInfo, as the query's result is used at once.
  static HRESULT SetValue(IUnknown* dtm, DWORD id, const CComVariant& value) {
    CComQIPtr<IqxFdtParameterInfo> info(dtm);
    return info->PutParameterAttribute(CComVariant(id, VT_UI4), CComVariant(static_cast<LONG>(PARATTR_VALUE), VT_I4),
                                       value);
  }
  VARIANT_BOOL Flag(const std::function<HRESULT(VARIANT_BOOL*)>& call, HRESULT expected = S_OK) {
    // Starts as TRUE, so an expected FALSE proves that the call wrote it, also when the call
    // returns an error.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(expected, call(&result));
    return result;
  }
  std::wstring Document(const std::function<HRESULT(BSTR*)>& call) {
    // Owns the returned BSTR and frees it. It is empty when its address is passed, so nothing is
    // overwritten.
    CComBSTR document;
    EXPECT_EQ(S_OK, call(&document));
    return Text(document);
  }

  CComPtr<IDtmDiagnosis> diagnosis_;
  CComPtr<IDtmOnlineDiagnosis> online_;
  CComPtr<IqxFdtBaseDTM> other_;
};

// ---- refusals ------------------------------------------------------------------------

TEST_F(DiagnosisTest, EveryCallIsRefusedOutsideItsStatesByAnObserverAndWithoutAResultPointer) {
  struct SCall {
    const char* name;
    std::vector<EqxFdtDtmState> accepted;
    bool bObserverToo;
    // What a null result pointer gives: GetDeviceStatus answers E_POINTER, the other calls
    // E_INVALIDARG.
    HRESULT hrNull;
    std::function<HRESULT(bool)> call;  // with or without a result pointer
  };
  const std::vector<EqxFdtDtmState> offline = {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE,
                                               dsONLINE};
  // Narrower than the offline list: dsCONFIGURED and dsGOINGOFFLINE are refused here.
  const std::vector<EqxFdtDtmState> online = {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE};
  auto flag = [](HRESULT hr, VARIANT_BOOL r) {
    EXPECT_EQ(VARIANT_FALSE, r);
    return hr;
  };
  auto text = [](HRESULT hr, const CComBSTR& r) {
    EXPECT_EQ(nullptr, r.m_str);
    return hr;
  };
  const SCall calls[] = {
      {"Verify", offline, true, E_INVALIDARG,
       [&](bool p) {
         // With a pointer the flag starts as TRUE and the refusal must clear it. Without one it
         // starts as FALSE, so the shared check in flag holds and only the HRESULT matters.
         VARIANT_BOOL r = p ? VARIANT_TRUE : VARIANT_FALSE;
         const HRESULT hr = diagnosis_->Verify(p ? &r : nullptr);
         return flag(hr, r);
       }},
      {"InitCompare", offline, false, E_INVALIDARG,
       [&](bool p) {
         VARIANT_BOOL r = p ? VARIANT_TRUE : VARIANT_FALSE;
         const HRESULT hr = diagnosis_->InitCompare(CComBSTR(L"other"), p ? &r : nullptr);
         return flag(hr, r);
       }},
      {"Compare", offline, false, E_INVALIDARG,
       [&](bool p) {
         VARIANT_BOOL r = p ? VARIANT_TRUE : VARIANT_FALSE;
         const HRESULT hr = diagnosis_->Compare(p ? &r : nullptr);
         return flag(hr, r);
       }},
      {"ReleaseCompare", offline, false, E_INVALIDARG,
       [&](bool p) {
         VARIANT_BOOL r = p ? VARIANT_TRUE : VARIANT_FALSE;
         const HRESULT hr = diagnosis_->ReleaseCompare(p ? &r : nullptr);
         return flag(hr, r);
       }},
      {"online Compare", online, false, E_INVALIDARG,
       [&](bool p) {
         CComBSTR r;
         const HRESULT hr = online_->Compare(p ? &r : nullptr);
         return text(hr, r);
       }},
      {"GetDeviceStatus", online, false, E_POINTER,
       [&](bool p) {
         CComBSTR r;
         const HRESULT hr = online_->GetDeviceStatus(p ? &r : nullptr);
         return text(hr, r);
       }},
  };
  for (const SCall& c : calls) {
    SCOPED_TRACE(c.name);
    // InitCompare's turn begins in a refused state left by Verify's loop, yet E_INVALIDARG is
    // expected and not S_FALSE: the pointer is checked before the state.
    EXPECT_EQ(c.hrNull, c.call(false));
    for (int s = dsUP; s <= dsONLINE; ++s) {
      const EqxFdtDtmState state = static_cast<EqxFdtDtmState>(s);
      if (std::find(c.accepted.begin(), c.accepted.end(), state) != c.accepted.end()) continue;
      // The state is set directly, without the transitions that lead to it, so only the entry
      // check is exercised. The refused call must leave it unchanged.
      dtm_->m_eDtmState = state;
      EXPECT_EQ(S_FALSE, c.call(true)) << "state " << s;
      EXPECT_EQ(state, dtm_->m_eDtmState.load());
    }
    if (!c.bObserverToo) {
      // dsONLINE is in both accepted lists, so a refusal here can come only from the user level.
      dtm_->m_eDtmState = dsONLINE;
      dtm_->m_dwUserLevel = FUR_OBSERVER;
      EXPECT_EQ(S_FALSE, c.call(true)) << "an observer";
      // Without this the next call's states would be tried as an observer, and its refusals would
      // say nothing about the state.
      dtm_->m_dwUserLevel = FUR_PLANNING_ENGINEER;
    }
  }
  dtm_->m_eDtmState = dsRUNNING;
  Settle();
  // None of the refused calls may have reached the frame.
  EXPECT_THAT(FrameCalls(), ::testing::IsEmpty());
}

// ---- verification --------------------------------------------------------------------

TEST_F(DiagnosisTest, VerifyReportsTheFirstInvalidParameterOnce) {
  GoTo(dsCONFIGURED);
  dtm_->m_dwUserLevel = FUR_OBSERVER;  // verifying reads only
  // The untouched data set verifies as valid, which ties the failures below to the emptied
  // parameters.
  EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->Verify(r); }));
  // A text parameter without a value is invalid; so is a second one.
  for (DWORD id : {1005u, 1u}) {
    // Parameter 1005 is not restored, so the second pass has both 1005 and 1 invalid and still
    // must give a single report.
    ASSERT_EQ(S_OK, SetValue(base_, id, CComVariant()));
    EXPECT_EQ(VARIANT_FALSE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->Verify(r); })) << id;
    Settle();
    EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnErrorMessage"}),
                ElementsAre("IDtmEvents::OnErrorMessage dtm1|There are invalid parameters in the data set"))
        << "one report for each verification, with " << id << " invalid";
    // Otherwise the second pass would also count the first pass's report.
    log_->Clear();
  }
}

// ---- the offline comparison ----------------------------------------------------------

TEST_F(DiagnosisTest, InitCompareOpensNothingForATagTheFrameDoesNotLend) {
  GoTo(dsCONFIGURED);
  auto init = [&](const wchar_t* tag) {
    // The tag is captured by value, because the returned function runs after init has ended.
    return [this, tag](VARIANT_BOOL* r) { return diagnosis_->InitCompare(CComBSTR(tag), r); };
  };
  // The frame knows no DTM of that tag: its error comes back.
  EXPECT_EQ(VARIANT_FALSE, Flag(init(L"unknown"), E_INVALIDARG));
  // The frame lends no DTM.
  frame_->Peer().SetAnswer("IFdtTopology::GetDtmForSystemTag", {qxframe::EAnswer::kRefuse});
  // A refusal by the frame is an ordinary FALSE with S_OK, unlike the unknown tag above, where the
  // frame's error is passed on.
  EXPECT_EQ(VARIANT_FALSE, Flag(init(L"other")));
  frame_->Peer().SetAnswer("IFdtTopology::GetDtmForSystemTag", {});
  // A DTM without parameter information is handed back.
  frame_->SetTopologyDtm(L"control", control_->Object());
  EXPECT_EQ(VARIANT_FALSE, Flag(init(L"control")));
  // Exactly one release, for the control. The two attempts before it received no DTM and so had
  // nothing to give back.
  EXPECT_EQ(1u, log_->Find("IFdtTopology::ReleaseDtmForSystemTag").size());
  frame_->SetTopologyDtm(L"control", nullptr);
  // Nothing is open: comparing answers FALSE, releasing asks the frame nothing.
  EXPECT_EQ(VARIANT_FALSE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->Compare(r); }));
  EXPECT_EQ(VARIANT_FALSE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->ReleaseCompare(r); }));
  // Still the one release from above: ReleaseCompare without an open comparison did not add
  // another.
  EXPECT_EQ(1u, log_->Find("IFdtTopology::ReleaseDtmForSystemTag").size());
  // A frame without a topology.
  frame_->Peer().Lack(__uuidof(IFdtTopology));
  EXPECT_EQ(VARIANT_FALSE, Flag(init(L"other"), E_POINTER));
}

TEST_F(DiagnosisTest, EveryComparisonEndIsReleasedAndANewComparisonOpens) {
  struct SCase {
    const char* name;
    CTweakedInfo::ETweak eTweak;
    DWORD dwChangedId;  // a value changed in the other DTM, or 0
    HRESULT hrCompare;
    VARIANT_BOOL vbEqual;
  };
  // A difference is a result, S_OK with FALSE. Only a comparison that could not be carried out
  // returns an error, and its flag is FALSE as well.
  const SCase cases[] = {
      {"equal", CTweakedInfo::kNone, 0, S_OK, VARIANT_TRUE},
      {"a different value", CTweakedInfo::kNone, 1005, S_OK, VARIANT_FALSE},
      {"a different count", CTweakedInfo::kMoreParameters, 0, S_OK, VARIANT_FALSE},
      {"a different id", CTweakedInfo::kOtherId, 0, S_OK, VARIANT_FALSE},
      {"a count of the wrong type", CTweakedInfo::kCountAsI4, 0, DISP_E_TYPEMISMATCH, VARIANT_FALSE},
      {"an unreadable value", CTweakedInfo::kValueUnreadable, 0, E_ACCESSDENIED, VARIANT_FALSE},
  };
  GoTo(dsCONFIGURED);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls expected at the end of the pass are those of this case alone.
    log_->Clear();
    if (c.dwChangedId) {
      ASSERT_EQ(S_OK, SetValue(other_, c.dwChangedId, CComVariant(L"changed")));
    }
    LendOther(c.eTweak);
    EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->InitCompare(CComBSTR(L"other"), r); }));
    // The second attempt answers FALSE with S_OK and does not ask the frame for the DTM again, as
    // the single GetDtmForSystemTag below shows.
    EXPECT_EQ(VARIANT_FALSE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->InitCompare(CComBSTR(L"other"), r); }))
        << "one comparison at a time";
    EXPECT_EQ(c.vbEqual, Flag([&](VARIANT_BOOL* r) { return diagnosis_->Compare(r); }, c.hrCompare));
    // The busy mark must be down after the early error ends too, not just after a full comparison.
    EXPECT_FALSE(dtm_->m_bCompareBusy.load());
    EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->ReleaseCompare(r); }));
    EXPECT_THAT(Calls(*log_, {"IFdtTopology::GetDtmForSystemTag", "IFdtTopology::ReleaseDtmForSystemTag"}),
                ElementsAre("IFdtTopology::GetDtmForSystemTag other", "IFdtTopology::ReleaseDtmForSystemTag other"));
    EXPECT_FALSE(dtm_->m_bCompareActive.load());
    if (c.dwChangedId) {
      // Takes the changed text out again, so that it does not carry over into the cases that
      // follow.
      ASSERT_EQ(S_OK, SetValue(other_, c.dwChangedId, CComVariant(L"")));
    }
  }
  // And the last one released, a new one opens.
  LendOther(CTweakedInfo::kNone);
  // This comparison is still open when TearDown runs.
  EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->InitCompare(CComBSTR(L"other"), r); }));
}

TEST_F(DiagnosisTest, AComparisonTheFrameDoesNotTakeBackStaysOpen) {
  GoTo(dsCONFIGURED);
  LendOther(CTweakedInfo::kNone);
  ASSERT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->InitCompare(CComBSTR(L"other"), r); }));
  frame_->Peer().SetAnswer("IFdtTopology::ReleaseDtmForSystemTag", {qxframe::EAnswer::kRefuse});
  // The frame's refusal comes back as FALSE with S_OK, and the comparison keeps the lent DTM: it
  // stays active and can still compare.
  EXPECT_EQ(VARIANT_FALSE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->ReleaseCompare(r); }));
  EXPECT_TRUE(dtm_->m_bCompareActive.load());
  EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->Compare(r); }));
  frame_->Peer().SetAnswer("IFdtTopology::ReleaseDtmForSystemTag", {});
  // Once the frame answers normally again, the same comparison can be released, so the failed
  // attempt lost nothing.
  EXPECT_EQ(VARIANT_TRUE, Flag([&](VARIANT_BOOL* r) { return diagnosis_->ReleaseCompare(r); }));
}

// ---- the online comparison and the device status ----------------------------------------

// The stand-in channel never sets the DTM online: from dsCOMMUNICATIONSET the
// go-online job runs, the waits end at their bounds, and both calls answer
// their not-online documents.
TEST_F(DiagnosisTest, OnlineCallsOfADtmThatDoesNotComeOnlineAnswerWithinTheWaitsBounds) {
  // Both waits run out in this test, so these bounds set how long it takes.
  dtm_->m_dwOnlineWait = 100;
  dtm_->m_dwTransitionWait = 100;
  GoTo(dsCOMMUNICATIONSET);
  EXPECT_EQ(kNotOnlineCompare, Document([&](BSTR* r) { return online_->Compare(r); }));
  // Running out of time does not undo the transition: the DTM stays in dsGOINGONLINE, from where
  // the next call starts.
  EXPECT_EQ(dsGOINGONLINE, dtm_->m_eDtmState.load());
  EXPECT_EQ(1u, log_->Find("IqxFdtBaseChannel::EnableCommunication").size());
  // dsGOINGONLINE is an accepted state, so the call is not refused. It waits for the job already
  // started and then reports the error status.
  EXPECT_EQ(StatusDocument(L"error"), Document([&](BSTR* r) { return online_->GetDeviceStatus(r); }));
  EXPECT_EQ(1u, log_->Find("IqxFdtBaseChannel::EnableCommunication").size()) << "the job runs once";
}

TEST_F(DiagnosisTest, OnlineTheDeviceStatusIsOkWithProgressOverTheDeviceParameters) {
  // The device name counts as a parameter read from the device.
  CComQIPtr<IqxFdtParameterInfo> info(base_);
  ASSERT_EQ(S_OK,
            info->PutParameterAttribute(CComVariant(990u, VT_UI4), CComVariant(static_cast<LONG>(PARATTR_MODE), VT_I4),
                                        CComVariant(1u, VT_UI4)));
  GoTo(dsONLINE);
  EXPECT_EQ(StatusDocument(L"ok"), Document([&](BSTR* r) { return online_->GetDeviceStatus(r); }));
  Settle();
  // Exactly two progress events, in this order: one with TRUE, then one with 0 and FALSE that ends
  // it.
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnProgress"}),
              ElementsAre("IDtmEvents::OnProgress dtm1||22|TRUE", "IDtmEvents::OnProgress dtm1||0|FALSE"));
}

TEST_F(DiagnosisTest, OnlineTheComparisonWithTheDeviceIsAnswered) {
  GoTo(dsONLINE);
  // The head is made a std::wstring first, since two plain character arrays cannot be joined with
  // +. The match is exact, down to the two spaces before the closing tag.
  EXPECT_EQ(std::wstring(kCompareHead) + L"<CompareResult statusFlag=\"notEqual\"/>  </FDT> ",
            Document([&](BSTR* r) { return online_->Compare(r); }));
}

}  // namespace
}  // namespace qxdtmtest
