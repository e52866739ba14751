// The recorder of the golden-record test: a record's written text, its
// packed form and what reads back, as lines of text that a later build of
// the data model must reproduce exactly.
#pragma once

#include <string>

#include "datamodel_test_support.h"

namespace dmtest {

class CGoldenLines {
 public:
  const std::string& Text() const { return m_text; }
  void Line(const std::string& line) { m_text += line + "\n"; }
  // A heading that names the record and the case.
  void Head(const char* pszRecord, const std::string& caseName) { Line(std::string("[") + pszRecord + "] " + caseName); }
  // "label: true|false" and, for a success, the text.
  void Written(const char* pszLabel, bool bWritten, const CComBSTR& bsText);
  void WrittenHr(const char* pszLabel, HRESULT hRes, const CComBSTR& bsText);
  // The packed form: every element with its VARTYPE and exact value.
  void Packed(const char* pszLabel, bool bPacked, const VARIANT& vPacked);

 private:
  std::string m_text;
};

// A text on one line: printable ASCII as it stands, everything else escaped.
std::string Escaped(const std::wstring& text);
// The packed form of a VARIANT, nested arrays included.
std::string Dump(const VARIANT& v);

}  // namespace dmtest
