// How a control shows a parameter value in a dialog item and reads it back:
// plain text through the entry's format, enumeration and bit-enumeration
// texts and lists, check boxes, numbers with the locale's decimal separator,
// byte arrays as hex, units, and the hand-over to parameter-group displays.
// Part of CqxFDT_BaseActiveXImpl; included by qxFDT_BaseActiveXImpl.h.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>
#include <wchar.h>

#include "kernel/locale.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_VariantArrays.h"
#include "qxFDT_VariantConvert.h"
#include "ui/commctrl.h"

// Control kinds by window class.
#define QXFDT_CT_STATIC 1
// The numbers are places in GetControlType's class table counted from 1: L"Edit" stands at index 1
// and so gives 2. Table and numbers must change together.
#define QXFDT_CT_EDIT 2
#define QXFDT_CT_RICHEDIT 3
#define QXFDT_CT_COMBOBOX 4
#define QXFDT_CT_LISTBOX 5
// Covers every window of class Button; IsCheckBox tells the check boxes apart.
#define QXFDT_CT_BUTTON 6
// msctls_progress32 stands at index 17 of the class table, hence 18.
#define QXFDT_CT_PROGRESS 18

// What a bit enumeration's names are joined with in a text.
#define QXFDT_BITENUM_SEPARATOR L" | "

namespace qxfdt_detail {

// The whole text of a window, however long.
inline std::wstring WindowText(HWND hWnd) {
  // A missing window and an empty one both give an empty text; callers that need the difference
  // must test the handle themselves.
  if (!hWnd) return std::wstring();
  const int nLength = GetWindowTextLengthW(hWnd);
  if (nLength <= 0) return std::wstring();
  // One more than the length, for the terminating zero that GetWindowTextW writes.
  std::vector<wchar_t> buffer(static_cast<size_t>(nLength) + 1, L'\0');
  // The reported length may be larger than the text, so the result is cut to what was really
  // copied.
  const int nRead = GetWindowTextW(hWnd, buffer.data(), nLength + 1);
  return std::wstring(buffer.data(), nRead > 0 ? static_cast<size_t>(nRead) : 0);
}

// printf of one value into a text as long as it needs.
template <class V>
std::wstring FormatOne(const char* pszFormat, V value) {
  // The first pass only measures, the second writes: 3.14159 with "%.2f" measures 4 characters and
  // gets a buffer of 5. An encoding error gives a negative length and ends as an empty text.
  // Callers must have checked the format with FormatFitsArgument, since snprintf believes whatever
  // the format says about its argument.
  const int nLength = std::snprintf(nullptr, 0, pszFormat, value);
  if (nLength <= 0) return std::wstring();
  std::vector<char> buffer(static_cast<size_t>(nLength) + 1, '\0');
  std::snprintf(buffer.data(), buffer.size(), pszFormat, value);
  return qx::Utf8ToWide(std::string(buffer.data(), static_cast<size_t>(nLength)));
}

// The system default locale's decimal separator when it is one character,
// else 0.
inline wchar_t SystemDecimalSeparator() {
  wchar_t szSep[8] = {};
  const int n = GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, szSep, 8);
  // The count returned includes the terminating zero, so 2 means exactly one character. A failed
  // call gives 0 and ends in the same "no separator" answer as a longer one.
  return (n == 2) ? szSep[0] : L'\0';
}

// One field of a printf or scanf format: its flags, whether a width or
// precision comes from the arguments ("*"), its length letters and its
// conversion letter.
struct SFormatField {
  std::string flags;
  bool bStar = false;
  bool bPrecision = false;
  std::string length;
  char cConversion = 0;
};

