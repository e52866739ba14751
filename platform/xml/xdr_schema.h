// XDR schemas: the "x-schema:" schema files that FDT documents name. Loads a
// schema file into an immutable model and validates a parsed document against
// the schemas of its namespaces, the way MSXML's schema cache does: content
// models, occurrence, attribute types and enumerations, data types, and the
// default attribute values that validation adds. Private to the platform; the
// DOM and the schema cache are its callers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "kernel/types.h"
#include "oleaut/oaidl.h"

namespace qx::xml {

// Codes of IXMLDOMParseError::errorCode for what this file reports. The
// validation codes are MSXML's message ids for invalid documents.
inline constexpr HRESULT XML_ELEMENT_UNDECLARED = static_cast<HRESULT>(0xC00CE00D);
inline constexpr HRESULT XML_ELEMENT_ID_NOT_FOUND = static_cast<HRESULT>(0xC00CE00E);
inline constexpr HRESULT XML_EMPTY_NOT_ALLOWED = static_cast<HRESULT>(0xC00CE011);
inline constexpr HRESULT XML_ELEMENT_NOT_COMPLETE = static_cast<HRESULT>(0xC00CE012);
inline constexpr HRESULT XML_INVALID_CONTENT = static_cast<HRESULT>(0xC00CE014);
inline constexpr HRESULT XML_ATTRIBUTE_NOT_DEFINED = static_cast<HRESULT>(0xC00CE015);
inline constexpr HRESULT XML_ATTRIBUTE_VALUE = static_cast<HRESULT>(0xC00CE017);
inline constexpr HRESULT XML_ILLEGAL_TEXT = static_cast<HRESULT>(0xC00CE018);
inline constexpr HRESULT XML_REQUIRED_ATTRIBUTE_MISSING = static_cast<HRESULT>(0xC00CE020);
// A schema file that does not parse, or parses but is no valid XDR schema.
inline constexpr HRESULT XML_E_NOTWF = static_cast<HRESULT>(0xC00CE223);
inline constexpr HRESULT XML_E_INVALID = static_cast<HRESULT>(0xC00CE225);
// A namespace names a schema that the lookup does not have, or a schema
// file that cannot be read (INET_E_OBJECT_NOT_FOUND).
inline constexpr HRESULT XML_E_SCHEMA_NOT_FOUND = static_cast<HRESULT>(0x800C0006);

// What IXMLDOMParseError reports. line and linepos are 1-based (0: unknown);
// srcText is the text of the line where the fault is.
struct XmlError {
  HRESULT code = 0;
  long line = 0;
  long linepos = 0;
  std::wstring reason;
  std::wstring srcText;
};

// A namespace of the document that names a schema the lookup lacks. The
// same failure is also written to the XmlError (code 0x800C0006, a reason
// that names the schema file, e.g. "...'x-schema:FdtFFFmsSchema.xml'...").
struct MissingSchema {
  std::wstring uri;  // as written in the document, e.g. "x-schema:Foo.xml"
  long line = 0;
  long linepos = 0;
};

class XdrSchema;  // immutable once loaded; share it between documents and threads
enum class XdrDataType;

// Finds the loaded schema for a namespace URI ("x-schema:NAME"); null when
// there is none. Called during validation and type queries only.
using SchemaLookup = std::function<std::shared_ptr<const XdrSchema>(const std::wstring& uri)>;

// Loads an XDR schema. Null with *error filled when the file cannot be read
// (0x800C0006), is not well-formed (XML_E_NOTWF) or is no valid XDR schema
// (XML_E_INVALID: unknown type reference, bad dt:type, bad occurrence, ...).
// References to types of other schemas (type="fdt:Name" with
// xmlns:fdt="x-schema:...") are resolved through the lookup when validating.
std::shared_ptr<const XdrSchema> LoadXdrSchema(const std::wstring& path, XmlError* error);
std::shared_ptr<const XdrSchema> LoadXdrSchemaFromText(std::string_view utf8Text, XmlError* error);
std::shared_ptr<const XdrSchema> LoadXdrSchemaFromText(std::wstring_view text, XmlError* error);

// Validates every element whose namespace is an "x-schema:" URI against the
// schema of that URI, and adds the default values of absent attributes to
// the document (with an xmlns declaration when a default belongs to another
// schema whose namespace has no prefix in scope). Elements of other
// namespaces are not checked themselves. As with MSXML, every "x-schema:"
// namespace the document declares must resolve, used or not. True when the
// document is valid. On failure *error holds the first fault in document
// order (the XML_... codes above, with a reason naming the element or
// attribute); a namespace that the lookup cannot resolve also fills
// *missing. `positions` gives line, linepos and srcText of the fault;
// without it they stay 0 and empty. Error pointers may be null.
// When `declared` is given, it receives the data type the validation found
// for each element it checked and each of their attributes (defaults
// included), in document order: pugixml's node or attribute object and
// its type (None for an untyped one).
using DeclaredTypes = std::vector<std::pair<const void*, XdrDataType>>;

// Where the parsed nodes stood in the text they were read from.
class SourcePositions {
 public:
  virtual ~SourcePositions() = default;
  // Fills line, linepos and srcText of `error` for a node or attribute
  // (pugixml's object: an element's start tag, an attribute's name, a
  // text's first character), for `fallback` when the object has no place
  // of its own (an attribute validation added); leaves them for neither.
  virtual void Locate(const void* object, const void* fallback, XmlError& error) const = 0;
};

bool ValidateDocument(pugi::xml_document& doc, const SchemaLookup& lookup, XmlError* error,
                      MissingSchema* missing, const SourcePositions* positions = nullptr,
                      DeclaredTypes* declared = nullptr);
// The same for a document that pugixml parsed from the UTF-8 `sourceText`
// (its node offsets point into the text).
bool ValidateDocument(pugi::xml_document& doc, const SchemaLookup& lookup, XmlError* error,
                      MissingSchema* missing, std::string_view sourceText);

// The dt:type words of XDR.
enum class XdrDataType {
  None,  // untyped: plain text, read as a string
  String, Number, Int, Float, Fixed14_4, Boolean,
  DateTime, DateTimeTz, Date, Time, TimeTz,
  I1, I2, I4, I8, UI1, UI2, UI4, UI8, R4, R8,
  Uuid, Uri, BinHex, BinBase64, Char,
  Id, Idref, Idrefs, Nmtoken, Nmtokens, Enumeration, Entity, Entities, Notation,
};

// The dt:type word ("ui4", "bin.hex"; empty for None): IXMLDOMNode::dataType.
std::wstring_view XdrDataTypeName(XdrDataType type);
// The VARTYPE of nodeTypedValue for a value of this type (VT_BSTR for text-like
// types and None; VT_ARRAY|VT_UI1 for binary).
VARTYPE XdrVariantType(XdrDataType type);

// The declared data type of an element or of one of its attributes, found
// through the schemas of their namespaces (None when untyped or undeclared).
XdrDataType ElementDataType(pugi::xml_node element, const SchemaLookup& lookup);
XdrDataType AttributeDataType(pugi::xml_node element, pugi::xml_attribute attribute,
                              const SchemaLookup& lookup);

}  // namespace qx::xml
