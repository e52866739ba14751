// DATE values: the calendar both ways and the en-US text forms, which stay
// the same under the "." and the "," decimal separator.
#include <cwchar>

#include "kernel/time.h"
#include "variant_values.h"

namespace {

SYSTEMTIME MakeTime(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = m;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

double DateOf(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
  SYSTEMTIME st = MakeTime(y, m, d, h, mi, s);
  double date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  return date;
}

// A date text with this year put in for its "%d".
std::wstring ThisYear(const wchar_t* format) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t text[64];
  swprintf(text, 64, format, static_cast<int>(now.wYear));
  return text;
}

class DateTexts : public EachLocale {};
QX_RUN_UNDER_EACH_LOCALE(DateTexts);

}  // namespace

TEST(Dates, SystemTimeToVariantTime) {
  struct Case {
    SYSTEMTIME st;
    BOOL bOk;
    double date;
  };
  const Case cases[] = {
      {MakeTime(2000, 1, 1), TRUE, 36526},
      {MakeTime(1899, 12, 30), TRUE, 0},
      {MakeTime(1899, 12, 29, 6), TRUE, -1.25},
      {MakeTime(1900, 1, 1, 12), TRUE, 2.5},
      {MakeTime(2000, 1, 1, 0, 0, 0, 999), TRUE, 36526},
      {MakeTime(2001, 2, 29), TRUE, 36951},
      {MakeTime(2001, 2, 0), TRUE, 36922},
      {MakeTime(100, 1, 1), TRUE, -657434},
      {MakeTime(9999, 12, 31), TRUE, 2958465},
      {MakeTime(2001, 13, 1), FALSE, 0},
      {MakeTime(2001, 0, 1), FALSE, 0},
      {MakeTime(2001, 1, 32), FALSE, 0},
      {MakeTime(2001, 1, 1, 24), FALSE, 0},
      {MakeTime(2001, 1, 1, 0, 60), FALSE, 0},
      {MakeTime(10000, 1, 1), FALSE, 0},
  };
  for (const Case& c : cases) {
    double date = -99;
    SCOPED_TRACE(std::to_string(c.st.wYear) + "-" + std::to_string(c.st.wMonth) + "-" + std::to_string(c.st.wDay));
    EXPECT_EQ(c.bOk, SystemTimeToVariantTime(&c.st, &date));
    if (c.bOk) {
      EXPECT_DOUBLE_EQ(c.date, date);
    }
  }
}

TEST(Dates, VariantTimeToSystemTimeRoundsToTheSecond) {
  struct Case {
    double date;
    BOOL bOk;
    SYSTEMTIME st;
    WORD wDayOfWeek;
  };
  const Case cases[] = {
      {36526.5, TRUE, MakeTime(2000, 1, 1, 12), 6},
      {-1.25, TRUE, MakeTime(1899, 12, 29, 6), 5},
      {-0.5, TRUE, MakeTime(1899, 12, 30, 12), 6},
      {36526.999999, TRUE, MakeTime(2000, 1, 2), 0},
      {36526 + 1.4 / 86400, TRUE, MakeTime(2000, 1, 1, 0, 0, 1), 6},
      {36526 + 1.6 / 86400, TRUE, MakeTime(2000, 1, 1, 0, 0, 2), 6},
      {-657434, TRUE, MakeTime(100, 1, 1), 5},
      {2958465.5, TRUE, MakeTime(9999, 12, 31, 12), 5},
      {2958466, FALSE, {}, 0},
      {-657435, FALSE, {}, 0},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    ASSERT_EQ(c.bOk, VariantTimeToSystemTime(c.date, &st)) << c.date;
    if (!c.bOk) continue;
    EXPECT_EQ(c.st.wYear, st.wYear) << c.date;
    EXPECT_EQ(c.st.wMonth, st.wMonth) << c.date;
    EXPECT_EQ(c.st.wDay, st.wDay) << c.date;
    EXPECT_EQ(c.st.wHour, st.wHour) << c.date;
    EXPECT_EQ(c.st.wMinute, st.wMinute) << c.date;
    EXPECT_EQ(c.st.wSecond, st.wSecond) << c.date;
    EXPECT_EQ(0, st.wMilliseconds);
    EXPECT_EQ(c.wDayOfWeek, st.wDayOfWeek) << c.date;
  }
}

