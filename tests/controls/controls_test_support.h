// The DTM's pages on the offscreen platform: the DTM in process (its class,
// the channel's and the pages' registered in the process, the module's
// registry entries and the stand-in header and status bar in a registry of
// the test's own), configured by the command-line frame's steps on the test
// driver over the in-process simulator, and the stand-in frame's control
// host opening pages in windows on the frame's thread.
#pragma once

#include "support/sim_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Configuration.h"
#include "DeviceList.h"
#include "SetDtmAddress.h"
#include "SetSlaveAddr.h"
#include "FrameSession.h"
#include "frame/ControlHost.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"
#include "support/held_channel.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"
#include "support/ui_test.h"
#include "toolkit/toolkit_test_support.h"

namespace qxcontrolstest {

inline const char kSerial[] = "4000040";
inline const wchar_t kInterfaceName[] = L"qxFF USB: 4000040";
inline const char kSegment[] =
    "interface serial=4000040 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" manufacturer=0x00ABCD device-type=0x0001 "
    "vfd-tag=\"PT-101 FBAP\"\n"
    "  block resource tag=\"PT-101 RB\"\n";

// A class object of one of the statically linked classes.
template <class T>
HRESULT RegisterClassInProcess(REFCLSID clsid, IUnknown** ppFactory, DWORD* pdwCookie) {
  HRESULT hr = T::_ClassFactoryCreatorClass::CreateInstance(reinterpret_cast<void*>(&T::_CreatorClass::CreateInstance),
                                                            __uuidof(IUnknown), reinterpret_cast<void**>(ppFactory));
  if (FAILED(hr)) return hr;
  return CoRegisterClassObject(clsid, *ppFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, pdwCookie);
}

class ControlsTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (TraceLog()) {
      // The DTM opens its trace log when it is made: assertion lines only.
      traceFolder_ = std::make_unique<qxtest::TempFolder>("qxtrace");
      SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 0x4);
      SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", traceFolder_->WidePath());
    }
    ASSERT_TRUE(driver_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(S_OK, qxtest::RegisterFFH1ChannelClass(&channelFactory_, &channelCookie_));
    ASSERT_EQ(S_OK, RegisterClassInProcess<CqxFFvovaDir>(CLSID_qxFFvovaDir, &dtmFactory_, &dtmCookie_));
    ASSERT_EQ(S_OK, RegisterClassInProcess<CConfiguration>(CLSID_Configuration, &pageFactory_, &pageCookie_));
    ASSERT_EQ(S_OK, RegisterClassInProcess<CDeviceList>(CLSID_DeviceList, &listFactory_, &listCookie_));
    ASSERT_EQ(S_OK, RegisterClassInProcess<CSetSlaveAddr>(CLSID_SetSlaveAddr, &slaveFactory_, &slaveCookie_));
    ASSERT_EQ(S_OK, RegisterClassInProcess<CSetDtmAddress>(CLSID_SetDtmAddress, &dtmPageFactory_, &dtmPageCookie_));
    ASSERT_EQ("", driver_.Plug("", Segment()));
    out_ = std::tmpfile();
    ASSERT_NE(nullptr, out_);
    qxffframe::SOptions options;
    options.moduleFolder = qxtest::TestBin();
    options.schemaFolder = qxtest::SourceDir() + "/tests/schemas";
    options.translationFolder = qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION";
    options.stepTimeoutMs = 20000;
    session_ = std::make_unique<qxffframe::CFrameSession>(options, out_);
    session_->onConfigured = [](IUnknown* pDtm) {
      CFFH1Channel* pChannel = qxtest::HeldFFH1Channel(pDtm);
      if (!pChannel) return;
      qxtest::ShortenTimings(pChannel->Interface().m_Timings);
    };
    ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
    ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
    ASSERT_TRUE(session_->SetInterface()) << session_->Error();
    session_->Frame().SetTopologyDtm(L"qxFF-1", session_->Dtm());
    host_ = std::make_unique<qxframe::CControlHost>(session_->Frame());
  }
  void TearDown() override {
    host_.reset();
    if (session_) session_->Frame().SetTopologyDtm(L"qxFF-1", nullptr);
    session_.reset();
    if (out_) std::fclose(out_);
    for (DWORD cookie : {dtmPageCookie_, slaveCookie_, listCookie_, pageCookie_, dtmCookie_, channelCookie_})
      if (cookie) CoRevokeClassObject(cookie);
    dtmPageFactory_.Release();
    slaveFactory_.Release();
    listFactory_.Release();
    pageFactory_.Release();
    dtmFactory_.Release();
    channelFactory_.Release();
    driver_.UnplugAll();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // True for a fixture whose DTM writes a trace log.
  virtual bool TraceLog() const { return false; }
  // True once the trace log holds an assertion line with the text (bounded wait).
  bool TraceHasAssertion(const std::string& text, unsigned timeoutMs = 5000) {
    if (!traceFolder_) return false;
    const std::string wanted = "): " + text + "\r\n";
    return uitest::PumpUntil(
        [&] {
          for (const auto& entry : std::filesystem::directory_iterator(traceFolder_->Path())) {
            const std::string log = qxtest::ReadBytes(entry.path().string());
            for (size_t at = log.find("ASSERTION in "); at != std::string::npos;
                 at = log.find("ASSERTION in ", at + 1)) {
              const size_t text = log.find("): ", at);
              if (text != std::string::npos && log.compare(text, wanted.size(), wanted) == 0) return true;
            }
          }
          return false;
        },
        timeoutMs);
  }

  CqxFFvovaDir* Dtm() {
    CComQIPtr<IqxFdtBaseDTM> base(session_->Dtm());
    return static_cast<CqxFFvovaDir*>(base.p);
  }

  // Opens the configuration page; its invoke id.
  std::wstring OpenConfiguration() {
    std::wstring invokeId;
    EXPECT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(1), &invokeId));
    Quiesce(invokeId);
    return invokeId;
  }
  // The simulated segment the test's interface is plugged with.
  virtual std::string Segment() const { return kSegment; }

  // Lets the DTM's own messages after the opening (its thread's notices
  // and the data-set lock's) reach the page: nothing queued for it twice in
  // a row, 50 ms apart, within 3 s.
  template <class T = CConfiguration>
  void Quiesce(const std::wstring& invokeId) {
    T* page = Page<T>(invokeId);
    if (!page) return;
    int quiet = 0;
    for (int i = 0; i < 60 && quiet < 2; ++i) {
      Sleep(50);
      Settle();
      size_t pending = 0;
      OnPage([&] { pending = page->PendingCalls(); });
      quiet = pending == 0 ? quiet + 1 : 0;
    }
  }
  template <class T = CConfiguration>
  T* Page(const std::wstring& invokeId) {
    CComQIPtr<IAxDefaultInterface> spDefault(host_->Control(invokeId));
    return spDefault ? static_cast<T*>(spDefault.p) : nullptr;
  }
  // Runs fn on the frame's thread, where the page's windows live.
  void OnPage(const std::function<void()>& fn) { ASSERT_EQ(S_OK, host_->OnWindowThread(fn)); }

  HWND Item(const std::wstring& invokeId, int id) {
    HWND hItem = nullptr;
    OnPage([&] { hItem = GetDlgItem(host_->ControlWindow(invokeId), id); });
    return hItem;
  }
  std::wstring Text(const std::wstring& invokeId, int id) {
    std::wstring text;
    OnPage([&] {
      wchar_t buffer[512] = {};
      GetDlgItemTextW(host_->ControlWindow(invokeId), id, buffer, 512);
      text = buffer;
    });
    return text;
  }
  void SetText(const std::wstring& invokeId, int id, const std::wstring& text) {
    OnPage([&] { SetDlgItemTextW(host_->ControlWindow(invokeId), id, text.c_str()); });
  }
  bool Visible(const std::wstring& invokeId, int id) {
    bool visible = false;
    OnPage([&] { visible = IsWindowVisible(GetDlgItem(host_->ControlWindow(invokeId), id)); });
    return visible;
  }
  bool Enabled(const std::wstring& invokeId, int id) {
    bool enabled = false;
    OnPage([&] { enabled = IsWindowEnabled(GetDlgItem(host_->ControlWindow(invokeId), id)); });
    return enabled;
  }
  void Click(const std::wstring& invokeId, int id) {
    OnPage([&] {
      HWND hPage = host_->ControlWindow(invokeId);
      SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hPage, id)));
    });
  }
  // The text the hosted control of a dialog item shows.
  std::wstring HostedText(const std::wstring& invokeId, int id) {
    std::wstring text;
    OnPage([&] {
      CComPtr<IUnknown> spUnk;
      AtlAxGetControl(GetDlgItem(host_->ControlWindow(invokeId), id), &spUnk);
      CComQIPtr<IOleInPlaceObject> spInPlace(spUnk);
      HWND hWnd = nullptr;
      if (spInPlace) spInPlace->GetWindow(&hWnd);
      wchar_t buffer[512] = {};
      if (hWnd) GetWindowTextW(hWnd, buffer, 512);
      text = buffer;
    });
    return text;
  }
  // Lets what was posted to the frame's thread run.
  void Settle() { OnPage([] {}); }
  // True once the page has run every call posted to its thread, within the limit.
  bool PageCaughtUp(CConfiguration* page, DWORD dwTimeoutMs) {
    return uitest::PumpUntil(
        [&] {
          size_t pending = 1;
          OnPage([&] { pending = page->PendingCalls(); });
          return pending == 0;
        },
        dwTimeoutMs);
  }

  CComVariant Parameter(DWORD id) {
    CComVariant v;
    CComQIPtr<IqxFdtParameterHandler4> handler(session_->Dtm());
    handler->GetParameterValue(CComVariant(id, VT_UI4), &v);
    return v;
  }
  CqxFF_BusParameter BusParameters() {
    CqxFF_BusParameter bus;
    CComVariant v = Parameter(QXFDT_PARID_BUS_PARAMETERS);
    bus.FromVariant(v);
    return bus;
  }

  simdrv::TestDriver driver_;
  CComPtr<IUnknown> channelFactory_, dtmFactory_, pageFactory_, listFactory_, slaveFactory_, dtmPageFactory_;
  DWORD channelCookie_ = 0, dtmCookie_ = 0, pageCookie_ = 0, listCookie_ = 0, slaveCookie_ = 0,
        dtmPageCookie_ = 0;
  FILE* out_ = nullptr;
  std::unique_ptr<qxffframe::CFrameSession> session_;
  std::unique_ptr<qxframe::CControlHost> host_;
  std::unique_ptr<qxtest::TempFolder> traceFolder_;  // the trace log's, when asked for
};

}  // namespace qxcontrolstest
