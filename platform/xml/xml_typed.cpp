#include "xml_typed.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "../oleaut/ole_calendar.h"
#include "kernel/locale.h"
#include "kernel/utf.h"
#include "oleaut/oleauto.h"
#include "schema_cache.h"
#include "xml_chars.h"
#include "xml_mirror.h"
#include "xml_serialize.h"

namespace qx::xml {

namespace {

// The text without its surrounding white space, in `out`; false when it is
// not ASCII.
bool AsciiTrimmed(std::wstring_view text, std::string* out) {
  size_t b = 0, e = text.size();
  while (b < e && IsXmlSpace(text[b])) ++b;
  while (e > b && IsXmlSpace(text[e - 1])) --e;
  out->resize(e - b);
  for (size_t i = b; i < e; ++i) {
    if (text[i] > 0x7E) return false;
    (*out)[i - b] = static_cast<char>(text[i]);
  }
  return true;
}

template <class T>
bool ParseInteger(const std::string& s, T* value) {
  const char* begin = s.data();
  if (!s.empty() && s[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), *value);
  return ec == std::errc() && end == s.data() + s.size() && begin != end;
}

bool ParseDouble(const std::string& s, double* value) {
  const char* begin = s.data();
  if (!s.empty() && s[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), *value, std::chars_format::general);
  return ec == std::errc() && end == s.data() + s.size() && begin != end && std::isfinite(*value);
}

bool ParseFixed(const std::string& s, LONGLONG* value) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    i = 1;
  }
  LONGLONG whole = 0;
  int fraction = 0, scale = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    if (whole > 922337203685477LL / 10) return false;
    whole = whole * 10 + (s[i] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (scale < 4) {
        fraction = fraction * 10 + (s[i] - '0');
        ++scale;
      }
    }
  }
  if (i != s.size() || digits == 0 || whole > 922337203685477LL) return false;
  while (scale++ < 4) fraction *= 10;
  *value = (whole * 10000 + fraction) * (negative ? -1 : 1);
  return true;
}

bool ParseTime(const std::string& s, size_t* i, double* fraction) {
  int h = 0, mi = 0, sec = 0, n = 0;
  if (std::sscanf(s.c_str() + *i, "%2d:%2d:%2d%n", &h, &mi, &sec, &n) != 3 || n != 8) return false;
  *i += 8;
  double frac = 0;
  if (*i < s.size() && s[*i] == '.') {
    double scale = 0.1;
    for (++*i; *i < s.size() && s[*i] >= '0' && s[*i] <= '9'; ++*i, scale /= 10) frac += (s[*i] - '0') * scale;
  }
  if (h > 24 || mi > 59 || sec > 60) return false;
  *fraction = (h * 3600 + mi * 60 + sec + frac) / 86400.0;
  return true;
}

// ISO 8601 date, date and time, or time; a time zone is accepted and the
// clock time kept as written.
bool ParseDate(const std::string& s, DATE* value) {
  size_t i = 0;
  long days = 0;
  double fraction = 0;
  int y = 0, m = 0, d = 0, n = 0;
  bool hasDate = std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) == 3 && n == 10;
  if (hasDate) {
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    i = 10;
    if (i < s.size() && s[i] == 'T') {
      ++i;
      if (!ParseTime(s, &i, &fraction)) return false;
    }
  } else if (!ParseTime(s, &i, &fraction)) {
    return false;
  }
  if (i < s.size() && s[i] == 'Z') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-') && s.size() - i == 6 && s[i + 3] == ':') i = s.size();
  if (i != s.size()) return false;
  *value = days >= 0 ? days + fraction : days - fraction;
  return true;
}

int HexValue(char c) {
  return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Hexadecimal digits into bytes[0, s.size() / 2).
bool DecodeHex(const std::string& s, BYTE* bytes) {
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i / 2] = static_cast<BYTE>(hi * 16 + lo);
  }
  return true;
}

bool DecodeBase64(const std::string& s, std::vector<BYTE>* bytes) {
  uint32_t bits = 0;
  int count = 0;
  for (char c : s) {
    if (c == '=' || IsXmlSpace(static_cast<wchar_t>(c))) continue;
    int v = (c >= 'A' && c <= 'Z') ? c - 'A' : (c >= 'a' && c <= 'z') ? c - 'a' + 26 : (c >= '0' && c <= '9') ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes->push_back(static_cast<BYTE>(bits >> count));
    }
  }
  return true;
}

bool MakeByteArray(const std::vector<BYTE>& bytes, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return false;
  void* data = nullptr;
  if (!bytes.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
    SafeArrayUnaccessData(array);
  }
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

// Hexadecimal digits straight into a new byte array.
bool MakeByteArrayFromHex(const std::string& s, VARIANT* out) {
  if (s.size() % 2) return false;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.size() / 2));
  if (!array) return false;
  void* data = nullptr;
  bool ok = true;
  if (!s.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    ok = DecodeHex(s, static_cast<BYTE*>(data));
    SafeArrayUnaccessData(array);
  }
  if (!ok) {
    SafeArrayDestroy(array);
    return false;
  }
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

