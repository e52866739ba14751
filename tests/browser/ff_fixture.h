// The FF side of Nimbrel over a simulated USB interface with a segment of
// the test's choice: going online, waiting for identification, finding
// devices.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FFChannelNode.h"
#include "FFDeviceNode.h"
#include "FFInterfaceNode.h"
#include "browser_fixture.h"
#include "kernel/utf.h"
#include "support/source_path.h"

namespace browsertest {

// The demo segment's text (sim/segments/default.seg).
inline std::string DefaultSegment() {
  std::ifstream in(qxtest::SourcePath(__FILE__).parent_path().parent_path().parent_path() / "sim/segments/default.seg");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void Click(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

// In a robot's step on a modal dialog: a failed assertion that leaves the
// step early ends the dialog too, so that the test fails instead of waiting
// in the dialog's loop for ever.
class DialogEndsOnFatalFailure {
 public:
  explicit DialogEndsOnFatalFailure(HWND dlg) : dlg_(dlg) {}
  ~DialogEndsOnFatalFailure() {
    if (::testing::Test::HasFatalFailure() && IsWindow(dlg_)) SendMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
  }
  DialogEndsOnFatalFailure(const DialogEndsOnFatalFailure&) = delete;
  DialogEndsOnFatalFailure& operator=(const DialogEndsOnFatalFailure&) = delete;

 private:
  HWND dlg_;
};

class FFBrowser : public Browser {
 protected:
  // The driver locks an open interface by its name for every process: each
  // test program has a serial number of its own.
  static std::string Serial() { return std::to_string(2000000 + getpid()); }
  static CString InterfaceName() { return CString(("qxFF USB: " + Serial()).c_str()); }
  void PlugSegment(const std::string& segment) {
    ASSERT_EQ(0, QxSimUsb_Plug(Serial().c_str(), QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, segment.c_str()));
  }

  CFFInterfaceNode* Interface() const { return dynamic_cast<CFFInterfaceNode*>(Root()->ChildAt(0)); }
  CFFChannelNode* Channel() const { return dynamic_cast<CFFChannelNode*>(Interface()->ChildAt(0)); }

  // "Initialise..." on the channel, the link settings answered by `linkMaster` (OK by default).
  bool GoOnline(const std::function<void(HWND)>& linkMaster = [](HWND dlg) { Click(dlg, IDOK); }) {
    {
      // A failed open says so in a message box, which must not hold the test.
      uitest::DialogRobot failure;
      std::wstring text;
      failure.Then(IsMessageBox,
                   [&](HWND box) {
                     text = uitest::TextOf(GetDlgItem(box, QX_MB_TEXT_ID));
                     Click(box, IDOK);
                   });
      Interface()->OnCommand(ID_DEVICE_INITIALISE);
      if (!Channel()->m_hDriver) {
        ADD_FAILURE() << "the interface did not open: " << qx::WideToUtf8(text);
        return false;
      }
    }
    uitest::DialogRobot robot;
    robot.OnDialog(L"Link Master Settings", linkMaster);
    Channel()->OnCommand(ID_CHANNEL_INITIALISE);
    return robot.Done() && uitest::PumpUntil([&] { return Channel()->m_bOnline != 0; });
  }

  // The browser opened, its channel online and every device identified.
  bool OnlineAndIdentified() {
    Open();
    return GoOnline() && Identified();
  }

  // Every device of the channel identified.
  bool Identified() {
    return uitest::PumpUntil([&] {
      if (!Channel()->m_pFirstChild) return false;
      for (CBusNode* c = Channel()->m_pFirstChild; c; c = c->m_pNextSibling)
        if (static_cast<CFFDeviceNode*>(c)->m_strDeviceId.empty()) return false;
      return true;
    });
  }

  // A new live list, read and identified to its end.
  bool Reread() {
    const DWORD before = Channel()->m_nLiveLists;
    Channel()->SendGetLiveList();
    return uitest::PumpUntil([&] { return Channel()->m_nLiveLists > before; }) && Identified();
  }

  // A text without its trailing blanks.
  static std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  CFFDeviceNode* Device(BYTE address) const {
    for (CBusNode* c = Channel()->m_pFirstChild; c; c = c->m_pNextSibling)
      if (static_cast<CFFDeviceNode*>(c)->m_nAddress == address) return static_cast<CFFDeviceNode*>(c);
    return nullptr;
  }
  // The device whose id begins with `id`.
  CFFDeviceNode* ById(const std::string& id) const {
    for (CBusNode* c = Channel()->m_pFirstChild; c; c = c->m_pNextSibling) {
      auto* d = static_cast<CFFDeviceNode*>(c);
      if (d->m_strDeviceId.rfind(id, 0) == 0) return d;
    }
    return nullptr;
  }
  // Change Node ID of the device to `address`, each message box it brings
  // answered with OK: what those said (a failure when it takes over 8 s).
  std::vector<std::wstring> ChangeNodeId(CFFDeviceNode* device, const wchar_t* address) {
    uitest::DialogRobot robot;
    robot.OnDialog(L"Change Node ID", [&](HWND dlg) {
      SetItem(dlg, IDC_NEW_ADDRESS, address);
      Click(dlg, IDOK);
    });
    robot.Then(IsMessageBox, [](HWND box) { Click(box, IDOK); });
    device->OnCommand(ID_NODE_ADDRESS);
    EXPECT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }, 8000));
    return robot.Seen();
  }
  bool NoIdsHeld() const {
    for (BYTE id = 1; id <= 9; ++id)
      if (Channel()->RequesterOf(id)) return false;
    return true;
  }

  std::vector<CString> Column(CBusNode* node, BYTE column) const {
    std::vector<CString> texts;
    for (CBusNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) texts.push_back(c->GetColumnText(column));
    return texts;
  }

  void Select(CBusNode* node) {
    Doc()->m_pSelectedNode = node;
    Doc()->UpdateAllViews(nullptr);
  }
};

}  // namespace browsertest
