#include "ole_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "com/hresult.h"

namespace qx {
namespace {

// Digits kept from a text; beyond them only "something non-zero follows"
// matters, for rounding.
constexpr size_t kMaxDigits = 800;
constexpr long kMaxExponent = 100000;

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool Match(const wchar_t*& p, const std::wstring& token) {
  if (token.empty() || std::wcsncmp(p, token.c_str(), token.size()) != 0) return false;
  p += token.size();
  return true;
}

void SkipBlanks(const wchar_t*& p) {
  while (IsBlank(*p)) ++p;
}

HRESULT ParseHexOct(const wchar_t*& p, ParsedNumber& out) {
  wchar_t kind = p[1] | 0x20;
  int shift = kind == L'h' ? 4 : kind == L'o' ? 3 : 0;
  if (!shift) return DISP_E_TYPEMISMATCH;
  p += 2;
  ULONG64 bits = 0;
  const wchar_t* pStart = p;
  for (;; ++p) {
    int digit = -1;
    wchar_t c = *p;
    if (IsDigit(c)) digit = c - L'0';
    else if (shift == 4 && (c | 0x20) >= L'a' && (c | 0x20) <= L'f') digit = (c | 0x20) - L'a' + 10;
    if (digit < 0 || digit >= (1 << shift)) break;
    if (bits >> (64 - shift)) return DISP_E_OVERFLOW;
    bits = (bits << shift) | static_cast<ULONG64>(digit);
  }
  if (p == pStart) return DISP_E_TYPEMISMATCH;
  out.bHexOct = true;
  out.ullBits = bits;
  return S_OK;
}

// The mantissa's digits from the first non-zero one, at most kMaxDigits of
// them, and one more for a sticky digit: collected on the stack, copied once.
struct Mantissa {
  char digits[kMaxDigits + 1];
  size_t size = 0;
};

// Collects mantissa digits; returns false when there are none.
bool ParseMantissa(const wchar_t*& p, const OleLocale& locale, Mantissa& mantissa, long& fracDigits, bool& bSticky) {
  bool bDigit = false, bDecimal = false;
  for (;;) {
    if (IsDigit(*p)) {
      bDigit = true;
      if (mantissa.size < kMaxDigits) {
        if (mantissa.size || *p != L'0') mantissa.digits[mantissa.size++] = static_cast<char>(*p);
        if (bDecimal) ++fracDigits;
      } else {
        if (*p != L'0') bSticky = true;
        if (!bDecimal) --fracDigits;  // an integer digit dropped: scale up
      }
      ++p;
    } else if (!bDecimal && bDigit && Match(p, locale.sThousand)) {
    } else if (!bDecimal && Match(p, locale.sDecimal)) {
      bDecimal = true;
    } else {
      return bDigit;
    }
  }
}

bool ParseExponent(const wchar_t*& p, long& exponent) {
  wchar_t e = *p | 0x20;
  if (e != L'e' && e != L'd') return true;
  const wchar_t* q = p + 1;
  bool bNeg = false;
  if (*q == L'+' || *q == L'-') bNeg = *q++ == L'-';
  if (!IsDigit(*q)) return false;
  long value = 0;
  for (; IsDigit(*q); ++q)
    if (value < kMaxExponent) value = value * 10 + (*q - L'0');
  exponent = bNeg ? -value : value;
  p = q;
  return true;
}

void Normalise(ParsedNumber& out, Mantissa& mantissa, long exp10, bool bSticky) {
  if (bSticky) {
    mantissa.digits[mantissa.size++] = '1';
    --exp10;
  }
  size_t size = mantissa.size;
  while (size && mantissa.digits[size - 1] == '0') --size;
  exp10 = size ? exp10 + static_cast<long>(mantissa.size - size) : 0;
  out.digits.assign(mantissa.digits, size);
  out.exp10 = exp10;
}

}  // namespace

HRESULT ParseNumberText(const OLECHAR* psz, const OleLocale& locale, ParsedNumber& out) {
  // Field by field, so a reused result keeps its digits' storage.
  out.bNegative = out.bHexOct = false;
  out.ullBits = 0;
  out.digits.clear();
  out.exp10 = 0;
  if (!psz) return DISP_E_TYPEMISMATCH;
  const wchar_t* p = psz;
  SkipBlanks(p);
  if (*p == L'&') {
    HRESULT hr = ParseHexOct(p, out);
    if (FAILED(hr)) return hr;
    SkipBlanks(p);
    return *p ? DISP_E_TYPEMISMATCH : S_OK;
  }
  bool bSign = false, bParen = false;
  if (*p == L'+' || *p == L'-') {
    out.bNegative = *p++ == L'-';
    bSign = true;
  } else if (*p == L'(') {
    ++p;
    bParen = bSign = out.bNegative = true;
  }
  Mantissa mantissa;
  long fracDigits = 0, exponent = 0;
  bool bSticky = false;
  if (!ParseMantissa(p, locale, mantissa, fracDigits, bSticky)) return DISP_E_TYPEMISMATCH;
  if (!ParseExponent(p, exponent)) return DISP_E_TYPEMISMATCH;
  if (!bSign && (*p == L'+' || *p == L'-')) out.bNegative = *p++ == L'-';
  if (bParen && *p++ != L')') return DISP_E_TYPEMISMATCH;
  SkipBlanks(p);
  if (*p) return DISP_E_TYPEMISMATCH;
  Normalise(out, mantissa, exponent - fracDigits, bSticky);
  if (out.digits.empty()) out.bNegative = false;
  return S_OK;
}

UInt128 Pow10(int power) {
  UInt128 value = 1;
  while (power-- > 0) value *= 10;
  return value;
}

Int128 DivRoundEven(Int128 num, int power) {
  if (power <= 0) return num;
  Int128 divisor = static_cast<Int128>(Pow10(power));
  Int128 q = num / divisor, r = num % divisor;
  Int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > divisor || (twice == divisor && (q & 1))) q += num < 0 ? -1 : 1;
  return q;
}

