// The frame's life-cycle calls: every refusal by state and by data, the
// DTM information documents, the device type and its channels, and the
// whole life of a DTM from creation through online back to its release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

std::wstring DeviceTypeNamed(const std::wstring& name) {
  return L"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType><fdt:VersionInformation name=\"" +
         name + L"\"/></fdt:DtmDeviceType></FDT>";
}

class LifeCycleTest : public DtmTest {
 protected:
  // The folder the DTM's information names its icon and schemas in: the
  // translation folder the registry gives.
  std::wstring Folder() {
    CComBSTR bsFolder;
    GetMainTranslationPath(&bsFolder);
    return bsFolder.m_str ? bsFolder.m_str : L"";
  }
  void SetUp() override {
    DtmTest::SetUp();
    // No control is open unless a test opens one.
    CComQIPtr<IqxFdtActiveXManagement> controls(base_);
    ASSERT_EQ(S_OK, controls->UnregisterActiveX(CComBSTR(L"control1")));
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
    dtm_->m_dwReleaseChannelWait = 200;
    idtm_ = CComQIPtr<IDtm>(base_);
    idtm2_ = CComQIPtr<IDtm2>(base_);
  }
  void TearDown() override {
    idtm_.Release();
    idtm2_.Release();
    DtmTest::TearDown();
  }

  // Creation to dsCONFIGURED through the frame's calls.
  void Configure(bool bFdt121) {
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (bFdt121)
      ASSERT_EQ(S_OK, idtm2_->Environment2(CComBSTR(L"dtm1"), CComBSTR(FrameInfo(L"1").c_str()), frame_->Container(),
                                           &ok));
    else
      ASSERT_EQ(S_OK, idtm_->Environment(CComBSTR(L"dtm1"), frame_->Container(), &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(S_OK, idtm_->InitNew(CComBSTR(kDeviceType), &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(S_OK, idtm_->Config(CComBSTR(UserInfo(L"operator").c_str()), &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(dsCONFIGURED, dtm_->m_eDtmState.load());
  }

  EqxFdtDtmState State() { return dtm_->m_eDtmState.load(); }

  CComPtr<IDtm> idtm_;
  CComPtr<IDtm2> idtm2_;
};

// ---- refusals ---------------------------------------------------------------

struct SCall {
  const char* name;
  std::vector<EqxFdtDtmState> accepted;
  std::function<HRESULT(LifeCycleTest*, IDtm*, IDtm2*, VARIANT_BOOL*)> call;
};

TEST_F(LifeCycleTest, EveryCallIsRefusedInEveryStateItDoesNotTake) {
  IFdtContainer* container = frame_->Container();
  const SCall calls[] = {
      {"Environment", {dsNEWCREATED, dsEXISTINGCREATED},
       [&](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->Environment(CComBSTR(L"t"), container, r); }},
      {"Environment2", {dsNEWCREATED, dsEXISTINGCREATED},
       [&](LifeCycleTest*, IDtm*, IDtm2* d, VARIANT_BOOL* r) {
         return d->Environment2(CComBSTR(L"t"), CComBSTR(FrameInfo(L"0").c_str()), container, r);
       }},
      {"InitNew", {dsNEWENABLED},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->InitNew(CComBSTR(kDeviceType), r); }},
      {"Config", {dsRUNNING},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) {
         return d->Config(CComBSTR(UserInfo(L"operator").c_str()), r);
       }},
      {"SetCommunication", {dsCONFIGURED},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->SetCommunication(nullptr, r); }},
      {"ReleaseCommunication", {dsCOMMUNICATIONSET},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->ReleaseCommunication(r); }},
      {"PrepareToReleaseCommunication", {dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->PrepareToReleaseCommunication(r); }},
      {"PrepareToRelease", {dsDESTROYED, dsNEWENABLED, dsCONFIGURED},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->PrepareToRelease(r); }},
      {"PrepareToDelete", {dsCONFIGURED},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->PrepareToDelete(r); }},
      {"SetLanguage", {dsRUNNING, dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE},
       [](LifeCycleTest*, IDtm* d, IDtm2*, VARIANT_BOOL* r) { return d->SetLanguage(1031, r); }},
  };
  for (const SCall& c : calls) {
    for (int s = dsUP; s <= dsONLINE; ++s) {
      const EqxFdtDtmState state = static_cast<EqxFdtDtmState>(s);
      if (std::find(c.accepted.begin(), c.accepted.end(), state) != c.accepted.end()) continue;
      dtm_->m_eDtmState = state;
      VARIANT_BOOL result = VARIANT_TRUE;
      EXPECT_EQ(S_FALSE, c.call(this, idtm_, idtm2_, &result)) << c.name << " in state " << s;
      EXPECT_EQ(VARIANT_FALSE, result) << c.name << " in state " << s;
      EXPECT_EQ(state, State()) << c.name << " in state " << s;
    }
  }
  dtm_->m_eDtmState = dsUP;
}