// The fields of a format ("%%" is none); false when the last one is cut off.
inline bool FormatFields(const char* pszFormat, std::vector<SFormatField>* pFields) {
  pFields->clear();
  for (const char* p = pszFormat; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    // Takes the parts in the order printf defines: "%-08.3lf" gives flags "-0", a precision,
    // length "l" and conversion 'f'. The width's digits are skipped, only a "*" among them is
    // noted. Every loop tests *p first, because strchr would also find the terminating zero and
    // run past the end.
    SFormatField field;
    while (*p && std::strchr("-+ #0'", *p)) field.flags += *p++;
    for (; *p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*'); ++p) field.bStar |= *p == '*';
    if (*p == '.') {
      field.bPrecision = true;
      for (++p; *p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*'); ++p) field.bStar |= *p == '*';
    }
    while (*p && std::strchr("hlLqjztwI", *p)) field.length += *p++;
    if (!*p) return false;
    field.cConversion = *p;
    pFields->push_back(field);
  }
  return true;
}

// Whether a format scans exactly one integer and nothing that writes text.
inline bool IsIntegerScanFormat(const char* pszFormat) {
  std::vector<SFormatField> fields;
  if (!FormatFields(pszFormat, &fields) || fields.size() != 1) return false;
  const SFormatField& f = fields.front();
  // "%08X" passes, as its zero is taken for a flag. "%*d" does not, because it stores nothing, nor
  // does "%.2d", because scanf knows no precision. Letters such as 's' or 'n' fail on the
  // conversion.
  return f.flags.find_first_not_of('0') == std::string::npos && !f.bStar && !f.bPrecision &&
         f.length.find_first_not_of("hlLqjzt") == std::string::npos && std::strchr("diouxX", f.cConversion);
}

// The one argument a value's text is printed from.
enum class EFormatArgument { Integer, Floating, WideText };

// Whether a printf format reads no more than the one argument of that kind
// (an int, a double, a wide text): a second field, a "*" or a field of
// another kind would read what was never passed.
inline bool FormatFitsArgument(const char* pszFormat, EFormatArgument eArgument) {
  std::vector<SFormatField> fields;
  if (!pszFormat || !FormatFields(pszFormat, &fields) || fields.size() > 1) return false;
  // A format without a field prints fixed text or nothing and reads no argument, so it fits every
  // kind.
  if (fields.empty()) return true;
  const SFormatField& f = fields.front();
  if (f.bStar) return false;
  switch (eArgument) {
    case EFormatArgument::Integer:
      // The argument is passed as an int. "h" and "hh" still take an int from the call, while "l"
      // or "ll" would ask for another type.
      return (f.length.empty() || f.length == "h" || f.length == "hh") && std::strchr("diouxXc", f.cConversion);
    case EFormatArgument::Floating:
      // For a double, "l" changes nothing in printf; "L" would read a long double and is refused.
      return (f.length.empty() || f.length == "l") && std::strchr("fFeEgGaA", f.cConversion);
    case EFormatArgument::WideText:
      return (f.length.empty() || f.length == "l" || f.length == "w") && f.cConversion == 's';
  }
  return false;
}

// A float from a text as a user types it: "," for ".", "E3" for 1000,
// "1.#INF" for infinity; the number keeps only the precision the format
// shows.
inline HRESULT StringToFloat(const wchar_t* pszText, const char* pszFormat, float* pfValue) {
  QXFDT_CHECK_TEXT(0 != pszText, "0 != szText", E_INVALIDARG);
  QXFDT_CHECK_TEXT(0 != pszFormat, "0 != szFormat", E_INVALIDARG);
  QXFDT_CHECK_TEXT(0 != pfValue, "0 != fVal", E_INVALIDARG);
  std::wstring text(pszText);
  // Only the first comma is changed. sscanf in the "C" locale takes "." as the decimal separator,
  // so "2,5" has to become "2.5" to be read in full.
  const size_t nComma = text.find(L',');
  if (nComma != std::wstring::npos) text[nComma] = L'.';
  // An exponent without a number before it gets a 1: in "E3" the letter stands before the first
  // digit, at the start and directly before a digit, so it becomes "1E3", 1000. "2E3" has its
  // digit first and stays as it is, and so does "E-3", whose next character is no digit.
  const size_t nExp = text.find_first_of(L"eE");
  const size_t nDigit = text.find_first_of(L"0123456789");
  if (nExp != std::wstring::npos && (nDigit == std::wstring::npos || nExp < nDigit) && nExp + 1 < text.size() &&
      std::iswdigit(static_cast<wint_t>(text[nExp + 1])) && (nExp == 0 || text[nExp - 1] == L' '))
    text.insert(nExp, 1, L'1');
  // Upper case lets "1.#inf" match the comparison below; for sscanf an "E" is as good as an "e".
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  const std::string narrow = qx::WideToUtf8(text);
  if (narrow.rfind("1.#INF", 0) == 0) {
    *pfValue = std::numeric_limits<float>::infinity();
    return S_OK;
  }
  if (narrow.rfind("-1.#INF", 0) == 0) {
    *pfValue = -std::numeric_limits<float>::infinity();
    return S_OK;
  }
  float fScanned = 0;
  // Reading stops at the first character that is no part of the number, so "12 mA" gives 12. A
  // text without a number at the start is E_FAIL and leaves *pfValue alone.
  if (std::sscanf(narrow.c_str(), " %f", &fScanned) != 1) return E_FAIL;
  // The value the user sees is the value stored; a format that prints no
  // double keeps the number as typed.
  if (QXFDT_ASSERT(FormatFitsArgument(pszFormat, EFormatArgument::Floating))) {
    // The number goes out through the format and back in: 2.345 with "%.1f" prints as "2.3" and is
    // stored as 2.3.
    const std::string shown = qx::WideToUtf8(FormatOne(pszFormat, static_cast<double>(fScanned)));
    // Keeps the typed number when the printed text cannot be scanned, for example when the format
    // puts words before the number.
    float fShown = fScanned;
    if (std::sscanf(shown.c_str(), " %f", &fShown) == 1) fScanned = fShown;
  }
  *pfValue = fScanned;
  return S_OK;
}

// A hex text as a user types it into bytes: blanks, ".", ",", ":" and ";"
// are ignored, an odd last digit is the high half of a byte.
inline HRESULT HexTextToBytes(const std::wstring& text, VARIANT* pvValue) {
  CComBSTR bsHex(static_cast<int>(text.size()), text.data());
  // A null string is normal for an empty text; for any other text it means that the allocation
  // failed.
  if (!bsHex && !text.empty()) return E_OUTOFMEMORY;
  HRESULT hRes = KillSeperators(&bsHex.m_str, L" .,:;");
  if (FAILED(hRes)) return hRes;
  std::wstring hex(bsHex.m_str ? bsHex.m_str : L"", bsHex.Length());
  for (wchar_t& c : hex) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  // Two digits make a byte, so an odd count is filled up at the end: "1A:2B 3" becomes "1a2b3",
  // then "1a2b30", the bytes 1A 2B 30.
  if (hex.size() & 1) hex += L'0';
  CComBSTR bsEven(static_cast<int>(hex.size()), hex.data());
  return HexBstrToByteArray(pvValue, bsEven, true);
}

// Bytes as two upper-case hex digits and a blank each.
inline std::wstring BytesToText(const VARIANT& vBytes) {
  // The bytes 0A and FF become "0A FF " with a blank at the end as well; HexTextToBytes drops the
  // blanks again on reading. Anything but a one-dimensional byte array gives an empty text.
  std::wstring text;
  SAFEARRAY* psa = vBytes.vt == (VT_ARRAY | VT_UI1) ? vBytes.parray : nullptr;
  const ULONG nBytes = (psa && psa->cDims == 1) ? psa->rgsabound[0].cElements : 0;
  const BYTE* pBytes = psa ? static_cast<const BYTE*>(psa->pvData) : nullptr;
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  for (ULONG i = 0; pBytes && i < nBytes; ++i) {
    text += kDigits[pBytes[i] >> 4];
    text += kDigits[pBytes[i] & 0xF];
    text += L' ';
  }
  return text;
}

// The names of a text of joined bit-enumeration names, each trimmed.
inline std::vector<std::wstring> SplitBitEnumText(const std::wstring& text) {
  std::vector<std::wstring> names;
  size_t nStart = 0;
  for (;;) {
    const size_t nBar = text.find(L'|', nStart);
    // After a bar at the very end nStart equals the text's length, which substr still accepts and
    // answers with an empty text.
    std::wstring name = text.substr(nStart, nBar == std::wstring::npos ? std::wstring::npos : nBar - nStart);
    const size_t nFirst = name.find_first_not_of(L' ');
    const size_t nLast = name.find_last_not_of(L' ');
    name = nFirst == std::wstring::npos ? std::wstring() : name.substr(nFirst, nLast - nFirst + 1);
    // An empty name is kept when a bar follows it and dropped at the end of the text. So "" gives
    // no names, "A |" gives "A" alone, and "| A" gives an empty name and "A"; the empty one then
    // has to be found among the entries like any other.
    if (!name.empty() || nBar != std::wstring::npos) names.push_back(name);
    if (nBar == std::wstring::npos) break;
    nStart = nBar + 1;
  }
  return names;
}

// ReadCheckBox needs this to choose the number a checked box stands for.
inline bool IsUnsignedType(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

}  // namespace qxfdt_detail

namespace qxfdt_detail {

// The names of the entries whose bits are all in the value (entries without
// bits never), in enumeration order, joined by " | ".
inline HRESULT BitEnumValueToText(const VARIANT& vEnumRange, ULONG ulBits, std::wstring* pText) {
  pText->clear();
  DWORD dwCount = 0;
  HRESULT hRes = GetEnumerationCount(vEnumRange, &dwCount);
  QXFDT_CHECK_HR(hRes);
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lValue = 0;
    CComBSTR bsName;
    hRes = GetEnumEntry(vEnumRange, dwPos, &lValue, &bsName);
    QXFDT_CHECK_HR(hRes);
    const ULONG ulEntry = static_cast<ULONG>(lValue);
    // With entries 1 "A", 2 "B" and 3 "C", the value 3 gives "A | B | C" and the value 2 only "B",
    // since C needs both bits. An entry of 0 would match every value and is left out. Bits that
    // belong to no entry do not appear in the text.
    if (ulEntry == 0 || (ulBits & ulEntry) != ulEntry) continue;
    if (!pText->empty()) *pText += QXFDT_BITENUM_SEPARATOR;
    pText->append(bsName.m_str ? bsName.m_str : L"", bsName.Length());
  }
  return S_OK;
}

// A text of joined bit-enumeration names into the bits of those entries;
// every name must be one entry's whole name (S_FALSE otherwise). An empty
// text is no bit.
inline HRESULT BitEnumTextToValue(const VARIANT& vEnumRange, const std::wstring& text, ULONG* pulBits) {
  *pulBits = 0;
  DWORD dwCount = 0;
  HRESULT hRes = GetEnumerationCount(vEnumRange, &dwCount);
  QXFDT_CHECK_HR(hRes);
  // The bits are joined by OR, so names that overlap do no harm: "A | B | C" for the entries 1, 2
  // and 3 gives 3 again.
  for (const std::wstring& name : SplitBitEnumText(text)) {
    CComBSTR bsName(static_cast<int>(name.size()), name.data());
    DWORD dwPos = 0;
    LONG lValue = 0;
    // Bits of the names before the unknown one are already in *pulBits at this point, so the
    // result counts only with S_OK.
    if (!GetEnumEntryByString(vEnumRange, bsName, &dwPos, &lValue)) return S_FALSE;
    *pulBits |= static_cast<ULONG>(lValue);
  }
  return S_OK;
}

// The text of a dialog item as a value of the parameter's type: floats
// with "." or ",", byte arrays as hex, anything else by conversion.
inline HRESULT TextToParameterValue(const std::wstring& textIn, VARTYPE vtType, const char* pszFormat,
                                    VARIANT* pvValue) {
  // A copy, because the branch for doubles exchanges the separator in place.
  std::wstring text = textIn;
  switch (vtType) {
    case VT_R4: {
      float fValue = 0;
      // Without a format "%g" stands in, as it does in SetDlgItemDouble, and its six significant
      // digits then also limit what is stored: 1234567 prints as "1.23457e+06" and is kept as
      // 1234570.
      HRESULT hRes = StringToFloat(text.c_str(), pszFormat && *pszFormat ? pszFormat : "%g", &fValue);
      if (SUCCEEDED(hRes)) {
        // Frees what the variant held before its type is overwritten; after that a string or array
        // in it could no longer be released.
        VariantClear(pvValue);
        pvValue->vt = VT_R4;
        pvValue->fltVal = fValue;
      }
      return hRes;
    }
    case VT_R8: {
      // The conversion below follows the system locale, so the typed separator is turned into that
      // locale's: with a comma locale "1.5" becomes "1,5". A "." is looked for first and a ","
      // only when there is none; without a one-character separator the text stays as typed.
      const wchar_t cSep = SystemDecimalSeparator();
      size_t nAt = text.find(L'.');
      if (nAt == std::wstring::npos) nAt = text.find(L',');
      if (cSep && nAt != std::wstring::npos) text[nAt] = cSep;
      CComVariant vText(text.c_str());
      return ConvertVariantType(pvValue, &vText, VT_R8, LOCALE_SYSTEM_DEFAULT, 0);
    }
    case VT_ARRAY | VT_UI1: return HexTextToBytes(text, pvValue);
    default: {
      CComVariant vText(text.c_str());
      return ConvertVariantType(pvValue, &vText, vtType, 0, 0);
    }
  }
}

}  // namespace qxfdt_detail

// ---- control kinds ---------------------------------------------------------------------

template <class T>
int CqxFDT_BaseActiveXImpl<T>::GetControlType(HWND hWnd) {
  // The place in this table plus one is the kind returned. A new class belongs at the end, and the
  // loop's bound of 20 has to grow with it.
  static const wchar_t* const kClasses[] = {
      L"Static",           L"Edit",          L"RichEdit",         L"ComboBox",          L"ListBox",
      L"Button",           L"ScrollBar",     L"SysListView32",    L"SysTreeView32",     L"SysAnimate32",
      L"SysHeader32",      L"SysTabControl32", L"SysMonthCal32",  L"SysDateTimePick32", L"SysIPAddress32",
      L"ComboBoxEx32",     L"msctls_updown32", L"msctls_progress32", L"msctls_hotkey32", L"msctls_trackbar32"};
  // 0 stands for no window as well as for a class not in the table; callers treat both as a kind
  // they cannot handle.
  if (!hWnd) return 0;
  wchar_t szClass[100] = {};
  const int ret = GetClassNameW(hWnd, szClass, 99);
  QXFDT_CHECK_TEXT(ret > 0, "ret >0", 0);
  // Compared without regard to case, as Windows itself treats class names.
  for (int i = 0; i < 20; ++i)
    if (wcscasecmp(szClass, kClasses[i]) == 0) return i + 1;
  return 0;
}

// A control id of 0 marks an entry without a control and gives kind 0 without asking the dialog.
template <class T>
int CqxFDT_BaseActiveXImpl<T>::GetControlTypeByID(int nCtrlID) const {
  HWND hDlg = DialogWindow();
  return (hDlg && nCtrlID) ? GetControlType(GetDlgItem(hDlg, nCtrlID)) : 0;
}

template <class T>
bool CqxFDT_BaseActiveXImpl<T>::IsCheckBox(int nCtrlID) const {
  HWND hItem = DialogWindow() ? GetDlgItem(DialogWindow(), nCtrlID) : nullptr;
  // The class alone does not settle it, since push buttons are of class Button too; a style bit
  // decides. With no window the kind is 0 and the style is not asked for.
  return GetControlType(hItem) == QXFDT_CT_BUTTON && (GetWindowLongW(hItem, GWL_STYLE) & 0x2);
}

// ---- display ---------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetItemText(int nCtrlID, const std::wstring& text) {
  // Setting a text can send the dialog a change notification before the call returns; the flag
  // marks that time, so such a change can be told from the user's typing. It is a plain bool and
  // no counter: when one raised section calls another, the inner one lowers it for both.
  m_bDisplaying = true;
  SetDlgItemTextW(DialogWindow(), nCtrlID, text.c_str());
  m_bDisplaying = false;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayParameterByIndex(DWORD dwIndex, const VARIANT& vValue) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)", E_INVALIDARG);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  // An entry without a control has nothing to show, which counts as success.
  if (entry.m_nCtrlID == 0) return S_OK;
  m_bDisplaying = true;
  // The result is not looked at: a parameter without a unit, or one whose unit cannot be fetched,
  // still gets its value shown.
  DisplayUnitByID(entry.m_dwParID);
  m_bDisplaying = false;
  // An enumeration with a format is shown as a number through that format and not by its name:
  // with "%d" the value 3 appears as "3". The read-back makes the same distinction and scans the
  // number, so both sides must keep to it.
  const bool bNoFormat = !entry.m_szFormat || !*entry.m_szFormat;
  if (entry.m_wValueType == VALTYPE_ENUMERATION && bNoFormat) return DisplayEnumParameterByIndex(dwIndex, vValue);
  if (entry.m_wValueType == VALTYPE_BITENUMERATION && bNoFormat)
    return DisplayBitEnumParameterByIndex(dwIndex, vValue);
  if (HostedControl(entry.m_nCtrlID)) {
    CComPtr<IqxFDTParamGroupDisplay> spParamGroupDisplay = GroupDisplay(entry.m_nCtrlID);
    QXFDT_CHECK(spParamGroupDisplay, E_UNEXPECTED);
    m_bDisplaying = true;
    HRESULT hRes = spParamGroupDisplay->DisplayParameter(entry.m_dwParID, vValue);
    m_bDisplaying = false;
    QXFDT_CHECK_HR(hRes);
    return S_OK;
  }
  HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
  if (IsCheckBox(entry.m_nCtrlID)) {
    CComVariant vBool;
    // A value that cannot be turned into a Boolean leaves the box unchecked. The const_cast only
    // satisfies the signature; the result goes into vBool and the source stays as it is.
    const bool bChecked =
        SUCCEEDED(VariantChangeType(&vBool, const_cast<VARIANT*>(&vValue), 0, VT_BOOL)) && vBool.boolVal;
    m_bDisplaying = true;
    SendMessageW(hItem, BM_SETCHECK, bChecked ? 1 : 0, 0);
    m_bDisplaying = false;
    return S_OK;
  }
  if (GetControlType(hItem) == QXFDT_CT_PROGRESS) {
    // A bar shows a number by its length, not as text.
    CComVariant vPos;
    // A value that is no number leaves the bar where it stands, and the call still succeeds.
    if (SUCCEEDED(VariantChangeType(&vPos, const_cast<VARIANT*>(&vValue), 0, VT_I4)))
      SendMessageW(hItem, PBM_SETPOS, static_cast<WPARAM>(vPos.lVal), 0);
    return S_OK;
  }
  return DisplayValueText(entry, vValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayValueText(const CActXParInfo& entry, const VARIANT& vValue) {
  using qxfdt_detail::EFormatArgument;
  using qxfdt_detail::FormatOne;
  // A missing format becomes an empty text, so the checks below need no test for null. Strings
  // then use "%s", and the floating types get their default in SetDlgItemDouble.
  const char* pszFormat = entry.m_szFormat ? entry.m_szFormat : "";
  const int nCtrlID = entry.m_nCtrlID;
  // A format that does not print the value's kind would read an argument
  // that was never passed: the item keeps its text.
  switch (vValue.vt) {
    case VT_I2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
      if (!QXFDT_ASSERT(qxfdt_detail::FormatFitsArgument(pszFormat, EFormatArgument::Integer))) return S_OK;
      break;
    case VT_BSTR:
      if (!QXFDT_ASSERT(qxfdt_detail::FormatFitsArgument(*pszFormat ? pszFormat : "%s", EFormatArgument::WideText)))
        return S_OK;
      break;
    default: break;
  }
  switch (vValue.vt) {
    // No value empties the item, so an old value does not stay on show.
    case VT_EMPTY: return SetItemText(nCtrlID, L"");
    case VT_I2: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<int>(vValue.iVal)));
    // VARIANT_TRUE is -1, so "%d" shows a true value as "-1".
    case VT_BOOL: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<int>(vValue.boolVal)));
    case VT_I4: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<int>(vValue.lVal)));
    case VT_UI4: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<unsigned>(vValue.ulVal)));
    case VT_I1: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<int>(vValue.cVal)));
    case VT_UI1: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<unsigned>(vValue.bVal)));
    case VT_UI2: return SetItemText(nCtrlID, FormatOne(pszFormat, static_cast<unsigned>(vValue.uiVal)));
    case VT_R4: return SetDlgItemFloat(nCtrlID, pszFormat, vValue.fltVal);
    case VT_R8: return SetDlgItemDouble(nCtrlID, pszFormat, vValue.dblVal);
    case VT_BSTR: {
      CComBSTR bsText;
      const std::wstring format = qx::Utf8ToWide(*pszFormat ? pszFormat : "%s");
      // A null BSTR is a valid empty string, so it is passed on as L"".
      HRESULT hRes = FormatFdtBSTR(&bsText, format.c_str(), vValue.bstrVal ? vValue.bstrVal : L"");
      // A text that cannot be formatted leaves the item as it was; the
      // value itself is no failure of the display.
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
      return SetItemText(nCtrlID, std::wstring(bsText.m_str ? bsText.m_str : L"", bsText.Length()));
    }
    case VT_ARRAY | VT_UI1: return SetItemText(nCtrlID, qxfdt_detail::BytesToText(vValue));
    default: QXFDT_ASSERT(false); return S_OK;
  }
}