HRESULT RoundParsed(const ParsedNumber& number, long shift, Int128& value) {
  value = 0;
  if (number.bHexOct) return E_UNEXPECTED;
  const std::string& d = number.digits;
  if (d.empty()) return S_OK;
  long exp10 = number.exp10 + shift;
  long intLen = static_cast<long>(d.size()) + exp10;
  if (intLen > 38) return DISP_E_OVERFLOW;
  UInt128 magnitude = 0;
  for (long i = 0; i < intLen; ++i) magnitude = magnitude * 10 + (i < static_cast<long>(d.size()) ? d[i] - '0' : 0);
  if (intLen < static_cast<long>(d.size())) {
    // The first dropped digit decides, the ones after it break a tie.
    long first = intLen < 0 ? -1 : intLen;
    int roundDigit = first >= 0 ? d[first] - '0' : 0;
    bool bMore = first >= 0 && first + 1 < static_cast<long>(d.size());
    if (roundDigit > 5 || (roundDigit == 5 && (bMore || (magnitude & 1)))) ++magnitude;
  }
  value = number.bNegative ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
  return S_OK;
}

namespace {

template <class F>
HRESULT ParsedToFloating(const ParsedNumber& number, F& value) {
  value = 0;
  if (number.bHexOct) {
    value = static_cast<F>(HexOctAsSigned(number.ullBits));
    return S_OK;
  }
  if (number.digits.empty()) return S_OK;
  long magnitude = number.exp10 + static_cast<long>(number.digits.size());
  if (magnitude > 400) return DISP_E_OVERFLOW;
  if (magnitude < -400) return S_OK;
  // "[-]digits e exp10", the form from_chars reads, built on the stack: a
  // string built per call was a third of a text's conversion.
  char text[kMaxDigits + 32];  // sign, the digits kept and a sticky one, 'e', exponent
  if (number.digits.size() > kMaxDigits + 1) return E_INVALIDARG;  // not from ParseNumberText
  char* end = text;
  if (number.bNegative) *end++ = '-';
  end = std::copy(number.digits.begin(), number.digits.end(), end);
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof(text), number.exp10).ptr;
  F result{};
  auto [ptr, ec] = std::from_chars(text, end, result);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) return magnitude > 0 ? DISP_E_OVERFLOW : S_OK;
  if (ec != std::errc() || std::isinf(result)) return DISP_E_OVERFLOW;
  value = result;
  return S_OK;
}

}  // namespace

