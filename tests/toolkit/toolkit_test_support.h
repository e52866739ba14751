// Helpers of the toolkit tests: a temporary folder that is also the
// registry, memory streams, the locale a test states, and short ways to make
// and read values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "kernel/utf.h"
#include "registry/registry.h"
#include "support/bstr_text.h"
#include "support/decimal_separator.h"
#include "support/memory_streams.h"
#include "support/temp_folder.h"

namespace qxtest {

// A test whose registry lives in a temporary folder of its own.
class RegistryTest : public ::testing::Test {
 protected:
  // Writes a value under HKEY_LOCAL_MACHINE.
  static void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &hKey, nullptr));
    RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
  }
  static void SetDWord(const wchar_t* key, const wchar_t* name, DWORD value) {
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &hKey, nullptr));
    RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(hKey);
  }

  TempRegistry registry_{"qxtoolkit-registry"};
};

// A VT_ARRAY|VT_UI1 of the bytes.
inline CComVariant ByteArray(const std::vector<BYTE>& bytes) {
  CComVariant v;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!bytes.empty()) std::memcpy(psa->pvData, bytes.data(), bytes.size());
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = psa;
  return v;
}

// A one-dimensional VT_ARRAY|VT_VARIANT of copies of the values.
inline CComVariant VariantArray(const std::vector<CComVariant>& values, LONG lower = 0) {
  CComVariant v;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, lower, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    SafeArrayPutElement(psa, &index, const_cast<CComVariant*>(&values[i]));
  }
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = psa;
  return v;
}

inline std::vector<BYTE> BytesOf(const VARIANT& v) {
  if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return {};
  const BYTE* p = static_cast<const BYTE*>(v.parray->pvData);
  return std::vector<BYTE>(p, p + v.parray->rgsabound[0].cElements);
}

}  // namespace qxtest
