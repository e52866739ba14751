// Colours a control asks its parent for (WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC,
// WM_CTLCOLORLISTBOX), the progress bar's colours, and OleTranslateColor.
#include <string>

#include "com/olectl.h"
#include "ui/commctrl.h"
#include "ui_support.h"

namespace {

// The tests count pixels near these colours, so both must differ from what the controls draw by
// default: the children test expects no pixel near kBack until the parent answers with it.
const COLORREF kText = RGB(200, 0, 0);
const COLORREF kBack = RGB(0, 0, 160);

// A parent that colours its children while `colour` is set, and records the
// messages it is asked with.
struct Parent {
  // Static because Proc is a plain window procedure with no object to hold state. SetUp resets
  // both members, so that one test does not see another's.
  static bool colour;
  static std::vector<UINT> asked;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORLISTBOX) {
      asked.push_back(msg);
      if (colour) {
        // Made once and kept: the control paints with the returned handle after Proc has returned,
        // so the brush must not be deleted here.
        static HBRUSH brush = CreateSolidBrush(kBack);
        SetTextColor(reinterpret_cast<HDC>(wParam), kText);
        return reinterpret_cast<LRESULT>(brush);
      }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  static const wchar_t* Class() {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = L"QxColourParent";
      registered = RegisterClassW(&wc) != 0;
    }
    return L"QxColourParent";
  }
};
bool Parent::colour = false;
std::vector<UINT> Parent::asked;

class ParentColours : public ::testing::Test {
 protected:
  void SetUp() override {
    Parent::colour = false;
    Parent::asked.clear();
    parent = CreateWindowExW(0, Parent::Class(), L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
  }
  void TearDown() override {
    DestroyWindow(parent);
    uitest::Pump();
  }
  // A child covers 150 by 60 = 9000 pixels, and the children test wants more than a third of them,
  // 3000, in the brush's colour; a new size here needs a new bound there.
  HWND Child(const wchar_t* cls, DWORD style, const wchar_t* text = L"MMMM") {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 150, 60, parent, nullptr, nullptr,
                           nullptr);
  }
  HWND parent = nullptr;
};

struct ColourCase {
  const wchar_t* cls;
  DWORD style;
  UINT asked;
};

TEST_F(ParentColours, ChildrenPaintInTheColoursTheirParentAnswers) {
  // A read-only edit asks with the static's message, not with the edit's.
  const ColourCase cases[] = {
      {L"Edit", ES_AUTOHSCROLL, WM_CTLCOLOREDIT},
      {L"Edit", ES_READONLY, WM_CTLCOLORSTATIC},
      {L"Static", SS_LEFT, WM_CTLCOLORSTATIC},
      {L"ListBox", LBS_NOTIFY, WM_CTLCOLORLISTBOX},
  };
  for (const ColourCase& c : cases) {
    HWND child = Child(c.cls, c.style);
    if (c.asked == WM_CTLCOLORLISTBOX) SendMessageW(child, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"MMMM"));
    // Creating or filling the child may already have made it ask, so the record starts afresh
    // before the paint under test.
    Parent::asked.clear();
    Parent::colour = false;
    const int plainBack = QxUiWindowPixelsNear(child, kBack, 8);
    EXPECT_EQ(0, plainBack) << c.asked;
    // This has to stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(Parent::asked.empty());
    EXPECT_EQ(c.asked, Parent::asked.back());
    Parent::colour = true;
    QxUiWindowPixelsNear(child, kBack, 8);  // a paint asks; a new answer paints again
    uitest::Pump();
    // Most of the child is the brush's colour, and the text is drawn in the
    // text colour.
    EXPECT_GT(QxUiWindowPixelsNear(child, kBack, 8), 150 * 60 / 3) << c.asked;
    // (A list's items keep the style's text colour.)
    if (c.asked != WM_CTLCOLORLISTBOX) {
      EXPECT_GT(QxUiWindowPixelsNear(child, kText, 60), 0) << c.asked;
    }
    // Back to the default answer, back to the default look.
    Parent::colour = false;
    QxUiWindowPixelsNear(child, kBack, 8);
    EXPECT_EQ(0, QxUiWindowPixelsNear(child, kBack, 8)) << c.asked;
    DestroyWindow(child);
  }
}

TEST_F(ParentColours, ProgressBarTakesItsBarAndBackgroundColours) {
  HWND bar = Child(PROGRESS_CLASSW, 0);
  ASSERT_NE(nullptr, bar);
  // Halfway through the default range of 0 to 100, both the filled bar and the bare background
  // show, so both colours can be counted.
  SendMessageW(bar, PBM_SETPOS, 50, 0);
  EXPECT_EQ(static_cast<LRESULT>(CLR_DEFAULT), SendMessageW(bar, PBM_SETBARCOLOR, 0, kText));
  EXPECT_EQ(static_cast<LRESULT>(CLR_DEFAULT), SendMessageW(bar, PBM_SETBKCOLOR, 0, kBack));
  EXPECT_GT(QxUiWindowPixelsNear(bar, kText, 30), 0);
  EXPECT_GT(QxUiWindowPixelsNear(bar, kBack, 30), 0);
  // Setting a colour returns the one it replaces: first CLR_DEFAULT, here the kText set above.
  EXPECT_EQ(static_cast<LRESULT>(kText), SendMessageW(bar, PBM_SETBARCOLOR, 0, CLR_DEFAULT));
  EXPECT_EQ(0, QxUiWindowPixelsNear(bar, kText, 30));
}

TEST(OleColours, SystemColoursAreLookedUpAndOthersPassed) {
  COLORREF clr = 1;
  EXPECT_EQ(S_OK, OleTranslateColor(QX_OLE_COLOR_SYSTEM | COLOR_BTNFACE, nullptr, &clr));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), clr);
  EXPECT_EQ(S_OK, OleTranslateColor(RGB(1, 2, 3), nullptr, &clr));
  EXPECT_EQ(RGB(1, 2, 3), clr);
  // With the system flag set, the rest has to be the index of an existing system colour; 0x100 and
  // 200 are not.
  EXPECT_EQ(E_INVALIDARG, OleTranslateColor(QX_OLE_COLOR_SYSTEM | 0x100, nullptr, &clr));
  EXPECT_EQ(E_INVALIDARG, OleTranslateColor(QX_OLE_COLOR_SYSTEM | 200, nullptr, &clr));
  EXPECT_EQ(E_INVALIDARG, OleTranslateColor(0x40000000u, nullptr, &clr));
  // The output pointer is optional: a null one still gives a valid colour S_OK.
  EXPECT_EQ(S_OK, OleTranslateColor(RGB(9, 9, 9), nullptr, nullptr));
}

}  // namespace
