// Two vocabularies of value types: the VARTYPE names of the toolkit's own
// parameter documents ("VT_I2", "VT_VARIANT | VT_ARRAY") and the data-type
// words of the FDT data-types schema ("byte", "int", "unsigned", "float",
// "double", "ascii", "hexString", "dateAndTime"); a VARIANT value as text;
// and the FDT item-kind list.
#pragma once

#include <cstring>
#include <string>

#include "atl/atlcomcli.h"
#include "kernel/format.h"
#include "kernel/utf.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Trace.h"
#include "qxFDT_VariantStream.h"

namespace qxfdt_detail {

struct SVarTypeName {
  LPCWSTR pszName;
  VARTYPE vt;
};

// The reading order of StringToVarType: a name that begins with a shorter
// name of the table comes before it.
inline constexpr SVarTypeName kVarTypeNames[] = {
    {L"VT_EMPTY", VT_EMPTY},        {L"VT_NULL", VT_NULL},
    {L"VT_I2", VT_I2},              {L"VT_I4", VT_I4},
    {L"VT_I8", VT_I8},              {L"VT_UI2", VT_UI2},
    {L"VT_UI4", VT_UI4},            {L"VT_UI8", VT_UI8},
    {L"VT_R4", VT_R4},              {L"VT_R8", VT_R8},
    {L"VT_CY", VT_CY},              {L"VT_DATE", VT_DATE},
    {L"VT_BSTR", VT_BSTR},          {L"VT_ERROR", VT_ERROR},
    {L"VT_BOOL", VT_BOOL},          {L"VT_VARIANT", VT_VARIANT},
    {L"VT_DECIMAL", VT_DECIMAL},    {L"VT_I1", VT_I1},
    {L"VT_UI1", VT_UI1},            {L"VT_INT", VT_INT},
    {L"VT_UINT", VT_UINT},          {L"VT_VOID", VT_VOID},
    {L"VT_SAFEARRAY", VT_SAFEARRAY}, {L"VT_USERDEFINED", VT_USERDEFINED},
    {L"VT_LPSTR", VT_LPSTR},        {L"VT_LPWSTR", VT_LPWSTR},
    {L"VT_RECORD", VT_RECORD},      {L"VT_FILETIME", VT_FILETIME},
    {L"VT_STREAMED_OBJECT", 68},    {L"VT_BLOB_OBJECT", 70},
    {L"VT_BLOB", VT_BLOB},          {L"VT_STREAM", VT_STREAM},
    {L"VT_STORAGE", VT_STORAGE},    {L"VT_CF", 71},
    {L"VT_CLSID", VT_CLSID}};

inline constexpr SVarTypeName kVarTypeFlags[] = {
    {L"VT_VECTOR", VT_VECTOR}, {L"VT_ARRAY", VT_ARRAY}, {L"VT_RESERVED", VT_RESERVED}};

struct SItemKindWord {
  DWORD dwBit;
  LPCWSTR pszWord;
};

inline constexpr SItemKindWord kItemKinds[] = {
    {0x1, L"alarm"},               {0x2, L"analogInput"},      {0x4, L"analogOutput"},
    {0x8, L"computation"},         {0x10, L"contained"},       {0x20, L"correction"},
    {0x40, L"device"},             {0x80, L"diagnostic"},      {0x100, L"digitalInput"},
    {0x200, L"digitalOutput"},     {0x400, L"discrete"},       {0x800, L"discreteInput"},
    {0x1000, L"discreteOutput"},   {0x2000, L"dynamic"},       {0x4000, L"frequency"},
    {0x8000, L"frequencyInput"},   {0x10000, L"frequencyOutput"}, {0x20000, L"hart"},
    {0x40000, L"input"},           {0x80000, L"local"},        {0x100000, L"localDisplay"},
    {0x200000, L"operate"},        {0x400000, L"output"},      {0x800000, L"sensorCorrection"},
    {0x1000000, L"service"},       {0x2000000, L"tune"}};

inline bool Contains(BSTR bsText, LPCWSTR pszName) {
  return bsText && std::wstring_view(bsText, SysStringLen(bsText)).find(pszName) != std::wstring_view::npos;
}

inline HRESULT SetText(BSTR* pbs, const std::wstring& text) {
  *pbs = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pbs ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qxfdt_detail

// The first name of the table that occurs anywhere in the text (VT_EMPTY
// when none), plus each flag word that occurs. Case counts.
inline void StringToVarType(BSTR bsText, VARTYPE* pvt) {
  if (!pvt) return;
  VARTYPE vt = VT_EMPTY;
  for (const auto& entry : qxfdt_detail::kVarTypeNames) {
    if (qxfdt_detail::Contains(bsText, entry.pszName)) {
      vt = entry.vt;
      break;
    }
  }
  for (const auto& flag : qxfdt_detail::kVarTypeFlags)
    if (qxfdt_detail::Contains(bsText, flag.pszName)) vt = static_cast<VARTYPE>(vt | flag.vt);
  *pvt = vt;
}

// "VT_VARIANT | VT_ARRAY" and the like; "Unknown (%d)" for a base without name.
inline void VarTypeToString(VARTYPE vt, BSTR* pbsText) {
  if (!pbsText) return;
  const VARTYPE vtBase = vt & VT_TYPEMASK;
  std::wstring text = qx::Format(L"Unknown (%d)", static_cast<int>(vtBase));
  for (const auto& entry : qxfdt_detail::kVarTypeNames) {
    if (entry.vt == vtBase) {
      text = entry.pszName;
      break;
    }
  }
  for (const auto& flag : qxfdt_detail::kVarTypeFlags)
    if (vt & flag.vt) text += std::wstring(L" | ") + flag.pszName;
  qxfdt_detail::SetText(pbsText, text);
}

namespace qxfdt_detail {

// A VT_ARRAY|VT_VARIANT as the hex text of its variant stream form.
inline HRESULT StreamedValueToHex(const VARIANT& vValue, BSTR* pbsText) {
  CComPtr<IStream> spStream;
  HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStream);
  if (SUCCEEDED(hRes)) hRes = SaveVariantToStream(spStream, vValue);
  CComVariant vBytes;
  if (SUCCEEDED(hRes)) hRes = StreamToVariantArray(spStream, &vBytes);
  if (SUCCEEDED(hRes)) hRes = ByteArrayToHexBstr(&vBytes, pbsText, true);
  return hRes;
}

// The text form of a scalar; S_FALSE for a type without one.
inline HRESULT FormatValue(const VARIANT& v, std::wstring* pText) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_VOID: pText->clear(); return S_OK;
    case VT_I2: *pText = qx::Format(L"%i", static_cast<int>(v.iVal)); return S_OK;
    case VT_I4:
    case VT_INT: *pText = qx::Format(L"%li", v.lVal); return S_OK;
    case VT_I1: *pText = qx::Format(L"%i", static_cast<int>(v.cVal)); return S_OK;
    case VT_UI1: *pText = qx::Format(L"%u", static_cast<unsigned>(v.bVal)); return S_OK;
    case VT_UI2: *pText = qx::Format(L"%u", static_cast<unsigned>(v.uiVal)); return S_OK;
    case VT_UI4:
    case VT_UINT: *pText = qx::Format(L"%lu", v.ulVal); return S_OK;
    case VT_R4: *pText = qx::Format(L"%f", static_cast<double>(v.fltVal)); return S_OK;
    case VT_R8: *pText = qx::Format(L"%lf", v.dblVal); return S_OK;
    case VT_BSTR: pText->assign(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal)); return S_OK;
    case VT_ERROR: *pText = qx::Format(L"0x%08X", static_cast<unsigned>(v.scode)); return S_OK;
    case VT_BOOL: *pText = v.boolVal == VARIANT_TRUE ? L"True" : L"False"; return S_OK;
    default: return S_FALSE;
  }
}

}  // namespace qxfdt_detail

