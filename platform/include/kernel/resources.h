// Module resources: HTML templates, string tables, registrar scripts and
// later dialogs and bitmaps, compiled into each module from the files under
// its res/ folder by qx_add_resources (cmake/QxResources.cmake; the naming
// of the files is in platform/kernel/README-resources.md).
//
// Types and names are numbers (MAKEINTRESOURCE, or text "#123") or names
// compared without regard to case. A resource may exist in several
// languages (files <ID>.<LANGID>.ext); a request takes the language asked
// for (FindResourceEx), else the thread's user-interface language, else one
// of the same primary language, else the neutral one, else English (1033),
// else any: a request never fails for want of a language.
#pragma once

#include <cstddef>

#include "kernel/errors.h"
#include "kernel/types.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

#ifndef MAKELANGID
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#endif
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#endif

extern "C" {
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
// The resource's bytes stay valid while the module is loaded.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL WINAPI FreeResource(HGLOBAL hResData);
// A missing or empty string gives 0. With cchBufferMax 0, LoadStringW puts
// a read-only pointer to the text into *(LPWSTR*)lpBuffer and returns its
// length. Otherwise the text is cut to cchBufferMax - 1 characters and
// terminated; the result is the number of characters copied.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// As LoadStringW, counting UTF-8 bytes; a cut never splits a character.
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
}

#define FindResource FindResourceW
#define FindResourceEx FindResourceExW
#define LoadString LoadStringW

namespace qx {

// One compiled resource. A number type or name has a null text.
struct ResourceEntry {
  const wchar_t* typeName;
  WORD typeId;
  const wchar_t* name;
  WORD id;
  const BYTE* data;
  DWORD size;
  WORD language;  // 0: neutral
};

// Called by the registrar that qx_add_resources generates into each module,
// when the module is loaded and unloaded. `addressInModule` is any address
// inside the module; it tells which module the table belongs to.
void RegisterResources(const void* addressInModule, const ResourceEntry* entries, size_t count);
void UnregisterResources(const void* addressInModule);

}  // namespace qx
