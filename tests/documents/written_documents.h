// The table of every document the system writes: each row names a document
// and writes it as the system does. The test loads every row through the
// toolkit's document loader against the schema files of tests/schemas.
//
// A part of the system that writes documents adds a function of rows here
// and one line to WrittenDocumentTable() (written_documents_test.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "xml/msxml.h"

namespace doctest {

struct WrittenDocument {
  std::string name;
  // The document's text; a writer that fails reports it and gives "".
  std::function<std::wstring()> write;
};

// FF H1 transactions, communication errors, scan identification, device
// list, topology scan and value elements.
std::vector<WrittenDocument> DataModelDocuments();
// The parameter document and the private properties of a parameter.
std::vector<WrittenDocument> ParameterDocuments();
// The DTM's parameter document with channel references and exported
// variables, and its external documents.
std::vector<WrittenDocument> DtmParameterDocuments();

// Helpers for the rows.
inline std::wstring Text(BSTR bs) { return bs ? std::wstring(bs, SysStringLen(bs)) : std::wstring(); }
std::string Narrow(const std::wstring& text);
// A document file of tests/platform/xdr/documents, parsed without schemas.
CComPtr<IXMLDOMDocument2> ReadDocumentFile(const std::string& name);
// A fresh communication reference, as the channel makes them.
CComBSTR NewCommunicationReference();

}  // namespace doctest
