// The DTM's channel container with the real FF H1 channel, created by its
// CLSID from a class object registered in the process: a new data set makes
// the channel and hands it the DTM, the frame's container, its id and the
// DTM's language; the DTM's release lets it go.
#include <gtest/gtest.h>

#include "FFH1Channel.h"
#include "frame/StandInFrame.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"
#include "support/held_channel.h"
#include "support/channel_collection.h"
#include "toolkit/toolkit_test_support.h"

namespace {

class RealChannelTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_EQ(S_OK, qxtest::RegisterFFH1ChannelClass(&factory_, &cookie_));
    ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&base_)));
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
  }
  void TearDown() override {
    if (dtm_) dtm_->ThreadMgr_StopThread();
    base_.Release();
    if (cookie_) CoRevokeClassObject(cookie_);
    factory_.Release();
    frame_.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // The channel the container holds under its name, as the channel class.
  CFFH1Channel* Channel() { return qxtest::HeldFFH1Channel(base_); }

  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
  CComPtr<IqxFdtBaseDTM> base_;
  CqxFFvovaDir* dtm_ = nullptr;
};

TEST_F(RealChannelTest, ANewDataSetMakesTheChannelAndHandsItTheDtmContainerIdAndLanguage) {
  ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
  ASSERT_EQ(S_OK, base_->EnvPart1(CComBSTR(L"dtm1"), frame_->Container()));
  CComQIPtr<IqxFdtChannelContainer4> container(base_);
  VARIANT_BOOL vbCreated = VARIANT_FALSE;
  ASSERT_EQ(S_OK, container->InitNewChannelContainer(&vbCreated));
  ASSERT_TRUE(vbCreated);
  VARIANT_BOOL vbInitialised = VARIANT_FALSE;
  ASSERT_EQ(S_OK, container->InitChannels(&vbInitialised));
  EXPECT_TRUE(vbInitialised);

  CFFH1Channel* pChannel = Channel();
  ASSERT_NE(nullptr, pChannel) << "the container holds no FF H1 channel";
  CComBSTR bsTag;
  EXPECT_EQ(S_OK, pChannel->GetDtmSystemTag(&bsTag));
  EXPECT_STREQ(L"dtm1", bsTag.m_str ? bsTag.m_str : L"");
  EXPECT_EQ(CComBSTR(L"FFH1Channel"), pChannel->GetChannelIdCopy());
  EXPECT_NE(nullptr, pChannel->GetContainerPtr().p) << "the channel was not given the frame's container";
  LONG lDtmLanguage = 0;
  ASSERT_EQ(S_OK, base_->GetCurLanguageId(&lDtmLanguage));
  DWORD dwChannelLanguage = 0;
  EXPECT_EQ(S_OK, pChannel->GetLanguageId(&dwChannelLanguage));
  EXPECT_EQ(static_cast<DWORD>(lDtmLanguage), dwChannelLanguage);
  // The new data set initialised the channel's stream.
  CComQIPtr<IPersistStreamInit> spPersist(static_cast<IqxFdtBaseChannel*>(pChannel));
  ASSERT_NE(nullptr, spPersist.p);
  EXPECT_EQ(S_OK, spPersist->IsDirty());

  // Released, the channels leave the container.
  VARIANT_BOOL vbReleased = VARIANT_FALSE;
  EXPECT_EQ(S_OK, container->UninitChannels(&vbReleased));
  EXPECT_TRUE(vbReleased);
  EXPECT_EQ(nullptr, Channel());
}

}  // namespace
