#include "kernel/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/threads.h"
#include "kernel/utf.h"
#include "module_table.h"
#include "paths.h"
#include "thread_object.h"

namespace qx {
namespace {

// What an HMODULE points to.
struct Module {
  std::string path;            // full path of the file
  void* dl = nullptr;          // one dlopen reference, held while the record lives
  const void* base = nullptr;  // load address
  long loadCount = 0;          // LoadLibrary references not yet freed
  bool implicit = false;       // in the process before we loaded it: never unloaded, no DllMain
  bool pinned = false;         // never unloaded
};

struct ModuleTable {
  // The loader lock: held across loading, DllMain and unloading, so it is
  // recursive for DllMain code that asks about modules.
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
  Module* program = nullptr;
  // Modules we unloaded that the system kept mapped (GNU unique symbols pin
  // a library): loading one again is a new load that gets its attach call.
  std::set<std::pair<std::string, const void*>> detached;
  // Set once the process exits: the modules' static objects are being
  // destroyed, so no module is detached or unloaded any more.
  bool exiting = false;
};

ModuleTable& Table() {
  static auto* table = new ModuleTable;  // lives past every static destructor
  return *table;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  free(resolved);
  return out;
}

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

const void* BaseOfAddress(const void* address) {
  Dl_info info;
  return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// Load address and file of a dlopen handle.
const void* BaseOfHandle(void* dl, std::string* path) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  if (path) *path = map->l_name && *map->l_name ? RealPath(map->l_name) : ProgramPath();
  return BaseOfAddress(map->l_ld);
}

Module* ProgramLocked() {
  auto& t = Table();
  if (!t.program) {
    auto m = std::make_unique<Module>();
    m->dl = dlopen(nullptr, RTLD_LAZY);
    m->base = BaseOfHandle(m->dl, nullptr);
    m->path = ProgramPath();
    m->implicit = true;
    t.program = m.get();
    t.modules.push_back(std::move(m));
  }
  return t.program;
}

Module* FindByBaseLocked(const void* base) {
  if (!base) return nullptr;
  if (ProgramLocked()->base == base) return Table().program;
  for (auto& m : Table().modules)
    if (m->base == base) return m.get();
  return nullptr;
}

// The record of a handle; null stands for the program.
Module* FromHandleLocked(HMODULE handle) {
  if (!handle) return ProgramLocked();
  for (auto& m : Table().modules)
    if (reinterpret_cast<HMODULE>(m.get()) == handle) return m.get();
  return nullptr;
}

// A record for a module that was in the process before we were asked to
// load it. `dl` is a reference the record keeps.
Module* AddImplicitLocked(void* dl, const void* base, std::string path) {
  auto m = std::make_unique<Module>();
  m->dl = dl;
  m->base = base;
  m->path = std::move(path);
  m->implicit = true;
  Module* raw = m.get();
  Table().modules.push_back(std::move(m));
  return raw;
}

// The record of the module that holds `address`, made when missing.
Module* FromAddressLocked(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  if (Module* m = FindByBaseLocked(info.dli_fbase)) return m;
  void* dl = info.dli_fname ? dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  if (!dl) return nullptr;
  return AddImplicitLocked(dl, info.dli_fbase, RealPath(info.dli_fname));
}

// ---- names ----

bool EndsWithNoCase(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         EqualsNoCase(Utf8ToWide(s.substr(s.size() - suffix.size())), Utf8ToWide(suffix));
}

// File names a bare module name stands for.
std::vector<std::string> FileNamesFor(std::string name) {
  if (EndsWithNoCase(name, ".dll")) name.resize(name.size() - 4);
  if (EndsWithNoCase(name, ".so") || name.find(".so.") != std::string::npos) return {name};
  return {"lib" + name + ".so", name + ".so"};
}

// A file in `dir` whose name is one of `names`: as written first, then
// without regard to case, as Windows finds it.
std::optional<std::string> FindInFolder(const std::string& dir, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (FileExists(dir + "/" + n)) return dir + "/" + n;
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = readdir(d)) {
    for (const auto& n : names)
      if (!found && EqualsNoCase(Utf8ToWide(e->d_name), Utf8ToWide(n)) && FileExists(dir + "/" + e->d_name))
        found = dir + "/" + e->d_name;
  }
  closedir(d);
  return found;
}

// The folders QXFF_MODULE_PATH names, separated by ':'. Read at every load,
// so that a test can put its own stand-in of a module before the real one.
std::vector<std::string> ModulePathFolders() {
  std::vector<std::string> folders;
  const char* list = std::getenv("QXFF_MODULE_PATH");
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    if (end > 0) folders.push_back(RealPath(std::string(rest.substr(0, end))));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return folders;
}

// Folders searched for a bare name, in order.
std::vector<std::string> SearchFolders(const void* caller) {
  std::vector<std::string> folders = ModulePathFolders();
  auto add = [&folders](const std::string& file) {
    if (file.empty()) return;
    const std::string dir = DirectoryOf(RealPath(file));
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  };
  Dl_info info;
  const std::string program = ProgramPath();
  if (caller && dladdr(caller, &info) && info.dli_fname)
    add(info.dli_fbase == ProgramLocked()->base ? program : info.dli_fname);
  if (dladdr(reinterpret_cast<const void*>(&LoadLibraryExW), &info) && info.dli_fname) add(info.dli_fname);
  add(program);
  return folders;
}

// What to hand to dlopen for a name: full paths where the file was found,
// else the file names for the library path. Empty when a name with a folder
// names no file.
std::vector<std::string> ResolveModule(const std::string& name, const void* caller) {
  if (name.find('/') != std::string::npos) {
    if (FileExists(name)) return {name};
    if (!EndsWithNoCase(name, ".dll")) return {};
    const std::string dir = DirectoryOf(name);
    const std::string stem = FileNameOf(name).substr(0, FileNameOf(name).size() - 4);
    if (auto found = FindInFolder(dir, {stem + ".so", "lib" + stem + ".so"})) return {*found};
    return {};
  }
  const std::vector<std::string> names = FileNamesFor(name);
  for (const auto& dir : SearchFolders(caller))
    if (auto found = FindInFolder(dir, names)) return {*found};
  return names;
}

// ---- loading ----

// exit() runs its handlers in the reverse order of their registration, and
// the destructors of a module's static objects are registered while dlopen
// constructs them. A handler registered after each load thus runs before the
// destructors of every module loaded so far: from then on FreeLibrary calls
// no DllMain on an object already destroyed, even for a thread that outlives
// main. The modules stay mapped until the process ends.
void EndUnloadsAtExit() {
  std::lock_guard<std::recursive_mutex> guard(Table().lock);
  Table().exiting = true;
}

BOOL CallDllMain(Module* m, DWORD reason) {
  void* symbol = dlsym(m->dl, "DllMain");
  if (!symbol || BaseOfAddress(symbol) != m->base) return TRUE;
  auto entry = reinterpret_cast<PDLL_MAIN>(symbol);
  return entry(reinterpret_cast<HINSTANCE>(m), reason, nullptr);
}

void Unload(Module* m) {
  auto& mods = Table().modules;
  void* dl = m->dl;
  Table().detached.emplace(m->path, m->base);
  mods.erase(std::remove_if(mods.begin(), mods.end(), [m](const auto& p) { return p.get() == m; }), mods.end());
  dlclose(dl);
}

enum class Outcome { kLoaded, kNotTaken, kInitFailed, kNoMemory };

thread_local std::string t_lastLoadFailure;

// Loads one file or library-path name; *why says why not.
Outcome LoadResolvedLocked(const std::string& file, HMODULE* module, std::string* why) {
  void* already = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (already) dlclose(already);
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* error = dlerror();
    *why = error ? error : file + ": does not load";
    // A file that is there but does not load is a fault worth telling.
    if (file.find('/') != std::string::npos) fprintf(stderr, "qxplatform: LoadLibrary: %s\n", why->c_str());
    return Outcome::kNotTaken;
  }
  std::string path;
  const void* base = BaseOfHandle(dl, &path);
  Module* m = FindByBaseLocked(base);
  if (already && Table().detached.erase({path, base})) already = nullptr;
  if (m) {
    dlclose(dl);  // the record holds its own reference
    ++m->loadCount;
  } else if (already) {
    m = AddImplicitLocked(dl, base, path);
    m->loadCount = 1;
  } else {
    if (std::atexit(EndUnloadsAtExit) != 0) {
      *why = path + ": out of memory";
      dlclose(dl);
      return Outcome::kNoMemory;
    }
    auto owned = std::make_unique<Module>();
    m = owned.get();
    m->dl = dl;
    m->base = base;
    m->path = path;
    m->loadCount = 1;
    Table().modules.push_back(std::move(owned));
    if (!CallDllMain(m, DLL_PROCESS_ATTACH)) {
      CallDllMain(m, DLL_PROCESS_DETACH);  // as Windows does after a refused attach
      *why = path + ": its DllMain refused the attach";
      Unload(m);
      return Outcome::kInitFailed;
    }
  }
  *module = reinterpret_cast<HMODULE>(m);
  return Outcome::kLoaded;
}