TEST(Dates, CalendarRoundTripsOverLeapYearsAndCenturies) {
  const WORD years[] = {100, 1600, 1899, 1900, 1904, 2000, 2024, 2100, 9999};
  for (WORD y : years)
    for (WORD m = 1; m <= 12; ++m) {
      SYSTEMTIME st = MakeTime(y, m, 28, 23, 59, 59), back{};
      double date = 0;
      ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
      ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
      EXPECT_EQ(y, back.wYear);
      EXPECT_EQ(m, back.wMonth);
      EXPECT_EQ(28, back.wDay);
      EXPECT_EQ(59, back.wSecond);
    }
}

TEST_P(DateTexts, TextFormsOfTheUsLocale) {
  Run({
      {Date(36526), VT_BSTR, S_OK, Str(L"1/1/2000")},
      {Date(36526.5), VT_BSTR, S_OK, Str(L"1/1/2000 12:00:00 PM")},
      {Date(DateOf(2000, 1, 2, 13, 2, 3)), VT_BSTR, S_OK, Str(L"1/2/2000 1:02:03 PM")},
      {Date(0.25), VT_BSTR, S_OK, Str(L"6:00:00 AM")},
      {Date(0), VT_BSTR, S_OK, Str(L"12:00:00 AM")},
      {Date(-1.5), VT_BSTR, S_OK, Str(L"12/29/1899 12:00:00 PM")},
      {Date(DateOf(2024, 12, 31, 23, 59, 59)), VT_BSTR, S_OK, Str(L"12/31/2024 11:59:59 PM")},
      {Date(3e6), VT_BSTR, E_INVALIDARG, {}},
  });
  Bstr text;
  EXPECT_EQ(S_OK, VarBstrFromDate(36526.5, 0x409, VAR_DATEVALUEONLY, text.Out()));
  EXPECT_EQ(L"1/1/2000", text.str());
  EXPECT_EQ(S_OK, VarBstrFromDate(36526.5, 0x409, VAR_TIMEVALUEONLY, text.Out()));
  EXPECT_EQ(L"12:00:00 PM", text.str());
}

