// The PROFIBUS slave and PA block dialogs as a user sees them: in English
// and German, with the values a device gives and with every value refused
// ("not implemented"), and the analog input's unit labels holding the widest
// symbol of the unit table, no text is cut and no two controls overlap.
#include <string>
#include <vector>

#include "PaTexts.h"
#include "kernel/locale.h"
#include "kernel/utf.h"
#include "pa_fixture.h"

namespace browsertest {
namespace {

// What a control needs around its text, in pixels: an edit's frame and
// margins, a push button's frame, a group box's caption indent, a combo's
// frame and arrow.
constexpr int kEditPad = 8;
constexpr int kButtonPad = 8;
constexpr int kGroupPad = 16;
constexpr int kComboPad = 28;

struct Control {
  HWND hwnd;
  int id;
  std::wstring cls;
  DWORD style;
  RECT rect;  // in the dialog's client coordinates
  std::wstring text;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
  auto* controls = reinterpret_cast<std::vector<Control>*>(param);
  if (!IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  RECT r{};
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  controls->push_back({hwnd, GetDlgCtrlID(hwnd), cls, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), r,
                       uitest::TextOf(hwnd)});
  return TRUE;
}

int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

int Width(const RECT& r) { return r.right - r.left; }
bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}
bool IsGroup(const Control& c) { return c.cls == L"Button" && (c.style & 0x0F) == BS_GROUPBOX; }
std::string Name(const Control& c) { return std::to_string(c.id) + " \"" + qx::WideToUtf8(c.text) + "\""; }

// The room a control's text needs, and what its width gives.
int Needed(const Control& c) {
  if (c.text.empty() && c.cls != L"ComboBox") return 0;
  if (c.cls == L"Static") return TextWidth(c.hwnd, c.text);
  if (c.cls == L"Edit") return (c.style & ES_MULTILINE) ? 0 : TextWidth(c.hwnd, c.text) + kEditPad;
  if (c.cls == L"ComboBox") {
    int widest = 0;
    const auto count = static_cast<int>(SendMessageW(c.hwnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t item[256] = {};
      SendMessageW(c.hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      widest = std::max(widest, TextWidth(c.hwnd, item));
    }
    return widest + kComboPad;
  }
  const DWORD type = c.style & 0x0F;
  if (type == BS_GROUPBOX) return TextWidth(c.hwnd, c.text) + kGroupPad;
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return TextWidth(c.hwnd, c.text) + kButtonPad;
  // A check box or radio button: its box, the gap and the text, as drawn.
  return LOWORD(SendMessageW(c.hwnd, QXM_GETIDEALSIZE, 0, 0));
}

// Every cut text and every overlap in the dialog, one line each.
std::vector<std::string> LayoutFaults(HWND dlg) {
  std::vector<Control> controls;
  EnumChildWindows(dlg, Collect, reinterpret_cast<LPARAM>(&controls));
  RECT client{};
  GetClientRect(dlg, &client);
  std::vector<std::string> faults;
  for (const Control& c : controls) {
    if (GetParent(c.hwnd) != dlg) continue;
    const int needed = Needed(c);
    if (needed > Width(c.rect))
      faults.push_back(Name(c) + " needs " + std::to_string(needed) + " px, has " + std::to_string(Width(c.rect)));
    if (c.cls == L"Edit" && (c.style & ES_MULTILINE) && !(c.style & WS_VSCROLL))
      faults.push_back(Name(c) + " has several lines but no scroll bar");
    if (!Inside(c.rect, client)) faults.push_back(Name(c) + " reaches outside the dialog");
  }
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const Control& a = controls[i];
      const Control& b = controls[j];
      if (GetParent(a.hwnd) != dlg || GetParent(b.hwnd) != dlg || !Intersect(a.rect, b.rect)) continue;
      // A control inside a group box is the group's; anything else that touches another overlaps it.
      if (IsGroup(a) != IsGroup(b) && Inside(IsGroup(a) ? b.rect : a.rect, IsGroup(a) ? a.rect : b.rect)) continue;
      faults.push_back(Name(a) + " overlaps " + Name(b));
    }
  return faults;
}

// The unit symbol that takes the most room in the label's font.
std::wstring WidestUnit(HWND label) {
  std::wstring widest;
  for (const pat::UnitSymbol& u : pat::UnitTable())
    if (TextWidth(label, u.symbol) > TextWidth(label, widest)) widest = u.symbol;
  return widest;
}

class PALayout : public PABrowser {
 protected:
  void TearDown() override {
    SetThreadUILanguage(0);
    PABrowser::TearDown();
  }
  CPABlockNode* Block(uint8_t index) {
    CDPSlaveNode* slave = Slave(4);
    if (!slave->m_pFirstChild) {
      EXPECT_TRUE(ReadBlocks(slave));
    }
    for (CBusNode* n = slave->m_pFirstChild; n; n = n->m_pNextSibling)
      if (auto* b = dynamic_cast<CPABlockNode*>(n); b && b->m_nIndex == index) return b;
    return nullptr;
  }
  // Opens the dialog, waits until `ready` says it shows what it read, puts
  // the widest unit symbol into the unit labels when it has them, and
  // returns its layout faults.
  std::vector<std::string> Faults(CBusNode* node, UINT command, const std::wstring& caption,
                                  const std::function<bool(HWND)>& ready) {
    std::vector<std::string> faults;
    bool seen = false;
    uitest::DialogRobot robot;
    robot.OnDialog(caption, [&](HWND dlg) {
      seen = true;
      EXPECT_TRUE(uitest::PumpUntil([&] { return ready(dlg); }));
      if (HWND unit = GetDlgItem(dlg, IDC_AI_UNIT_FIRST); unit && caption == L"Analog Input Function Block") {
        const std::wstring widest = WidestUnit(unit);
        for (int id = IDC_AI_UNIT_FIRST; id <= IDC_AI_UNIT_LAST; ++id) SetItem(dlg, id, widest.c_str());
      }
      QxUiProcessEvents();
      faults = LayoutFaults(dlg);
      if (GetDlgItem(dlg, IDCANCEL)) ClickItem(dlg, IDCANCEL);
      else ClickItem(dlg, IDC_MSAC2_CLOSE);
    });
    node->OnCommand(command);
    EXPECT_TRUE(seen) << qx::WideToUtf8(caption);
    return faults;
  }
};

TEST_F(PALayout, EveryDialogShowsItsTextsWholeWithoutOverlapsInEnglishAndGerman) {
  auto updateEnabled = [](int id) { return [id](HWND dlg) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }; };
  auto always = [](HWND) { return true; };
  for (LANGID language : {LANGID{1033}, LANGID{1031}}) {
    SetThreadUILanguage(language);
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::to_string(language) + (refused ? " every read refused" : " values read"));
      if (refused) {
        ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, -1, false, 0, 0xB0));
      }
      struct Case {
        CBusNode* node;
        UINT command;
        std::wstring caption;
        std::function<bool(HWND)> ready;
      } cases[] = {
          {Block(kAi), ID_BLOCK_PARAMETER, L"Analog Input Function Block", updateEnabled(IDC_AI_UPDATE)},
          {Block(kPb), ID_BLOCK_PARAMETER, L"Physical Block - Parameters", updateEnabled(IDC_PA_UPDATE)},
          {Block(kAi), ID_BLOCK_PROPERTIES, L"Analog Input Function Block, Compact class B",
           updateEnabled(IDC_PA_UPDATE)},
          {Slave(4), ID_ACYCLIC_ACCESS, L"acyclic data access (MSAC2)", always},
          {Slave(7), ID_CHANGE_ADDRESS, L"Change slave address", always},
      };
      for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.node) << qx::WideToUtf8(c.caption);
        const std::vector<std::string> faults = Faults(c.node, c.command, c.caption, c.ready);
        EXPECT_TRUE(faults.empty()) << qx::WideToUtf8(c.caption) << ":\n"
                                    << [&] {
                                         std::string all;
                                         for (const std::string& f : faults) all += "  " + f + "\n";
                                         return all;
                                       }();
      }
      sim.ClearAcyclicFaults(3, 0);
    }
  }
  EXPECT_TRUE(NothingOpen());
}

}  // namespace
}  // namespace browsertest
