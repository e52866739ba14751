// Locale identifiers and the number separators of the user and system
// locales. Every locale here is English (United States, 1033) with "." as
// decimal and "," as thousands separator, unless the environment variable
// QXFF_DECIMAL_SEPARATOR (read once, at first use) or a test says otherwise.
//
// Which separators an LCID answers: LOCALE_INVARIANT always answers "." and
// "," (list separator ","), whatever the environment or a test sets;
// LOCALE_SYSTEM_DEFAULT, and any other LCID asked with LOCALE_NOUSEROVERRIDE,
// answer the system locale's; every other LCID (the user default, 1033, 1031,
// 0, ...) answers the user's.
#pragma once

#include "kernel/errors.h"
#include "kernel/types.h"

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

typedef DWORD LCTYPE;

#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define SORTIDFROMLCID(lcid) ((WORD)((((DWORD)(lcid)) >> 16) & 0xf))

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_GERMAN 0x01
#define SORT_DEFAULT 0x0

#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT)
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)
#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)
#define LOCALE_INVARIANT MAKELCID(MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL), SORT_DEFAULT)

// Information that GetLocaleInfo answers.
#define LOCALE_SLIST 0x0000000C
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SPOSITIVESIGN 0x00000050
#define LOCALE_SNEGATIVESIGN 0x00000051
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000

extern "C" {

// The text with its terminator; cchData 0 asks for the length.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);

LCID WINAPI GetUserDefaultLCID(void);
LCID WINAPI GetSystemDefaultLCID(void);
LANGID WINAPI GetUserDefaultLangID(void);
LANGID WINAPI GetSystemDefaultLangID(void);
LCID WINAPI GetThreadLocale(void);
BOOL WINAPI SetThreadLocale(LCID Locale);

// The user-interface language, which chooses among a module's resources of
// several languages: German (1031) when the user's message locale is German,
// English (1033) otherwise. The message locale is the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set and not empty, read at every call.
LANGID WINAPI GetUserDefaultUILanguage(void);
LANGID WINAPI GetSystemDefaultUILanguage(void);
// The calling thread's: the user's until SetThreadUILanguage sets another;
// SetThreadUILanguage(0) goes back to the user's. Returns the language set.
LANGID WINAPI GetThreadUILanguage(void);
LANGID WINAPI SetThreadUILanguage(LANGID LangId);

// Test hooks: set the separators (one to three characters each; a null
// pointer leaves that one as it is). FALSE, and nothing changed, for a text
// that is empty or too long.
BOOL QxSetLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand);  // user and system
BOOL QxSetUserLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand);
BOOL QxSetSystemLocaleSeparators(const wchar_t* decimal, const wchar_t* thousand);
// Back to the separators the process started with.
void QxResetLocaleSeparators(void);

}  // extern "C"