HRESULT ParsedToDouble(const ParsedNumber& number, double& value) { return ParsedToFloating(number, value); }
HRESULT ParsedToFloat(const ParsedNumber& number, float& value) { return ParsedToFloating(number, value); }

Int128 HexOctAsSigned(ULONG64 ullBits) {
  if (ullBits <= 0xFFFF) return static_cast<SHORT>(ullBits);
  if (ullBits <= 0xFFFFFFFFull) return static_cast<LONG>(ullBits);
  return static_cast<LONG64>(ullBits);
}

HRESULT ParsedToDecimal(const ParsedNumber& number, DECIMAL& value) {
  if (number.bHexOct) return DecimalFromInt(HexOctAsSigned(number.ullBits), value);
  DecParts parts;
  parts.bNegative = number.bNegative;
  // The most decimals (at most 28) whose rounded mantissa still fits 96 bits.
  int scale = number.exp10 < 0 ? static_cast<int>(std::min<long>(28, -number.exp10)) : 0;
  long intLen = static_cast<long>(number.digits.size()) + number.exp10;
  if (intLen > 29) return DISP_E_OVERFLOW;
  for (; scale >= 0; --scale) {
    if (intLen + scale > 30) continue;
    Int128 rounded;
    HRESULT hr = RoundParsed(number, scale, rounded);
    if (FAILED(hr)) continue;
    UInt128 magnitude = static_cast<UInt128>(rounded < 0 ? -rounded : rounded);
    if (magnitude > kDecMax) continue;
    parts.scale = scale;
    parts.mantissa = magnitude;
    if (!magnitude) parts.bNegative = false;
    PackDecimal(parts, value);
    return S_OK;
  }
  return DISP_E_OVERFLOW;
}

bool UnpackDecimal(const DECIMAL& dec, DecParts& parts) {
  if (dec.u1.s.scale > 28 || (dec.u1.s.sign & ~DECIMAL_NEG)) return false;
  parts.bNegative = dec.u1.s.sign == DECIMAL_NEG;
  parts.scale = dec.u1.s.scale;
  parts.mantissa = (static_cast<UInt128>(dec.Hi32) << 64) | dec.u2.Lo64;
  return true;
}

void PackDecimal(const DecParts& parts, DECIMAL& dec) {
  dec.u1.s.scale = static_cast<BYTE>(parts.scale);
  dec.u1.s.sign = parts.bNegative ? DECIMAL_NEG : 0;
  dec.Hi32 = static_cast<ULONG>(parts.mantissa >> 64);
  dec.u2.Lo64 = static_cast<ULONGLONG>(parts.mantissa);
}

HRESULT DecimalFromInt(Int128 value, DECIMAL& dec) {
  DecParts parts;
  parts.bNegative = value < 0;
  parts.mantissa = static_cast<UInt128>(value < 0 ? -value : value);
  if (parts.mantissa > kDecMax) return DISP_E_OVERFLOW;
  PackDecimal(parts, dec);
  return S_OK;
}

Int128 DecimalToInt(const DecParts& parts) {
  // A mantissa below 2^96 is small enough for signed 128-bit arithmetic.
  Int128 signedMantissa = static_cast<Int128>(parts.mantissa);
  return DivRoundEven(parts.bNegative ? -signedMantissa : signedMantissa, parts.scale);
}

