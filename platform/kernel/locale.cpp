// The user and system locales: fixed identifiers, separators that a test or
// QXFF_DECIMAL_SEPARATOR can change; the invariant locale's never change.
#include "kernel/locale.h"
#include "locale_version.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>

#include "kernel/utf.h"

namespace qx {
namespace {

constexpr LCID kDefaultLcid = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
constexpr size_t kMaxSeparator = 3;  // Windows keeps at most three characters

struct Separators {
  std::wstring decimal = L".";
  std::wstring thousand = L",";
};

bool ValidSeparator(const wchar_t* text) {
  if (!text) return true;
  const size_t length = wcsnlen(text, kMaxSeparator + 1);
  return length >= 1 && length <= kMaxSeparator;
}

// A decimal separator "," moves the thousands separator to ".".
Separators FromEnvironment() {
  Separators separators;
  const char* value = std::getenv("QXFF_DECIMAL_SEPARATOR");
  if (!value) return separators;
  const std::wstring decimal = Utf8ToWide(value);
  if (!ValidSeparator(decimal.c_str())) return separators;
  separators.decimal = decimal;
  if (decimal == L",") separators.thousand = L".";
  return separators;
}

struct LocaleState {
  std::mutex lock;
  const Separators start = FromEnvironment();
  Separators user = start;
  Separators system = start;
};

LocaleState& State() {
  static LocaleState state;
  return state;
}

// Counts the changes of the separators, so that a reader may keep what it
// looked up while the count stays.
std::atomic<unsigned> g_separatorsVersion{0};

void Assign(Separators& target, const wchar_t* decimal, const wchar_t* thousand) {
  if (decimal) target.decimal = decimal;
  if (thousand) target.thousand = thousand;
}

BOOL SetSeparators(bool user, bool system, const wchar_t* decimal, const wchar_t* thousand) {
  if (!ValidSeparator(decimal) || !ValidSeparator(thousand)) return FALSE;
  LocaleState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (user) Assign(state.user, decimal, thousand);
  if (system) Assign(state.system, decimal, thousand);
  g_separatorsVersion.fetch_add(1, std::memory_order_release);
  return TRUE;
}

// The invariant locale is the same everywhere: no setting, test or user
// override changes it, so texts written with it read back on any machine.
bool IsInvariant(LCID locale) {
  return LANGIDFROMLCID(locale) == MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL);
}

// False for information this platform does not keep.
bool LookUp(LCID locale, LCTYPE type, std::wstring& value) {
  static const Separators kInvariant;
  const bool system = locale == LOCALE_SYSTEM_DEFAULT || (type & LOCALE_NOUSEROVERRIDE);
  LocaleState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const Separators& separators = IsInvariant(locale) ? kInvariant : system ? state.system : state.user;
  switch (type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    case LOCALE_SDECIMAL: value = separators.decimal; return true;
    case LOCALE_STHOUSAND: value = separators.thousand; return true;
    case LOCALE_SLIST: value = separators.decimal == L"," ? L";" : L","; return true;
    case LOCALE_SPOSITIVESIGN: value.clear(); return true;
    case LOCALE_SNEGATIVESIGN: value = L"-"; return true;
    default: return false;
  }
}

// Copies the text with its terminator; counts are in the caller's units.
template <typename Ch>
int Deliver(const std::basic_string<Ch>& value, Ch* data, int count) {
  const int needed = static_cast<int>(value.size()) + 1;
  if (count == 0) return needed;
  if (needed > count) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  value.copy(data, value.size());
  data[value.size()] = 0;
  return needed;
}

template <typename Ch>
bool CheckBuffer(const Ch* data, int count) {
  if (count < 0 || (count > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

thread_local LCID t_threadLocale = kDefaultLcid;
thread_local LANGID t_threadUiLanguage = 0;  // 0: the user's

// Only German and English resources exist; any other language reads English.
LANGID UiLanguageFromEnvironment() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const bool german = (value[0] == 'd' || value[0] == 'D') && (value[1] == 'e' || value[1] == 'E') &&
                        (value[2] == 0 || value[2] == '_' || value[2] == '-' || value[2] == '.' || value[2] == ':');
    return german ? MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN) : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  }
  return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

}  // namespace

unsigned LocaleSeparatorsVersion() { return g_separatorsVersion.load(std::memory_order_acquire); }

}  // namespace qx

extern "C" {

int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (!qx::CheckBuffer(lpLCData, cchData)) return 0;
  std::wstring value;
  if (!qx::LookUp(Locale, LCType, value)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return qx::Deliver(value, lpLCData, cchData);
}

int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  if (!qx::CheckBuffer(lpLCData, cchData)) return 0;
  std::wstring value;
  if (!qx::LookUp(Locale, LCType, value)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return qx::Deliver(qx::WideToUtf8(value), lpLCData, cchData);
}

LCID WINAPI GetUserDefaultLCID(void) { return qx::kDefaultLcid; }
LCID WINAPI GetSystemDefaultLCID(void) { return qx::kDefaultLcid; }
LANGID WINAPI GetUserDefaultLangID(void) { return LANGIDFROMLCID(qx::kDefaultLcid); }
LANGID WINAPI GetSystemDefaultLangID(void) { return LANGIDFROMLCID(qx::kDefaultLcid); }
LCID WINAPI GetThreadLocale(void) { return qx::t_threadLocale; }

BOOL WINAPI SetThreadLocale(LCID Locale) {
  if (Locale == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qx::t_threadLocale = Locale;
  return TRUE;
}

LANGID WINAPI GetUserDefaultUILanguage(void) { return qx::UiLanguageFromEnvironment(); }
LANGID WINAPI GetSystemDefaultUILanguage(void) { return qx::UiLanguageFromEnvironment(); }

LANGID WINAPI GetThreadUILanguage(void) {
  return qx::t_threadUiLanguage ? qx::t_threadUiLanguage : qx::UiLanguageFromEnvironment();
}

LANGID WINAPI SetThreadUILanguage(LANGID LangId) {
  qx::t_threadUiLanguage = LangId;
  return GetThreadUILanguage();
}

BOOL QxSetLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand) {
  return qx::SetSeparators(true, true, decimal, thousand);
}
BOOL QxSetUserLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand) {
  return qx::SetSeparators(true, false, decimal, thousand);
}
BOOL QxSetSystemLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand) {
  return qx::SetSeparators(false, true, decimal, thousand);
}

void QxResetLocaleSeparators(void) {
  qx::LocaleState& state = qx::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.user = state.start;
  state.system = state.start;
  qx::g_separatorsVersion.fetch_add(1, std::memory_order_release);
}

}  // extern "C"
