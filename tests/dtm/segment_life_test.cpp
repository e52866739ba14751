// The whole life of a DTM with the real FF H1 channel on the simulated
// segment (the test driver module over the in-process simulator), driven
// by the stand-in frame: online with the interface opened and the live list
// read, a device DTM's connection aborted when the communication is
// released, and nothing left running after the release. Also going online
// when no interface can be opened.
#include "support/sim_driver.h"

#include <functional>
#include <regex>

#include "FFH1Channel.h"
#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "qxFFvovaDir.h"
#include "support/channel_collection.h"
#include "support/held_channel.h"
#include "support/thread_count.h"
#include "toolkit/toolkit_test_support.h"
#include "dtm_test_support.h"
#include "segment_dtm_test.h"

namespace qxdtmtest {
namespace {

using qxtest::ThreadCount;

class SegmentLifeTest : public SegmentDtmTest {};

std::string Narrow(const std::wstring& text) { return qx::WideToUtf8(text); }

const wchar_t kCommHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n";

std::wstring NewInvokeId() {
  CComBSTR bsId;
  CreateInvokeId(&bsId);
  return std::wstring(bsId.m_str, bsId.Length());
}

// The channel's connect: the interface is the channel's own; a connect
// enters the connection table and is answered, an abort leaves it.
class CConnectWork : public IFFH1ChannelWork {
 public:
  HRESULT InitializeInterface(CFFH1Channel& channel) override { return channel.OpenDriverInterface(); }
  HRESULT UninitializeInterface(CFFH1Channel& channel) override { return channel.CloseDriverInterface(); }
  HRESULT HandleRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                        IFdtCommunicationEvents* pCallback) override {
    auto* pConnection = static_cast<CFFH1ChannelConnection*>(pRequestInfo->m_pConnection);
    CComBSTR bsResponse;
    switch (nKind) {
      case reqCONNECT:
        if (channel.InsertConnection(pConnection) < 0) return E_FAIL;
        CreateConnectResponseDoc(pConnection->m_bsCommReference, &bsResponse);
        return channel.FireRequestResponse(nKind, pCallback, pRequestInfo->m_bsKey, bsResponse,
                                           pConnection->m_dwSecondEvents);
      case reqABORT:
        channel.RemoveConnection(pConnection->m_bsCommReference);
        return S_OK;
      default:
        return E_NOTIMPL;
    }
  }
  HRESULT HandleScanRequest(CFFH1Channel&, UINT, baseRequestInfo*, IDtmEvents*) override { return E_NOTIMPL; }
};

TEST_F(SegmentLifeTest, TheFrameTakesTheDtmOnlineOnTheSegmentAndBackToItsRelease) {
  ASSERT_EQ("", driver_.PlugFile(kSerial, kDefaultSegment));
  const int threadsBefore = ThreadCount();
  Configure();
  // The device DTM's connect is answered by the test's executor; the
  // interface is the channel's own.
  channel_->SetWork(std::make_shared<CConnectWork>());

  Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
  ASSERT_TRUE(WaitForState(dsONLINE)) << "left in " << dtm_->m_eDtmState.load() << ", channel state "
                                      << channel_->m_eChannelState.load();
  EXPECT_EQ(CS_RUNNING, channel_->m_eChannelState.load());
  EXPECT_TRUE(WaitForIdentified(6));

  // A device DTM connects through the channel.
  CComQIPtr<IFdtCommunication> spCommunication(static_cast<IqxFdtBaseChannel*>(channel_));
  ASSERT_NE(nullptr, spCommunication.p);
  const std::wstring invokeId = NewInvokeId();
  qxframe::SRequestResult r =
      device_->Connect(spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT,
                       std::wstring(kCommHead) + L"<ConnectRequest fdt:systemTag=\"PT-101\" />\n</FDT>");
  ASSERT_EQ(S_OK, r.hr);
  ASSERT_EQ(VARIANT_TRUE, r.vbResult);
  qxframe::SCallEntry response;
  ASSERT_TRUE(log_->WaitFor(
      [&](const qxframe::SCallEntry& e) {
        // A frame of FDT 1.2.1: the second callback, with the parent's version.
        return e.what == "IFdtCommunicationEvents2::OnConnectResponse2" && e.args.rfind(Narrow(invokeId), 0) == 0;
      },
      5000, &response));
  EXPECT_EQ(1, channel_->GetConnectionCount());
  spCommunication.Release();

  // Releasing the communication aborts the device's connection first.
  Call("PrepareToReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToReleaseCommunication(ok); });
  EXPECT_EQ(0, channel_->GetConnectionCount());
  EXPECT_EQ(1u, log_->Find("IFdtCommunicationEvents::OnAbort").size());
  ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
  ReleaseFromCommunicationSet();
  const std::vector<std::string> frame = FrameCalls();
  EXPECT_NE(frame.end(), std::find(frame.begin(), frame.end(), "IDtmEvents::OnPreparedToReleaseCommunication dtm1"));
  EXPECT_NE(frame.end(), std::find(frame.begin(), frame.end(), "IDtmEvents::OnPreparedToRelease dtm1"));
  ExpectThreadsBackTo(threadsBefore);
}

// Going online when the interface cannot be opened: the frame reads the
// channel's error text, SetCommunication returns with the DTM back in
// dsCOMMUNICATIONSET, and the DTM is released as usual.
TEST_F(SegmentLifeTest, GoingOnlineWithoutAnInterfaceTellsTheFrameAndGoesBack) {
  struct SCase {
    const char* name;
    bool bPlug;
    const wchar_t* selected;  // the interface the DTM names, or null
    bool bHeldElsewhere;
    const char* error;
  };
  const SCase kCases[] = {
      {"none plugged", false, nullptr, false, "no qxFF USB device detected"},
      {"another selected", true, L"qxFF USB: 999", false, "qxFF USB device missing"},
      {"held by another user", true, nullptr, true, "error opening qxFF USB device"},
  };
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    if (c.bPlug) {
      ASSERT_EQ("", driver_.PlugFile(kSerial, kDefaultSegment));
    }
    int32_t hOther = 0;
    if (c.bHeldElsewhere) {
      int32_t nError = 0;
      hOther = driver_.OpenDevice(kInterfaceName, &nError);
      ASSERT_NE(0, hOther);
    }
    const int threadsBefore = ThreadCount();
    Configure();
    if (c.selected) {
      CComQIPtr<IqxFdtParameterHandler4> spHandler(base_);
      ASSERT_EQ(S_OK, spHandler->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4),
                                                   CComVariant(c.selected)));
    }
    Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
    // The go-online job has ended when the call returns.
    EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
    EXPECT_EQ(CS_NEW, channel_->m_eChannelState.load());
    const std::string error = std::string("dtm1|") + c.error;
    EXPECT_TRUE(log_->WaitFor(
        [&](const qxframe::SCallEntry& e) { return e.what == "IDtmEvents::OnErrorMessage" && e.args == error; }, 5000))
        << "the frame did not read \"" << c.error << "\"";
    ReleaseFromCommunicationSet();
    ExpectThreadsBackTo(threadsBefore);
    if (hOther) driver_.CloseDevice(hOther);
    driver_.UnplugAll();
  }
}

}  // namespace
}  // namespace qxdtmtest
