// Resource and path utilities: XML templates compiled into the module as
// RT_HTML resources (ANSI text without terminator, found by id alone), the
// folder of the translation files, and the split of file paths.
#pragma once

#include <string>
#include <string_view>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/text.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"
#include "qxFDT_Trace.h"

#define QXFDT_TRANSLATION_KEY L"Software\\Velkor Technologies\\qxFF VovaDIR\\"
// The translation file the DTM loads from the folder that key names.
#define QXFDT_TRANSLATION_FILE L"qxFF_VovaDirTranslation.xml"

// A new BSTR of the whole text of an RT_HTML resource, or null.
inline BSTR LoadHtmlResource(UINT nResourceId, HINSTANCE hInstance) {
  QXFDT_TRACE_METHOD(L"LoadHtmlResource");
  HRSRC hResInfo = FindResourceW(hInstance, MAKEINTRESOURCEW(nResourceId), RT_HTML);
  if (!hResInfo) return nullptr;
  DWORD dwSize = SizeofResource(hInstance, hResInfo);
  HGLOBAL hResData = LoadResource(hInstance, hResInfo);
  const char* pData = hResData ? static_cast<const char*>(LockResource(hResData)) : nullptr;
  if (!pData || dwSize > 0x3FFFFFFF) return nullptr;
  if (dwSize == 0) return SysAllocString(L"");
  // The resource has no terminator: convert by its size.
  int nChars = MultiByteToWideChar(CP_ACP, 0, pData, static_cast<int>(dwSize), nullptr, 0);
  if (nChars <= 0) return nullptr;
  BSTR bsText = SysAllocStringLen(nullptr, static_cast<UINT>(nChars));
  if (bsText) MultiByteToWideChar(CP_ACP, 0, pData, static_cast<int>(dwSize), bsText, nChars);
  return bsText;
}

// The resource's text into an empty *pbsHtml; E_FAIL when it is missing or empty.
inline HRESULT GetHtmlResource(UINT nResourceId, BSTR* pbsHtml, HINSTANCE hInstance) {
  QXFDT_TRACE_METHOD(L"GetHtmlResource");
  if (!pbsHtml) return E_POINTER;
  BSTR bsTemp = LoadHtmlResource(nResourceId, hInstance);
  if (!QXFDT_ASSERT(bsTemp != 0 && SysStringLen(bsTemp) != 0)) {
    SysFreeString(bsTemp);
    return E_FAIL;
  }
  QXFDT_ASSERT(*pbsHtml == 0);
  *pbsHtml = bsTemp;
  return S_OK;
}

// "TranslationPath" with a separator at its end, or an empty text when it
// is missing; S_OK in every case.
inline HRESULT GetMainTranslationPath(BSTR* pbsPath) {
  QXFDT_TRACE_METHOD(L"GetMainTranslationPath");
  if (!pbsPath) return E_POINTER;
  WCHAR szPath[MAX_PATH + 2] = {0};
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QXFDT_TRANSLATION_KEY, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
    DWORD dwType = 0;
    DWORD cb = (MAX_PATH + 1) * sizeof(WCHAR);
    if (RegQueryValueExW(hKey, L"TranslationPath", nullptr, &dwType, reinterpret_cast<LPBYTE>(szPath), &cb) !=
            ERROR_SUCCESS ||
        dwType != REG_SZ)
      szPath[0] = 0;
    RegCloseKey(hKey);
  }
  szPath[MAX_PATH + 1] = 0;
  std::wstring path(szPath);
  if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
  *pbsPath = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  return *pbsPath ? S_OK : E_OUTOFMEMORY;
}

namespace qxfdt_detail {

// The position after the last '/' or '\', 0 when there is none.
inline size_t AfterLastSeparator(std::wstring_view path) {
  size_t nPos = path.find_last_of(L"/\\");
  return nPos == std::wstring_view::npos ? 0 : nPos + 1;
}

}  // namespace qxfdt_detail

// The characters after the last '/' or '\' (the whole path without one).
inline BSTR GetFileNamePart(LPCWSTR pszPath) {
  std::wstring_view path(pszPath ? pszPath : L"");
  std::wstring_view name = path.substr(qxfdt_detail::AfterLastSeparator(path));
  return SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
}

// The characters up to and including the last '/' or '\' (empty without one).
inline BSTR GetDirectoryPart(LPCWSTR pszPath) {
  std::wstring_view path(pszPath ? pszPath : L"");
  std::wstring_view folder = path.substr(0, qxfdt_detail::AfterLastSeparator(path));
  return SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
}
