// Control hosting on the window layer: registered messages, the "AtlAxWin"
// host with its site and WM_ATLGETCONTROL, a composite control built from
// a dialog template with a resize map, tooltips, and calls posted to a
// window's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlframe.h"
#include "atl/atlhost.h"
#include "atl/atlthreadcalls.h"
#include "com/combase.h"
#include "support/ui_test.h"
#include "ui/commctrl.h"

namespace {

QX_DEFINE_GUID(CLSID_TestLabel, "6F1D0B52-4C6B-4E33-9D7E-2B0B7C3A5E11");
QX_DEFINE_GUID(CLSID_TestPage, "6F1D0B52-4C6B-4E33-9D7E-2B0B7C3A5E13");

RECT RectIn(HWND hwnd, HWND parent) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// A small control with a window of its own: a label that shows the
// ambient background colour its site answers.
class ATL_NO_VTABLE CTestLabel : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                 public IOleObject,
                                 public IOleInPlaceObject {
 public:
  BEGIN_COM_MAP(CTestLabel)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  END_COM_MAP()

  STDMETHOD(SetClientSite)(IOleClientSite* site) override {
    m_site = site;
    return S_OK;
  }
  STDMETHOD(GetClientSite)(IOleClientSite** site) override {
    *site = m_site;
    if (*site) (*site)->AddRef();
    return S_OK;
  }
  STDMETHOD(Close)(DWORD) override {
    InPlaceDeactivate();
    ++closed;
    return S_OK;
  }
  STDMETHOD(DoVerb)(LONG, tagMSG*, IOleClientSite*, LONG, HWND parent, const tagRECT* rc) override {
    CComQIPtr<IDispatch> disp(m_site);
    CComVariant v;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (disp) disp->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    ambient = v.vt == VT_I4 ? static_cast<DWORD>(v.lVal) : 0;
    m_hwnd = CreateWindowExW(0, L"Static", L"label", WS_CHILD | WS_VISIBLE, rc->left, rc->top, rc->right - rc->left,
                             rc->bottom - rc->top, parent, nullptr, nullptr, nullptr);
    return m_hwnd ? S_OK : E_FAIL;
  }
  STDMETHOD(GetWindow)(HWND* hwnd) override {
    *hwnd = m_hwnd;
    return S_OK;
  }
  STDMETHOD(InPlaceDeactivate)() override {
    if (m_hwnd) DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    return S_OK;
  }
  STDMETHOD(SetObjectRects)(const tagRECT* rc, const tagRECT*) override {
    MoveWindow(m_hwnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, TRUE);
    return S_OK;
  }

  HWND m_hwnd = nullptr;
  CComPtr<IOleClientSite> m_site;
  DWORD ambient = 0;
  int closed = 0;
};

// A composite control: dialog 210 with the label hosted in item 1002 and an
// unknown control named in item 1003.
class ATL_NO_VTABLE CTestPage : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                public ATL::CComCompositeControl<CTestPage>,
                                public ATL::CDialogResize<CTestPage> {
 public:
  enum { IDD = 210 };
  BEGIN_COM_MAP(CTestPage)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  END_COM_MAP()

  BEGIN_MSG_MAP(CTestPage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOk)
  CHAIN_MSG_MAP(ATL::CDialogResize<CTestPage>)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CTestPage)
  DLGRESIZE_CONTROL(1002, DLSZ_SIZE_X)
  DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    DlgResize_Init(false, true, WS_CLIPCHILDREN);
    return TRUE;
  }
  LRESULT OnOk(WORD, WORD, HWND, BOOL&) {
    ++oks;
    return 0;
  }
  int oks = 0;
};

// A class factory for one of the test classes, registered in the process.
template <class T>
class CFactory : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ATL::CComObject<T>* p = nullptr;
    HRESULT hr = ATL::CComObject<T>::CreateInstance(&p);
    if (FAILED(hr)) return hr;
    p->AddRef();
    hr = p->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) last = p;
    p->Release();
    return hr;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  T* last = nullptr;
};

