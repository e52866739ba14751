// Helpers of the data-model tests: documents parsed with or without our
// schemas, the FF H1 document around one element, texts for messages, and
// the pack-and-unpack of a record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/atlcomcli.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "xml/msxml.h"

// The reference every golden transaction document uses: a UUID, as the
// channel makes them.
#define DMTEST_COMM_REF L"8B3E5F12-7C4D-4A9E-B261-0D5C3A9F7E14"

namespace dmtest {

inline constexpr const wchar_t* kCommRef = DMTEST_COMM_REF;

inline std::wstring Text(BSTR bs) { return bs ? std::wstring(bs, SysStringLen(bs)) : std::wstring(); }
inline std::wstring Text(const CComBSTR& bs) { return Text(bs.m_str); }
std::string Narrow(const std::wstring& text);

// A parsed document, or null with the parser's reason.
struct Parsed {
  CComPtr<IXMLDOMDocument2> spDoc;
  std::wstring reason;
  explicit operator bool() const { return spDoc != nullptr; }
};

// Parses without schemas (nothing is validated).
Parsed ParsePlain(const std::wstring& text);
// Parses against the schema files of tests/schemas; an invalid document
// does not parse.
Parsed ParseValidated(const std::wstring& text);

// The FF H1 transaction document around one element, as responses are written.
inline std::wstring Envelope(const std::wstring& element) {
  return std::wstring(QXFFH1_DOCUMENT_HEAD) + element + L"\n</FDT>\n";
}

// Replaces the first occurrence of `from`; fails the test when there is none.
std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to);

// Packs the record and unpacks it into `into`.
template <class TRecord>
::testing::AssertionResult PackInto(TRecord& from, TRecord& into) {
  CComVariant vPacked;
  if (!from.ToVariant(&vPacked)) return ::testing::AssertionFailure() << "ToVariant failed";
  if (vPacked.vt != (VT_ARRAY | VT_VARIANT)) return ::testing::AssertionFailure() << "packed as " << vPacked.vt;
  if (!into.FromVariant(vPacked)) return ::testing::AssertionFailure() << "FromVariant failed";
  return ::testing::AssertionSuccess();
}

// A transaction record's text for the golden reference.
template <class TRecord>
std::wstring ExportText(TRecord& record, const wchar_t* pszCommRef = kCommRef) {
  CComBSTR bsOut;
  EXPECT_TRUE(record.Export(CComBSTR(pszCommRef), &bsOut));
  return Text(bsOut);
}

// A data record's text.
template <class TRecord>
std::wstring ExportPart(TRecord& record) {
  CComBSTR bsOut;
  EXPECT_TRUE(record.Export(&bsOut));
  return Text(bsOut);
}

}  // namespace dmtest
