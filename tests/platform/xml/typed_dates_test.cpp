// Typed values of the date types: the DATE a text reads as, counted from
// 30 December 1899 as OLE Automation counts it.
#include <gtest/gtest.h>

#include "../platform/xml/xml_typed.h"
#include "oleaut/oleauto.h"

namespace {

using qx::xml::ParseTypedText;
using qx::xml::XdrDataType;

TEST(TypedDates, ReadAsOleAutomationDates) {
  struct Row {
    XdrDataType type;
    const wchar_t* text;
    double date;
    SYSTEMTIME time;  // the same moment for SystemTimeToVariantTime (day of week unused)
  };
  const Row rows[] = {
      {XdrDataType::Date, L"1899-12-30", 0.0, {1899, 12, 0, 30, 0, 0, 0, 0}},
      {XdrDataType::Date, L"2000-01-01", 36526.0, {2000, 1, 0, 1, 0, 0, 0, 0}},
      {XdrDataType::Date, L"1900-03-01", 61.0, {1900, 3, 0, 1, 0, 0, 0, 0}},
      {XdrDataType::Date, L"2024-02-29", 45351.0, {2024, 2, 0, 29, 0, 0, 0, 0}},
      {XdrDataType::Date, L"1800-01-01", -36522.0, {1800, 1, 0, 1, 0, 0, 0, 0}},
      {XdrDataType::DateTime, L"2000-01-01T06:00:00", 36526.25, {2000, 1, 0, 1, 6, 0, 0, 0}},
      {XdrDataType::DateTime, L"1899-12-29T18:00:00", -1.75, {1899, 12, 0, 29, 18, 0, 0, 0}},
      {XdrDataType::DateTimeTz, L"2000-01-01T12:00:00+02:00", 36526.5, {2000, 1, 0, 1, 12, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::string(row.text, row.text + wcslen(row.text)));
    VARIANT value;
    ASSERT_TRUE(ParseTypedText(row.text, row.type, &value));
    ASSERT_EQ(VT_DATE, value.vt);
    EXPECT_DOUBLE_EQ(row.date, value.date);
    double expected = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&row.time, &expected));
    EXPECT_DOUBLE_EQ(expected, value.date);
  }
}

}  // namespace
