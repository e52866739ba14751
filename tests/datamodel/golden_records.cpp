// The recorder of the golden-record test.
#include "golden_records.h"

#include <cstdio>

namespace dmtest {

std::string Escaped(const std::wstring& text) {
  std::string out = "\"";
  for (const wchar_t c : text) {
    if (c == L'\\' || c == L'"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == L'\n') {
      out += "\\n";
    } else if (c == L'\t') {
      out += "\\t";
    } else if (c == L'\r') {
      out += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char sz[16];
      std::snprintf(sz, sizeof(sz), "\\u{%X}", static_cast<unsigned>(c));
      out += sz;
    }
  }
  return out + "\"";
}

std::string Dump(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
    case VT_UI1: return "UI1 " + std::to_string(v.bVal);
    case VT_UI2: return "UI2 " + std::to_string(v.uiVal);
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_UI4: return "UI4 " + std::to_string(v.ulVal);
    case VT_BSTR: return v.bstrVal ? "BSTR " + Escaped(Text(v.bstrVal)) : std::string("BSTR null");
    case VT_ARRAY | VT_VARIANT: {
      SAFEARRAY* psa = v.parray;
      if (!psa || psa->cDims != 1) return "ARRAY ?";
      std::string out = "[";
      const VARIANT* pElements = static_cast<const VARIANT*>(psa->pvData);
      for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) out += (i ? ", " : "") + Dump(pElements[i]);
      return out + "]";
    }
    default: return "VT " + std::to_string(v.vt);
  }
}

void CGoldenLines::Written(const char* pszLabel, bool bWritten, const CComBSTR& bsText) {
  Line(std::string(pszLabel) + (bWritten ? ": true " + Escaped(dmtest::Text(bsText)) : ": false"));
}

void CGoldenLines::WrittenHr(const char* pszLabel, HRESULT hRes, const CComBSTR& bsText) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "%08X", static_cast<unsigned>(hRes));
  Line(std::string(pszLabel) + ": " + sz + (SUCCEEDED(hRes) ? " " + Escaped(dmtest::Text(bsText)) : std::string()));
}

void CGoldenLines::Packed(const char* pszLabel, bool bPacked, const VARIANT& vPacked) {
  Line(std::string(pszLabel) + (bPacked ? ": " + Dump(vPacked) : ": false"));
}

}  // namespace dmtest
