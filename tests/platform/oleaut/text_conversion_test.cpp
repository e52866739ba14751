// Number texts both ways, under the "." and the "," decimal separator: the
// separators swap roles, numbers without them read and write the same.
#include <cmath>
#include <limits>
#include <string>

#include "variant_values.h"

class TextConversion : public EachLocale {};
QX_RUN_UNDER_EACH_LOCALE(TextConversion);

TEST_P(TextConversion, IntegerTextsTakeBlanksSignsSeparatorsExponentsAndHex) {
  Run({
      {Str(L" 12 "), VT_I4, S_OK, I4(12)},
      {Str(L"\t7\n"), VT_I4, S_OK, I4(7)},
      {Str(L"+12"), VT_I4, S_OK, I4(12)},
      {Str(L"-12"), VT_I4, S_OK, I4(-12)},
      {Str(L"12-"), VT_I4, S_OK, I4(-12)},
      {Str(L"(12)"), VT_I4, S_OK, I4(-12)},
      {Str(L"1,234"), VT_I4, S_OK, I4(1234), Comma(I4(1))},
      {Str(L"1,234.5"), VT_I4, S_OK, I4(1234), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"1,235.5"), VT_I4, S_OK, I4(1236), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"1.234,5"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(I4(1234))},
      {Str(L"1.235,5"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(I4(1236))},
      {Str(L"1,234,567"), VT_I4, S_OK, I4(1234567), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"1.234.567"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(I4(1234567))},
      {Str(L"0.5"), VT_I4, S_OK, I4(0), Comma(I4(5))},
      {Str(L"1.5"), VT_I4, S_OK, I4(2), Comma(I4(15))},
      {Str(L"2.5"), VT_I4, S_OK, I4(2), Comma(I4(25))},
      {Str(L"-2.5"), VT_I4, S_OK, I4(-2), Comma(I4(-25))},
      {Str(L"2.50001"), VT_I4, S_OK, I4(3), Comma(I4(250001))},
      {Str(L"1,5"), VT_I4, S_OK, I4(15), Comma(I4(2))},
      {Str(L"2,5"), VT_I4, S_OK, I4(25), Comma(I4(2))},
      {Str(L"-2,5"), VT_I4, S_OK, I4(-25), Comma(I4(-2))},
      {Str(L"1e3"), VT_I4, S_OK, I4(1000)},
      {Str(L"1.5E+2"), VT_I4, S_OK, I4(150), Comma(I4(1500))},
      {Str(L"1,5E+2"), VT_I4, S_OK, I4(1500), Comma(I4(150))},
      {Str(L"25e-1"), VT_I4, S_OK, I4(2)},
      {Str(L"&HFF"), VT_I4, S_OK, I4(255)},
      {Str(L"&h1f"), VT_I4, S_OK, I4(31)},
      {Str(L" &HFFFFFFFF "), VT_I4, S_OK, I4(-1)},
      {Str(L"&H7FFFFFFF"), VT_I4, S_OK, I4(2147483647)},
      {Str(L"&O17"), VT_I4, S_OK, I4(15)},
      {Str(L"&HFFFF"), VT_I2, S_OK, I2(-1)},
      {Str(L"&HFFFF"), VT_UI2, S_OK, UI2(65535)},
      {Str(L"&HFFFF"), VT_I4, S_OK, I4(65535)},
      {Str(L"&H100"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Str(L"&H1FFFFFFFF"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"&H10000000000000000"), VT_UI8, DISP_E_OVERFLOW, {}},
      {Str(L"&HFFFFFFFFFFFFFFFF"), VT_UI8, S_OK, UI8(18446744073709551615ULL)},
      {Str(L"&H1.5"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&H1,5"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"2147483647"), VT_I4, S_OK, I4(2147483647)},
      {Str(L"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"2,147,483,647"), VT_I4, S_OK, I4(2147483647), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"2.147.483.648"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(DISP_E_OVERFLOW)},
      {Str(L"1e10"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"1e99999"), VT_I4, DISP_E_OVERFLOW, {}},
      {Str(L"-9223372036854775808"), VT_I8, S_OK, I8(std::numeric_limits<LONG64>::min())},
      {Str(L"18446744073709551615"), VT_UI8, S_OK, UI8(18446744073709551615ULL)},
      {Str(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"   "), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"."), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L","), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"1e"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"(12"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&H"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Str(L"&HG"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      // A thousands separator needs a digit before it.
      {Str(L",5"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(I4(0))},
      {Str(L".5"), VT_I4, S_OK, I4(0), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"-,5"), VT_I4, DISP_E_TYPEMISMATCH, {}, Comma(I4(0))},
      {Str(L"-.5"), VT_I4, S_OK, I4(0), Comma(DISP_E_TYPEMISMATCH)},
  });
}

TEST_P(TextConversion, RealCurrencyAndDecimalTexts) {
  Run({
      {Str(L"1.5"), VT_R8, S_OK, R8(1.5), Comma(R8(15))},
      {Str(L"1,5"), VT_R8, S_OK, R8(15), Comma(R8(1.5))},
      {Str(L" -1.25e-2 "), VT_R8, S_OK, R8(-0.0125), Comma(R8(-1.25))},
      {Str(L"-0,25e1"), VT_R8, S_OK, R8(-250), Comma(R8(-2.5))},
      {Str(L"1,000.25"), VT_R8, S_OK, R8(1000.25), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L"1.000,25"), VT_R8, DISP_E_TYPEMISMATCH, {}, Comma(R8(1000.25))},
      {Str(L"1.234,5"), VT_R8, DISP_E_TYPEMISMATCH, {}, Comma(R8(1234.5))},
      {Str(L"0.1"), VT_R8, S_OK, R8(0.1), Comma(R8(1))},
      {Str(L"0,1"), VT_R8, S_OK, R8(1), Comma(R8(0.1))},
      {Str(L".5"), VT_R8, S_OK, R8(0.5), Comma(DISP_E_TYPEMISMATCH)},
      {Str(L",5"), VT_R8, DISP_E_TYPEMISMATCH, {}, Comma(R8(0.5))},
      {Str(L"5."), VT_R8, S_OK, R8(5)},  // under "," a thousands separator ends the digits
      {Str(L"5,"), VT_R8, S_OK, R8(5)},
      {Str(L"1D2"), VT_R8, S_OK, R8(100)},
      {Str(L"1.7976931348623157e308"), VT_R8, S_OK, R8(1.7976931348623157e308), Comma(DISP_E_OVERFLOW)},
      {Str(L"1,7976931348623157e308"), VT_R8, DISP_E_OVERFLOW, {}, Comma(R8(1.7976931348623157e308))},
      {Str(L"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
      {Str(L"1e-400"), VT_R8, S_OK, R8(0)},
      {Str(L"123456789012345678901234567890"), VT_R8, S_OK, R8(1.2345678901234568e29)},
      {Str(L"&HFFFF"), VT_R8, S_OK, R8(-1)},
      {Str(L"3.4028234e38"), VT_R4, S_OK, R4(3.4028234e38f), Comma(DISP_E_OVERFLOW)},
      {Str(L"3,4028234e38"), VT_R4, DISP_E_OVERFLOW, {}, Comma(R4(3.4028234e38f))},
      {Str(L"3.4028236e38"), VT_R4, DISP_E_OVERFLOW, {}},
      {Str(L"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
      {Str(L"0.1"), VT_R4, S_OK, R4(0.1f), Comma(R4(1))},
      {Str(L"0,1"), VT_R4, S_OK, R4(1), Comma(R4(0.1f))},
      {Str(L"1.23456"), VT_CY, S_OK, Cy(12346), Comma(Cy(1234560000))},
      {Str(L"1,23456"), VT_CY, S_OK, Cy(1234560000), Comma(Cy(12346))},
      {Str(L"0.00005"), VT_CY, S_OK, Cy(0), Comma(Cy(50000))},
      {Str(L"0,00005"), VT_CY, S_OK, Cy(50000), Comma(Cy(0))},
      {Str(L"0.00015"), VT_CY, S_OK, Cy(2), Comma(Cy(150000))},
      {Str(L"0,00015"), VT_CY, S_OK, Cy(150000), Comma(Cy(2))},
      {Str(L"-0.00025"), VT_CY, S_OK, Cy(-2), Comma(Cy(-250000))},
      {Str(L"922337203685477.5807"), VT_CY, S_OK, Cy(std::numeric_limits<LONG64>::max()), Comma(DISP_E_OVERFLOW)},
      {Str(L"922337203685477,5807"), VT_CY, DISP_E_OVERFLOW, {}, Comma(Cy(std::numeric_limits<LONG64>::max()))},
      {Str(L"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
      {Str(L"922337203685477,5808"), VT_CY, DISP_E_OVERFLOW, {}},
      {Str(L"1.50"), VT_DECIMAL, S_OK, Dec(1, false, 0, 15), Comma(Dec(0, false, 0, 150))},
      {Str(L"1,50"), VT_DECIMAL, S_OK, Dec(0, false, 0, 150), Comma(Dec(1, false, 0, 15))},
      {Str(L"-0.001"), VT_DECIMAL, S_OK, Dec(3, true, 0, 1), Comma(Dec(0, true, 0, 1))},
      {Str(L"-0,001"), VT_DECIMAL, S_OK, Dec(0, true, 0, 1), Comma(Dec(3, true, 0, 1))},
      {Str(L"1e3"), VT_DECIMAL, S_OK, Dec(0, false, 0, 1000)},
      {Str(L"79228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL)},
      {Str(L"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
      {Str(L"0.0000000000000000000000000001"), VT_DECIMAL, S_OK, Dec(28, false, 0, 1), Comma(Dec(0, false, 0, 1))},
      {Str(L"0,0000000000000000000000000001"), VT_DECIMAL, S_OK, Dec(0, false, 0, 1), Comma(Dec(28, false, 0, 1))},
      {Str(L"7.9228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(28, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL),
       Comma(Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL))},
      {Str(L"7,9228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL),
       Comma(Dec(28, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL))},
  });
}

// Digits past the 800 that a number text keeps still round it: 1 + 2^-53 lies
// half-way between two doubles, and a non-zero digit far behind it decides.
TEST_P(TextConversion, DigitsBeyondThoseKeptStillRoundTheValue) {
  const std::wstring tie = L"1" L"00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53, 54 digits
  const std::wstring zeros(900, L'0');
  const std::wstring above = tie + zeros + L"1e-954", exact = tie + zeros + L"e-953";
  const std::wstring oneAndZeros = L"1" + zeros + L"e-900";
  Run({
      {Str(above.c_str()), VT_R8, S_OK, R8(std::nextafter(1.0, 2.0))},
      {Str(exact.c_str()), VT_R8, S_OK, R8(1.0)},  // the tie itself goes to the even neighbour
      {Str(oneAndZeros.c_str()), VT_R8, S_OK, R8(1.0)},
  });
}

TEST_P(TextConversion, NumbersToTextInWindowsForms) {
  Run({
      {I4(-42), VT_BSTR, S_OK, Str(L"-42")},
      {UI8(18446744073709551615ULL), VT_BSTR, S_OK, Str(L"18446744073709551615")},
      {I8(std::numeric_limits<LONG64>::min()), VT_BSTR, S_OK, Str(L"-9223372036854775808")},
      {I1(-128), VT_BSTR, S_OK, Str(L"-128")},
      {R8(1.5), VT_BSTR, S_OK, Str(L"1.5"), Comma(Str(L"1,5"))},
      {R8(0.1), VT_BSTR, S_OK, Str(L"0.1"), Comma(Str(L"0,1"))},
      {R8(1.0 / 3), VT_BSTR, S_OK, Str(L"0.333333333333333"), Comma(Str(L"0,333333333333333"))},
      {R8(2.0 / 3), VT_BSTR, S_OK, Str(L"0.666666666666667"), Comma(Str(L"0,666666666666667"))},
      {R8(100), VT_BSTR, S_OK, Str(L"100")},
      {R8(1234.5), VT_BSTR, S_OK, Str(L"1234.5"), Comma(Str(L"1234,5"))},  // never grouped
      {R8(-0.5), VT_BSTR, S_OK, Str(L"-0.5"), Comma(Str(L"-0,5"))},
      {R8(0), VT_BSTR, S_OK, Str(L"0")},
      {R8(0.0001), VT_BSTR, S_OK, Str(L"0.0001"), Comma(Str(L"0,0001"))},
      {R8(123456789012345.0), VT_BSTR, S_OK, Str(L"123456789012345")},
      {R8(1e15), VT_BSTR, S_OK, Str(L"1E+15")},
      {R8(1234567890123456.0), VT_BSTR, S_OK, Str(L"1.23456789012346E+15"), Comma(Str(L"1,23456789012346E+15"))},
      {R8(1e20), VT_BSTR, S_OK, Str(L"1E+20")},
      {R8(-1e100), VT_BSTR, S_OK, Str(L"-1E+100")},
      {R8(0.1 + 0.2), VT_BSTR, S_OK, Str(L"0.3"), Comma(Str(L"0,3"))},
      {R4(1.5f), VT_BSTR, S_OK, Str(L"1.5"), Comma(Str(L"1,5"))},
      {R4(0.1f), VT_BSTR, S_OK, Str(L"0.1"), Comma(Str(L"0,1"))},
      {R4(0.25f), VT_BSTR, S_OK, Str(L"0.25"), Comma(Str(L"0,25"))},
      {R4(3.14159274f), VT_BSTR, S_OK, Str(L"3.141593"), Comma(Str(L"3,141593"))},
      {R4(1234567.f), VT_BSTR, S_OK, Str(L"1234567")},
      {R4(16777216.f), VT_BSTR, S_OK, Str(L"1.677722E+07"), Comma(Str(L"1,677722E+07"))},
      {Cy(15000), VT_BSTR, S_OK, Str(L"1.5"), Comma(Str(L"1,5"))},
      {Cy(10000), VT_BSTR, S_OK, Str(L"1")},
      {Cy(-1), VT_BSTR, S_OK, Str(L"-0.0001"), Comma(Str(L"-0,0001"))},
      {Cy(12345678), VT_BSTR, S_OK, Str(L"1234.5678"), Comma(Str(L"1234,5678"))},
      {Cy(std::numeric_limits<LONG64>::min()), VT_BSTR, S_OK, Str(L"-922337203685477.5808"),
       Comma(Str(L"-922337203685477,5808"))},
      {Dec(2, false, 0, 150), VT_BSTR, S_OK, Str(L"1.5"), Comma(Str(L"1,5"))},
      {Dec(2, true, 0, 150), VT_BSTR, S_OK, Str(L"-1.5"), Comma(Str(L"-1,5"))},
      {Dec(0, true, 0, 5), VT_BSTR, S_OK, Str(L"-5")},
      {Dec(3, false, 0, 1), VT_BSTR, S_OK, Str(L"0.001"), Comma(Str(L"0,001"))},
      {Dec(4, false, 0, 10000), VT_BSTR, S_OK, Str(L"1")},
      {Dec(28, false, 0, 1), VT_BSTR, S_OK, Str(L"0.0000000000000000000000000001"),
       Comma(Str(L"0,0000000000000000000000000001"))},
      {Dec(0, false, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL), VT_BSTR, S_OK, Str(L"79228162514264337593543950335")},
  });
}

// Fixed notation as long as it needs at most 15 digits (R8) or 7 (R4), the
// zeros after the decimal separator counted; E notation beyond.
TEST_P(TextConversion, RealsToTextStayFixedWhileTheirDigitsFit) {
  Run({
      {R8(0.0000056789), VT_BSTR, S_OK, Str(L"0.0000056789"), Comma(Str(L"0,0000056789"))},
      {R8(0.00001), VT_BSTR, S_OK, Str(L"0.00001"), Comma(Str(L"0,00001"))},
      {R8(-1.5e-7), VT_BSTR, S_OK, Str(L"-0.00000015"), Comma(Str(L"-0,00000015"))},
      {R8(5.6789e-11), VT_BSTR, S_OK, Str(L"0.000000000056789"), Comma(Str(L"0,000000000056789"))},
      {R8(1e-12), VT_BSTR, S_OK, Str(L"0.000000000001"), Comma(Str(L"0,000000000001"))},
      {R8(1e-15), VT_BSTR, S_OK, Str(L"0.000000000000001"), Comma(Str(L"0,000000000000001"))},
      {R8(75.0 / 999), VT_BSTR, S_OK, Str(L"7.50750750750751E-02"), Comma(Str(L"7,50750750750751E-02"))},
      {R8(1.0 / 30), VT_BSTR, S_OK, Str(L"3.33333333333333E-02"), Comma(Str(L"3,33333333333333E-02"))},
      {R8(5.6789e-12), VT_BSTR, S_OK, Str(L"5.6789E-12"), Comma(Str(L"5,6789E-12"))},
      {R8(-1e-16), VT_BSTR, S_OK, Str(L"-1E-16")},
      {R8(1.23456789012345e-5), VT_BSTR, S_OK, Str(L"1.23456789012345E-05"), Comma(Str(L"1,23456789012345E-05"))},
      {R8(0.123456789012345), VT_BSTR, S_OK, Str(L"0.123456789012345"), Comma(Str(L"0,123456789012345"))},
      {R8(999999999999999.0), VT_BSTR, S_OK, Str(L"999999999999999")},
      {R8(9999999999999999.0), VT_BSTR, S_OK, Str(L"1E+16")},
      {R4(0.00001f), VT_BSTR, S_OK, Str(L"0.00001"), Comma(Str(L"0,00001"))},
      {R4(0.0001234f), VT_BSTR, S_OK, Str(L"0.0001234"), Comma(Str(L"0,0001234"))},
      {R4(1.5e-7f), VT_BSTR, S_OK, Str(L"1.5E-07"), Comma(Str(L"1,5E-07"))},
      {R4(1.0f / 30), VT_BSTR, S_OK, Str(L"3.333334E-02"), Comma(Str(L"3,333334E-02"))},
      {R4(9999999.f), VT_BSTR, S_OK, Str(L"9999999")},
      {R4(1e10f), VT_BSTR, S_OK, Str(L"1E+10")},
  });
}

// An R4 keeps 7 significant digits of its decimal value, a half rounded
// away from zero; so does an R8 at 15.
TEST_P(TextConversion, RealDigitsRoundTheirDecimalValueHalfAwayFromZero) {
  Run({
      {R4(654322.23456f), VT_BSTR, S_OK, Str(L"654322.3"), Comma(Str(L"654322,3"))},
      {R4(1234568.5f), VT_BSTR, S_OK, Str(L"1234569")},
      {R4(-1234568.5f), VT_BSTR, S_OK, Str(L"-1234569")},
      {R4(0.3333333f), VT_BSTR, S_OK, Str(L"0.3333333"), Comma(Str(L"0,3333333"))},
      {R4(999999.96875f), VT_BSTR, S_OK, Str(L"1000000")},
      {R4(654322.23456f), VT_DECIMAL, S_OK, Dec(1, false, 0, 6543223)},
      {R8(2.5), VT_BSTR, S_OK, Str(L"2.5"), Comma(Str(L"2,5"))},
      {R8(100000000000000.5), VT_BSTR, S_OK, Str(L"100000000000001")},
      {R8(100000000000001.5), VT_BSTR, S_OK, Str(L"100000000000002")},
      {R8(-100000000000000.5), VT_BSTR, S_OK, Str(L"-100000000000001")},
      {R8(999999999999999.5), VT_BSTR, S_OK, Str(L"1E+15")},
  });
  Bstr text;
  ASSERT_EQ(S_OK, VarBstrFromR4(654322.23456f, 0x409, 0, text.Out()));
  EXPECT_EQ(IsComma() ? L"654322,3" : L"654322.3", text.str());
}

// The largest and smallest currency values keep their signs in every form.
TEST_P(TextConversion, CurrencyAtTheRangeLimits) {
  const LONG64 kMax = std::numeric_limits<LONG64>::max(), kMin = std::numeric_limits<LONG64>::min();
  Run({
      {Cy(kMax), VT_BSTR, S_OK, Str(L"922337203685477.5807"), Comma(Str(L"922337203685477,5807"))},
      {Cy(kMax - 1), VT_BSTR, S_OK, Str(L"922337203685477.5806"), Comma(Str(L"922337203685477,5806"))},
      {Cy(kMin), VT_BSTR, S_OK, Str(L"-922337203685477.5808"), Comma(Str(L"-922337203685477,5808"))},
      {Cy(kMin + 1), VT_BSTR, S_OK, Str(L"-922337203685477.5807"), Comma(Str(L"-922337203685477,5807"))},
      {Cy(kMax - 5807), VT_BSTR, S_OK, Str(L"922337203685477")},
      {Cy(kMax), VT_DECIMAL, S_OK, Dec(4, false, 0, 9223372036854775807ULL)},
      {Cy(kMin), VT_DECIMAL, S_OK, Dec(4, true, 0, 9223372036854775808ULL)},
      {Cy(kMax), VT_I8, S_OK, I8(922337203685478LL)},
      {Cy(kMin), VT_I8, S_OK, I8(-922337203685478LL)},
      {Cy(kMax), VT_R8, S_OK, R8(922337203685477.5807)},
      {Cy(kMin), VT_R8, S_OK, R8(-922337203685477.5808)},
      {Str(L"922337203685477.5807"), VT_CY, S_OK, Cy(kMax), Comma(DISP_E_OVERFLOW)},
      {Str(L"-922337203685477,5808"), VT_CY, DISP_E_OVERFLOW, {}, Comma(Cy(kMin))},
  });
  const LONG64 limits[] = {kMax, kMin};
  for (LONG64 limit : limits) {
    Bstr text;
    ASSERT_EQ(S_OK, VarBstrFromCy(MakeCy(limit), 0x409, 0, text.Out()));
    EXPECT_EQ(limit < 0, text.str()[0] == L'-') << limit;
  }
}

TEST_P(TextConversion, TextToNumberToTextRoundTrips) {
  const double values[] = {1.5, -0.125, 123456.789, 1e-10, 6.02214076e23, 0.3, 299792458, 1234567.25};
  for (double value : values) {
    VARIANT v, t;
    VariantInit(&t);
    v.vt = VT_R8;
    v.dblVal = value;
    ASSERT_EQ(S_OK, VariantChangeType(&t, &v, 0, VT_BSTR));
    ASSERT_EQ(S_OK, VariantChangeType(&t, &t, 0, VT_R8));
    EXPECT_EQ(value, t.dblVal);
  }
  const LONG64 currencies[] = {15000, -1, 12345678, std::numeric_limits<LONG64>::max()};
  for (LONG64 scaled : currencies) {
    VARIANT v, t;
    VariantInit(&t);
    v.vt = VT_CY;
    v.cyVal.int64 = scaled;
    ASSERT_EQ(S_OK, VariantChangeType(&t, &v, 0, VT_BSTR));
    ASSERT_EQ(S_OK, VariantChangeType(&t, &t, 0, VT_CY));
    EXPECT_EQ(scaled, t.cyVal.int64);
  }
}

// VARIANT_NOUSEROVERRIDE reads the system locale's separators, whatever the
// user has chosen.
TEST_P(TextConversion, NoUserOverrideReadsTheSystemSeparators) {
  ASSERT_TRUE(QxSetUserLocaleSeparators(IsComma() ? L"." : L",", IsComma() ? L"," : L"."));
  Run({
      {Str(L"1.5"), VT_R8, S_OK, R8(15), Comma(R8(1.5))},
      {R8(1.5), VT_BSTR, S_OK, Str(L"1,5"), Comma(Str(L"1.5"))},
      {Str(L"1.5"), VT_R8, S_OK, R8(1.5), Comma(R8(15)), VARIANT_NOUSEROVERRIDE},
      {R8(1.5), VT_BSTR, S_OK, Str(L"1.5"), Comma(Str(L"1,5")), VARIANT_NOUSEROVERRIDE},
  });
}

// A conversion keeps what the locale answered, and still follows a change
// of the separators made between two conversions on the same thread.
TEST(TextConversionLocale, AChangedSeparatorIsSeenByTheNextConversion) {
  auto toReal = [](const wchar_t* text) {
    VARIANT v, r;
    VariantInit(&r);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    const HRESULT hr = VariantChangeType(&r, &v, 0, VT_R8);
    VariantClear(&v);
    return hr == S_OK ? r.dblVal : -1.0;
  };
  ASSERT_TRUE(QxSetLocaleSeparators(L".", L","));
  EXPECT_EQ(1.5, toReal(L"1.5"));
  ASSERT_TRUE(QxSetLocaleSeparators(L",", L"."));
  EXPECT_EQ(1.5, toReal(L"1,5"));
  EXPECT_EQ(15.0, toReal(L"1.5"));
  QxResetLocaleSeparators();
  ASSERT_TRUE(QxSetUserLocaleSeparators(L"'", nullptr));
  EXPECT_EQ(2.25, toReal(L"2'25"));
  QxResetLocaleSeparators();
}
