// Reading date texts: numbers with "/" or "-" between them, English month
// and day names, a time h:mm[:ss] or h.mm[.ss] with AM/PM, in the orders the
// locale's short-date picture gives.
#include <ctime>
#include <cwctype>
#include <vector>

#include "ole_calendar.h"
#include "ole_date.h"
#include "oleaut/oleauto.h"

namespace qx {
namespace {

struct Token {
  enum Kind { kNumber, kWord, kSep } kind = kNumber;
  long value = 0;
  int digits = 0;
  std::wstring word;  // upper case
  wchar_t sep = 0;
};

bool Tokenize(const OLECHAR* psz, std::vector<Token>& tokens) {
  for (const wchar_t* p = psz; *p;) {
    wchar_t c = *p;
    if (std::iswspace(c) || c == L',') {
      ++p;
    } else if (c >= L'0' && c <= L'9') {
      Token t;
      t.kind = Token::kNumber;
      for (; *p >= L'0' && *p <= L'9'; ++p, ++t.digits) {
        if (t.digits >= 9) return false;
        t.value = t.value * 10 + (*p - L'0');
      }
      tokens.push_back(t);
    } else if (std::iswalpha(c)) {
      Token t;
      t.kind = Token::kWord;
      for (; std::iswalpha(*p); ++p) t.word += static_cast<wchar_t>(std::towupper(*p));
      tokens.push_back(t);
    } else if (c == L'/' || c == L'-' || c == L'.' || c == L':') {
      Token t;
      t.kind = Token::kSep;
      t.sep = c;
      tokens.push_back(t);
      ++p;
    } else {
      return false;
    }
    if (tokens.size() > 32) return false;
  }
  return true;
}

const wchar_t* const kMonths[] = {L"JANUARY", L"FEBRUARY", L"MARCH",     L"APRIL",   L"MAY",      L"JUNE",
                                  L"JULY",    L"AUGUST",   L"SEPTEMBER", L"OCTOBER", L"NOVEMBER", L"DECEMBER"};
const wchar_t* const kDays[] = {L"SUNDAY", L"MONDAY", L"TUESDAY", L"WEDNESDAY", L"THURSDAY", L"FRIDAY", L"SATURDAY"};

// Full names, their first three letters, and "SEPT".
bool NameMatches(const std::wstring& word, const std::wstring& name) {
  return word == name || (word.size() == 3 && name.compare(0, 3, word) == 0) || (word == L"SEPT" && name == L"SEPTEMBER");
}

int MonthOf(const std::wstring& word) {
  for (int i = 0; i < 12; ++i)
    if (NameMatches(word, kMonths[i])) return i + 1;
  return 0;
}

bool IsDayName(const std::wstring& word) {
  for (const wchar_t* day : kDays)
    if (NameMatches(word, day)) return true;
  return false;
}

std::wstring Upper(const std::wstring& text) {
  std::wstring upper;
  for (wchar_t c : text) upper += static_cast<wchar_t>(std::towupper(c));
  return upper;
}

struct TimeOfDay {
  bool bFound = false;
  long seconds = 0;
};

// 0: no designator, 1: AM, 2: PM.
int Designator(const Token& t, const OleLocale& locale) {
  if (t.kind != Token::kWord) return 0;
  if (t.word == L"AM" || t.word == Upper(locale.s1159)) return 1;
  if (t.word == L"PM" || t.word == Upper(locale.s2359)) return 2;
  return 0;
}

// A designator turns a 12-hour time into a 24-hour one: PM adds 12 to an
// hour below 12 ("0:30 PM" is 12:30) and "12 AM" is midnight. An hour from 13
// on is a 24-hour time already and keeps it ("13:00 PM" and "13:00 AM" are
// 13:00).
bool ApplyDesignator(long& hour, int designator) {
  if (hour > 23) return false;
  if (!designator || hour > 12) return true;
  if (hour == 12) hour = 0;
  if (designator == 2) hour += 12;
  return true;
}

// "." between numbers separates the parts of a time as ":" does, since the
// date separator of the form we read is "/": "2.5" is 02:05 and
// "02.01.1970" is no date (1970 seconds), whatever the decimal separator.
bool IsTimeSeparator(const Token& t) { return t.kind == Token::kSep && (t.sep == L':' || t.sep == L'.'); }

// Takes "h:mm[:ss] [AM|PM]" (or with ".") or "h AM|PM" out of the tokens.
bool ExtractTime(std::vector<Token>& tokens, const OleLocale& locale, TimeOfDay& time) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kNumber) continue;
    size_t j = i + 1;
    long parts[3] = {tokens[i].value, 0, 0};
    int count = 1;
    while (count < 3 && j + 1 < tokens.size() && IsTimeSeparator(tokens[j]) && tokens[j + 1].kind == Token::kNumber) {
      parts[count++] = tokens[j + 1].value;
      j += 2;
    }
    int designator = j < tokens.size() ? Designator(tokens[j], locale) : 0;
    if (count == 1 && !designator) continue;
    if (time.bFound) return false;
    if (designator) ++j;
    long hour = parts[0];
    if (!ApplyDesignator(hour, designator) || parts[1] > 59 || parts[2] > 59) return false;
    time.bFound = true;
    time.seconds = hour * 3600 + parts[1] * 60 + parts[2];
    tokens.erase(tokens.begin() + static_cast<long>(i), tokens.begin() + static_cast<long>(j));
    --i;
  }
  return true;
}