HMODULE LoadModule(LPCWSTR name, const void* caller) {
  if (!name || !*name) {
    t_lastLoadFailure = "no module name";
    SetLastError(name ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(Table().lock);
  const std::string native = NativePath(std::wstring_view(name));
  t_lastLoadFailure = native + ": no such file";  // the reason when no file is tried
  for (const auto& file : ResolveModule(native, caller)) {
    HMODULE module = nullptr;
    switch (LoadResolvedLocked(file, &module, &t_lastLoadFailure)) {
      case Outcome::kLoaded:
        SetLastError(ERROR_SUCCESS);
        return module;
      case Outcome::kInitFailed:
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      case Outcome::kNoMemory:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      case Outcome::kNotTaken:
        break;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// ---- modules already in the process ----

struct NameSearch {
  std::vector<std::string> fileNames;  // for a bare name
  std::string fullPath;                // for a name with a folder
  std::string found;
};

// A versioned library ("libqxplatform.so.1", "libqxplatform.so.1.0.0") answers
// to its name without the version, as the DLL it stands for does.
std::string WithoutVersion(std::string file) {
  const size_t at = file.find(".so.");
  if (at != std::string::npos) file.resize(at + 3);
  return file;
}

int MatchLoaded(dl_phdr_info* info, size_t, void* context) {
  auto* search = static_cast<NameSearch*>(context);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  const std::string path = info->dlpi_name;
  bool match = !search->fullPath.empty() && RealPath(path) == search->fullPath;
  for (const auto& n : search->fileNames)
    match = match || EqualsNoCase(Utf8ToWide(FileNameOf(path)), Utf8ToWide(n)) ||
            EqualsNoCase(Utf8ToWide(WithoutVersion(FileNameOf(path))), Utf8ToWide(n));
  if (match) search->found = path;
  return match ? 1 : 0;
}

Module* FindLoadedByNameLocked(const std::string& name) {
  NameSearch search;
  if (name.find('/') != std::string::npos)
    search.fullPath = RealPath(name);
  else
    search.fileNames = FileNamesFor(name);
  dl_iterate_phdr(MatchLoaded, &search);
  if (search.found.empty()) return nullptr;
  void* dl = dlopen(search.found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) return nullptr;
  std::string path;
  const void* base = BaseOfHandle(dl, &path);
  if (Module* m = FindByBaseLocked(base)) {
    dlclose(dl);
    return m;
  }
  if (Table().detached.count({path, base})) {  // unloaded as far as anyone asks
    dlclose(dl);
    return nullptr;
  }
  return AddImplicitLocked(dl, base, path);
}

template <typename Char>
DWORD CopyFileName(std::basic_string_view<Char> path, Char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  path.copy(buffer, size - 1);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

const void* ModuleBase(HMODULE module) {
  std::lock_guard<std::recursive_mutex> guard(Table().lock);
  const Module* m = FromHandleLocked(module);
  return m ? m->base : nullptr;
}

const void* ModuleBaseOfAddress(const void* address) { return BaseOfAddress(address); }

std::string LastLoadFailure() { return t_lastLoadFailure; }

}  // namespace qx

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD) {
  return qx::LoadModule(lpLibFileName, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  return qx::LoadModule(lpLibFileName, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE, DWORD) {
  if (!lpLibFileName) return qx::LoadModule(nullptr, nullptr);
  return qx::LoadModule(qx::Utf8ToWide(lpLibFileName).c_str(), __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName) return qx::LoadModule(nullptr, nullptr);
  return qx::LoadModule(qx::Utf8ToWide(lpLibFileName).c_str(), __builtin_return_address(0));
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  auto& t = qx::Table();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  qx::Module* m = hLibModule ? qx::FromHandleLocked(hLibModule) : nullptr;
  if (!m) return qx::Fail(ERROR_MOD_NOT_FOUND);
  if (m->loadCount > 0) --m->loadCount;
  if (m->loadCount > 0 || m->implicit || m->pinned || t.exiting) return TRUE;
  qx::CallDllMain(m, DLL_PROCESS_DETACH);
  qx::Unload(m);
  return TRUE;
}

// The module is freed among the thread's exit work, once the exit has
// unwound the frames of the module's code that called this.
void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
  qx::AtThreadExit([hLibModule] { FreeLibrary(hLibModule); });
  ExitThread(dwExitCode);
  __builtin_unreachable();
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> guard(qx::Table().lock);
  const qx::Module* m = qx::FromHandleLocked(hModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = IS_INTRESOURCE(lpProcName) ? nullptr : dlsym(m->dl, lpProcName);
  // dlsym also answers from the module's dependencies; Windows does not.
  if (!symbol || qx::BaseOfAddress(symbol) != m->base) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) return qx::Fail(ERROR_INVALID_PARAMETER);
  *phModule = nullptr;
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
    return qx::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::recursive_mutex> guard(qx::Table().lock);
  qx::Module* m;
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    m = qx::FromAddressLocked(lpModuleName);
  else if (!lpModuleName)
    m = qx::ProgramLocked();
  else
    m = qx::FindLoadedByNameLocked(qx::NativePath(std::wstring_view(lpModuleName)));
  if (!m) return qx::Fail(ERROR_MOD_NOT_FOUND);
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++m->loadCount;
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) m->pinned = true;
  *phModule = reinterpret_cast<HMODULE>(m);
  return TRUE;
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !lpModuleName)
    return GetModuleHandleExW(dwFlags, reinterpret_cast<LPCWSTR>(lpModuleName), phModule);
  return GetModuleHandleExW(dwFlags, qx::Utf8ToWide(lpModuleName).c_str(), phModule);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, lpModuleName, &module);
  return module;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, lpModuleName, &module);
  return module;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::wstring path;
  {
    std::lock_guard<std::recursive_mutex> guard(qx::Table().lock);
    const qx::Module* m = qx::FromHandleLocked(hModule);
    if (!m) return qx::Fail(ERROR_MOD_NOT_FOUND);
    path = qx::Utf8ToWide(m->path);
  }
  return qx::CopyFileName(std::wstring_view(path), lpFilename, nSize);
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> guard(qx::Table().lock);
    const qx::Module* m = qx::FromHandleLocked(hModule);
    if (!m) return qx::Fail(ERROR_MOD_NOT_FOUND);
    path = m->path;
  }
  return qx::CopyFileName(std::string_view(path), lpFilename, nSize);
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

}  // extern "C"