class Hosting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TestLabel, &labels, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &labelCookie));
    ASSERT_EQ(S_OK,
              CoRegisterClassObject(CLSID_TestPage, &pages, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &pageCookie));
    ASSERT_TRUE(AtlAxWinInit());
    frame = CreateWindowExW(0, L"Static", L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frame);
  }
  void TearDown() override {
    if (IsWindow(frame)) DestroyWindow(frame);
    uitest::Pump();
    CoRevokeClassObject(labelCookie);
    CoRevokeClassObject(pageCookie);
    CoUninitialize();
  }
  HWND Host(const wchar_t* name, int x, int y, int cx, int cy) {
    return CreateWindowExW(0, L"AtlAxWin", name, WS_CHILD | WS_VISIBLE, x, y, cx, cy, frame, nullptr, nullptr,
                           nullptr);
  }

  CFactory<CTestLabel> labels;
  CFactory<CTestPage> pages;
  DWORD labelCookie = 0;
  DWORD pageCookie = 0;
  HWND frame = nullptr;
};

TEST(RegisteredMessages, OneIdPerNameWithoutCase) {
  const UINT a = RegisterWindowMessageW(L"QxTestMessageA");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, RegisterWindowMessageW(L"qxtestmessagea"));
  EXPECT_NE(a, RegisterWindowMessageW(L"QxTestMessageB"));
  EXPECT_EQ(0u, RegisterWindowMessageW(L""));
  EXPECT_EQ(0u, RegisterWindowMessageW(nullptr));
  EXPECT_EQ(AtlAxGetControlMessage(), RegisterWindowMessageW(L"WM_ATLGETCONTROL"));
}

TEST_F(Hosting, HostCreatesTheNamedControlInPlaceAndClosesItWithItsWindow) {
  HWND host = Host(L"{6F1D0B52-4C6B-4E33-9D7E-2B0B7C3A5E11}", 10, 10, 120, 30);
  ASSERT_NE(nullptr, host);
  CComPtr<IUnknown> control;
  ASSERT_EQ(S_OK, AtlAxGetControl(host, &control));
  CTestLabel* label = labels.last;
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<IOleObject*>(label)), control.p);
  // The control's window is the host's child and fills it.
  ASSERT_NE(nullptr, label->m_hwnd);
  EXPECT_EQ(host, GetParent(label->m_hwnd));
  RECT rc{};
  GetClientRect(label->m_hwnd, &rc);
  EXPECT_EQ(120, rc.right);
  EXPECT_EQ(30, rc.bottom);
  // Ambient background: the button face until the host is told another.
  EXPECT_EQ(QX_OLE_COLOR_SYSTEM | COLOR_BTNFACE, label->ambient);
  MoveWindow(host, 10, 10, 200, 40, TRUE);
  GetClientRect(label->m_hwnd, &rc);
  EXPECT_EQ(200, rc.right);
  EXPECT_EQ(40, rc.bottom);
  HWND labelWindow = label->m_hwnd;
  DestroyWindow(host);
  EXPECT_EQ(1, label->closed);
  EXPECT_FALSE(IsWindow(labelWindow));
  EXPECT_EQ(nullptr, label->m_site.p);
}

TEST_F(Hosting, HostOfAnUnknownOrUnnamedControlStaysEmpty) {
  for (const wchar_t* name : {L"{6F1D0B52-4C6B-4E33-9D7E-2B0B7C3A5E12}", L"", L"No.Such.ProgId", L"{not a guid"}) {
    HWND host = Host(name, 0, 0, 50, 20);
    ASSERT_NE(nullptr, host);
    IUnknown* control = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_FAIL, AtlAxGetControl(host, &control));
    EXPECT_EQ(nullptr, control);
    DestroyWindow(host);
  }
  EXPECT_EQ(E_POINTER, AtlAxGetControl(frame, nullptr));
  IUnknown* control = nullptr;
  EXPECT_EQ(E_FAIL, AtlAxGetControl(frame, &control));  // a window that hosts nothing
}

