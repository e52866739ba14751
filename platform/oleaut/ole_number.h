// Exact number work behind the conversions: number texts as Windows'
// VarParseNumFromStr reads them, banker's rounding of exact values, 96-bit
// DECIMAL mantissas, and the Windows text forms of R4, R8, CY and DECIMAL.
#pragma once

#include <string>

#include "ole_locale.h"
#include "oleaut/oaidl.h"

namespace qx {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// A parsed number text. Decimal: value = digits * 10^exp10 with no leading or
// trailing zeros in digits (empty digits is zero). "&H"/"&O" texts keep
// their bit pattern instead.
struct ParsedNumber {
  bool bNegative = false;
  bool bHexOct = false;
  ULONG64 ullBits = 0;
  std::string digits;
  long exp10 = 0;
};

// DISP_E_TYPEMISMATCH for anything that is not a whole number text,
// DISP_E_OVERFLOW for hex or octal beyond 64 bits.
HRESULT ParseNumberText(const OLECHAR* psz, const OleLocale& locale, ParsedNumber& out);

// The value times 10^shift, rounded half to even. DISP_E_OVERFLOW beyond
// 10^38 in magnitude.
HRESULT RoundParsed(const ParsedNumber& number, long shift, Int128& value);
HRESULT ParsedToDouble(const ParsedNumber& number, double& value);
HRESULT ParsedToFloat(const ParsedNumber& number, float& value);
HRESULT ParsedToDecimal(const ParsedNumber& number, DECIMAL& value);

// A hex or octal pattern as the smallest signed integer holding it.
Int128 HexOctAsSigned(ULONG64 ullBits);

// Banker's rounding of a quotient: num / 10^power.
Int128 DivRoundEven(Int128 num, int power);
UInt128 Pow10(int power);

// DECIMAL as sign, scale and mantissa (below 2^96).
struct DecParts {
  bool bNegative = false;
  int scale = 0;
  UInt128 mantissa = 0;
};
constexpr UInt128 kDecMax = (static_cast<UInt128>(1) << 96) - 1;
bool UnpackDecimal(const DECIMAL& dec, DecParts& parts);  // false: bad scale or sign
void PackDecimal(const DecParts& parts, DECIMAL& dec);
HRESULT DecimalFromInt(Int128 value, DECIMAL& dec);
// The value rounded to an integer (half to even); no range check.
Int128 DecimalToInt(const DecParts& parts);
double DecimalToDouble(const DecParts& parts);
// -1, 0, 1.
int CompareDecimal(const DecParts& a, const DecParts& b);

// Significant decimal digits of a finite, non-zero double (at most 16,
// rounded half away from zero, trailing zeros removed) and the power of ten
// of the first digit.
void SignificantDigits(double value, int precision, std::string& digits, int& exp10);

// Windows' texts: 15 significant digits for R8 and 7 for R4, in fixed
// notation unless that needs more digits than these (then "1.5E-16"); the
// CY with at most four decimals, the DECIMAL without trailing zeros; the
// locale's decimal separator, no grouping.
std::wstring FormatReal(double value, int precision, const OleLocale& locale);
std::wstring FormatScaled(bool bNegative, UInt128 mantissa, int scale, const OleLocale& locale);

}  // namespace qx
