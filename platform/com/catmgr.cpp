// The component categories manager: categories under
// HKCR\Component Categories\{catid}, a class's categories under
// HKCR\CLSID\{clsid}\Implemented Categories and \Required Categories.
// Unregistering removes what registering added and the parent keys that
// are left empty.
#include <cwchar>
#include <cwctype>
#include <string>

#include "com/combase.h"
#include "com/platformclass.h"
#include "guidtext.h"
#include "regkeys.h"

namespace qx {
namespace {

const std::wstring kCategoriesKey = L"Component Categories";

std::wstring ClassKey(REFCLSID clsid) { return L"CLSID\\" + GuidToText(clsid); }

HRESULT CreateKey(const std::wstring& path, HKEY* key) {
  return HresultFromRegistry(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr));
}

HRESULT RegisterCategory(const CATEGORYINFO& info) {
  HKEY key = nullptr;
  HRESULT hr = CreateKey(kCategoriesKey + L"\\" + GuidToText(info.catid), &key);
  if (FAILED(hr)) return hr;
  wchar_t locale[16];
  swprintf(locale, 16, L"%x", info.lcid);
  size_t length = wcsnlen(info.szDescription, 128);
  std::wstring description(info.szDescription, length);
  hr = HresultFromRegistry(RegSetValueExW(key, locale, 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                                          static_cast<DWORD>((description.size() + 1) * sizeof(WCHAR))));
  RegCloseKey(key);
  return hr;
}

HRESULT RegisterClassCategories(REFCLSID clsid, const wchar_t* kind, ULONG count, const CATID* catids) {
  if (count && !catids) return E_INVALIDARG;
  std::wstring base = ClassKey(clsid) + L"\\" + kind + L"\\";
  for (ULONG i = 0; i < count; ++i) {
    HKEY key = nullptr;
    HRESULT hr = CreateKey(base + GuidToText(catids[i]), &key);
    if (FAILED(hr)) return hr;
    RegCloseKey(key);
  }
  return S_OK;
}

HRESULT UnregisterClassCategories(REFCLSID clsid, const wchar_t* kind, ULONG count, const CATID* catids) {
  if (count && !catids) return E_INVALIDARG;
  std::wstring kindKey = ClassKey(clsid) + L"\\" + kind;
  for (ULONG i = 0; i < count; ++i) {
    HRESULT hr = HresultFromRegistry(DeleteRegistryTree(HKEY_CLASSES_ROOT, kindKey + L"\\" + GuidToText(catids[i])));
    if (FAILED(hr)) return hr;
  }
  DeleteRegistryKeyIfEmpty(HKEY_CLASSES_ROOT, kindKey);
  DeleteRegistryKeyIfEmpty(HKEY_CLASSES_ROOT, ClassKey(clsid));  // only one the categories made
  return S_OK;
}

// The value names under a category key that are locale ids, in hex.
bool IsLocaleName(const std::wstring& name) {
  if (name.empty() || name.size() > 8) return false;
  for (wchar_t c : name)
    if (!iswxdigit(c)) return false;
  return true;
}

// The text of one value, or false when it is not a string.
bool ReadDescription(HKEY key, const wchar_t* name, std::wstring* text) {
  DWORD type = 0, cb = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS || type != REG_SZ) return false;
  std::wstring buffer(cb / sizeof(WCHAR) + 1, L'\0');
  cb = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &cb) != ERROR_SUCCESS)
    return false;
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  *text = buffer;
  return true;
}

// The description in the locale asked for (0: the user's, 409 here), else
// the first one in any locale.
HRESULT FindCategoryDescription(REFCATID catid, LCID lcid, std::wstring* text) {
  HKEY key = nullptr;
  std::wstring path = kCategoriesKey + L"\\" + GuidToText(catid);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return CAT_E_CATIDNOEXIST;
  wchar_t locale[16];
  swprintf(locale, 16, L"%x", lcid ? lcid : 0x409);
  bool found = ReadDescription(key, locale, text);
  for (DWORD i = 0; !found; ++i) {
    WCHAR name[64];
    DWORD cch = 64;
    if (RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    found = IsLocaleName(name) && ReadDescription(key, name, text);
  }
  RegCloseKey(key);
  return found ? S_OK : CAT_E_NODESCRIPTION;
}

class CategoriesManager final : public ICatRegister, public ICatInformation {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICatRegister) {
      *ppv = static_cast<ICatRegister*>(this);
      return S_OK;
    }
    if (riid == IID_ICatInformation) {
      *ppv = static_cast<ICatInformation*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE EnumCategories(LCID, IEnumCATEGORYINFO** ppenum) override { return NotServed(ppenum); }
  HRESULT STDMETHODCALLTYPE GetCategoryDesc(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) override {
    if (!pszDesc) return E_POINTER;
    *pszDesc = nullptr;
    std::wstring text;
    HRESULT hr = FindCategoryDescription(rcatid, lcid, &text);
    if (FAILED(hr)) return hr;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    wmemcpy(copy, text.c_str(), text.size() + 1);
    *pszDesc = copy;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG, const CATID[], ULONG, const CATID[],
                                                    IEnumCLSID** ppenum) override {
    return NotServed(ppenum);
  }
  HRESULT STDMETHODCALLTYPE IsClassOfCategories(REFCLSID, ULONG, const CATID[], ULONG, const CATID[]) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumImplCategoriesOfClass(REFCLSID, IEnumCATID** ppenum) override {
    return NotServed(ppenum);
  }
  HRESULT STDMETHODCALLTYPE EnumReqCategoriesOfClass(REFCLSID, IEnumCATID** ppenum) override {
    return NotServed(ppenum);
  }
  // Stateless and shared: it lives as long as the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  template <class T>
  static HRESULT NotServed(T** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }

 public:

  HRESULT STDMETHODCALLTYPE RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) override {
    if (cCategories && !rgCategoryInfo) return E_INVALIDARG;
    for (ULONG i = 0; i < cCategories; ++i) {
      HRESULT hr = RegisterCategory(rgCategoryInfo[i]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) override {
    if (cCategories && !rgcatid) return E_INVALIDARG;
    for (ULONG i = 0; i < cCategories; ++i) {
      HRESULT hr =
          HresultFromRegistry(DeleteRegistryTree(HKEY_CLASSES_ROOT, kCategoriesKey + L"\\" + GuidToText(rgcatid[i])));
      if (FAILED(hr)) return hr;
    }
    DeleteRegistryKeyIfEmpty(HKEY_CLASSES_ROOT, kCategoriesKey);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override {
    return RegisterClassCategories(rclsid, L"Implemented Categories", cCategories, rgcatid);
  }
  HRESULT STDMETHODCALLTYPE UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                                          CATID rgcatid[]) override {
    return UnregisterClassCategories(rclsid, L"Implemented Categories", cCategories, rgcatid);
  }
  HRESULT STDMETHODCALLTYPE RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override {
    return RegisterClassCategories(rclsid, L"Required Categories", cCategories, rgcatid);
  }
  HRESULT STDMETHODCALLTYPE UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                                         CATID rgcatid[]) override {
    return UnregisterClassCategories(rclsid, L"Required Categories", cCategories, rgcatid);
  }
};

HRESULT CreateCategoriesManager(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  static CategoriesManager manager;
  return manager.QueryInterface(riid, ppv);
}

const bool registered = RegisterPlatformClass(CLSID_StdComponentCategoriesMgr, CreateCategoriesManager);

}  // namespace
}  // namespace qx