TEST_F(Hosting, CompositeControlIsItsDialogWithHostedItemsAndResizes) {
  HWND host = Host(L"{6F1D0B52-4C6B-4E33-9D7E-2B0B7C3A5E13}", 0, 0, 400, 200);
  ASSERT_NE(nullptr, host);
  CTestPage* page = pages.last;
  ASSERT_NE(nullptr, page);
  CComPtr<IUnknown> keep;  // the page outlives its host here
  ASSERT_EQ(S_OK, AtlAxGetControl(host, &keep));
  HWND dialog = page->m_hWnd;
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(host, GetParent(dialog));
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_CLIPCHILDREN);
  HWND inner = GetDlgItem(dialog, 1002);
  CComPtr<IUnknown> label;
  ASSERT_EQ(S_OK, AtlAxGetControl(inner, &label));
  EXPECT_NE(nullptr, labels.last->m_hwnd);
  CComPtr<IUnknown> none;
  EXPECT_EQ(E_FAIL, AtlAxGetControl(GetDlgItem(dialog, 1003), &none));
  // The page's message map serves its items.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  EXPECT_EQ(1, page->oks);
  // Growing the host stretches item 1002 and moves OK by the same amount.
  const RECT okBefore = RectIn(GetDlgItem(dialog, IDOK), dialog);
  const RECT innerBefore = RectIn(inner, dialog);
  MoveWindow(host, 0, 0, 460, 230, TRUE);
  const RECT okAfter = RectIn(GetDlgItem(dialog, IDOK), dialog);
  const RECT innerAfter = RectIn(inner, dialog);
  EXPECT_EQ(okBefore.left + 60, okAfter.left);
  EXPECT_EQ(okBefore.top + 30, okAfter.top);
  EXPECT_EQ(innerBefore.right + 60, innerAfter.right);
  EXPECT_EQ(innerBefore.left, innerAfter.left);
  // Not below the first size.
  MINMAXINFO info{};
  SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT first{};
  GetWindowRect(dialog, &first);
  EXPECT_GT(info.ptMinTrackSize.x, 0);
  DestroyWindow(host);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(nullptr, page->m_hWnd);
}

TEST_F(Hosting, ToolTipsKeepOneToolPerWindowAndItsLatestText) {
  HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame, nullptr, nullptr, nullptr);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                             0, 0, edit, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, tip);
  EXPECT_FALSE(IsWindowVisible(tip));
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_SUBCLASS;
  ti.hwnd = edit;
  ti.uId = 0;
  ti.lpszText = const_cast<LPWSTR>(L"first");
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  ti.lpszText = const_cast<LPWSTR>(L"second");
  EXPECT_TRUE(SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(1, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  wchar_t buffer[4] = {};
  ti.lpszText = buffer;
  SendMessageW(tip, TTM_GETTEXTW, 4, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::wstring(L"sec"), buffer);  // cut to the buffer
  EXPECT_EQ(-1, SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300));
  EXPECT_EQ(300, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
  // Updating a tool that was never added changes nothing.
  TOOLINFOW other = ti;
  other.hwnd = frame;
  other.lpszText = const_cast<LPWSTR>(L"x");
  EXPECT_FALSE(SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&other)));
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(0, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  EXPECT_TRUE(DestroyWindow(tip));
}

// A window whose procedure runs the calls of one CWindowThreadCalls when
// nudged, and notes the marker message WM_APP.
class WindowCalls : public Hosting {
 protected:
  using ERun = ATL::CWindowThreadCalls::ERun;
  void SetUp() override {
    Hosting::SetUp();
    if (HasFatalFailure()) return;
    s_self = this;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (ATL::CWindowThreadCalls::IsNudge(m)) {
        s_self->calls.Drain();
        return 0;
      }
      if (m == WM_APP) {
        s_self->OnMarker();
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = L"QxCallsTestWindow";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, L"QxCallsTestWindow", L"", WS_CHILD, 0, 0, 1, 1, frame, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    calls.Clear();
    s_self = nullptr;
    Hosting::TearDown();
  }
  virtual void OnMarker() {}

  static inline WindowCalls* s_self = nullptr;
  ATL::CWindowThreadCalls calls;
  HWND window = nullptr;
};

TEST_F(WindowCalls, CallsFromOtherThreadsRunOnTheWindowThreadInOrderAndNeverWait) {
  const DWORD windowThread = GetCurrentThreadId();
  std::vector<int> order;
  std::vector<DWORD> threads;
  std::atomic<int> posted{0};
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) {
      const ERun run = calls.RunOrPost(window, [&, i] {
        order.push_back(i);
        threads.push_back(GetCurrentThreadId());
      });
      if (run == ERun::kQueued) ++posted;
    }
  });
  other.join();  // the poster never waited for the window thread
  EXPECT_EQ(50, posted.load());
  EXPECT_TRUE(order.empty());
  // A call on the window thread runs what is queued first.
  EXPECT_EQ(ERun::kRan, calls.RunOrPost(window, [&] { order.push_back(50); }));
  ASSERT_EQ(51u, order.size());
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(i, order[static_cast<size_t>(i)]);
  for (DWORD t : threads) EXPECT_EQ(windowThread, t);
  // The nudge finds nothing left; queued calls of a window that goes are dropped.
  uitest::Pump();
  EXPECT_EQ(51u, order.size());
  std::thread late([&] { calls.RunOrPost(window, [&] { order.push_back(99); }); });
  late.join();
  EXPECT_EQ(1u, calls.Pending());
  calls.Clear();
  uitest::Pump();
  EXPECT_EQ(51u, order.size());
}

