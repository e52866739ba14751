#include "ole_locale.h"

#include <array>
#include <cstdint>

#include "../kernel/locale_version.h"
#include "kernel/locale.h"
#include "oleaut/oleauto.h"

namespace qx {
namespace {

std::wstring LocaleText(LCID lcid, LCTYPE type, const wchar_t* fallback) {
  wchar_t buffer[8];
  return GetLocaleInfoW(lcid, type, buffer, 8) > 0 ? std::wstring(buffer) : std::wstring(fallback);
}

// What a locale and flags answered, kept per thread while the separators
// stay as they were: a conversion of a text asks for every call.
struct CachedLocale {
  bool filled = false;
  LCID id = 0;
  LCTYPE overrideFlag = 0;
  unsigned version = 0;
  uint64_t lastUse = 0;
  OleLocale locale;
};

}  // namespace

// Separators follow the locale; date and time pictures stay the en-US ones,
// which is what every locale of the platform formats dates with.
const OleLocale& OleLocaleFor(LCID lcid, ULONG dwFlags) {
  const LCTYPE overrideFlag = (lcid | dwFlags) & LOCALE_NOUSEROVERRIDE;
  const LCID id = lcid & ~static_cast<LCID>(LOCALE_NOUSEROVERRIDE);
  const unsigned version = LocaleSeparatorsVersion();
  thread_local struct {
    std::array<CachedLocale, 8> entries;
    uint64_t uses = 0;
  } cache;  // one thread-local look-up
  // The least recently used entry makes room, never the one a caller just
  // got, so a nested conversion cannot change what its caller holds.
  CachedLocale* entry = &cache.entries[0];
  for (CachedLocale& c : cache.entries) {
    if (c.filled && c.id == id && c.overrideFlag == overrideFlag) {
      entry = &c;
      break;
    }
    if (c.lastUse < entry->lastUse) entry = &c;
  }
  if (!entry->filled || entry->id != id || entry->overrideFlag != overrideFlag || entry->version != version) {
    entry->filled = true;
    entry->id = id;
    entry->overrideFlag = overrideFlag;
    entry->version = version;
    entry->locale.sDecimal = LocaleText(id, LOCALE_SDECIMAL | overrideFlag, L".");
    entry->locale.sThousand = LocaleText(id, LOCALE_STHOUSAND | overrideFlag, L",");
  }
  entry->lastUse = ++cache.uses;
  return entry->locale;
}

}  // namespace qx
