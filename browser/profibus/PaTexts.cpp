/*
 * Converts between the bytes a device sends and the texts a dialog shows, keeping no state between
 * calls. Name lookups fall back to an "unknown" text, while the parsers of typed input return an
 * empty optional that the caller must test. Typed numbers pass through Narrow, which trims them
 * and replaces what is not ASCII; whole numbers then go to ParseBase, which checks the characters
 * before the range. ParseHexBytes works on its own and accepts no blanks.
 */
#include "PaTexts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "kernel/modules.h"
#include "kernel/profile.h"
#include "qxFFFrame.h"

namespace pat {

CString FunctionBlockName(uint8_t parentClass, uint8_t cls) {
  struct Name {
    uint8_t parent, cls;
    const wchar_t* text;
  };
  static const Name kNames[] = {
      {1, 1, L"Analog Input Function Block"},      {1, 2, L"Discrete Input Function Block"},
      {2, 1, L"Analog Output Function Block"},     {2, 2, L"Discrete Output Function Block"},
      {3, 1, L"PID Control Function Block"},       {3, 2, L"Sample Selector Control Function Block"},
      {3, 3, L"LAB Device Control Function Block"}, {5, 8, L"Totaliser Function Block"},
      {6, 1, L"Ramp Function Block"},              {6, 2, L"Logbook Function Block"},
      {6, 3, L"Sample Function Block"},
  };
  // Classes 1 to 7 of parent class 5 share one text and are answered before the table is searched;
  // class 8 has its own entry, and class 9 ends as unknown.
  if (parentClass == 5 && cls >= 1 && cls <= 7) return L"reserved Calculation Function Block";
  for (const Name& n : kNames)
    if (n.parent == parentClass && n.cls == cls) return n.text;
  return L"unknown Function Block";
}

CString TransducerBlockName(uint8_t parentClass) {
  static const wchar_t* const kNames[] = {
      L"Pressure Transducer Block",    L"Temperature Transducer Block", L"Flow Transducer Block",
      L"Level Transducer Block",       L"Actuator Transducer Block",    L"Discrete I/O Transducer Block",
      L"Analyzer Transducer Block",    L"Auxiliary Transducer Block",   L"Alarm Transducer Block",
  };
  // Codes start at 1 and the array at 0, so parent class 3 reads entry 2; the range test keeps 0
  // and 10 away from the array.
  return parentClass >= 1 && parentClass <= 9 ? kNames[parentClass - 1] : L"unknown Transducer Block";
}

CString BlockName(uint8_t kind, uint8_t parentClass, uint8_t cls) {
  switch (kind) {
    case 1: return L"Physical Block";
    case 2: return FunctionBlockName(parentClass, cls);
    case 3: return TransducerBlockName(parentClass);
    default: return L"unknown Block";
  }
}

// The high nibble of the code picks a table and the low nibble the entry: decode 0x80 with code
// 0xB2 gives kB[2], "invalid slot". Sixteen entries cover every low nibble, and those not listed
// are null and read as unknown.
CString Msac2StatusText(uint8_t decode, uint8_t code) {
  if (decode != 0x80) return L"unknown";
  static const wchar_t* const kA[16] = {L"read error", L"write error", L"module failure", nullptr, nullptr, nullptr,
                                        nullptr, nullptr, L"version conflict", L"feature not supported"};
  static const wchar_t* const kB[16] = {L"invalid index",     L"write length error", L"invalid slot",
                                        L"type conflict",     L"invalid area",       L"state conflict",
                                        L"access denied",     L"invalid range",      L"invalid parameter",
                                        L"invalid type",      L"read only",          L"temporal invalid",
                                        nullptr,              L"reserved parameter"};
  static const wchar_t* const kC[16] = {L"read constrain conflict", L"write constrain conflict", L"resource busy",
                                        L"resource unavailable"};
  const wchar_t* const* table = nullptr;
  switch (code >> 4) {
    case 0xA: table = kA; break;
    case 0xB: table = kB; break;
    case 0xC: table = kC; break;
    default: return L"unknown";
  }
  const wchar_t* text = table[code & 0x0F];
  return text ? text : L"unknown";
}

namespace {
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}
}  // namespace