template <class T>
bool SetInteger(const std::string& s, VARTYPE vt, T VARIANT::*field, VARIANT* out) {
  T value{};
  if (!ParseInteger(s, &value)) return false;
  out->vt = vt;
  out->*field = value;
  return true;
}

bool ParseNumeric(const std::string& s, VARTYPE vt, VARIANT* out) {
  switch (vt) {
    case VT_I1: return SetInteger<CHAR>(s, vt, &VARIANT::cVal, out);
    case VT_I2: return SetInteger<SHORT>(s, vt, &VARIANT::iVal, out);
    case VT_I4: return SetInteger<LONG>(s, vt, &VARIANT::lVal, out);
    case VT_I8: return SetInteger<LONGLONG>(s, vt, &VARIANT::llVal, out);
    case VT_UI1: return SetInteger<BYTE>(s, vt, &VARIANT::bVal, out);
    case VT_UI2: return SetInteger<USHORT>(s, vt, &VARIANT::uiVal, out);
    case VT_UI4: return SetInteger<ULONG>(s, vt, &VARIANT::ulVal, out);
    case VT_UI8: return SetInteger<ULONGLONG>(s, vt, &VARIANT::ullVal, out);
    case VT_R4:
    case VT_R8: {
      double d = 0;
      if (!ParseDouble(s, &d)) return false;
      out->vt = vt;
      if (vt == VT_R4) out->fltVal = static_cast<FLOAT>(d); else out->dblVal = d;
      return true;
    }
    default: return false;
  }
}

}  // namespace

XdrDataType DataTypeOf(Node* node) {
  if (!node->doc->schemas || (node->type != NODE_ELEMENT && node->type != NODE_ATTRIBUTE)) return XdrDataType::None;
  if (node->type == NODE_ATTRIBUTE && !node->parent) return XdrDataType::None;
  // As the validation of the load found it, while the node is in the document
  // it was loaded into and the document keeps the schemas it had then.
  if (node->typeStamp != 0 && node->typeStamp == node->doc->validationStamp) return node->declaredType;
  SchemaLookup lookup = LookupOf(node->doc->schemas);
  Mirror* m = MirrorOf(node);
  if (node->type == NODE_ELEMENT) return ElementDataType(m->ElementOf(node), lookup);
  return AttributeDataType(m->ElementOf(node->parent), m->AttributeOf(node), lookup);
}

bool ParseTypedText(std::wstring_view text, XdrDataType type, VARIANT* out) {
  VariantInit(out);
  VARTYPE vt = XdrVariantType(type);
  if (type == XdrDataType::None || vt == VT_BSTR) return false;
  if (type == XdrDataType::Char) {
    if (text.size() != 1) return false;
    out->vt = VT_UI2;
    out->uiVal = static_cast<USHORT>(text[0]);
    return true;
  }
  thread_local std::string s;  // kept by the thread: a value read costs no allocation of its own
  if (!AsciiTrimmed(text, &s)) return false;
  switch (vt) {
    case VT_BOOL:
      if (s != "1" && s != "0" && s != "true" && s != "false") return false;
      out->vt = VT_BOOL;
      out->boolVal = (s == "1" || s == "true") ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case VT_CY:
      out->vt = VT_CY;
      return ParseFixed(s, &out->cyVal.int64) || (out->vt = VT_EMPTY, false);
    case VT_DATE:
      out->vt = VT_DATE;
      return ParseDate(s, &out->date) || (out->vt = VT_EMPTY, false);
    case VT_ARRAY | VT_UI1: {
      if (type != XdrDataType::BinBase64) return MakeByteArrayFromHex(s, out);
      std::vector<BYTE> bytes;
      return DecodeBase64(s, &bytes) && MakeByteArray(bytes, out);
    }
    default: return ParseNumeric(s, vt, out);
  }
}

HRESULT TypedValue(Node* node, VARIANT* out) {
  XdrDataType type = DataTypeOf(node);
  std::wstring joined;
  std::wstring_view text = node->value;
  if (node->type == NODE_ELEMENT || node->type == NODE_DOCUMENT) {
    joined = NodeText(node, node->doc->preserveWhiteSpace);
    text = joined;
  }
  if (ParseTypedText(text, type, out)) return S_OK;
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return out->bstrVal || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypedValueText(const VARIANT& value, std::wstring* text) {
  if (value.vt == (VT_ARRAY | VT_UI1)) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    void* data = nullptr;
    if (upper >= lower && FAILED(SafeArrayAccessData(value.parray, &data))) return E_INVALIDARG;
    text->clear();
    for (LONG i = 0; i <= upper - lower; ++i) {
      BYTE b = static_cast<BYTE*>(data)[i];
      *text += kHex[b >> 4];
      *text += kHex[b & 15];
    }
    if (data) SafeArrayUnaccessData(value.parray);
    return S_OK;
  }
  if (value.vt == VT_BOOL) {
    *text = value.boolVal ? L"1" : L"0";
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeTypeEx(&converted, &value, LOCALE_INVARIANT, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  text->assign(converted.bstrVal ? converted.bstrVal : L"", SysStringLen(converted.bstrVal));
  VariantClear(&converted);
  return S_OK;
}

}  // namespace qx::xml
