#include "ole_date.h"

#include <cmath>

#include "ole_calendar.h"
#include "oleaut/oleauto.h"

namespace qx {

long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - kOleEpochShift;
}

void CivilFromDays(long days, long& y, unsigned& m, unsigned& d) {
  days += kOleEpochShift;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

unsigned DaysInMonth(long y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && bLeap ? 29 : kDays[m - 1];
}

double ComposeDate(long days, long seconds) {
  double time = seconds / 86400.0;
  return days >= 0 ? days + time : days - time;
}

bool DateToSystemTime(double date, SYSTEMTIME& st) {
  if (!(date > kDateMin - 1.0 && date < kDateMax + 1.0)) return false;
  double whole = std::trunc(date);
  long days = static_cast<long>(whole);
  long seconds = static_cast<long>(std::floor(std::fabs(date - whole) * 86400.0 + 0.5));
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  if (days > static_cast<long>(kDateMax)) return false;
  long y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // 30 December 1899 was a Saturday.
  st.wDayOfWeek = static_cast<WORD>(((days + 6) % 7 + 7) % 7);
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  st.wMilliseconds = 0;
  return true;
}

bool SystemTimeToDate(const SYSTEMTIME& st, double& date) {
  if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay > 31) return false;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) return false;
  long days = DaysFromCivil(st.wYear, st.wMonth, 1) + st.wDay - 1;
  if (days < static_cast<long>(kDateMin) || days > static_cast<long>(kDateMax)) return false;
  date = ComposeDate(days, st.wHour * 3600L + st.wMinute * 60L + st.wSecond);
  return true;
}

namespace {

const wchar_t* const kMonthNames[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};
const wchar_t* const kDayNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};

std::wstring Number(long value, int width) {
  std::wstring text = std::to_wstring(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), L'0');
  return text;
}

std::wstring Field(wchar_t letter, int count, const SYSTEMTIME& st, const OleLocale& locale) {
  int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
  const std::wstring& ampm = st.wHour < 12 ? locale.s1159 : locale.s2359;
  switch (letter) {
    case L'd':
      if (count >= 3) {
        std::wstring name = kDayNames[st.wDayOfWeek];
        return count == 3 ? name.substr(0, 3) : name;
      }
      return Number(st.wDay, count);
    case L'M':
      if (count >= 3) {
        std::wstring name = kMonthNames[st.wMonth - 1];
        return count == 3 ? name.substr(0, 3) : name;
      }
      return Number(st.wMonth, count);
    case L'y':  // the full year is not padded: "1/1/100"
      return count <= 2 ? Number(st.wYear % 100, count) : Number(st.wYear, 1);
    case L'h': return Number(hour12, std::min(count, 2));
    case L'H': return Number(st.wHour, std::min(count, 2));
    case L'm': return Number(st.wMinute, std::min(count, 2));
    case L's': return Number(st.wSecond, std::min(count, 2));
    case L't': return count == 1 ? ampm.substr(0, 1) : ampm;
    default: return {};
  }
}

// A GetDateFormat/GetTimeFormat picture applied to one moment.
std::wstring ApplyPicture(const std::wstring& picture, const SYSTEMTIME& st, const OleLocale& locale) {
  std::wstring text;
  for (size_t i = 0; i < picture.size();) {
    wchar_t c = picture[i];
    if (c == L'\'') {
      size_t end = picture.find(L'\'', i + 1);
      if (end == i + 1) text += L'\'';
      else text += picture.substr(i + 1, (end == std::wstring::npos ? picture.size() : end) - i - 1);
      i = end == std::wstring::npos ? picture.size() : end + 1;
    } else if (std::wstring(L"dMyhHmst").find(c) != std::wstring::npos) {
      size_t j = i;
      while (j < picture.size() && picture[j] == c) ++j;
      text += Field(c, static_cast<int>(j - i), st, locale);
      i = j;
    } else {
      text += c;
      ++i;
    }
  }
  return text;
}

}  // namespace

HRESULT FormatDate(double date, ULONG flags, const OleLocale& locale, std::wstring& text) {
  SYSTEMTIME st;
  if (!DateToSystemTime(date, st)) return E_INVALIDARG;
  bool bDate = !(flags & VAR_TIMEVALUEONLY), bTime = !(flags & VAR_DATEVALUEONLY);
  if (bDate && bTime && !(flags & LOCALE_USE_NLS)) {
    // A day of 0 shows only the time, a time of 0 only the day; the NLS form
    // always shows both.
    if (st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30) bDate = false;
    else if (!st.wHour && !st.wMinute && !st.wSecond) bTime = false;
  }
  text.clear();
  if (bDate) text = ApplyPicture(locale.sShortDate, st, locale);
  if (bDate && bTime) text += L' ';
  if (bTime) text += ApplyPicture(locale.sTimeFormat, st, locale);
  return S_OK;
}

}  // namespace qx

extern "C" {

INT WINAPI SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  return qx::SystemTimeToDate(*lpSystemTime, *pvtime) ? TRUE : FALSE;
}

INT WINAPI VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return FALSE;
  return qx::DateToSystemTime(vtime, *lpSystemTime) ? TRUE : FALSE;
}

}  // extern "C"