double DecimalToDouble(const DecParts& parts) {
  ParsedNumber number;
  number.bNegative = parts.bNegative;
  UInt128 m = parts.mantissa;
  while (m) {
    number.digits.insert(number.digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  number.exp10 = -parts.scale;
  double value = 0;
  ParsedToDouble(number, value);
  return value;
}

int CompareDecimal(const DecParts& a, const DecParts& b) {
  bool aZero = a.mantissa == 0, bZero = b.mantissa == 0;
  int aSign = aZero ? 0 : a.bNegative ? -1 : 1;
  int bSign = bZero ? 0 : b.bNegative ? -1 : 1;
  if (aSign != bSign) return aSign < bSign ? -1 : 1;
  if (!aSign) return 0;
  // Integer parts first, then fractions brought to 28 places (fits 128 bits).
  UInt128 aInt = a.mantissa / Pow10(a.scale), bInt = b.mantissa / Pow10(b.scale);
  int magnitude = 0;
  if (aInt != bInt) {
    magnitude = aInt < bInt ? -1 : 1;
  } else {
    UInt128 aFrac = (a.mantissa % Pow10(a.scale)) * Pow10(28 - a.scale);
    UInt128 bFrac = (b.mantissa % Pow10(b.scale)) * Pow10(28 - b.scale);
    magnitude = aFrac == bFrac ? 0 : aFrac < bFrac ? -1 : 1;
  }
  return aSign < 0 ? -magnitude : magnitude;
}

// Windows rounds the value's first 17 decimal digits half away from zero,
// not the binary value half to even: 654322.25 as R4 is "654322.3".
void SignificantDigits(double value, int precision, std::string& digits, int& exp10) {
  constexpr int kSourceDigits = 17;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific,
                                 kSourceDigits - 1);
  (void)ec;
  const char* ePos = std::find(buffer, end, 'e');  // d.dddde+XX
  const char* exponent = ePos[1] == '+' ? ePos + 2 : ePos + 1;
  std::from_chars(exponent, end, exp10);
  digits.clear();
  for (const char* p = buffer; p < ePos; ++p)
    if (*p != '.') digits.push_back(*p);
  bool bUp = digits[precision] >= '5';
  digits.resize(precision);
  if (bUp) {
    int i = precision - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');  // 9.99... became 10
      digits.pop_back();
      ++exp10;
    }
  }
  size_t last = digits.find_last_not_of('0');
  digits.resize(last == std::string::npos ? 1 : last + 1);
}

namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring SpecialReal(double value) {
  if (std::isnan(value)) return L"NaN";
  return value < 0 ? L"-INF" : L"INF";
}

}  // namespace

std::wstring FormatReal(double value, int precision, const OleLocale& locale) {
  if (!std::isfinite(value)) return SpecialReal(value);
  if (value == 0) return L"0";
  std::string digits;
  int exp10 = 0;
  SignificantDigits(value, precision, digits, exp10);
  std::wstring text = value < 0 ? L"-" : L"";
  int count = static_cast<int>(digits.size());
  // Fixed notation while it needs no more digits than the precision, the
  // leading zeros of a fraction counted: 0.0000056789, but 5.6789E-12.
  bool bFixed = exp10 < precision && (exp10 >= 0 || count - exp10 - 1 <= precision);
  if (!bFixed) {
    text += static_cast<wchar_t>(digits[0]);
    if (count > 1) text += locale.sDecimal + Widen(digits.substr(1));
    char exponent[16];
    std::snprintf(exponent, sizeof(exponent), "E%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    return text + Widen(exponent);
  }
  if (exp10 < 0) return text + L"0" + locale.sDecimal + std::wstring(-exp10 - 1, L'0') + Widen(digits);
  if (count <= exp10 + 1) return text + Widen(digits) + std::wstring(exp10 + 1 - count, L'0');
  return text + Widen(digits.substr(0, exp10 + 1)) + locale.sDecimal + Widen(digits.substr(exp10 + 1));
}

std::wstring FormatScaled(bool bNegative, UInt128 mantissa, int scale, const OleLocale& locale) {
  std::string digits;
  for (UInt128 m = mantissa; m; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - scale), fraction = digits.substr(digits.size() - scale);
  size_t last = fraction.find_last_not_of('0');
  fraction.resize(last == std::string::npos ? 0 : last + 1);
  std::wstring text = bNegative && mantissa ? L"-" : L"";
  text += Widen(whole);
  if (!fraction.empty()) text += locale.sDecimal + Widen(fraction);
  return text;
}

}  // namespace qx