TEST_P(DateTexts, TextsParseToDates) {
  Run({
      {Str(L"1/2/2000"), VT_DATE, S_OK, Date(36527)},
      {Str(L" 1/2/2000 1:02:03 PM "), VT_DATE, S_OK, Date(DateOf(2000, 1, 2, 13, 2, 3))},
      {Str(L"1/2/2000 13:02"), VT_DATE, S_OK, Date(DateOf(2000, 1, 2, 13, 2))},
      {Str(L"1/2/2000 12:00:00 AM"), VT_DATE, S_OK, Date(36527)},
      {Str(L"13:04:05"), VT_DATE, S_OK, Date((13 * 3600 + 4 * 60 + 5) / 86400.0)},
      {Str(L"3 PM"), VT_DATE, S_OK, Date(0.625)},
      {Str(L"2000-01-02"), VT_DATE, S_OK, Date(36527)},
      {Str(L"2000/1/2 6:00"), VT_DATE, S_OK, Date(36527.25)},
      {Str(L"January 2, 2000"), VT_DATE, S_OK, Date(36527)},
      {Str(L"Sunday, January 2, 2000"), VT_DATE, S_OK, Date(36527)},
      {Str(L"2 Jan 2000"), VT_DATE, S_OK, Date(36527)},
      {Str(L"jan 2000"), VT_DATE, S_OK, Date(36526)},
      {Str(L"12/30/1899"), VT_DATE, S_OK, Date(0)},
      {Str(L"1/2/99"), VT_DATE, S_OK, Date(DateOf(1999, 1, 2))},
      {Str(L"1/2/29"), VT_DATE, S_OK, Date(DateOf(2029, 1, 2))},
      {Str(L"13/1/2000"), VT_DATE, S_OK, Date(DateOf(2000, 1, 13))},
      {Str(L"2/30/2000"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"36526"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"abc"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L""), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1/2/2000 25:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1/2/3/4"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {R8(36526.5), VT_DATE, S_OK, Date(36526.5)},
      {R8(2958466), VT_DATE, DISP_E_OVERFLOW, {}},
      {Date(36526.5), VT_R8, S_OK, R8(36526.5)},
  });
}

// "." between numbers separates the parts of a time, as ":" does (the date
// separator is "/"), under either decimal separator: two numbers are hours
// and minutes, and three numbers are no date.
TEST_P(DateTexts, DotsSeparateTheHoursAndMinutesOfATime) {
  auto at = [](long hour, long minute) { return Date((hour * 3600 + minute * 60) / 86400.0); };
  Run({
      {Str(L"0.1"), VT_DATE, S_OK, at(0, 1)},
      {Str(L"2.5"), VT_DATE, S_OK, at(2, 5)},
      {Str(L" 12.31 "), VT_DATE, S_OK, at(12, 31)},
      {Str(L"1.5 PM"), VT_DATE, S_OK, at(13, 5)},
      {Str(L"1/2/2000 13.02"), VT_DATE, S_OK, Date(DateOf(2000, 1, 2, 13, 2))},
      {Str(L"02.01.1970"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"25.12.2024"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"13.1.2000"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"12.25.2024"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1.5.2024"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"2000.1.2"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"2.60"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1.5 10:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},  // two times
      {Str(L"13/1/2000"), VT_DATE, S_OK, Date(DateOf(2000, 1, 13))},
  });
  DATE date = -1;
  ASSERT_EQ(S_OK, VarDateFromStr(L"0.1", 0x409, 0, &date));
  EXPECT_NEAR(0.000694444, date, 1e-9);
  ASSERT_EQ(S_OK, VarDateFromStr(L"2.5", 0x409, 0, &date));
  EXPECT_NEAR(0.0868055, date, 1e-7);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VarDateFromStr(L"02.01.1970", 0x409, 0, &date));
}

// AM and PM turn a 12-hour time into a 24-hour one: PM adds 12 to an hour
// below 12, also to a zero hour, and 12 AM is midnight. An hour from 13 on
// is a 24-hour time already and keeps it, whichever word follows.
TEST_P(DateTexts, AmAndPmAfterAZeroOrA24Hour) {
  auto at = [](long hour, long minute) { return Date((hour * 3600 + minute * 60) / 86400.0); };
  Run({
      {Str(L"0:30 PM"), VT_DATE, S_OK, at(12, 30)},
      {Str(L"00:30 pm"), VT_DATE, S_OK, at(12, 30)},
      {Str(L"0 PM"), VT_DATE, S_OK, Date(0.5)},
      {Str(L"1/2/2000 0:15 PM"), VT_DATE, S_OK, Date(DateOf(2000, 1, 2, 12, 15))},
      {Str(L"0:30 AM"), VT_DATE, S_OK, at(0, 30)},
      {Str(L"0:30 am"), VT_DATE, S_OK, at(0, 30)},
      {Str(L"12:30 AM"), VT_DATE, S_OK, at(0, 30)},
      {Str(L"12:30 PM"), VT_DATE, S_OK, at(12, 30)},
      {Str(L"13:00 PM"), VT_DATE, S_OK, at(13, 0)},
      {Str(L"13:00 AM"), VT_DATE, S_OK, at(13, 0)},
      {Str(L"13 PM"), VT_DATE, S_OK, at(13, 0)},
      {Str(L"23:59 am"), VT_DATE, S_OK, at(23, 59)},
      {Str(L"1/2/2000 13:02:03 PM"), VT_DATE, S_OK, Date(DateOf(2000, 1, 2, 13, 2, 3))},
      {Str(L"24:00 PM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"24:00 AM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"12:60 PM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
  });
}

// Two numbers with one "," between them and nothing else read as a number,
// not as a date, and so do those with "." that make no time. With a time
// beside them, or "/" or "-" between them, two numbers are a date: month
// and day of this year.
TEST_P(DateTexts, ANumberWithOneSeparatorIsNoDate) {
  Run({
      {Str(L"1,5"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"2024.5"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"45000.5"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"31.12"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {Str(L"5 Jan 2024"), VT_DATE, S_OK, Date(DateOf(2024, 1, 5))},
  });
  // The year is the current one: read it beside a text that has no doubt
  // about it, before and after.
  const wchar_t* const texts[][2] = {
      {L"1/5", L"1/5/%d"}, {L"1-5", L"1/5/%d"}, {L"12/31", L"12/31/%d"}, {L"1,5 10:00", L"1/5/%d 10:00"}};
  for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
    DATE before = -1, date = -2, after = -3;
    ASSERT_EQ(S_OK, VarDateFromStr(ThisYear(texts[i][1]).c_str(), 0x409, 0, &before)) << i;
    ASSERT_EQ(S_OK, VarDateFromStr(texts[i][0], 0x409, 0, &date)) << i;
    ASSERT_EQ(S_OK, VarDateFromStr(ThisYear(texts[i][1]).c_str(), 0x409, 0, &after)) << i;
    EXPECT_TRUE(date == before || date == after) << i;
  }
}

// Years below 1000 are written without leading zeros; VARIANT_USE_NLS
// writes both the day and the time, also where one of them is zero.
TEST_P(DateTexts, TextFormsOfTheFirstYearsAndOfTheNlsForm) {
  Run({
      {Date(-657434), VT_BSTR, S_OK, Str(L"1/1/100")},
      {Date(36526), VT_BSTR, S_OK, Str(L"1/1/2000 12:00:00 AM"), VARIANT_USE_NLS},
      {Date(-657434.5), VT_BSTR, S_OK, Str(L"1/1/100 12:00:00 PM")},
      {Date(DateOf(999, 12, 31)), VT_BSTR, S_OK, Str(L"12/31/999")},
      {Str(L"1/1/100"), VT_DATE, S_OK, Date(-657434)},
      {Date(0.25), VT_BSTR, S_OK, Str(L"12/30/1899 6:00:00 AM"), VARIANT_USE_NLS},
      {Date(36526.5), VT_BSTR, S_OK, Str(L"1/1/2000 12:00:00 PM"), VARIANT_USE_NLS},
      {Date(-657434), VT_BSTR, S_OK, Str(L"1/1/100 12:00:00 AM"), VARIANT_USE_NLS},
      {Date(36526), VT_BSTR, S_OK, Str(L"1/1/2000")},
      {Date(0.25), VT_BSTR, S_OK, Str(L"6:00:00 AM")},
  });
  Bstr text;
  EXPECT_EQ(S_OK, VarBstrFromDate(0, 0x409, LOCALE_USE_NLS, text.Out()));
  EXPECT_EQ(L"12/30/1899 12:00:00 AM", text.str());
  EXPECT_EQ(S_OK, VarBstrFromDate(36526.5, 0x409, LOCALE_USE_NLS | VAR_DATEVALUEONLY, text.Out()));
  EXPECT_EQ(L"1/1/2000", text.str());
}

TEST_P(DateTexts, OwnTextFormReadsBack) {
  const double dates[] = {36526, 36526.5, 0.75, -1.5, DateOf(2024, 2, 29, 23, 59, 59), DateOf(1850, 7, 4, 8, 5, 6),
                          -657434, DateOf(999, 3, 4, 5, 6, 7)};
  for (double date : dates) {
    Bstr text;
    ASSERT_EQ(S_OK, VarBstrFromDate(date, 0x409, 0, text.Out()));
    DATE back = -1;
    ASSERT_EQ(S_OK, VarDateFromStr(text, 0x409, 0, &back)) << text.str().size();
    EXPECT_NEAR(date, back, 1e-9);
  }
}