TEST_F(WindowCalls, ADrainRunsWhatWasQueuedWhenItBeganAndTheRestAtTheNextNudge) {
  std::vector<int> order;
  std::vector<DWORD> threads;
  auto note = [&](int i) {
    order.push_back(i);
    threads.push_back(GetCurrentThreadId());
  };
  // The first call, while it runs, has another thread queue two more.
  std::thread first([&] {
    calls.RunOrPost(window, [&] {
      note(1);
      std::thread more([&] {
        EXPECT_EQ(ERun::kQueued, calls.RunOrPost(window, [&] { note(2); }));
        EXPECT_EQ(ERun::kQueued, calls.RunOrPost(window, [&] { note(3); }));
      });
      more.join();
    });
  });
  first.join();
  calls.Drain();
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ(2u, calls.Pending());
  // Their own nudge brings them, in order, on the window thread.
  ASSERT_TRUE(uitest::PumpUntil([&] { return order.size() == 3; }, 5000));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
  for (DWORD t : threads) EXPECT_EQ(GetCurrentThreadId(), t);
  EXPECT_EQ(0u, calls.Pending());
}

// Three threads keep the queue full without pause; the window thread still
// takes a message posted to it meanwhile.
class WindowCallsFlood : public WindowCalls {
 protected:
  void OnMarker() override {
    markerSeen = true;
    markerDuringFlood = postersFinished == 0;
  }
  std::atomic<int> postersFinished{0};
  bool markerSeen = false;
  bool markerDuringFlood = false;
};

TEST_F(WindowCallsFlood, TheWindowThreadTakesItsMessagesWhileThreeThreadsQueueWithoutPause) {
  std::atomic<bool> stop{false};
  std::atomic<long> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&] {
      // Bounded: until the test is done or 20 s went by; the queue is kept
      // full (3000 calls deep), never empty.
      const DWORD start = GetTickCount();
      while (!stop && GetTickCount() - start < 20000) {
        if (calls.Pending() > 3000) {
          std::this_thread::yield();
          continue;
        }
        calls.RunOrPost(window, [&] {
          volatile unsigned spin = 0;
          for (int i = 0; i < 20000; ++i) spin = spin + 1;
          ++ran;
        });
      }
      ++postersFinished;
    });
  // The queue fills up while this thread, the window's, takes no messages.
  for (int i = 0; i < 500 && calls.Pending() <= 1000; ++i) Sleep(10);
  EXPECT_GT(calls.Pending(), 1000u);
  EXPECT_TRUE(PostMessageW(window, WM_APP, 0, 0));
  // One message at a time: the nudges never stop coming while the flood
  // lasts, so a pump that runs until the queue is empty would not return.
  const DWORD start = GetTickCount();
  MSG msg;
  while (!markerSeen && GetTickCount() - start < 30000) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    else MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  const bool seen = markerSeen;
  stop = true;
  for (std::thread& t : posters) t.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(markerDuringFlood) << "the message waited for the flood to end; " << ran.load() << " calls ran";
  calls.Clear();
}

TEST_F(WindowCalls, ACallForAWindowThatIsGoneRunsNowhere) {
  ASSERT_TRUE(DestroyWindow(window));
  std::atomic<int> ranOn{0};
  ERun run = ERun::kRan;
  std::thread other([&] { run = calls.RunOrPost(window, [&] { ranOn = static_cast<int>(GetCurrentThreadId()); }); });
  other.join();
  EXPECT_EQ(ERun::kGone, run);
  EXPECT_EQ(0u, calls.Pending());
  uitest::Pump();
  EXPECT_EQ(0, ranOn.load());
  window = nullptr;
}

}  // namespace