// The value as text: numbers in C notation, VT_BOOL -1 as "True" (any other
// value "False"), byte arrays and VARIANT arrays as hex text; "..." and
// S_FALSE for a type without a text form.
inline HRESULT ConvertValueToString(VARIANT vValue, BSTR* pbsText) {
  QXFDT_TRACE_METHOD(L"ConvertValueToString");
  if (!pbsText) return E_POINTER;
  *pbsText = nullptr;
  if (vValue.vt == (VT_ARRAY | VT_UI1)) return ByteArrayToHexBstr(&vValue, pbsText, true);
  if (vValue.vt == (VT_ARRAY | VT_VARIANT)) return qxfdt_detail::StreamedValueToHex(vValue, pbsText);
  std::wstring text;
  HRESULT hRes = qxfdt_detail::FormatValue(vValue, &text);
  if (hRes == S_FALSE) {
    QXFDT_ASSERT(!"exporting unsupported data type!");
    text = L"...";
  }
  HRESULT hSet = qxfdt_detail::SetText(pbsText, text);
  return FAILED(hSet) ? hSet : hRes;
}

// The text form in the ANSI code page into a caller's buffer of dwBufSize
// characters. A size of 0 writes nothing; a text that does not fit leaves
// an empty string.
inline HRESULT ConvertValueToString(VARIANT vValue, LPSTR pszBuffer, DWORD dwBufSize) {
  QXFDT_TRACE_METHOD(L"ConvertValueToString");
  QXFDT_CHECK(0 != dwBufSize && "pass correct buffer size as argument", E_INVALIDARG);
  if (!pszBuffer) return E_POINTER;
  CComBSTR bsValue;
  HRESULT hRes = ConvertValueToString(vValue, &bsValue);
  if (FAILED(hRes)) return hRes;
  std::string text = qx::WideToUtf8(std::wstring_view(bsValue.m_str ? bsValue.m_str : L"", bsValue.Length()));
  if (!QXFDT_ASSERT(dwBufSize > bsValue.Length()) || text.size() >= dwBufSize) {
    pszBuffer[0] = 0;
    return E_FAIL;
  }
  std::memcpy(pszBuffer, text.c_str(), text.size() + 1);
  return hRes;
}

