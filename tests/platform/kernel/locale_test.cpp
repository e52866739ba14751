#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/locale.h"

namespace {

std::wstring Info(LCID lcid, LCTYPE type) {
  wchar_t buffer[8] = L"";
  return GetLocaleInfoW(lcid, type, buffer, 8) ? buffer : L"<failed>";
}

// Each test starts and ends with the separators the process started with.
class Locale : public ::testing::Test {
 protected:
  void SetUp() override { QxResetLocaleSeparators(); }
  void TearDown() override { QxResetLocaleSeparators(); }
};

TEST_F(Locale, IdentifiersAreEnglishUnitedStates) {
  EXPECT_EQ(1033u, GetUserDefaultLCID());
  EXPECT_EQ(1033u, GetSystemDefaultLCID());
  EXPECT_EQ(1033u, GetThreadLocale());
  EXPECT_EQ(1033, GetUserDefaultLangID());
  EXPECT_EQ(1033u, MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), SORT_DEFAULT));
  EXPECT_EQ(1031u, MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), SORT_DEFAULT));
  EXPECT_EQ(0x400u, LOCALE_USER_DEFAULT);
  EXPECT_EQ(0x800u, LOCALE_SYSTEM_DEFAULT);
  EXPECT_EQ(LANG_GERMAN, PRIMARYLANGID(LANGIDFROMLCID(1031)));
}

TEST_F(Locale, TheInvariantLocaleNeverChanges) {
  const struct {
    const wchar_t* decimal;
    const wchar_t* thousand;
  } settings[] = {{L".", L","}, {L",", L"."}, {L"\u066b", L" "}};
  for (const auto& setting : settings) {
    ASSERT_TRUE(QxSetUserLocaleSeparators(setting.decimal, setting.thousand));
    ASSERT_TRUE(QxSetSystemLocaleSeparators(setting.thousand, setting.decimal));
    for (LCTYPE flags : {0u, static_cast<unsigned>(LOCALE_NOUSEROVERRIDE)}) {
      EXPECT_EQ(L".", Info(LOCALE_INVARIANT, LOCALE_SDECIMAL | flags));
      EXPECT_EQ(L",", Info(LOCALE_INVARIANT, LOCALE_STHOUSAND | flags));
      EXPECT_EQ(L",", Info(LOCALE_INVARIANT, LOCALE_SLIST | flags));
    }
    EXPECT_EQ(setting.decimal, Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL));
  }
}

TEST_F(Locale, HookSwitchesUserAndSystemSeparators) {
  ASSERT_TRUE(QxSetLocaleSeparators(L",", L"."));
  EXPECT_EQ(L",", Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL));
  EXPECT_EQ(L",", Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL));
  EXPECT_EQ(L".", Info(1031, LOCALE_STHOUSAND));
  EXPECT_EQ(L";", Info(1033, LOCALE_SLIST));

  ASSERT_TRUE(QxSetUserLocaleSeparators(L".", nullptr));  // thousands separator stays
  EXPECT_EQ(L".", Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL));
  EXPECT_EQ(L".", Info(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND));
  EXPECT_EQ(L",", Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL));
  // Without user overrides every locale answers the system's separators.
  EXPECT_EQ(L",", Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL | LOCALE_NOUSEROVERRIDE));

  ASSERT_TRUE(QxSetSystemLocaleSeparators(L"\u066b", L" "));
  EXPECT_EQ(L"\u066b", Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL));
  char narrow[4];
  EXPECT_EQ(3, GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, narrow, 4));
  EXPECT_STREQ("\xd9\xab", narrow);

  EXPECT_FALSE(QxSetLocaleSeparators(L"", nullptr));
  EXPECT_FALSE(QxSetLocaleSeparators(nullptr, L"abcd"));
  EXPECT_EQ(L"\u066b", Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL));
}

