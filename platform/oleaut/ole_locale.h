// The locale facts that number and date texts depend on. Every conversion
// asks OleLocaleFor, so where they come from is decided in one place.
#pragma once

#include <string>

#include "kernel/types.h"

namespace qx {

struct OleLocale {
  std::wstring sDecimal = L".";
  std::wstring sThousand = L",";
  std::wstring sShortDate = L"M/d/yyyy";  // GetDateFormat picture
  std::wstring sTimeFormat = L"h:mm:ss tt";
  std::wstring s1159 = L"AM";
  std::wstring s2359 = L"PM";
};

// LOCALE_NOUSEROVERRIDE in the LCID or in the conversion flags asks for the
// system locale's settings instead of the user's. The answer is the calling
// thread's cached copy, good until the thread asks for other locales.
const OleLocale& OleLocaleFor(LCID lcid, ULONG dwFlags);

}  // namespace qx
