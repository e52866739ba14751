// Parse error codes and reason texts, numbered as MSXML numbers them, so
// that callers which test a code (0x800C0006 for a schema that could not be
// found) and users who look a code up find the one they know.
#pragma once

#include <string>
#include <string_view>

#include "kernel/user_file.h"
#include "xdr_schema.h"

namespace qx::xml {

// Well-formedness: the tokenizer's codes (0xC00CE5xx).
inline constexpr HRESULT XML_E_MISSINGEQUALS = static_cast<HRESULT>(0xC00CE501);
inline constexpr HRESULT XML_E_MISSINGQUOTE = static_cast<HRESULT>(0xC00CE502);
inline constexpr HRESULT XML_E_COMMENTSYNTAX = static_cast<HRESULT>(0xC00CE503);
inline constexpr HRESULT XML_E_BADSTARTNAMECHAR = static_cast<HRESULT>(0xC00CE504);
inline constexpr HRESULT XML_E_BADNAMECHAR = static_cast<HRESULT>(0xC00CE505);
inline constexpr HRESULT XML_E_BADCHARINSTRING = static_cast<HRESULT>(0xC00CE506);
inline constexpr HRESULT XML_E_XMLDECLSYNTAX = static_cast<HRESULT>(0xC00CE507);
inline constexpr HRESULT XML_E_BADCHARDATA = static_cast<HRESULT>(0xC00CE508);
inline constexpr HRESULT XML_E_MISSINGWHITESPACE = static_cast<HRESULT>(0xC00CE509);
inline constexpr HRESULT XML_E_EXPECTINGTAGEND = static_cast<HRESULT>(0xC00CE50A);
inline constexpr HRESULT XML_E_BADCHARINDTD = static_cast<HRESULT>(0xC00CE50B);
inline constexpr HRESULT XML_E_MISSINGSEMICOLON = static_cast<HRESULT>(0xC00CE50D);
inline constexpr HRESULT XML_E_UNEXPECTED_WHITESPACE = static_cast<HRESULT>(0xC00CE513);
inline constexpr HRESULT XML_E_MULTIPLE_COLONS = static_cast<HRESULT>(0xC00CE51C);
inline constexpr HRESULT XML_E_INVALID_DECIMAL = static_cast<HRESULT>(0xC00CE51D);
inline constexpr HRESULT XML_E_INVALID_HEXIDECIMAL = static_cast<HRESULT>(0xC00CE51E);
inline constexpr HRESULT XML_E_INVALID_UNICODE = static_cast<HRESULT>(0xC00CE51F);
inline constexpr HRESULT XML_E_UNEXPECTEDENDTAG = static_cast<HRESULT>(0xC00CE552);
inline constexpr HRESULT XML_E_UNCLOSEDTAG = static_cast<HRESULT>(0xC00CE553);
inline constexpr HRESULT XML_E_DUPLICATEATTRIBUTE = static_cast<HRESULT>(0xC00CE554);
inline constexpr HRESULT XML_E_MULTIPLEROOTS = static_cast<HRESULT>(0xC00CE555);
inline constexpr HRESULT XML_E_INVALIDATROOTLEVEL = static_cast<HRESULT>(0xC00CE556);
inline constexpr HRESULT XML_E_BADXMLDECL = static_cast<HRESULT>(0xC00CE557);
inline constexpr HRESULT XML_E_MISSINGROOT = static_cast<HRESULT>(0xC00CE558);
inline constexpr HRESULT XML_E_UNEXPECTEDEOF = static_cast<HRESULT>(0xC00CE559);
inline constexpr HRESULT XML_E_INVALID_CDATACLOSINGTAG = static_cast<HRESULT>(0xC00CE55C);
inline constexpr HRESULT XML_E_UNCLOSEDPI = static_cast<HRESULT>(0xC00CE55D);
inline constexpr HRESULT XML_E_UNCLOSEDSTARTTAG = static_cast<HRESULT>(0xC00CE55E);
inline constexpr HRESULT XML_E_UNCLOSEDENDTAG = static_cast<HRESULT>(0xC00CE55F);
inline constexpr HRESULT XML_E_UNCLOSEDSTRING = static_cast<HRESULT>(0xC00CE560);
inline constexpr HRESULT XML_E_UNCLOSEDCOMMENT = static_cast<HRESULT>(0xC00CE561);
inline constexpr HRESULT XML_E_UNCLOSEDDECL = static_cast<HRESULT>(0xC00CE562);
inline constexpr HRESULT XML_E_UNCLOSEDCDATA = static_cast<HRESULT>(0xC00CE564);
inline constexpr HRESULT XML_E_RESERVEDNAMESPACE = static_cast<HRESULT>(0xC00CE568);
inline constexpr HRESULT XML_E_ENDTAGMISMATCH = static_cast<HRESULT>(0xC00CE56D);
inline constexpr HRESULT XML_E_INVALIDENCODING = static_cast<HRESULT>(0xC00CE56E);
inline constexpr HRESULT XML_E_BADXMLCASE = static_cast<HRESULT>(0xC00CE576);
// Entities and namespaces: the DOM's codes (0xC00CE0xx).
inline constexpr HRESULT XML_E_UNDEFINEDENTITY = static_cast<HRESULT>(0xC00CE002);
inline constexpr HRESULT XML_E_UNDECLAREDPREFIX = static_cast<HRESULT>(0xC00CE01D);
// A document or schema that cannot be fetched (INET_E_OBJECT_NOT_FOUND).
inline constexpr HRESULT XML_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x800C0006);
// A document file that is there but may not be read (E_ACCESSDENIED).
inline constexpr HRESULT XML_E_ACCESS_DENIED = static_cast<HRESULT>(0x80070005);
// More input than a document may hold.
inline constexpr HRESULT XML_E_TOOLARGE = static_cast<HRESULT>(0x8007000E);

// The reason text for a code; "%1" and "%2" in the text take arg1 and arg2.
// Every reason ends with "\r\n", as MSXML writes them.
std::wstring ReasonText(HRESULT code, std::wstring_view arg1 = {}, std::wstring_view arg2 = {});

// The reason for a file that was not opened because it is no plain file (a
// folder, a named pipe, a socket, a device), naming what it is: "The system
// cannot read the object specified: it is a named pipe, not a file.\r\n";
// "" when it was refused for another cause.
std::wstring NotAFileReason(const UserFile& refused);

}  // namespace qx::xml
