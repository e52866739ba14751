// The stand-in status bar of a page says what each value the page sends
// means, in the DTM's language.
#include <gmock/gmock.h>

#include "controls_test_support.h"
#include "qxFDT_ControlInterfaces.h"

namespace qxcontrolstest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class StatusBar : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    page_ = OpenConfiguration();
    ASSERT_FALSE(page_.empty());
  }
  // Sets an item as a page does; the bar's text after it.
  std::string Set(LONG kind, LONG value) {
    OnPage([&] {
      CComPtr<IUnknown> spUnk;
      AtlAxGetControl(GetDlgItem(host_->ControlWindow(page_), QXFDT_IDC_STATUSBAR), &spUnk);
      CComQIPtr<IqxFdtStatusBar> spBar(spUnk);
      ASSERT_TRUE(spBar);
      EXPECT_EQ(S_OK, spBar->SetStatusItem(kind, value));
    });
    return qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR));
  }
  void Language(LONG lcid) {
    CComQIPtr<IDtm> dtm(session_->Dtm());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->SetLanguage(lcid, &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);
  }
  std::wstring page_;
};

size_t Separators(const std::string& bar) {
  size_t n = 0;
  for (size_t at = bar.find("  |  "); at != std::string::npos; at = bar.find("  |  ", at + 1)) ++n;
  return n;
}

struct SItemCase {
  LONG kind;
  LONG value;
  const char* english;  // "": the item shows nothing
  const char* german;
};

const SItemCase kItems[] = {
    {1, 1, "DTM going online", "DTM geht online"},
    {1, 2, "DTM online", "DTM online"},
    {1, 3, "DTM going offline", "DTM geht offline"},
    {1, 4, "DTM offline", "DTM offline"},
    {2, 1, "Values from the device", "Werte aus dem Gerät"},
    {2, 2, "Values from the data set", "Werte aus dem Datensatz"},
    {3, 1, "Edits the data set", "Bearbeitet den Datensatz"},
    {3, 2, "Shows the data set, locked", "Zeigt den Datensatz, gesperrt"},
    {3, 4, "Edits the device", "Bearbeitet das Gerät"},
    {3, 8, "Shows the device, locked", "Zeigt das Gerät, gesperrt"},
    {3, 5, "Edits the data set and the device", "Bearbeitet Datensatz und Gerät"},
    {3, 10, "Shows the data set and the device, locked", "Zeigt Datensatz und Gerät, gesperrt"},
    {3, 11, "", ""},
    {4, 0, "Data set: default", "Datensatz: Vorgabe"},
    {4, 1, "Data set: changed", "Datensatz: geändert"},
    {4, 2, "Data set: changed, not valid", "Datensatz: geändert, ungültig"},
    {4, 3, "Data set: all data loaded", "Datensatz: alle Daten geladen"},
    {5, 1, "Item 5: on", "Eintrag 5: ein"},
    {5, 2, "Item 5: off", "Eintrag 5: aus"},
    {6, 1, "A field is written when it is left", "Ein Feld wird beim Verlassen geschrieben"},
    {6, 2, "", ""},
    {256, 7, "Item 256: 7", "Eintrag 256: 7"},
    {512, 1, "User: observer", "Benutzer: Beobachter"},
    {512, 2, "User: operator", "Benutzer: Bediener"},
    {512, 4, "User: maintenance", "Benutzer: Instandhaltung"},
    {512, 8, "User: planning engineer", "Benutzer: Planungsingenieur"},
};

// Each value a page sends, in English and in German; a value that means
// nothing to say leaves its place out of the bar.
TEST_F(StatusBar, EachItemSaysWhatItsValueMeans) {
  for (LONG lcid : {1033, 1031}) {
    Language(lcid);
    for (const SItemCase& c : kItems) {
      SCOPED_TRACE(testing::Message() << lcid << ": kind " << c.kind << " value " << c.value);
      const std::string expected = lcid == 1031 ? c.german : c.english;
      if (!expected.empty()) {
        EXPECT_THAT(Set(c.kind, c.value), HasSubstr(expected));
        continue;
      }
      // Shown with a value that has words (1), then gone from the bar.
      const size_t before = Separators(Set(c.kind, 1));
      const std::string bar = Set(c.kind, c.value);
      EXPECT_EQ(before - 1, Separators(bar)) << bar;
    }
  }
}

// The words that were wrong for the page: no OK to commit with, and no
// "offline page" while the DTM is online.
TEST_F(StatusBar, AnOnlineDtmsPageSaysWhatItEditsWithoutAnOk) {
  ASSERT_TRUE(session_->GoOnline()) << session_->Error();
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)).rfind("DTM online", 0) == 0; }, 10000));
  const std::string bar = qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR));
  EXPECT_THAT(bar, Not(HasSubstr("OK")));
  EXPECT_THAT(bar, Not(HasSubstr("Offline")));
  EXPECT_THAT(bar, HasSubstr("Edits the data set"));
}

}  // namespace
}  // namespace qxcontrolstest
