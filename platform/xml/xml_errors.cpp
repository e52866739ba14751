#include "xml_errors.h"

#include <cerrno>

#include "kernel/utf.h"

namespace qx::xml {

namespace {

struct ReasonRow {
  HRESULT code;
  const wchar_t* text;
};

constexpr ReasonRow kReasons[] = {
    {XML_E_MISSINGEQUALS, L"Missing equals sign between attribute and attribute value."},
    {XML_E_MISSINGQUOTE, L"A string literal was expected, but no opening quote character was found."},
    {XML_E_COMMENTSYNTAX, L"Incorrect syntax was used in a comment."},
    {XML_E_BADSTARTNAMECHAR, L"A name was started with an invalid character."},
    {XML_E_BADNAMECHAR, L"A name contained an invalid character."},
    {XML_E_BADCHARINSTRING, L"The character '<' cannot be used in an attribute value."},
    {XML_E_XMLDECLSYNTAX, L"Invalid syntax for an XML declaration."},
    {XML_E_BADCHARDATA, L"An invalid character was found in text content."},
    {XML_E_MISSINGWHITESPACE, L"Required white space was missing."},
    {XML_E_EXPECTINGTAGEND, L"The character '>' was expected."},
    {XML_E_BADCHARINDTD, L"An invalid character was found inside a DTD declaration."},
    {XML_E_MISSINGSEMICOLON, L"A semi colon character was expected."},
    {XML_E_UNEXPECTED_WHITESPACE, L"Whitespace is not allowed at this location."},
    {XML_E_MULTIPLE_COLONS, L"Multiple colons are not allowed in a name."},
    {XML_E_INVALID_DECIMAL, L"Invalid character in a decimal number."},
    {XML_E_INVALID_HEXIDECIMAL, L"Invalid character in a hexadecimal number."},
    {XML_E_INVALID_UNICODE, L"Invalid unicode character."},
    {XML_E_UNEXPECTEDENDTAG, L"End tag was not expected at this location."},
    {XML_E_UNCLOSEDTAG, L"The following tags were not closed: %1."},
    {XML_E_DUPLICATEATTRIBUTE, L"Duplicate attribute."},
    {XML_E_MULTIPLEROOTS, L"Only one top level element is allowed in an XML document."},
    {XML_E_INVALIDATROOTLEVEL, L"Invalid at the top level of the document."},
    {XML_E_BADXMLDECL, L"Invalid xml declaration."},
    {XML_E_MISSINGROOT, L"XML document must have a top level element."},
    {XML_E_UNEXPECTEDEOF, L"Unexpected end of file."},
    {XML_E_INVALID_CDATACLOSINGTAG, L"The literal string ']]>' is not allowed in element content."},
    {XML_E_UNCLOSEDPI, L"A processing instruction was not closed."},
    {XML_E_UNCLOSEDSTARTTAG, L"Element was not closed."},
    {XML_E_UNCLOSEDENDTAG, L"End element was missing the character '>'."},
    {XML_E_UNCLOSEDSTRING, L"A string literal was not closed."},
    {XML_E_UNCLOSEDCOMMENT, L"A comment was not closed."},
    {XML_E_UNCLOSEDDECL, L"A declaration was not closed."},
    {XML_E_UNCLOSEDCDATA, L"A CDATA section was not closed."},
    {XML_E_RESERVEDNAMESPACE, L"The namespace prefix is not allowed to start with the reserved string 'xml'."},
    {XML_E_ENDTAGMISMATCH, L"End tag '%2' does not match the start tag '%1'."},
    {XML_E_INVALIDENCODING, L"System does not support the specified encoding."},
    {XML_E_BADXMLCASE, L"The name 'xml' is reserved and must be lower case."},
    {XML_E_UNDEFINEDENTITY, L"Reference to undefined entity '%1'."},
    {XML_E_UNDECLAREDPREFIX, L"Reference to undeclared namespace prefix: '%1'."},
    {XML_E_OBJECT_NOT_FOUND, L"The system cannot locate the object specified."},
    {XML_E_ACCESS_DENIED, L"Access is denied."},
    {XML_E_TOOLARGE, L"The document is too large to be loaded."},
};

}  // namespace

std::wstring ReasonText(HRESULT code, std::wstring_view arg1, std::wstring_view arg2) {
  std::wstring_view pattern = L"Unspecified error.";
  for (const ReasonRow& row : kReasons) {
    if (row.code == code) {
      pattern = row.text;
      break;
    }
  }
  std::wstring text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == L'%' && i + 1 < pattern.size() && (pattern[i + 1] == L'1' || pattern[i + 1] == L'2')) {
      text += pattern[i + 1] == L'1' ? arg1 : arg2;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  text += L"\r\n";
  return text;
}

std::wstring NotAFileReason(const UserFile& refused) {
  if (refused.fd >= 0 || (refused.error != 0 && refused.error != EISDIR)) return L"";
  const std::string what = refused.error == EISDIR ? "is a folder, not a file" : refused.why;
  return L"The system cannot read the object specified: it " + Utf8ToWide(what) + L".\r\n";
}

}  // namespace qx::xml
