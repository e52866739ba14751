// DATE values: days since 30 December 1899, the fraction the time of day
// (a negative date keeps a positive time part). Calendar arithmetic, the
// locale's text form and the reading of date texts.
#pragma once

#include <string>

#include "ole_locale.h"
#include "oleaut/oaidl.h"

namespace qx {

// 1 January 100 and 31 December 9999.
constexpr double kDateMin = -657434.0;
constexpr double kDateMax = 2958465.0;

// Rounded to the second; false outside the DATE range.
bool DateToSystemTime(double date, SYSTEMTIME& st);
// Day 0 is the last day of the month before; days past the month's end
// roll into the next month; anything else out of range gives false.
bool SystemTimeToDate(const SYSTEMTIME& st, double& date);

// VAR_DATEVALUEONLY / VAR_TIMEVALUEONLY / LOCALE_USE_NLS in flags;
// E_INVALIDARG outside the range.
HRESULT FormatDate(double date, ULONG flags, const OleLocale& locale, std::wstring& text);
// DISP_E_TYPEMISMATCH for a text that is not a date (a lone number included).
HRESULT ParseDate(const OLECHAR* psz, ULONG flags, const OleLocale& locale, double& date);

}  // namespace qx