// Reads digits, stores a byte, then demands a comma with something after it. "3A,4" gives 3A and
// 04; "3A,", "3A,,4", "3A 4" and an empty text are refused.
std::optional<std::vector<uint8_t>> ParseHexBytes(const CString& text) {
  std::vector<uint8_t> bytes;
  const wchar_t* p = text.GetString();
  const int length = text.GetLength();
  int i = 0;
  while (i < length) {
    int value = 0, digits = 0;
    while (i < length && HexDigit(p[i]) >= 0) {
      if (++digits > 2) return std::nullopt;
      value = value * 16 + HexDigit(p[i++]);
    }
    if (digits == 0) return std::nullopt;
    // Tested before the byte is stored, so 240 bytes pass and a 241st refuses the whole text.
    // CMsac2Dlg::OnWrite relies on this limit when it narrows the size to a BYTE.
    if (bytes.size() >= kMaxMsac2Data) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(value));
    if (i == length) break;
    if (p[i] != L',' || i + 1 == length) return std::nullopt;
    ++i;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

CString FormatHexBytes(const uint8_t* data, std::size_t length) {
  CString text;
  for (std::size_t i = 0; i < length; ++i) text.AppendFormat(i ? L",%02X" : L"%02X", data[i]);
  return text;
}

std::optional<uint8_t> ParseByteNumber(const CString& text) {
  auto value = ParseInteger(text, 0, 255);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// Bit 0 selects the first text of a row: 0x21 in the first byte sets bits 0 and 5 and gives the
// electronic and the measurement failure. Bytes 0, 1 and 3 are read, so the buffer must hold four.
CString DiagnosisText(const uint8_t* bytes) {
  static const wchar_t* const kTexts[2][8] = {
      {L"Hardware failure of the electronic, ", L"Hardware failure mechanics, ", L"Motor-temperature too high, ",
       L"Electronic temperature too high, ", L"Memory error, ", L"Failure in measurement, ",
       L"Device not initialized, ", L"Selfcalibration failed, "},
      {L"Zero point error (limit position), ", L"Power supply failed, ", L"Configuration not valid, ",
       L"New-start-up (warmstart up) carried out, ", L"Re-start-up (coldstart up) carried out, ",
       L"Maintenance required, ", L"Characterization invalid, ", L"IDENT_NUMBER violation, "},
  };
  CString text;
  for (int b = 0; b < 2; ++b)
    for (int bit = 0; bit < 8; ++bit)
      if (bytes[b] & (1 << bit)) text += kTexts[b][bit];
  if (bytes[3] & 0x80) text += L"extended diagnosis information is available";
  return text;
}

CString ManufacturerName(uint16_t id, const CString& iniPath) {
  wchar_t key[16];
  // The lookup key is decimal but the fallback hexadecimal: id 42 searches for "42" and without an
  // entry gives "0x002A (unknown)".
  std::swprintf(key, 16, L"%d", id);
  wchar_t name[260] = {};
  GetPrivateProfileStringW(L"Manufacturers Code", key, L"", name, 260, iniPath);
  CString text(name);
  if (text.IsEmpty()) text.Format(L"0x%04X (unknown)", id);
  return text;
}

CString DefaultManufacturerFile() {
  wchar_t path[1024] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // A result of 0 means failure and 1024 a path cut to the buffer; either leaves the folder empty,
  // so the bare file name is returned.
  CString folder(n && n < 1024 ? path : L"");
  const int slash = folder.ReverseFind(L'/');
  folder = slash >= 0 ? folder.Left(slash + 1) : CString();
  return folder + L"DevManID.ini";
}

float GetFloat(const uint8_t* at) {
  const uint32_t bits = qxff::GetU32(at);
  float value = 0;
  // Copying the bits avoids reading an integer through a float pointer, which the language does
  // not allow. The bytes 3F 80 00 00 give 1.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PutFloat(uint8_t* at, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  qxff::PutU32(at, bits);
}

CString FloatFormat(int places) {
  CString format;
  if (places >= 0 && places <= 9) format.Format(L"%%.%df", places);
  else format = L"%.3f";
  return format;
}

CString FormatFloat(float value, const CString& format) {
  CString text;
  text.Format(format, static_cast<double>(value));
  return text;
}

namespace {
std::string Narrow(const CString& text) {
  std::string s;
  // A character outside ASCII becomes 0x7F, which no number contains, so the later parse refuses
  // it instead of seeing it cut down to a digit.
  for (const wchar_t* p = text.GetString(); *p; ++p) s.push_back(*p < 0x80 ? static_cast<char>(*p) : '\x7F');
  // Blanks around the number are no part of it.
  const auto first = s.find_first_not_of(" \t");
  const auto last = s.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}
}  // namespace

std::optional<float> ParseFloat(const CString& text) {
  const std::string s = Narrow(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(s.c_str(), &end);
  // Refuses leftover text as in "1.5x", overflow, "inf" and "nan". The last limit is the largest
  // float, so the cast stays in range: 1e39 fits a double but is turned away.
  if (*end || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) return std::nullopt;
  return static_cast<float>(value);
}

namespace {
std::optional<long> ParseBase(const CString& text, long low, long high, int base) {
  const std::string s = Narrow(text);
  if (s.empty()) return std::nullopt;
  // strtol would skip blanks and take a plus sign or a 0x prefix, so the characters are checked
  // first. "-5" passes in base 10; "-" and "+5" do not.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool sign = i == 0 && c == '-' && base == 10 && s.size() > 1;
    if (!sign && !(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  }
  errno = 0;
  const long value = std::strtol(s.c_str(), nullptr, base);
  // On overflow strtol returns the nearest long, which could lie within the limits, hence the
  // ERANGE test.
  if (errno == ERANGE || value < low || value > high) return std::nullopt;
  return value;
}
}  // namespace

std::optional<long> ParseInteger(const CString& text, long low, long high) { return ParseBase(text, low, high, 10); }

std::optional<long> ParseHexInteger(const CString& text, long low, long high) {
  CString t = text;
  t.Trim();
  // ParseBase refuses the x, so the prefix is cut first: "0x1F" becomes "1F" and gives 31. A bare
  // "0x" stays whole and is refused there.
  if (t.GetLength() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) t = t.Mid(2);
  return ParseBase(t, low, high, 16);
}

std::vector<uint8_t> TextBytes(const CString& text, std::size_t length) {
  std::vector<uint8_t> bytes(length, ' ');
  const wchar_t* p = text.GetString();
  for (std::size_t i = 0; i < length && p[i]; ++i) bytes[i] = p[i] < 0x100 ? static_cast<uint8_t>(p[i]) : '?';
  return bytes;
}

CString BytesText(const uint8_t* data, std::size_t length) {
  while (length && (data[length - 1] == ' ' || data[length - 1] == 0)) --length;
  CString text;
  for (std::size_t i = 0; i < length; ++i) {
    // A NUL inside the text becomes a blank, since in c it would end the string and vanish: 41 00
    // 42 20 reads "A B".
    wchar_t c[2] = {data[i] ? static_cast<wchar_t>(data[i]) : L' ', 0};
    text += c;
  }
  return text;
}

}  // namespace pat
