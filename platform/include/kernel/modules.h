// Modules: shared libraries loaded by name, their exports, their file names.
//
// A bare name ("qxFFdrv", "qxFFdrv.dll", "winusb") stands for lib<name>.so
// and is looked for in the folders of QXFF_MODULE_PATH (separated by ':',
// read at each load; tests put stand-ins there), beside the module that
// calls LoadLibrary, beside libqxplatform.so, beside the program, then on
// the library path. A name
// with a folder is loaded as given; when that file is missing, a ".dll" name
// is tried as ".so" and as "lib<name>.so" in the same folder. A loaded
// library with a version after ".so" answers to its bare name too.
//
// An HMODULE is the platform's record of a module, not a dlopen handle;
// null stands for the program. A module loaded through LoadLibrary that
// exports DllMain gets DLL_PROCESS_ATTACH after its first load (FALSE
// unloads it again and fails with ERROR_DLL_INIT_FAILED) and
// DLL_PROCESS_DETACH before its last FreeLibrary unloads it. Modules the
// program was linked with are never unloaded and get no DllMain calls.
// Once the process exits (exit() has begun, before the static objects of any
// loaded module are destroyed), FreeLibrary only counts: no module is
// detached or unloaded, so a thread that outlives main calls no DllMain on
// destroyed objects. Each load leaves one small exit handler for this.
#pragma once

#include "kernel/errors.h"
#include "kernel/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Callers cast an export to its own type; a pointer to a function of no
// arguments returning nothing is the one type GCC lets them cast from
// without a warning.
typedef void(WINAPI* FARPROC)();
typedef BOOL(WINAPI* PDLL_MAIN)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

extern "C" {
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// The flags are accepted; every load is a full load.
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Lets a thread give up its reference on the module its code lives in: the
// module may be unloaded once the call has left it.
__attribute__((noreturn)) void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode);
// Exports of the module itself, by name; ordinals are not supported.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// A module already in the process, by name (as for LoadLibrary) or null for
// the program; it is not loaded and its count is unchanged.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
// The module's full path. A buffer too small receives nSize - 1 characters
// and a terminator; the result is then nSize with ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
}

#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
#define GetModuleFileName GetModuleFileNameW
