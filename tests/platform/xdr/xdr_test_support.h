// Helpers of the XDR tests: schemas held by namespace, documents parsed
// with pugixml, and one call that validates a text against the held schemas.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../platform/xml/xdr_schema.h"

namespace xdrtest {

using qx::xml::XdrSchema;
using qx::xml::XmlError;

// A tiny schema cache: namespace URI to loaded schema.
class SchemaSet {
 public:
  // Loads a schema text under "x-schema:" + name; fails the test when the
  // schema does not load.
  void Add(const std::string& name, const std::string& text) {
    XmlError error;
    auto schema = qx::xml::LoadXdrSchemaFromText(std::string_view(text), &error);
    ASSERT_TRUE(schema) << name << ": " << Narrow(error.reason) << " at line " << error.line;
    schemas_[L"x-schema:" + std::wstring(name.begin(), name.end())] = schema;
  }
  void Put(const std::wstring& uri, std::shared_ptr<const XdrSchema> schema) { schemas_[uri] = std::move(schema); }

  qx::xml::SchemaLookup Lookup() const {
    return [this](const std::wstring& uri) -> std::shared_ptr<const XdrSchema> {
      const auto it = schemas_.find(uri);
      return it == schemas_.end() ? nullptr : it->second;
    };
  }

  static std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

 private:
  std::map<std::wstring, std::shared_ptr<const XdrSchema>> schemas_;
};

// A document of a table of cases and what validating it gives.
struct DocumentCase {
  const char* what;
  std::string document;
  HRESULT code;        // S_OK: valid
  const char* detail;  // part of the reason, or of the document after validation when valid
};

struct Outcome {
  bool parsed = false;
  bool valid = false;
  XmlError error;
  qx::xml::MissingSchema missing;
  std::string after;  // the document after validation (defaults added)
};

inline Outcome Validate(const std::string& text, const SchemaSet& schemas) {
  Outcome outcome;
  pugi::xml_document doc;
  outcome.parsed = static_cast<bool>(doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                                                     pugi::encoding_utf8));
  if (!outcome.parsed) return outcome;
  outcome.valid = qx::xml::ValidateDocument(doc, schemas.Lookup(), &outcome.error, &outcome.missing, text);
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
  outcome.after = writer.text;
  return outcome;
}

// Prefixes used in element and attribute names that no ancestor-or-self
// declares (the DOM rejects such documents; the validator does not look).
std::string UndeclaredPrefixes(const pugi::xml_document& doc);

}  // namespace xdrtest