// Shows the value in every item of the parameter, as the same id may stand in several entries. The
// first failure ends the loop with the items before it already changed; an id in no entry gives
// S_OK and changes nothing.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayParameterByID(DWORD dwParID, const VARIANT& vValue) {
  for (DWORD i = 0; i < m_dwParamCount; ++i) {
    if (m_vecParInfo[i].m_dwParID != dwParID) continue;
    HRESULT hRes = DisplayParameterByIndex(i, vValue);
    if (FAILED(hRes)) return hRes;
  }
  return S_OK;
}

// *pbDone says that the control is a hosted one and not that the display worked. When it is true
// the caller has to return this result; when it is false it goes on with the plain item.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayToGroup(const CActXParInfo& entry, const VARIANT& vValue, bool* pbDone) {
  *pbDone = false;
  if (!HostedControl(entry.m_nCtrlID)) return S_OK;
  *pbDone = true;
  CComPtr<IqxFDTParamGroupDisplay> spParamGroupDisplay = GroupDisplay(entry.m_nCtrlID);
  QXFDT_CHECK(spParamGroupDisplay, E_UNEXPECTED);
  m_bDisplaying = true;
  HRESULT hRes = spParamGroupDisplay->DisplayParameter(entry.m_dwParID, vValue);
  m_bDisplaying = false;
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// The steps shared by both enumeration displays: check the entry, serve a hosted display, fetch
// the names and convert the value. *pbDone starts as true, so each early return also ends the
// caller; only the last step sets it to false, and pvEnum and pvNumber are complete only then.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::BeginEnumDisplay(DWORD dwIndex, const VARIANT& vValue, VARTYPE vt,
                                                    CComVariant* pvEnum, CComVariant* pvNumber, bool* pbDone) {
  *pbDone = true;
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", E_INVALIDARG);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  QXFDT_CHECK_TEXT(entry.m_vEnumRange.vt == (VT_ARRAY | VT_BSTR),
                   "((&m_pParInfo[dwParIndex].m_vEnumRange)->vt) == (VT_ARRAY | VT_BSTR)", E_INVALIDARG);
  bool bGroup = false;
  HRESULT hRes = DisplayToGroup(entry, vValue, &bGroup);
  if (bGroup) return hRes;
  QXFDT_CHECK_TEXT(HandlerInterface<IqxFdtParameterInfo>(), "spParamInfo", E_NOINTERFACE);
  // The names shown come from the handler at this moment; the entry's own m_vEnumRange is only
  // checked for its type above. The read-back of a text searches that m_vEnumRange, so both have
  // to hold the same names.
  hRes = GetParameterAttribute(entry.m_dwParID, QXFDT_PA_ENUMERATION, pvEnum);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
  // Brings the value to the one type the caller compares with: signed for enumerations, unsigned
  // for bits, whatever type it came in.
  hRes = VariantChangeType(pvNumber, const_cast<VARIANT*>(&vValue), 0, vt);
  QXFDT_CHECK_HR(hRes);
  *pbDone = false;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayEnumParameterByIndex(DWORD dwIndex, const VARIANT& vValue) {
  CComVariant vEnum, vNumber;
  bool bDone = true;
  HRESULT hRes = BeginEnumDisplay(dwIndex, vValue, VT_I4, &vEnum, &vNumber, &bDone);
  if (bDone) return hRes;
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  const int nKind = GetControlTypeByID(entry.m_nCtrlID);
  HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
  switch (nKind) {
    case QXFDT_CT_STATIC:
    case QXFDT_CT_EDIT: {
      DWORD dwCount = 0;
      // The count itself is not needed; an enumeration that cannot be counted is returned as an
      // error here and not shown as out of range.
      hRes = GetEnumerationCount(vEnum, &dwCount);
      QXFDT_CHECK_HR(hRes);
      DWORD dwPos = 0;
      CComBSTR bsName;
      if (GetEnumEntryByValue(vEnum, vNumber.lVal, &dwPos, &bsName))
        return SetItemText(entry.m_nCtrlID, std::wstring(bsName.m_str ? bsName.m_str : L"", bsName.Length()));
      return SetItemText(entry.m_nCtrlID, L"<Out of Range>");
    }
    case QXFDT_CT_COMBOBOX:
    case QXFDT_CT_LISTBOX: {
      const bool bCombo = nKind == QXFDT_CT_COMBOBOX;
      const LRESULT nCount = SendMessageW(hItem, bCombo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
      // -1 is the list's error answer; there is nothing to select from.
      if (nCount == -1) return S_OK;
      // The entry is found by its item data, the enumeration value InitParamDisplay stored there,
      // since a place in the list need not be the place in the enumeration. The cast to LONG
      // brings a negative value back to its 32 bits for the comparison. Without a match nSelect
      // stays -1, which removes the selection.
      LRESULT nSelect = -1;
      for (LRESULT i = 0; i < nCount && nSelect < 0; ++i)
        if (static_cast<LONG>(SendMessageW(hItem, bCombo ? CB_GETITEMDATA : LB_GETITEMDATA, i, 0)) == vNumber.lVal)
          nSelect = i;
      m_bDisplaying = true;
      SendMessageW(hItem, bCombo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(nSelect), 0);
      m_bDisplaying = false;
      return S_OK;
    }
    default: QXFDT_ASSERT(false); return S_OK;
  }
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayBitEnumParameterByIndex(DWORD dwIndex, const VARIANT& vValue) {
  CComVariant vEnum, vBits;
  bool bDone = true;
  HRESULT hRes = BeginEnumDisplay(dwIndex, vValue, VT_UI4, &vEnum, &vBits, &bDone);
  if (bDone) return hRes;
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  const int nKind = GetControlTypeByID(entry.m_nCtrlID);
  const ULONG ulBits = vBits.ulVal;
  HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
  // A bit enumeration can name several entries at once, so it is shown as a joined text or in a
  // list box; a combo box, with its single selection, is not served and ends at the assertion.
  if (nKind == QXFDT_CT_STATIC || nKind == QXFDT_CT_EDIT) {
    std::wstring text;
    hRes = qxfdt_detail::BitEnumValueToText(vEnum, ulBits, &text);
    QXFDT_CHECK_HR(hRes);
    return SetItemText(entry.m_nCtrlID, text);
  }
  if (nKind == QXFDT_CT_LISTBOX) {
    const LRESULT nCount = SendMessageW(hItem, LB_GETCOUNT, 0, 0);
    if (nCount == -1) return S_OK;
    m_bDisplaying = true;
    // An index of -1 addresses all entries. The old selection has to go first, because the loop
    // below only adds to it.
    SendMessageW(hItem, LB_SETSEL, FALSE, -1);
    for (LRESULT i = 0; i < nCount; ++i) {
      const ULONG ulEntry = static_cast<ULONG>(SendMessageW(hItem, LB_GETITEMDATA, i, 0));
      // The same rule as in BitEnumValueToText: all bits of the entry must be set, and an entry of
      // 0 would always match.
      if (ulEntry != 0 && (ulBits & ulEntry) == ulEntry) SendMessageW(hItem, LB_SETSEL, TRUE, i);
    }
    m_bDisplaying = false;
    return S_OK;
  }
  QXFDT_ASSERT(false);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::InitParamDisplay(DWORD dwIndex) {
  QXFDT_CHECK(dwIndex < m_dwParamCount, E_INVALIDARG);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  if (entry.m_nCtrlID && HostedControl(entry.m_nCtrlID)) {
    // Entries that follow each other with the same hosted control inform it once. Only the last
    // control is remembered, so the order A, A, B, A informs A twice.
    if (entry.m_nCtrlID == m_nLastGroupCtrlID) return S_OK;
    m_nLastGroupCtrlID = entry.m_nCtrlID;
    CComQIPtr<IqxFdtTranslationEvent> spTrans(HostedControl(entry.m_nCtrlID));
    QXFDT_CHECK(spTrans, E_UNEXPECTED);
    HRESULT hRes = spTrans->OnLanguageChanged(static_cast<LONG>(m_dwLanguageId));
    QXFDT_CHECK_HR(hRes);
    return S_OK;
  }
  // No enumeration range, so no list to fill; the same holds further down for items that are
  // neither combo nor list box.
  if (entry.m_vEnumRange.vt == VT_EMPTY) return S_OK;
  QXFDT_CHECK_TEXT(HandlerInterface<IqxFdtParameterInfo>(), "spParamInfo", E_NOINTERFACE);
  const int nKind = GetControlTypeByID(entry.m_nCtrlID);
  if (nKind != QXFDT_CT_COMBOBOX && nKind != QXFDT_CT_LISTBOX) return S_OK;
  const bool bCombo = nKind == QXFDT_CT_COMBOBOX;
  CComVariant vEnum;
  HRESULT hRes = GetParameterAttribute(entry.m_dwParID, QXFDT_PA_ENUMERATION, &vEnum);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
  DWORD dwCount = 0;
  if (FAILED(GetEnumerationCount(vEnum, &dwCount))) return S_OK;
  HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
  // Raised for the whole refill, as emptying and filling the list are no choice of the user. Each
  // way out from here on has to lower it again, the failing one in the loop included.
  m_bDisplaying = true;
  SendMessageW(hItem, bCombo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lValue = 0;
    CComBSTR bsName;
    hRes = GetEnumEntry(vEnum, dwPos, &lValue, &bsName);
    if (FAILED(hRes)) {
      m_bDisplaying = false;
      QXFDT_CHECK_HR(hRes);
    }
    // The zero entry of a bit enumeration has no bits to select and is left out, so places in the
    // list can fall behind places in the enumeration. This is one reason why the value is kept as
    // item data.
    if (entry.m_wValueType == VALTYPE_BITENUMERATION && lValue == 0) continue;
    const LRESULT nPos = SendMessageW(hItem, bCombo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(bsName.m_str ? bsName.m_str : L""));
    // Uses the place the list reports, which in a sorted list is not the end.
    if (nPos != -1) SendMessageW(hItem, bCombo ? CB_SETITEMDATA : LB_SETITEMDATA, nPos, lValue);
  }
  m_bDisplaying = false;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::TranslateParamDisplay(DWORD dwIndex) {
  QXFDT_CHECK(dwIndex < m_dwParamCount, E_INVALIDARG);
  const WORD wType = m_vecParInfo[dwIndex].m_wValueType;
  if (wType != VALTYPE_ENUMERATION && wType != VALTYPE_BITENUMERATION) return S_OK;
  const DWORD dwParID = m_vecParInfo[dwIndex].m_dwParID;
  CComVariant vValue;
  // The value has to be read before anything is refreshed: InitParamDisplay empties the list and
  // its selection, and a shown name can only be looked up among the names it came from. What is
  // carried over is the number, so an entry shown as "Offen" is read as 1 and shown again as
  // "Open" in the new language.
  HRESULT hRead = ReadParameterDisplayByID(dwParID, &vValue);
  // The parameter's first item may show nothing (an entry without a
  // control): then this item's own value is the one to keep.
  if (hRead == S_OK && vValue.vt == VT_EMPTY) hRead = ReadParameterDisplayByIndex(dwIndex, &vValue);
  QXFDT_ASSERT(SUCCEEDED(hRead));
  GetParamInfo(dwIndex);
  // Refills the list first; the display below needs the new entries and their item data to find
  // the one to select.
  InitParamDisplay(dwIndex);
  // S_FALSE or an empty value read nothing: showing it would turn the
  // user's choice into the type's zero.
  if (hRead == S_OK && vValue.vt != VT_EMPTY) Final()->DisplayParameterByID(dwParID, vValue);
  return S_OK;
}

// ---- units -----------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetUnitString(DWORD dwParID, BSTR* pbsUnitString) {
  // The unit attribute comes in several forms: empty for no unit, a text that is the unit itself,
  // or a VT_UI4 with the id of the parameter that holds it. On success the caller owns the string
  // and has to free it.
  QXFDT_CHECK(0 != pbsUnitString, E_INVALIDARG);
  *pbsUnitString = nullptr;
  QXFDT_CHECK_TEXT(HandlerInterface<IqxFdtParameterInfo>(), "spParamInfo", E_NOINTERFACE);
  CComVariant vUnit;
  HRESULT hRes = GetParameterAttribute(dwParID, QXFDT_PA_UNIT, &vUnit);
  QXFDT_CHECK_HR(hRes);
  if (vUnit.vt == VT_EMPTY) return S_FALSE;
  if (vUnit.vt == VT_BSTR) {
    *pbsUnitString = SysAllocStringLen(vUnit.bstrVal, SysStringLen(vUnit.bstrVal));
    return S_OK;
  }
  // Any other type gives S_OK with the string still null, so callers must test the pointer as well
  // as the return code.
  QXFDT_CHECK(vUnit.vt == VT_UI4, S_OK);
  // The unit is the value of another parameter.
  const LONG nIndex = GetParamIndex(dwParID);
  QXFDT_CHECK(-1 != nIndex, E_INVALIDARG);
  const DWORD dwUnitID = vUnit.ulVal;
  CComVariant vValue;
  // The unit is taken from the same source as the parameter's own value, online or stored, so that
  // a number is not paired with the unit of the other.
  if (UsesOnlineValue(m_vecParInfo[nIndex])) {
    hRes = GetParameterAttribute(dwUnitID, QXFDT_PA_ONLINE_VALUE, &vValue);
  } else {
    QXFDT_CHECK(m_spParamHandler, E_FAIL);
    hRes = m_spParamHandler->GetParameterValue(CComVariant(dwUnitID, VT_UI4), &vValue);
  }
  QXFDT_CHECK_HR(hRes);
  CComVariant vText;
  // The value as plain text is the answer for units that are no enumeration, and the fallback when
  // one of the steps below fails.
  hRes = ConvertVariantType(&vText, &vValue, VT_BSTR, 0, 0);
  QXFDT_CHECK_HR(hRes);
  CComVariant vType;
  if (SUCCEEDED(GetParameterAttribute(dwUnitID, QXFDT_PA_VALUE_TYPE, &vType)) && SUCCEEDED(vType.ChangeType(VT_UI2)) &&
      vType.uiVal == VALTYPE_ENUMERATION) {
    // For an enumeration the entry's name is the unit: with the value 2 and an entry 2 named "bar"
    // the result is "bar", and without such an entry it is "2". Detach hands the string over to
    // the caller.
    CComVariant vEnum, vNumber;
    DWORD dwPos = 0;
    CComBSTR bsName;
    if (SUCCEEDED(GetParameterAttribute(dwUnitID, QXFDT_PA_ENUMERATION, &vEnum)) &&
        SUCCEEDED(VariantChangeType(&vNumber, &vValue, 0, VT_I4)) &&
        GetEnumEntryByValue(vEnum, vNumber.lVal, &dwPos, &bsName)) {
      *pbsUnitString = bsName.Detach();
      return S_OK;
    }
  }
  *pbsUnitString = SysAllocStringLen(vText.bstrVal, SysStringLen(vText.bstrVal));
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::DisplayUnitByID(DWORD dwParID) {
  CComBSTR bsUnit;
  HRESULT hRes = GetUnitString(dwParID, &bsUnit);
  QXFDT_CHECK_HR(hRes);
  // Only the entry GetParamIndex finds for the id has its unit item set. An entry without a unit
  // control, or a parameter without a unit, leaves the dialog as it is. The text is set directly
  // and not by SetItemText, so the flag raised in DisplayParameterByIndex holds until the call is
  // over.
  const LONG nIndex = GetParamIndex(dwParID);
  if (nIndex >= 0 && m_vecParInfo[nIndex].m_nUnitCtrlID && bsUnit.m_str)
    SetDlgItemTextW(DialogWindow(), m_vecParInfo[nIndex].m_nUnitCtrlID, bsUnit.m_str);
  return S_OK;
}

// ---- numbers ---------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetDlgItemDouble(int nCtrlID, const char* pszFormat, double dValue) {
  const char* pszUsed = pszFormat && *pszFormat ? pszFormat : "%g";
  // A format that prints no double keeps the item's text.
  if (!QXFDT_ASSERT(qxfdt_detail::FormatFitsArgument(pszUsed, qxfdt_detail::EFormatArgument::Floating))) return S_OK;
  std::wstring text = qxfdt_detail::FormatOne(pszUsed, dValue);
  const wchar_t cSep = qxfdt_detail::SystemDecimalSeparator();
  // Exchanges the "." from printf for the system's separator after formatting: 2.5 becomes "2,5"
  // with a comma locale. TextToParameterValue accepts both forms when it reads the item back.
  const size_t nDot = text.find(L'.');
  if (cSep && nDot != std::wstring::npos) text[nDot] = cSep;
  return SetItemText(nCtrlID, text);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::SetDlgItemFloat(int nCtrlID, const char* pszFormat, float fValue) {
  // Widening a float to double loses nothing, and printf takes its floating arguments as double
  // anyway.
  return SetDlgItemDouble(nCtrlID, pszFormat, static_cast<double>(fValue));
}

// Passes the format on as it is: null is refused by StringToFloat, and an empty one prints nothing
// to scan, so the number stays as typed. TextToParameterValue puts "%g" there instead.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::GetDlgItemFloat(int nCtrlID, const char* pszFormat, float* pfValue) {
  const std::wstring text = qxfdt_detail::WindowText(GetDlgItem(DialogWindow(), nCtrlID));
  return qxfdt_detail::StringToFloat(text.c_str(), pszFormat, pfValue);
}

// ---- read-back -------------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadParameterDisplayByID(DWORD dwParID, VARIANT* pvValue) {
  // Showing by id fills every item of the parameter, but reading takes just the one entry
  // GetParamIndex finds.
  const LONG iIndex = GetParamIndex(dwParID);
  QXFDT_CHECK(iIndex != -1, E_INVALIDARG);
  return ReadParameterDisplayByIndex(static_cast<DWORD>(iIndex), pvValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", S_FALSE);
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  // S_OK without touching pvValue. With a fresh variant the caller sees VT_EMPTY, which
  // TranslateParamDisplay uses to try another item.
  if (entry.m_nCtrlID == 0) return S_OK;
  if (HostedControl(entry.m_nCtrlID)) {
    CComPtr<IqxFDTParamGroupDisplay> spParamGroupDisplay = GroupDisplay(entry.m_nCtrlID);
    QXFDT_CHECK(spParamGroupDisplay, E_UNEXPECTED);
    // Any failure of the hosted display becomes S_FALSE, "nothing read", and its own error code is
    // not passed on.
    return SUCCEEDED(spParamGroupDisplay->ReadParameter(entry.m_dwParID, pvValue)) ? S_OK : S_FALSE;
  }
  if (entry.m_wValueType == VALTYPE_ENUMERATION) return ReadEnumParameterDisplayByIndex(dwIndex, pvValue);
  if (entry.m_wValueType == VALTYPE_BITENUMERATION) return ReadBitEnumParameterDisplayByIndex(dwIndex, pvValue);
  const std::wstring text = qxfdt_detail::WindowText(GetDlgItem(DialogWindow(), entry.m_nCtrlID));
  // Everything needed from the item has been read, so the old content can go. When a later step
  // fails the caller is left with an empty variant; it must have been initialised, as VariantClear
  // looks at its type.
  VariantClear(pvValue);
  QXFDT_CHECK(m_spParamHandler, E_FAIL);
  VARTYPE vtType = VT_EMPTY;
  // The handler's type decides the conversion; the entry's m_wValueType only sorts out the
  // enumerations above.
  HRESULT hRes = GetParamType(entry.m_dwParID, &vtType);
  if (FAILED(hRes)) return hRes;
  // For a check box the text read above is its caption and says nothing about the value, so the
  // check state is asked for instead.
  if (IsCheckBox(entry.m_nCtrlID)) return ReadCheckBox(entry, vtType, pvValue);
  return qxfdt_detail::TextToParameterValue(text, vtType, entry.m_szFormat, pvValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadCheckBox(const CActXParInfo& entry, VARTYPE vtType, VARIANT* pvValue) {
  // Only BST_CHECKED counts as checked; the undetermined state of a three-state box reads as
  // unchecked.
  const bool bChecked = SendMessageW(GetDlgItem(DialogWindow(), entry.m_nCtrlID), BM_GETCHECK, 0, 0) == BST_CHECKED;
  CComVariant vRead;
  if (bChecked && qxfdt_detail::IsUnsignedType(vtType))
    vRead = CComVariant(1);  // VARIANT_TRUE is -1, which no unsigned type holds
  else
    vRead = CComVariant(bChecked);
  // Converted in place in the local variant, so pvValue is written only once the conversion has
  // worked.
  HRESULT hRes = ConvertVariantType(&vRead, &vRead, vtType, 0, 0);
  if (FAILED(hRes)) return hRes;
  return VariantCopy(pvValue, &vRead);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", S_FALSE);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  QXFDT_CHECK_TEXT(VALTYPE_ENUMERATION == entry.m_wValueType,
                   "VALTYPE_ENUMERATION == m_pParInfo[dwParIndex].m_wValueType", S_FALSE);
  QXFDT_CHECK_TEXT(entry.m_vEnumRange.vt == (VT_ARRAY | VT_BSTR),
                   "((&m_pParInfo[dwParIndex].m_vEnumRange)->vt) == (VT_ARRAY | VT_BSTR)", S_FALSE);
  CComVariant vRead;
  HRESULT hRes = S_OK;
  // The counterpart of bNoFormat in DisplayParameterByIndex: with a format the item holds a
  // number, without one a name or a list selection.
  if (entry.m_szFormat && *entry.m_szFormat) {
    hRes = ScanFormattedNumber(entry, &vRead);
  } else {
    HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
    switch (GetControlType(hItem)) {
      case QXFDT_CT_STATIC:
      case QXFDT_CT_EDIT: {
        const std::wstring text = qxfdt_detail::WindowText(hItem);
        CComBSTR bsText(static_cast<int>(text.size()), text.data());
        DWORD dwPos = 0;
        LONG lValue = 0;
        // A text that is no entry's name, "<Out of Range>" for instance, gives S_FALSE, so
        // ReadValueToWrite writes nothing for it.
        if (!GetEnumEntryByString(entry.m_vEnumRange, bsText, &dwPos, &lValue)) return S_FALSE;
        vRead = CComVariant(lValue);
        break;
      }
      case QXFDT_CT_COMBOBOX:
      case QXFDT_CT_LISTBOX: {
        const bool bCombo = GetControlType(hItem) == QXFDT_CT_COMBOBOX;
        const LRESULT nSel = SendMessageW(hItem, bCombo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
        // Without a selection there is no value; S_FALSE keeps the caller from taking this for an
        // entry.
        if (nSel == -1) return S_FALSE;
        vRead = CComVariant(static_cast<LONG>(SendMessageW(hItem, bCombo ? CB_GETITEMDATA : LB_GETITEMDATA, nSel, 0)));
        break;
      }
      default: QXFDT_ASSERT(false); return S_FALSE;
    }
  }
  // Here only ScanFormattedNumber can have set anything but S_OK, as the branches for the controls
  // return directly.
  if (hRes != S_OK) return hRes;
  return ConvertToParamType(entry.m_dwParID, &vRead, pvValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", S_FALSE);
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  const CActXParInfo& entry = m_vecParInfo[dwIndex];
  QXFDT_CHECK_TEXT(VALTYPE_BITENUMERATION == entry.m_wValueType,
                   "VALTYPE_BITENUMERATION == m_pParInfo[dwParIndex].m_wValueType", S_FALSE);
  QXFDT_CHECK_TEXT(entry.m_vEnumRange.vt == (VT_ARRAY | VT_BSTR),
                   "((&m_pParInfo[dwParIndex].m_vEnumRange)->vt) == (VT_ARRAY | VT_BSTR)", S_FALSE);
  CComVariant vRead;
  HRESULT hRes = S_OK;
  if (entry.m_szFormat && *entry.m_szFormat) {
    hRes = ScanFormattedNumber(entry, &vRead);
  } else {
    HWND hItem = GetDlgItem(DialogWindow(), entry.m_nCtrlID);
    // Starts at 0, and 0 is a valid result: an empty text or a list without a selection means no
    // bit is set. In an enumeration a missing selection is S_FALSE instead.
    ULONG ulBits = 0;
    switch (GetControlType(hItem)) {
      case QXFDT_CT_STATIC:
      case QXFDT_CT_EDIT:
        hRes = qxfdt_detail::BitEnumTextToValue(entry.m_vEnumRange, qxfdt_detail::WindowText(hItem), &ulBits);
        if (hRes != S_OK) return hRes;
        break;
      case QXFDT_CT_LISTBOX: {
        const LRESULT nCount = SendMessageW(hItem, LB_GETCOUNT, 0, 0);
        if (nCount == -1) return S_FALSE;
        // Each selected entry adds its stored bits: the entries 1 and 3 together give 3, where a
        // sum would give 4. An error for a single entry gives up the whole read, since a partial
        // value would look like a real one.
        for (LRESULT i = 0; i < nCount; ++i) {
          const LRESULT nSel = SendMessageW(hItem, LB_GETSEL, i, 0);
          if (nSel == -1) return S_FALSE;
          // The selected entries' bits together: entries may share bits.
          if (nSel) ulBits |= static_cast<ULONG>(SendMessageW(hItem, LB_GETITEMDATA, i, 0));
        }
        break;
      }
      default: QXFDT_ASSERT(false); return S_FALSE;
    }
    // Kept unsigned, so the highest bit is not taken for a sign in the conversion that follows.
    vRead = CComVariant(ulBits, VT_UI4);
  }
  if (hRes != S_OK) return hRes;
  return ConvertToParamType(entry.m_dwParID, &vRead, pvValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ScanFormattedNumber(const CActXParInfo& entry, VARIANT* pvRead) {
  const std::string text = qx::WideToUtf8(qxfdt_detail::WindowText(GetDlgItem(DialogWindow(), entry.m_nCtrlID)));
  // sscanf is given the address of one integer. A format with a second field, or one that writes
  // text, would store where nothing was provided, so it is refused before the call.
  QXFDT_CHECK(qxfdt_detail::IsIntegerScanFormat(entry.m_szFormat), E_FAIL);
  long long llValue = 0;  // room for any integer conversion
  if (std::sscanf(text.c_str(), entry.m_szFormat, &llValue) != 1) return E_FAIL;
  // "%d" fills only the int's share of the zeroed long long: scanning "-5" leaves 4294967291 in it
  // on a little-endian machine, and the cast to int makes -5 of that again.
  CComVariant vNumber(static_cast<LONG>(static_cast<int>(llValue)));
  return VariantCopy(pvRead, &vNumber);
}

// The last step of both enumeration read-backs: pvRead is converted in place to the handler's type
// and then copied. If the type or the conversion fails, pvValue keeps what it had.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ConvertToParamType(DWORD dwParID, VARIANT* pvRead, VARIANT* pvValue) {
  VARTYPE vtType = VT_EMPTY;
  HRESULT hRes = GetParamType(dwParID, &vtType);
  QXFDT_CHECK_HR(hRes);
  hRes = ConvertVariantType(pvRead, pvRead, vtType, 0, 0);
  QXFDT_CHECK_HR(hRes);
  return VariantCopy(pvValue, pvRead);
}

// Reads as the two-argument form does and adds whether the value is allowed. The flag is FALSE
// before the read starts, so it is right on every early return as well.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue, BOOL* pbInRange) {
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", E_INVALIDARG);
  QXFDT_CHECK(0 != pbInRange, E_POINTER);
  *pbInRange = FALSE;
  QXFDT_CHECK(0 != pvValue, E_POINTER);
  // The read runs first, as an argument of the call, so CheckReadInRange finds pvValue filled and
  // learns from hRead whether to use it.
  return CheckReadInRange(dwIndex, ReadEnumParameterDisplayByIndex(dwIndex, pvValue), pvValue, pbInRange);
}

// The same for bit enumerations; here both pointers are checked before the index, so a bad index
// also leaves the flag at FALSE.
template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pVar, BOOL* pbInRange) {
  QXFDT_CHECK(0 != pbInRange, E_POINTER);
  *pbInRange = FALSE;
  QXFDT_CHECK(0 != pVar, E_POINTER);
  QXFDT_CHECK_TEXT(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)", E_INVALIDARG);
  return CheckReadInRange(dwIndex, ReadBitEnumParameterDisplayByIndex(dwIndex, pVar), pVar, pbInRange);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImpl<T>::CheckReadInRange(DWORD dwIndex, HRESULT hRead, VARIANT* pvValue,
                                                    BOOL* pbInRange) {
  // Errors and "nothing read" both become S_FALSE here; a caller that needs the exact code has to
  // use the two-argument form.
  if (hRead != S_OK) return S_FALSE;
  CComPtr<IqxFdtParameterValidation> spValidation = HandlerInterface<IqxFdtParameterValidation>();
  if (!spValidation) return S_FALSE;
  LONG lResult = 0;
  // A value that was read but is not allowed gives S_OK with FALSE, and so does a validation call
  // that fails. Only the invalid bit counts; a result that merely says the value differs is still
  // in range.
  HRESULT hRes = spValidation->ValidateValue(CComVariant(m_vecParInfo[dwIndex].m_dwParID, VT_UI4), *pvValue, &lResult);
  *pbInRange = (SUCCEEDED(hRes) && !(lResult & QXFDT_PS_INVALID)) ? TRUE : FALSE;
  return S_OK;
}
