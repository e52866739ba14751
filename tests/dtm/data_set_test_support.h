// DTMs with the real FF H1 channel against the stand-in frame, for the
// tests of the data set: each test makes as many DTMs as it needs, drives
// one to dsCONFIGURED through the frame's calls, gives it a known state,
// and saves and loads it through the persistence interfaces.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFH1Channel.h"
#include "dtm_test_support.h"
#include "support/build_paths.h"
#include "support/memory_streams.h"
#include "support/property_bag.h"

namespace qxdtmtest {

using qxtest::StreamBytes;
using qxtest::StreamOf;

// What a DTM holds of its data set, to compare two DTMs or one before and after.
struct SDataSetView {
  std::wstring deviceType;
  std::vector<std::pair<DWORD, std::wstring>> parameters;  // persistent ones, value as text
  std::vector<std::wstring> channels;                       // "name|clsid|channel tag"
  IUnknown* channel = nullptr;                              // the channel object itself
  DWORD dataSetState = 0;
  bool ranges = false, privateProps = false;
  EqxFdtDtmState state = dsNOTHING;
  bool operator==(const SDataSetView& o) const {
    return deviceType == o.deviceType && parameters == o.parameters && channels == o.channels &&
           dataSetState == o.dataSetState && ranges == o.ranges && privateProps == o.privateProps;
  }
};

class DataSetTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath",
              qx::Utf8ToWide(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION"));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    frame_->SetChildNodes(L"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>");
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_EQ(S_OK, CFFH1Channel::_ClassFactoryCreatorClass::CreateInstance(
                        reinterpret_cast<void*>(&CFFH1Channel::_CreatorClass::CreateInstance), __uuidof(IUnknown),
                        reinterpret_cast<void**>(&factory_)));
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_FFH1Channel, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie_));
  }
  void TearDown() override {
    // As the frame's release does: a channel bound to its DTM holds it
    // until the channels are let go.
    for (CComPtr<IqxFdtBaseDTM>& dtm : dtms_) {
      CqxFFvovaDir* p = static_cast<CqxFFvovaDir*>(dtm.p);
      p->ThreadMgr_StopThread();
      VARIANT_BOOL released = VARIANT_FALSE;
      p->UninitChannels(&released);
      p->JoinWorkerThreads();
    }
    dtms_.clear();
    if (cookie_) CoRevokeClassObject(cookie_);
    factory_.Release();
    frame_.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // A new DTM in dsUP, held by the test.
  CqxFFvovaDir* NewDtm() {
    CComPtr<IqxFdtBaseDTM> base;
    EXPECT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&base)));
    if (!base) return nullptr;
    dtms_.push_back(base);
    return static_cast<CqxFFvovaDir*>(base.p);
  }
  static CComPtr<IPersistStreamInit> Stream(CqxFFvovaDir* dtm) { return CComQIPtr<IPersistStreamInit>(dtm->GetUnknown()); }
  static CComPtr<IPersistPropertyBag> Bag(CqxFFvovaDir* dtm) { return CComQIPtr<IPersistPropertyBag>(dtm->GetUnknown()); }

  // A new data set to dsCONFIGURED through the frame's calls.
  void Configure(CqxFFvovaDir* dtm, const wchar_t* tag = L"dtm1") {
    ASSERT_EQ(S_OK, Stream(dtm)->InitNew());
    Enable(dtm, tag);
    CComQIPtr<IDtm> idtm(dtm->GetUnknown());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, idtm->InitNew(CComBSTR(kDeviceType), &ok));
    ASSERT_TRUE(ok);
    ConfigureOnly(dtm);
  }
  // Environment (a loaded data set goes to dsRUNNING) and Config.
  void Enable(CqxFFvovaDir* dtm, const wchar_t* tag = L"dtm1") {
    CComQIPtr<IDtm> idtm(dtm->GetUnknown());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, idtm->Environment(CComBSTR(tag), frame_->Container(), &ok));
    ASSERT_TRUE(ok);
  }
  void ConfigureOnly(CqxFFvovaDir* dtm) {
    CComQIPtr<IDtm> idtm(dtm->GetUnknown());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, idtm->Config(CComBSTR(UserInfo(L"planningEngineer").c_str()), &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(dsCONFIGURED, dtm->m_eDtmState.load());
  }

  static CComPtr<IUnknown> Channel(CqxFFvovaDir* dtm, const wchar_t* name = L"FFH1Channel") {
    CComVariant key(name);
    CComPtr<IUnknown> channel;
    dtm->GetChannel(&key, &channel);
    return channel;
  }
  static std::wstring Text(const VARIANT& v) {
    CComVariant text;
    if (v.vt == VT_EMPTY || FAILED(text.ChangeType(VT_BSTR, &v)) || !text.bstrVal) return L"";
    return text.bstrVal;
  }

  // The known state: tag, selected device, channel tag and data-set state.
  void GiveKnownState(CqxFFvovaDir* dtm) {
    ASSERT_EQ(S_OK, dtm->SetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), CComVariant(L"Tank \"7\" <A&B>")));
    ASSERT_EQ(S_OK, dtm->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), CComVariant(L"dev-7")));
    CComQIPtr<IqxFdtParameterHandler4> channel(Channel(dtm));
    ASSERT_TRUE(channel);
    ASSERT_EQ(S_OK, channel->SetParameterValue(CComVariant(QXFDT_PARID_CHANNEL_TAG, VT_UI4), CComVariant(L"Line A")));
    ASSERT_EQ(S_OK, dtm->SetDataSetState(2));
  }

  static SDataSetView View(CqxFFvovaDir* dtm) {
    SDataSetView view;
    {
      std::lock_guard<std::mutex> g(dtm->m_lockFrame);
      view.deviceType = dtm->m_bsDeviceType.m_str ? dtm->m_bsDeviceType.m_str : L"";
    }
    LONG count = 0;
    dtm->Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ParInfo info;
      if (SUCCEEDED(dtm->Item(i, &info)) && info.m_bPersistent) view.parameters.emplace_back(info.m_dwParID, Text(info.m_vValue));
    }
    for (const SChannelListEntry& e : dtm->ChannelEntries()) {
      CComBSTR clsid;
      UuidToBSTR(&e.clsid, &clsid);
      CComPtr<IUnknown> channel = Channel(dtm, e.bsName);
      CComVariant tag;
      if (CComQIPtr<IqxFdtParameterHandler4> handler{channel})
        handler->GetParameterValue(CComVariant(QXFDT_PARID_CHANNEL_TAG, VT_UI4), &tag);
      view.channels.push_back(std::wstring(e.bsName) + L"|" + clsid.m_str + L"|" + Text(tag));
      if (!view.channel) view.channel = channel;
    }
    dtm->GetDataSetState(&view.dataSetState);
    view.ranges = dtm->m_bPersistRanges;
    view.privateProps = dtm->m_bPersistPrivateProps;
    view.state = dtm->m_eDtmState.load();
    return view;
  }

  // The data set in the stream form (with its trailer).
  std::vector<BYTE> SaveStream(CqxFFvovaDir* dtm) {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    EXPECT_EQ(S_OK, Stream(dtm)->Save(stream, TRUE));
    return StreamBytes(stream);
  }

  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
  std::vector<CComPtr<IqxFdtBaseDTM>> dtms_;
};

}  // namespace qxdtmtest
