// Nimbrel on the offscreen platform: each test gets its own registry
// directory with the board list it seeds, its own simulated USB interfaces,
// and a fresh application object whose main window it opens.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "BusNode.h"
#include "LeftView.h"
#include "MainFrm.h"
#include "Nimbrel.h"
#include "NimbrelDoc.h"
#include "NimbrelView.h"
#include "RootNode.h"
#include "kernel/locale.h"
#include "registry/registry.h"
#include "resource.h"
#include "simusb/SimUsbControl.h"
#include "support/program_folder.h"
#include "support/ui_test.h"

// Test messages show a CString as its text.
inline void PrintTo(const CString& text, std::ostream* os) {
  *os << '"';
  for (const wchar_t* p = text.GetString(); *p; ++p) {
    if (*p < 0x80) *os << static_cast<char>(*p);
    else *os << "\\u" << std::hex << static_cast<unsigned>(*p) << std::dec;
  }
  *os << '"';
}

namespace browsertest {

inline std::string TestBin() {
  if (const char* bin = std::getenv("QXFF_TEST_BIN")) return bin;
  return qxtest::ProgramFolder();
}

// A dialog item's text, and setting it; whether a window is a message box.
inline std::wstring Item(HWND dlg, int id) { return uitest::TextOf(GetDlgItem(dlg, id)); }
inline void SetItem(HWND dlg, int id, const wchar_t* text) { SetWindowTextW(GetDlgItem(dlg, id), text); }
inline bool IsMessageBox(HWND h) { return GetDlgItem(h, QX_MB_TEXT_ID) != nullptr; }

// A node that counts its polls and commands; what it answers is set by the test.
class ProbeNode : public CBusNode {
 public:
  explicit ProbeNode(LPCWSTR name, UINT kind = 139) : CBusNode(name, kind) {}
  void Poll() override {
    ++polls;
    if (inPoll) ++nestedPolls;
    inPoll = true;
    if (onPoll) onPoll(*this);
    inPoll = false;
    CBusNode::Poll();
  }
  void OnCommand(UINT id) override { commands.push_back(id); }
  UINT CanExecute(UINT id) override {
    for (UINT e : enabled)
      if (e == id) return 1;
    return 0;
  }
  void OnContextMenu(CWnd* window, int x, int y) override { TrackContextMenu(window, x, y, 1); }

  int polls = 0;
  int nestedPolls = 0;
  bool inPoll = false;
  std::function<void(ProbeNode&)> onPoll;
  std::vector<UINT> commands;
  std::vector<UINT> enabled;
};

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxnimbrel-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    setenv("QXFF_REGISTRY_DIR", dir_.c_str(), 1);
    setenv("QXFF_USB_BACKEND", (TestBin() + "/libqxsimusb.so").c_str(), 1);
    setenv("QXFF_SIMUSB_SEGMENT", "none", 1);
    SetThreadUILanguage(1033);
  }

  void TearDown() override {
    Close();
    QxSimUsb_UnplugAll();
    unsetenv("QXFF_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SetThreadUILanguage(0);
  }

  // A USB interface with this serial, as qxFFdrv lists it: "qxFF USB: <serial>".
  void PlugInterface(const char* serial) { ASSERT_EQ(0, QxSimUsb_Plug(serial, QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, nullptr)); }

  // A sub-key of the board list with its values.
  HKEY Board(int device) {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\Dizazazuvurerez\\Devices\\" + std::to_wstring(device);
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    keys_.push_back(key);
    return key;
  }
  static void SetDword(HKEY key, const wchar_t* name, DWORD value) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
  }
  static void SetText(HKEY key, const char* name, const std::string& bytes) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size())));
  }

  // Steps 1 to 5 of the start-up: the main window with its tree.
  void Open() {
    for (HKEY k : keys_) RegCloseKey(k);
    keys_.clear();
    static char name[] = "Nimbrel";
    static char* argv[] = {name, nullptr};
    AfxSetCommandLine(1, argv);
    app_ = new CNimbrelApp;
    ASSERT_TRUE(app_->CreateMainWindow());
    uitest::Pump();
  }

  void Close() {
    for (HKEY k : keys_) RegCloseKey(k);
    keys_.clear();
    if (!app_) return;
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    uitest::Pump();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    delete app_;
    app_ = nullptr;
  }

  CMainFrame* Frame() const { return static_cast<CMainFrame*>(app_->m_pMainWnd); }
  CLeftView* Tree() const { return CLeftView::GetTreeView(); }
  CNimbrelView* List() const { return Frame()->GetRightPane(); }
  CNimbrelDoc* Doc() const { return Tree()->GetDocument(); }
  CBusNode* Root() const { return Doc()->m_pRootNode; }

  std::vector<CString> ChildNames(CBusNode* node) const {
    std::vector<CString> names;
    for (CBusNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) names.push_back(c->m_strName);
    return names;
  }
  std::vector<CString> ListColumn(int column) const {
    std::vector<CString> texts;
    CListCtrl& list = List()->GetListCtrl();
    for (int i = 0; i < list.GetItemCount(); ++i) texts.push_back(list.GetItemText(i, column));
    return texts;
  }
  std::vector<CString> ListHeaders() const {
    std::vector<CString> headers;
    CListCtrl& list = List()->GetListCtrl();
    for (int i = 0;; ++i) {
      wchar_t text[64] = {};
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT;
      column.pszText = text;
      column.cchTextMax = 64;
      if (!::SendMessageW(list.m_hWnd, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column))) break;
      headers.push_back(text);
    }
    return headers;
  }
  // A node of the tree as a user clicks it: its item's middle.
  CPoint ItemPoint(CBusNode* node) const {
    CRect rect;
    EXPECT_TRUE(Tree()->GetTreeCtrl().GetItemRect(node->m_hTreeItem, &rect, TRUE));
    return rect.CenterPoint();
  }
  // Runs queued messages as the application's loop does (accelerators included).
  void RunAppMessages() {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (!app_->PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    QxUiProcessEvents();
  }

  // Handles the thread's messages as the application's loop does until
  // `done` answers true or `ms` pass; answers `done()`.
  bool RunAppUntil(const std::function<bool()>& done, DWORD ms) {
    return uitest::PumpUntil(done, ms, [this](MSG* msg) { return app_->PreTranslateMessage(msg) != FALSE; });
  }

  std::string dir_;
  std::vector<HKEY> keys_;
  CNimbrelApp* app_ = nullptr;
};

}  // namespace browsertest