TEST_F(LifeCycleTest, NullResultsAndArgumentsAreRefusedAsEachCallSays) {
  IFdtContainer* c = frame_->Container();
  CComBSTR tag(L"t"), info(FrameInfo(L"0").c_str());
  VARIANT_BOOL r = VARIANT_FALSE;
  const std::pair<const char*, std::function<HRESULT()>> cases[] = {
      {"Environment result", [&] { return idtm_->Environment(tag, c, nullptr); }},
      {"Environment tag", [&] { return idtm_->Environment(nullptr, c, &r); }},
      {"Environment container", [&] { return idtm_->Environment(tag, nullptr, &r); }},
      {"Environment2 result", [&] { return idtm2_->Environment2(tag, info, c, nullptr); }},
      {"Environment2 tag", [&] { return idtm2_->Environment2(nullptr, info, c, &r); }},
      {"Environment2 frame info", [&] { return idtm2_->Environment2(tag, nullptr, c, &r); }},
      {"Environment2 container", [&] { return idtm2_->Environment2(tag, info, nullptr, &r); }},
      {"Config result", [&] { return idtm_->Config(tag, nullptr); }},
      {"SetCommunication result", [&] { return idtm_->SetCommunication(nullptr, nullptr); }},
      {"PrepareToReleaseCommunication result", [&] { return idtm_->PrepareToReleaseCommunication(nullptr); }},
      {"PrepareToRelease result", [&] { return idtm_->PrepareToRelease(nullptr); }},
      {"SetSystemGuiLabel label", [&] { return idtm2_->SetSystemGuiLabel(nullptr, &r); }},
      {"SetSystemGuiLabel result", [&] { return idtm2_->SetSystemGuiLabel(tag, nullptr); }},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(E_INVALIDARG, call()) << name;
  EXPECT_EQ(E_POINTER, idtm_->InitNew(tag, nullptr));
  EXPECT_EQ(E_POINTER, idtm_->ReleaseCommunication(nullptr));
  EXPECT_EQ(E_POINTER, idtm_->PrepareToDelete(nullptr));
  EXPECT_EQ(E_POINTER, idtm_->SetLanguage(1031, nullptr));
  EXPECT_EQ(dsUP, State());
}

TEST_F(LifeCycleTest, Environment2TakesOnlyTheFrameVersionsItKnows) {
  const std::pair<std::wstring, HRESULT> cases[] = {
      {FrameInfo(L"0"), S_OK},
      {FrameInfo(L"1"), S_OK},
      {FrameInfo(L"2"), S_FALSE},
      {L"<FDT><FrameVersion/></FDT>", S_FALSE},
      {L"<FDT", S_FALSE},
      {L"", S_FALSE},
  };
  for (const auto& [info, expected] : cases) {
    dtm_->ThreadMgr_StopThread();
    dtm_->m_eDtmState = dsNEWCREATED;
    VARIANT_BOOL r = VARIANT_TRUE;
    EXPECT_EQ(expected, idtm2_->Environment2(CComBSTR(L"dtm1"), CComBSTR(info.c_str()), frame_->Container(), &r))
        << qx::WideToUtf8(info);
    EXPECT_EQ(expected == S_OK, r != VARIANT_FALSE);
    EXPECT_EQ(expected == S_OK ? dsNEWENABLED : dsNEWCREATED, State()) << qx::WideToUtf8(info);
  }
}

TEST_F(LifeCycleTest, InitNewTakesOnlyAnOfferedDeviceTypeComparedAsAValue) {
  VARIANT_BOOL r = VARIANT_FALSE;
  ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
  ASSERT_EQ(S_OK, idtm_->Environment(CComBSTR(L"dtm1"), frame_->Container(), &r));
  const std::wstring refused[] = {
      DeviceTypeNamed(L"other adapter"),
      // A quote in the name neither breaks nor widens the comparison.
      DeviceTypeNamed(L"x&quot; or &quot;1&quot;=&quot;1"),
      DeviceTypeNamed(L"qxFF Adapter&quot;]|//*[&quot;"),
      L"<FDT/>",
      L"not xml",
  };
  for (const std::wstring& type : refused) {
    r = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, idtm_->InitNew(CComBSTR(type.c_str()), &r)) << qx::WideToUtf8(type);
    EXPECT_FALSE(r);
    EXPECT_EQ(dsNEWENABLED, State());
  }
  EXPECT_EQ(S_FALSE, idtm_->InitNew(nullptr, &r));
  ASSERT_EQ(S_OK, idtm_->InitNew(CComBSTR(kDeviceType), &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(dsRUNNING, State());
  CComBSTR stored;
  stored.Attach(dtm_->EncodeDeviceTypeString());
  EXPECT_NE(nullptr, wcsstr(stored, L"qxFF Adapter"));
}

// A Config that fails leaves the DTM running, so the frame may try again.
TEST_F(LifeCycleTest, ConfigValidatesBeforeItChangesTheState) {
  VARIANT_BOOL r = VARIANT_FALSE;
  ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
  ASSERT_EQ(S_OK, idtm_->Environment(CComBSTR(L"dtm1"), frame_->Container(), &r));
  ASSERT_EQ(S_OK, idtm_->InitNew(CComBSTR(kDeviceType), &r));
  const std::wstring refused[] = {UserInfo(L"Operator"), L"<FDT/>", L"<FDT"};
  for (const std::wstring& info : refused) {
    EXPECT_EQ(S_FALSE, idtm_->Config(CComBSTR(info.c_str()), &r)) << qx::WideToUtf8(info);
    EXPECT_FALSE(r);
    EXPECT_EQ(dsRUNNING, State());
  }
  EXPECT_EQ(S_FALSE, idtm_->Config(nullptr, &r));
  ASSERT_EQ(S_OK, idtm_->Config(CComBSTR(UserInfo(L"maintenance").c_str()), &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(dsCONFIGURED, State());
  EXPECT_EQ(FUR_MAINTENANCE, dtm_->m_dwUserLevel.load());
  // A second Config finds dsCONFIGURED.
  EXPECT_EQ(S_FALSE, idtm_->Config(CComBSTR(UserInfo(L"observer").c_str()), &r));
  EXPECT_EQ(FUR_MAINTENANCE, dtm_->m_dwUserLevel.load());
}

TEST_F(LifeCycleTest, PrepareToDeleteWaitsForTheControlsToClose) {
  Configure(false);
  CComQIPtr<IqxFdtActiveXManagement> controls(base_);
  ASSERT_EQ(S_OK, controls->RegisterActiveX(CComBSTR(L"control1"), control_->Object(), 0));
  VARIANT_BOOL r = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, idtm_->PrepareToDelete(&r));
  EXPECT_FALSE(r);
  EXPECT_EQ(dsCONFIGURED, State());
  ASSERT_EQ(S_OK, controls->UnregisterActiveX(CComBSTR(L"control1")));
  EXPECT_EQ(S_OK, idtm_->PrepareToDelete(&r));
  EXPECT_TRUE(r);
  EXPECT_EQ(dsDESTROYED, State());
}

TEST_F(LifeCycleTest, SetLanguageOfTheSameIdSucceedsInAnyState) {
  LONG current = 0;
  base_->GetCurLanguageId(&current);
  VARIANT_BOOL r = VARIANT_FALSE;
  EXPECT_EQ(S_OK, idtm_->SetLanguage(current, &r));
  EXPECT_TRUE(r);
}

// ---- the DTM information ----------------------------------------------------

TEST_F(LifeCycleTest, InformationFollowsTheFrameVersionAndTheState) {
  CComQIPtr<IDtmInformation> info(base_);
  CComQIPtr<IDtmInformation2> info2(base_);
  CComBSTR doc;
  EXPECT_EQ(S_FALSE, info->GetInformation(&doc));
  EXPECT_EQ(nullptr, doc.m_str);
  CComBSTR ident1, ident2;
  EXPECT_EQ(S_OK, info2->GetDeviceTypeIdentification(nullptr, nullptr, &ident1));
  EXPECT_EQ(E_INVALIDARG, info2->GetDeviceTypeIdentification(nullptr, nullptr, nullptr));
  GiveEnvironment(false);
  EXPECT_EQ(E_INVALIDARG, info->GetInformation(nullptr));
  ASSERT_EQ(S_OK, info->GetInformation(&doc));
  std::wstring text(doc.m_str);
  EXPECT_NE(std::wstring::npos, text.find(L"version=\"1.0.0.0\" date=\"2014-09-23\""));
  EXPECT_NE(std::wstring::npos, text.find(L"<fdt:DeviceIcon path=\"" + Folder() + L"qxFFvovaDIR.ico\"/>")) << qx::WideToUtf8(text);
  EXPECT_EQ(std::wstring::npos, text.find(L"release="));
  EXPECT_EQ(std::wstring::npos, text.find(L"DtmSchemaPath"));
  dtm_->m_vsFdtFrameVersion = vsFDT_1_2_1;
  doc.Empty();
  ASSERT_EQ(S_OK, info->GetInformation(&doc));
  text = doc.m_str;
  EXPECT_NE(std::wstring::npos, text.find(L"<FDTVersion major=\"1\" minor=\"2\" release=\"1\"/>"));
  EXPECT_NE(std::wstring::npos, text.find(L"fdt:path=\"" + Folder() + L"FF_XML_Schemas\"")) << qx::WideToUtf8(text);
  EXPECT_NE(std::wstring::npos, text.find(L"dtmDevTypeID=\"8BF9BD65-5F41-42A0-8EBF-490502C6333F\""));
  EXPECT_NE(std::wstring::npos, text.find(L"dataSetID=\"093ABAB7-8C40-4DEC-A738-BE0D1F63F705\""));
  EXPECT_EQ(S_OK, info2->GetDeviceTypeIdentification(nullptr, nullptr, &ident2));
  EXPECT_STREQ(ident1, ident2);
  // Both documents load against the schemas.
  for (BSTR d : {doc.m_str, ident1.m_str}) {
    CComPtr<IXMLDOMDocument2> loaded;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dtm_->LoadXMLDocument(d, &loaded, &parsed));
    EXPECT_TRUE(parsed) << qx::WideToUtf8(d);
  }
}

TEST_F(LifeCycleTest, TheFolderPathsAreEscapedInTheInformation) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, QXFDT_TRANSLATION_KEY, 0, nullptr, 0, KEY_WRITE,
                                           nullptr, &key, nullptr));
  const wchar_t folder[] = L"C:\\a\"b<&>\\";
  RegSetValueExW(key, L"TranslationPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof(folder));
  RegCloseKey(key);
  GiveEnvironment(true);
  CComQIPtr<IDtmInformation> info(base_);
  CComBSTR doc;
  ASSERT_EQ(S_OK, info->GetInformation(&doc));
  std::wstring text(doc.m_str);
  EXPECT_NE(std::wstring::npos, text.find(L"path=\"C:\\a&quot;b&lt;&amp;&gt;\\qxFFvovaDIR.ico\"")) << qx::WideToUtf8(text);
  CComPtr<IXMLDOMDocument2> loaded;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  EXPECT_EQ(S_OK, dtm_->LoadXMLDocument(doc, &loaded, &parsed));
  EXPECT_TRUE(parsed);
}

// ---- device type and channels -----------------------------------------------

TEST_F(LifeCycleTest, DeviceTypeNeedsATextAndChannelsThatInitialise) {
  EXPECT_EQ(E_UNEXPECTED, dtm_->InitializeDeviceType(FALSE));
  CComBSTR none;
  none.Attach(dtm_->EncodeDeviceTypeString());
  EXPECT_EQ(nullptr, none.m_str);
  GiveEnvironment(false);
  {
    std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
    dtm_->m_bsDeviceType = L"<fdt:DtmDeviceType/>";
  }
  EXPECT_EQ(S_OK, dtm_->InitializeDeviceType(FALSE));
  EXPECT_EQ(S_OK, dtm_->UnInitializeDeviceType());
  CComBSTR copy1, copy2;
  copy1.Attach(dtm_->EncodeDeviceTypeString());
  copy2.Attach(dtm_->EncodeDeviceTypeString());
  EXPECT_STREQ(L"<fdt:DtmDeviceType/>", copy1);
  EXPECT_NE(copy1.m_str, copy2.m_str);
}

}  // namespace
}  // namespace qxdtmtest
