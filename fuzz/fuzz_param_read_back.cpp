// What a user types into a page's parameter item, read back into every
// parameter type: the first byte chooses the type (and, for floats, the
// format), the rest is the text (UTF-8). A text that reads as a float, a
// byte array or a bit enumeration is shown again as the page shows it, and
// that text must read back as the same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/utf.h"
#include "qxFDT_BaseActiveXImpl.h"

namespace {

const VARTYPE kTypes[] = {VT_UI1, VT_I1,  VT_UI2, VT_I2,   VT_UI4, VT_I4, VT_UI8,           VT_I8,
                          VT_R4,  VT_R8,  VT_BOOL, VT_BSTR, VT_CY,  VT_DATE, VT_ARRAY | VT_UI1, VT_INT};
const char* const kFloatFormats[] = {"%.2f", "%g", "%e", "%.0f"};

CComVariant BitNames() {
  const wchar_t* const entries[] = {L"0;None", L"1;Low", L"2;LowLow", L"4;High", L"5;Low|High", L"x10;Hex"};
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 6);
  for (LONG i = 0; i < 6; ++i) static_cast<BSTR*>(psa->pvData)[i] = SysAllocString(entries[i]);
  CComVariant v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = psa;
  return v;
}

void CheckFloat(const std::wstring& text, const char* format) {
  float fValue = 0;
  if (FAILED(qxfdt_detail::StringToFloat(text.c_str(), format, &fValue))) return;
  // Shown as the page shows it (a "." separator) and read again.
  const std::wstring shown = qxfdt_detail::FormatOne(format, static_cast<double>(fValue));
  float fAgain = 0;
  if (FAILED(qxfdt_detail::StringToFloat(shown.c_str(), format, &fAgain))) std::abort();
  if (std::isnan(fValue) != std::isnan(fAgain)) std::abort();
  if (!std::isnan(fValue) && fAgain != fValue) std::abort();
}

void CheckBytes(const std::wstring& text) {
  CComVariant vBytes;
  if (FAILED(qxfdt_detail::HexTextToBytes(text, &vBytes))) return;
  if (vBytes.vt != (VT_ARRAY | VT_UI1)) std::abort();
  CComVariant vAgain;
  if (FAILED(qxfdt_detail::HexTextToBytes(qxfdt_detail::BytesToText(vBytes), &vAgain))) std::abort();
  if (!IsVariantEqual(vBytes, vAgain)) std::abort();
}

void CheckBits(const std::wstring& text) {
  static const CComVariant names = BitNames();
  ULONG ulBits = 0;
  if (qxfdt_detail::BitEnumTextToValue(names, text, &ulBits) != S_OK) return;
  std::wstring shown;
  if (FAILED(qxfdt_detail::BitEnumValueToText(names, ulBits, &shown))) std::abort();
  ULONG ulAgain = 0;
  // A name with the separator in it cannot be told from two names.
  if (qxfdt_detail::BitEnumTextToValue(names, shown, &ulAgain) == S_OK && ulAgain != ulBits) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  const uint8_t selector = data[0];
  const std::wstring text = qx::Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const VARTYPE vt = kTypes[selector % (sizeof kTypes / sizeof kTypes[0])];
  const char* format = kFloatFormats[(selector >> 4) % 4];
  CComVariant vValue;
  const HRESULT hRes = qxfdt_detail::TextToParameterValue(text, vt, format, &vValue);
  if (SUCCEEDED(hRes) && vValue.vt != vt && !(vt == (VT_ARRAY | VT_UI1) && vValue.vt == VT_EMPTY)) std::abort();
  if (vt == VT_R4) CheckFloat(text, format);
  if (vt == (VT_ARRAY | VT_UI1)) CheckBytes(text);
  CheckBits(text);
  return 0;
}
