#include "kernel/utf.h"

namespace qx {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[i]))) return kReplacement;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

// A code point that UTF-8 cannot carry is written as U+FFFD.
char32_t Encodable(char32_t cp) { return (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? kReplacement : cp; }

size_t Utf8Length(char32_t cp) {
  cp = Encodable(cp);
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the code point at p, which has room for it; the end of what was written.
char* WriteUtf8(char* p, char32_t cp) {
  cp = Encodable(cp);
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void AppendUnit(std::vector<uint8_t>& out, uint16_t unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

// Both conversions size the result once and write into it, ASCII taken a
// unit at a time: every document a request brings passes through here.
std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out(text.size(), L'\0');  // never more characters than bytes
  wchar_t* p = out.data();
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      *p++ = static_cast<wchar_t>(c);
      ++i;
    } else {
      *p++ = static_cast<wchar_t>(DecodeUtf8(text, i));
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  size_t n = 0;
  for (wchar_t c : text) n += static_cast<uint32_t>(c) < 0x80 ? 1 : Utf8Length(static_cast<char32_t>(c));
  std::string out(n, '\0');
  char* p = out.data();
  for (wchar_t c : text) {
    if (static_cast<uint32_t>(c) < 0x80)
      *p++ = static_cast<char>(c);
    else
      p = WriteUtf8(p, static_cast<char32_t>(c));
  }
  return out;
}

std::vector<uint8_t> WideToUtf16Le(std::wstring_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (wchar_t c : text) {
    char32_t cp = static_cast<char32_t>(c);
    if (cp > 0x10FFFF) cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUnit(out, static_cast<uint16_t>(0xD800 | (cp >> 10)));
      AppendUnit(out, static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      AppendUnit(out, static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::wstring Utf16LeToWide(const uint8_t* bytes, size_t byteCount) {
  std::wstring out;
  const size_t units = byteCount / 2;
  out.reserve(units);
  auto unitAt = [bytes](size_t k) { return static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
  for (size_t k = 0; k < units; ++k) {
    uint16_t u = unitAt(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      uint16_t low = unitAt(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? static_cast<wchar_t>(kReplacement) : static_cast<wchar_t>(u);
  }
  return out;
}

size_t Utf16Length(std::wstring_view text) {
  size_t n = 0;
  for (wchar_t c : text) n += (static_cast<char32_t>(c) >= 0x10000 && static_cast<char32_t>(c) <= 0x10FFFF) ? 2 : 1;
  return n;
}

}  // namespace qx