struct DateParts {
  std::vector<Token> numbers;
  int month = 0;           // from a month name
  bool bMonthFirst = false;  // the name came before every number
};

bool CollectDate(const std::vector<Token>& tokens, DateParts& parts) {
  for (const Token& t : tokens) {
    if (t.kind == Token::kNumber) {
      parts.numbers.push_back(t);
    } else if (t.kind == Token::kSep) {
      if (t.sep == L':') return false;
    } else if (int month = MonthOf(t.word)) {
      if (parts.month) return false;
      parts.month = month;
      parts.bMonthFirst = parts.numbers.empty();
    } else if (!IsDayName(t.word)) {
      return false;
    }
  }
  return parts.numbers.size() <= 3;
}

long CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

long FullYear(const Token& t) {
  if (t.digits > 2) return t.value;
  return t.value < 30 ? 2000 + t.value : 1900 + t.value;
}

bool IsYearLike(const Token& t) { return t.digits > 2 || t.value > 31; }

struct Ymd {
  long y = 0, m = 0, d = 0;
  bool Valid() const { return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= static_cast<long>(DaysInMonth(y, static_cast<unsigned>(m))); }
};

// The order of day, month and year in the locale's short-date picture.
void PictureOrder(const OleLocale& locale, bool& bDayFirst, bool& bYearFirst) {
  size_t d = locale.sShortDate.find(L'd'), m = locale.sShortDate.find(L'M'), y = locale.sShortDate.find(L'y');
  bDayFirst = d < m;
  bYearFirst = y < m && y < d;
}

bool ResolveWithName(const DateParts& parts, Ymd& ymd) {
  ymd.m = parts.month;
  const std::vector<Token>& n = parts.numbers;
  if (n.size() == 1) {
    if (IsYearLike(n[0])) ymd = {n[0].value, parts.month, 1};
    else ymd = {CurrentYear(), parts.month, n[0].value};
    return true;
  }
  if (n.size() != 2) return false;
  bool bYearFirst = IsYearLike(n[0]) && !IsYearLike(n[1]);
  ymd.d = bYearFirst ? n[1].value : n[0].value;
  ymd.y = FullYear(bYearFirst ? n[0] : n[1]);
  return true;
}

// Numbers in the locale's order. Where that order gives no date, they are
// read with day and month swapped ("13/1/2000").
bool ResolveNumbers(const DateParts& parts, const OleLocale& locale, Ymd& ymd) {
  const std::vector<Token>& n = parts.numbers;
  bool bDayFirst, bYearFirst;
  PictureOrder(locale, bDayFirst, bYearFirst);
  if (n.size() == 3) {
    if (n[0].digits > 2 || bYearFirst) ymd = {FullYear(n[0]), n[1].value, n[2].value};
    else if (bDayFirst) ymd = {FullYear(n[2]), n[1].value, n[0].value};
    else ymd = {FullYear(n[2]), n[0].value, n[1].value};
    if (!ymd.Valid() && n[0].digits <= 2) std::swap(ymd.m, ymd.d);
    return true;
  }
  if (n.size() != 2) return false;
  if (IsYearLike(n[1])) ymd = {FullYear(n[1]), n[0].value, 1};
  else if (IsYearLike(n[0])) ymd = {FullYear(n[0]), n[1].value, 1};
  else if (bDayFirst) ymd = {CurrentYear(), n[1].value, n[0].value};
  else ymd = {CurrentYear(), n[0].value, n[1].value};
  if (!ymd.Valid()) std::swap(ymd.m, ymd.d);
  return true;
}

// Two runs of digits with one "," between them, blanks around: a number
// such as "1,5", which is no date ("1.5" is a time).
bool ReadsAsNumber(const OLECHAR* psz) {
  const wchar_t* p = psz;
  while (std::iswspace(*p)) ++p;
  int runs = 0;
  for (;;) {
    const wchar_t* digits = p;
    while (*p >= L'0' && *p <= L'9') ++p;
    if (p == digits) return false;
    ++runs;
    if (runs == 1 && *p == L',') ++p;
    else break;
  }
  while (std::iswspace(*p)) ++p;
  return runs == 2 && !*p;
}

}  // namespace

HRESULT ParseDate(const OLECHAR* psz, ULONG flags, const OleLocale& locale, double& date) {
  std::vector<Token> tokens;
  if (!psz || ReadsAsNumber(psz) || !Tokenize(psz, tokens) || tokens.empty()) return DISP_E_TYPEMISMATCH;
  TimeOfDay time;
  DateParts parts;
  if (!ExtractTime(tokens, locale, time) || !CollectDate(tokens, parts)) return DISP_E_TYPEMISMATCH;
  long days = 0;
  if (!parts.numbers.empty() || parts.month) {
    Ymd ymd;
    bool bOk = parts.month ? ResolveWithName(parts, ymd) : ResolveNumbers(parts, locale, ymd);
    if (!bOk || !ymd.Valid()) return DISP_E_TYPEMISMATCH;
    days = DaysFromCivil(ymd.y, static_cast<unsigned>(ymd.m), static_cast<unsigned>(ymd.d));
  } else if (!time.bFound) {
    return DISP_E_TYPEMISMATCH;
  }
  if (flags & VAR_TIMEVALUEONLY) days = 0;
  if (flags & VAR_DATEVALUEONLY) time.seconds = 0;
  date = ComposeDate(days, time.seconds);
  return S_OK;
}

}  // namespace qx
