// The DTM in process against the stand-in frame, a stand-in control and a
// stand-in channel, all logging into one call log; and the module in a
// registry of the test's own.
//
// The DTM runs its real thread and channel container: the channel-collection
// component is registered in the test's registry, the stand-in channel plays
// the FF H1 channel a new data set starts with, and what the DTM sends
// through its thread reaches the frame and the controls asynchronously, so a
// test lets it arrive (Settle) before it looks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/StandInControl.h"
#include "frame/StandInFrame.h"
#include "support/build_paths.h"
#include "support/channel_collection.h"
#include "qxFFvovaDir.h"
#include "toolkit/toolkit_test_support.h"

namespace qxdtmtest {

QX_DEFINE_GUID(CLSID_TestChannel, "6C1D3E52-0B7A-4F19-9E34-5A2B7C8D9E01");

// The frame's documents of the life-cycle calls: the device type the DTM
// offers, a user information at a level, a frame information of FDT 1.2.x.
inline const wchar_t kDeviceType[] =
    L"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    L"<fdt:VersionInformation name=\"qxFF Adapter\" vendor=\"Velkor Technologies\" version=\"1.0\" date=\"2014-09-16\"/>"
    L"</fdt:DtmDeviceType></FDT>";
inline std::wstring UserInfo(const wchar_t* level) {
  return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\"><FDTUserInformation projectName=\"p\" "
                      L"userLevel=\"") +
         level + L"\"/></FDT>";
}
inline std::wstring FrameInfo(const wchar_t* release) {
  return std::wstring(L"<FDT xmlns:fdtvers=\"urn:frame-version\"><FrameVersion><fdtvers:FDTVersion major=\"1\" "
                      L"minor=\"2\" release=\"") +
         release + L"\"/></FrameVersion></FDT>";
}

inline std::string Entry(const qxframe::SCallEntry& e) { return e.what + " " + e.args; }

// The log's entries of the given methods, as "what args", in order.
inline std::vector<std::string> Calls(qxframe::CCallLog& log, const std::vector<std::string>& whats) {
  std::vector<std::string> out;
  for (const qxframe::SCallEntry& e : log.Entries())
    for (const std::string& w : whats)
      if (e.what == w) out.push_back(Entry(e));
  return out;
}

class DtmTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    BeforeDtm();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    control_ = std::make_unique<qxframe::CStandInControl>(log_);
    channel_ = std::make_unique<qxframe::CStandInChannel>(log_);
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_TRUE(channel_->RegisterClass(CLSID_FFH1Channel));
    ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&base_)));
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
    events_ = CComQIPtr<IqxFdtDtmEvents>(base_);
    CComQIPtr<IqxFdtActiveXManagement> controls(base_);
    ASSERT_EQ(S_OK, controls->RegisterActiveX(CComBSTR(L"control1"), control_->Object(), 0));
    log_->Clear();  // the control's start messages
    // A new data set: the collection with the DTM's one channel.
    CComQIPtr<IqxFdtChannelContainer4> channels(base_);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channels->InitNewChannelContainer(&created));
    ASSERT_TRUE(created);
  }
  void TearDown() override {
    // As the frame's PrepareToRelease does: the thread holds the DTM until
    // it is stopped. The workers its last events started hold it too; the
    // DTM is released here, before the test's world goes.
    if (dtm_) {
      dtm_->ThreadMgr_StopThread();
      dtm_->JoinWorkerThreads();
    }
    events_.Release();
    base_.Release();
    dtm_ = nullptr;
    channel_.reset();
    control_.reset();
    frame_.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // What a test sets up before the DTM is created (its registry values):
  // the DTM reads the module's translation file.
  virtual void BeforeDtm() {
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath",
              qx::Utf8ToWide(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION"));
  }

  // The frame gives the DTM its environment: dsNEWCREATED, then the two
  // halves of Environment to dsNEWENABLED. A 1.2.1 frame also gives its
  // second event sink.
  void GiveEnvironment(bool bFdt121) {
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    ASSERT_EQ(S_OK, base_->EnvPart1(CComBSTR(L"dtm1"), frame_->Container()));
    if (bFdt121) {
      dtm_->m_vsFdtFrameVersion = vsFDT_1_2_1;
      CComQIPtr<IDtmEvents2> sink2(frame_->Container());
      std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
      dtm_->m_spEvent2Sink = sink2;
    }
    ASSERT_EQ(S_OK, base_->EnvPart2(frame_->Container()));
    ASSERT_TRUE(dtm_->IsThreadRunning());
  }

  // Lets everything sent so far arrive: the DTM thread has handled the
  // events queued before a marker of the test's own (a relayed notice the
  // frame logs), and the worker threads those events started have ended.
  void Settle() {
    const std::string marker = "settle-" + std::to_string(++settles_);
    ASSERT_EQ(S_OK, dtm_->SendThreadEvent(19, CComVariant(qx::Utf8ToWide(marker).c_str())));
    ASSERT_TRUE(log_->WaitFor(
        [&](const qxframe::SCallEntry& e) { return e.what == "IDtmEvents::OnPrint" && e.args == "dtm1|" + marker; },
        5000))
        << "the DTM thread did not reach " << marker;
    dtm_->JoinWorkerThreads();
  }

  // The calls the frame got, without the markers of Settle.
  std::vector<std::string> FrameCalls() {
    std::vector<std::string> out;
    for (const qxframe::SCallEntry& e : log_->Entries())
      if (e.who == "frame" && e.what != "IDtmEvents::OnPrint") out.push_back(Entry(e));
    return out;
  }

  // Sends DtmMessage with a VT_UI4 id.
  HRESULT Message(DWORD id, const VARIANT& data) { return events_->DtmMessage(CComVariant(id, VT_UI4), data); }

  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  std::unique_ptr<qxframe::CStandInControl> control_;
  std::unique_ptr<qxframe::CStandInChannel> channel_;
  CComPtr<IqxFdtBaseDTM> base_;
  CComPtr<IqxFdtDtmEvents> events_;
  CqxFFvovaDir* dtm_ = nullptr;
  int settles_ = 0;
};

}  // namespace qxdtmtest
