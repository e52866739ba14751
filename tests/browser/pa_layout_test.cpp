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
#include "support/dialog_layout.h"

namespace browsertest {
namespace {

using uitest::LayoutFaults;
using uitest::TextWidth;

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
        EXPECT_TRUE(faults.empty()) << qx::WideToUtf8(c.caption) << ":\n" << uitest::FaultLines(faults);
      }
      sim.ClearAcyclicFaults(3, 0);
    }
  }
  EXPECT_TRUE(NothingOpen());
}

}  // namespace
}  // namespace browsertest
