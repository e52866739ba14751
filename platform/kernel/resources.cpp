#include "kernel/resources.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/locale.h"
#include "kernel/utf.h"
#include "module_table.h"
#include "paths.h"
#include "string_table.h"

namespace qx {
namespace {

// The resources one module registered, keyed by its load address.
struct ModuleResources {
  const void* base;
  const void* anchor;
  const ResourceEntry* entries;
  size_t count;
  bool stringsParsed = false;
  std::map<WORD, std::map<UINT, std::wstring>> strings;  // by language, read on first use
};

struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<ModuleResources>> tables;
};

Registry& Tables() {
  static auto* registry = new Registry;  // modules unregister from static destructors
  return *registry;
}

// A type or name as the caller gave it: a number, "#number", or a name.
bool Matches(LPCWSTR wanted, const wchar_t* entryName, WORD entryId) {
  if (IS_INTRESOURCE(wanted)) return !entryName && entryId == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
  if (wanted[0] == L'#') {
    wchar_t* end = nullptr;
    const unsigned long id = wcstoul(wanted + 1, &end, 10);
    return !entryName && *end == 0 && end != wanted + 1 && id <= 0xFFFF && entryId == id;
  }
  return entryName && EqualsNoCase(wanted, entryName);
}

// Called with the registry lock held. The module's base is found before
// that lock is taken: the loader lock comes first wherever both are held
// (a module registers its table while it is being loaded).
std::vector<ModuleResources*> TablesOfLocked(const void* base) {
  std::vector<ModuleResources*> found;
  if (!base) return found;
  for (auto& t : Tables().tables)
    if (t->base == base) found.push_back(t.get());
  return found;
}

// How well a resource's language serves a request: lower is better.
int LanguageRank(WORD have, WORD asked) {
  const WORD ui = GetThreadUILanguage();
  if (asked && have == asked) return 0;
  if (have == ui) return 1;
  if (PRIMARYLANGID(have) == PRIMARYLANGID(asked ? asked : ui) && have) return 2;
  if (have == 0) return 3;
  if (have == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) return 4;
  return 5;
}

HRSRC Find(HMODULE module, LPCWSTR name, LPCWSTR type, WORD language = 0) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const void* base = ModuleBase(module);
  auto& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto tables = TablesOfLocked(base);
  bool typeSeen = false;
  const ResourceEntry* best = nullptr;
  int bestRank = 0;
  for (const ModuleResources* t : tables) {
    for (size_t i = 0; i < t->count; ++i) {
      const ResourceEntry& e = t->entries[i];
      if (!Matches(type, e.typeName, e.typeId)) continue;
      typeSeen = true;
      if (!Matches(name, e.name, e.id)) continue;
      const int rank = LanguageRank(e.language, language);
      if (!best || rank < bestRank) {
        best = &e;
        bestRank = rank;
      }
    }
  }
  if (best) return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(best));
  SetLastError(tables.empty() ? ERROR_RESOURCE_DATA_NOT_FOUND
               : typeSeen     ? ERROR_RESOURCE_NAME_NOT_FOUND
                              : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// The entry behind a resource handle, when it is one we handed out.
const ResourceEntry* EntryOf(HRSRC handle) {
  auto* wanted = reinterpret_cast<const ResourceEntry*>(handle);
  auto& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& t : r.tables)
    if (wanted >= t->entries && wanted < t->entries + t->count) return wanted;
  return nullptr;
}

// The module's string, or null. The text lives as long as the module's
// table.
const std::wstring* FindString(HMODULE module, UINT id) {
  const void* base = ModuleBase(module);
  auto& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  for (ModuleResources* t : TablesOfLocked(base)) {
    if (!t->stringsParsed) {
      for (size_t i = 0; i < t->count; ++i) {
        const ResourceEntry& e = t->entries[i];
        if (!e.typeName && e.typeId == 6)
          ParseStringTable(std::string_view(reinterpret_cast<const char*>(e.data), e.size),
                           &t->strings[e.language]);
      }
      t->stringsParsed = true;
    }
    const std::wstring* best = nullptr;
    int bestRank = 0;
    for (auto& [language, strings] : t->strings) {
      auto it = strings.find(id);
      if (it == strings.end() || it->second.empty()) continue;
      const int rank = LanguageRank(language, 0);
      if (!best || rank < bestRank) {
        best = &it->second;
        bestRank = rank;
      }
    }
    if (best) return best;
  }
  return nullptr;
}

}  // namespace

void RegisterResources(const void* addressInModule, const ResourceEntry* entries, size_t count) {
  const void* base = ModuleBaseOfAddress(addressInModule);
  if (!base) return;
  auto table = std::make_unique<ModuleResources>(ModuleResources{base, addressInModule, entries, count, false, {}});
  auto& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  r.tables.push_back(std::move(table));
}

void UnregisterResources(const void* addressInModule) {
  auto& r = Tables();
  std::lock_guard<std::mutex> guard(r.lock);
  auto& t = r.tables;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const auto& m) { return m->anchor == addressInModule; }), t.end());
}

}  // namespace qx

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return qx::Find(hModule, lpName, lpType);
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  return qx::Find(hModule, lpName, lpType, wLanguage);
}

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  auto widen = [](LPCSTR s, std::wstring* storage) -> LPCWSTR {
    if (!s || IS_INTRESOURCE(s)) return reinterpret_cast<LPCWSTR>(s);
    *storage = qx::Utf8ToWide(s);
    return storage->c_str();
  };
  std::wstring name, type;
  return qx::Find(hModule, widen(lpName, &name), widen(lpType, &type));
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  const qx::ResourceEntry* e = qx::EntryOf(hResInfo);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<BYTE*>(e->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  const qx::ResourceEntry* e = qx::EntryOf(hResInfo);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return e->size;
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring* text = qx::FindString(hInstance, uID);
  if (cchBufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(lpBuffer) = text ? text->c_str() : nullptr;
    if (!text) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return text ? static_cast<int>(text->size()) : 0;
  }
  if (cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = 0;
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const size_t n = std::min(text->size(), static_cast<size_t>(cchBufferMax - 1));
  text->copy(lpBuffer, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = 0;
  const std::wstring* text = qx::FindString(hInstance, uID);
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::string utf8 = qx::WideToUtf8(*text);
  size_t n = std::min(utf8.size(), static_cast<size_t>(cchBufferMax - 1));
  while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  utf8.copy(lpBuffer, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"