// The FDT data-type word for a VARTYPE: S_FALSE with "hexString" for every
// type without a word of its own (texts and dates included).
inline HRESULT GetFdtTypeNameForVariantType(VARTYPE vt, BSTR* pbsFdtTypeName) {
  QXFDT_TRACE_METHOD(L"GetFdtTypeNameForVariantType");
  QXFDT_CHECK(0 != pbsFdtTypeName, E_INVALIDARG);
  LPCWSTR pszWord = nullptr;
  switch (vt) {
    case VT_EMPTY: {
      HRESULT hRes = E_FAIL;
      QXFDT_ASSERT(SUCCEEDED(hRes));
      return hRes;
    }
    case VT_UI1: pszWord = L"byte"; break;
    case VT_I1:
    case VT_I2:
    case VT_I4: pszWord = L"int"; break;
    case VT_UI2:
    case VT_UI4: pszWord = L"unsigned"; break;
    case VT_R4: pszWord = L"float"; break;
    case VT_R8: pszWord = L"double"; break;
    default: break;
  }
  *pbsFdtTypeName = SysAllocString(pszWord ? pszWord : L"hexString");
  if (!*pbsFdtTypeName) return E_OUTOFMEMORY;
  return pszWord ? S_OK : S_FALSE;
}

// The VARTYPE of an FDT data-type word (exact comparison); false, and the
// VARTYPE untouched, for any other word.
inline bool GetVariantTypeForFdtTypeName(BSTR bsFdtTypeName, VARTYPE* pvt) {
  static constexpr qxfdt_detail::SVarTypeName kWords[] = {
      {L"byte", VT_UI1},    {L"float", VT_R4},  {L"double", VT_R8},
      {L"int", VT_I4},      {L"unsigned", VT_UI4}, {L"ascii", VT_BSTR},
      {L"hexString", VT_ARRAY | VT_UI1}, {L"dateAndTime", VT_DATE}};
  if (!bsFdtTypeName || !pvt) return false;
  std::wstring_view word(bsFdtTypeName, SysStringLen(bsFdtTypeName));
  for (const auto& entry : kWords) {
    if (word == entry.pszName) {
      *pvt = entry.vt;
      return true;
    }
  }
  return false;
}

// One "<ItemKind itemKind=\"%s\" />\n" line per set bit that has a word, in
// ascending bit order; the "others" line for a set without any.
inline HRESULT ItemKindsToXml(DWORD dwItemKinds, BSTR* pbsXml) {
  QXFDT_TRACE_METHOD(L"ItemKindsToXml");
  if (!pbsXml) return E_POINTER;
  std::wstring xml;
  for (const auto& kind : qxfdt_detail::kItemKinds)
    if (dwItemKinds & kind.dwBit) xml += qx::Format(L"<ItemKind itemKind=\"%s\" />\n", kind.pszWord);
  if (xml.empty()) xml = L"<ItemKind itemKind=\"others\" />\n";
  return qxfdt_detail::SetText(pbsXml, xml);
}