TEST_F(Locale, BufferRulesFollowWindows) {
  ASSERT_TRUE(QxSetLocaleSeparators(L"::", nullptr));
  EXPECT_EQ(3, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0));
  wchar_t small[2];
  SetLastError(0);
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, small, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  wchar_t exact[3];
  EXPECT_EQ(3, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, exact, 3));
  EXPECT_STREQ(L"::", exact);
  EXPECT_EQ(1, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SPOSITIVESIGN, exact, 3));
  EXPECT_STREQ(L"", exact);

  SetLastError(0);
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, exact, 3));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 3));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(Locale, ThreadLocaleIsPerThread) {
  ASSERT_TRUE(SetThreadLocale(1031));
  EXPECT_EQ(1031u, GetThreadLocale());
  EXPECT_FALSE(SetThreadLocale(0));
  ASSERT_TRUE(SetThreadLocale(1033));
}

void ExitWithSeparatorCheck() {
  const bool ok = Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL) == L"," && Info(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND) == L".";
  std::exit(ok ? 0 : 1);
}

// The variable as the test found it, put back when the test ends.
class SavedSeparatorVariable {
 public:
  SavedSeparatorVariable() {
    const char* value = std::getenv("QXFF_DECIMAL_SEPARATOR");
    if (value) saved_ = value;
    set_ = value != nullptr;
  }
  ~SavedSeparatorVariable() {
    if (set_) setenv("QXFF_DECIMAL_SEPARATOR", saved_.c_str(), 1);
    else unsetenv("QXFF_DECIMAL_SEPARATOR");
  }

 private:
  std::string saved_;
  bool set_ = false;
};

// The variable is read once, at first use, so a fresh process must see it.
TEST(LocaleEnvironment, DecimalSeparatorComesFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SavedSeparatorVariable saved;
  setenv("QXFF_DECIMAL_SEPARATOR", ",", 1);
  EXPECT_EXIT(ExitWithSeparatorCheck(), ::testing::ExitedWithCode(0), "");
}

// Every locale of a process started without QXFF_DECIMAL_SEPARATOR.
void ExitWithDefaultSeparatorCheck() {
  const LCID lcids[] = {LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, 1033, 1031, 0, LOCALE_INVARIANT};
  bool ok = true;
  for (LCID lcid : lcids)
    ok = ok && Info(lcid, LOCALE_SDECIMAL) == L"." && Info(lcid, LOCALE_STHOUSAND) == L"," &&
         Info(lcid, LOCALE_SLIST) == L"," && Info(lcid, LOCALE_SNEGATIVESIGN) == L"-";
  std::exit(ok ? 0 : 1);
}

// The variable is read once, at first use, so a fresh process must go without it.
TEST(LocaleEnvironment, DefaultSeparatorsAreDotAndComma) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SavedSeparatorVariable saved;
  unsetenv("QXFF_DECIMAL_SEPARATOR");
  EXPECT_EXIT(ExitWithDefaultSeparatorCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(UiLanguage, GermanMessageLocalesReadGermanEveryOtherEnglish) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"LANGUAGE", "", false}, {"LC_ALL", "", false}, {"LC_MESSAGES", "", false}, {"LANG", "", false}};
  for (auto& s : saved) {
    if (const char* v = std::getenv(s.name)) s = {s.name, v, true};
    unsetenv(s.name);
  }
  struct Case {
    const char* variable;
    const char* value;
    LANGID expected;
  } cases[] = {
      {"LANG", "de_DE.UTF-8", 1031}, {"LANG", "de", 1031},         {"LC_MESSAGES", "de_AT", 1031},
      {"LANGUAGE", "de:en", 1031},   {"LANG", "en_GB.UTF-8", 1033}, {"LANG", "fr_FR", 1033},
      {"LANG", "dee", 1033},         {"LANG", "C", 1033},           {"LANG", "", 1033},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value, 1);
    EXPECT_EQ(c.expected, GetUserDefaultUILanguage());
    EXPECT_EQ(c.expected, GetThreadUILanguage());
    unsetenv(c.variable);
  }
  // LANGUAGE comes before LANG, and a thread's own choice before both.
  setenv("LANGUAGE", "en", 1);
  setenv("LANG", "de_DE", 1);
  EXPECT_EQ(1033, GetUserDefaultUILanguage());
  EXPECT_EQ(1031, SetThreadUILanguage(1031));
  EXPECT_EQ(1031, GetThreadUILanguage());
  EXPECT_EQ(1033, SetThreadUILanguage(0));
  for (auto& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}
