// The DTM services' test world: a fake DTM (tests/support/fake_dtm.h) whose
// thread manager, thread object and channel container are the real ones,
// the stand-in frame, one call log for both, and each test's own registry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "frame/StandInFrame.h"
#include "kernel/modules.h"
#include "support/channel_collection.h"
#include "support/fake_dtm.h"
#include "toolkit/toolkit_test_support.h"

namespace qxtest {

inline CComVariant PackedJob(const wchar_t* pszInvokeId, const wchar_t* pszSelection) {
  SOnlineParamData sJob(pszInvokeId, pszSelection);
  CComVariant v;
  EXPECT_TRUE(sJob.ToVariant(&v));
  return v;
}

inline CComVariant PackedUpdate(DWORD dwParID, DWORD dwPeriod) {
  SParamUpdateInfo sInfo(dwParID, dwPeriod);
  CComVariant v;
  EXPECT_TRUE(sInfo.ToVariant(&v));
  return v;
}

class DtmServicesTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    m_log = std::make_shared<qxframe::CCallLog>();
    m_frame = std::make_unique<qxframe::CStandInFrame>(m_log);
    ASSERT_TRUE(m_frame->Ok());
    m_spDtm = CFakeDtm::Create(m_log, &m_pDtm);
    ASSERT_TRUE(m_spDtm);
    m_pDtm->SetState(dsRUNNING);
  }
  void TearDown() override {
    // The thread goes first: it may still be calling the frame.
    if (m_pDtm) m_pDtm->ThreadMgr_StopThread();
    m_pDtm = nullptr;
    m_spDtm.Release();
    m_frame.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // Starts the thread and hands it the frame.
  void StartWithFrame() {
    ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
    ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_FRAME, m_frame->Container()));
  }

  HRESULT Send(DWORD dwEventId, const VARIANT& vData = CComVariant()) {
    return m_pDtm->SendThreadEvent(dwEventId, vData);
  }

  // Waits until the thread has handled the events sent before: the marker
  // goes to the DTM as DtmMessage 64.
  bool Drain(DWORD dwTimeoutMs = 5000) {
    std::string marker = "drain-" + std::to_string(++m_nMarker);
    if (FAILED(Send(teSTATE_REACHED_FIRST, CComVariant(qx::Utf8ToWide(marker).c_str())))) return false;
    return m_log->WaitFor(
        [&](const qxframe::SCallEntry& e) {
          return e.what == "IqxFdtDtmEvents::DtmMessage" && e.args == "UI4:64|BSTR:" + marker;
        },
        dwTimeoutMs);
  }
  // The same through the frame (closed-control notice), for a thread that
  // has no DTM pointer.
  bool DrainThroughFrame(DWORD dwTimeoutMs = 5000) {
    std::string marker = "drain-" + std::to_string(++m_nMarker);
    if (FAILED(Send(teCONTROL_CLOSED, CComVariant(qx::Utf8ToWide(marker).c_str())))) return false;
    return m_log->WaitFor(
        [&](const qxframe::SCallEntry& e) { return e.what == "IDtmEvents::OnApplicationClosed" && e.args == marker; },
        dwTimeoutMs);
  }

  bool WaitForCall(const std::string& what, const std::string& args, DWORD dwTimeoutMs = 5000) {
    return m_log->WaitFor([&](const qxframe::SCallEntry& e) { return e.what == what && e.args == args; },
                          dwTimeoutMs);
  }
  size_t Count(const std::string& what) { return m_log->Find(what).size(); }
  std::vector<std::string> ArgsOf(const std::string& what) {
    std::vector<std::string> args;
    for (const qxframe::SCallEntry& e : m_log->Find(what)) args.push_back(e.args);
    return args;
  }

  std::shared_ptr<qxframe::CCallLog> m_log;
  std::unique_ptr<qxframe::CStandInFrame> m_frame;
  CComPtr<IUnknown> m_spDtm;
  CFakeDtm* m_pDtm = nullptr;  // held by m_spDtm
  int m_nMarker = 0;
};

}  // namespace qxtest
