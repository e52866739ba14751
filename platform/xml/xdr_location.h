// Where in the source text a fault lies: line, position and the text of the
// line, as IXMLDOMParseError gives them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xdr_schema.h"

namespace qx::xml::xdr {

// Sets line, linepos (1-based, in characters) and srcText of the error for
// a byte offset into the UTF-8 source. A negative offset or an empty
// source leaves them 0 and empty.
void Locate(std::string_view source, ptrdiff_t offset, XmlError& error);

// A reason as MSXML words its end: every reason ends with "\r\n".
std::wstring FinishReason(std::string_view reason);

// Offset of the '<' that opens an element whose name starts at nameOffset.
ptrdiff_t TagOffset(std::string_view source, ptrdiff_t nameOffset);

// The places of a tree that pugixml parsed from a UTF-8 text, found from
// pugixml's own offsets.
class ParsedSourcePositions : public SourcePositions {
 public:
  explicit ParsedSourcePositions(std::string_view source) : source_(source) {}
  void Locate(const void* object, const void* fallback, XmlError& error) const override;

 private:
  ptrdiff_t OffsetOf(const void* object, const void* element) const;
  std::string_view source_;
};

// Turns bytes of an XML file (UTF-8 with or without BOM, UTF-16 with BOM or
// recognisable by its first '<', or Latin-1 as declared) into UTF-8.
std::string DecodeXmlBytes(std::string_view bytes);

}  // namespace qx::xml::xdr
