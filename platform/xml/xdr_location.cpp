#include "xdr_location.h"

#include <cstdint>

#include "kernel/utf.h"

namespace qx::xml::xdr {
namespace {

// A very long line (documents are often written on one line) is shown as a
// window around the fault.
constexpr size_t kShownBytes = 1024;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (char c : text)
    if (!IsContinuationByte(c)) ++count;
  return count;
}

std::string ToUtf8FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string little(bytes.size() & ~size_t{1}, '\0');
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    little[i] = bigEndian ? bytes[i + 1] : bytes[i];
    little[i + 1] = bigEndian ? bytes[i] : bytes[i + 1];
  }
  return WideToUtf8(Utf16LeToWide(reinterpret_cast<const uint8_t*>(little.data()), little.size()));
}

bool DeclaresLatin1(std::string_view bytes) {
  const size_t end = bytes.find("?>");
  if (bytes.substr(0, 5) != "<?xml" || end == std::string_view::npos) return false;
  std::string declaration(bytes.substr(0, end));
  for (auto& c : declaration) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return declaration.find("iso-8859-1") != std::string::npos || declaration.find("windows-1252") != std::string::npos ||
         declaration.find("latin1") != std::string::npos;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

void Locate(std::string_view source, ptrdiff_t offset, XmlError& error) {
  if (offset < 0 || source.empty()) return;
  const size_t at = static_cast<size_t>(offset) < source.size() ? static_cast<size_t>(offset) : source.size();
  long line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < at; ++i)
    if (source[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  size_t lineEnd = source.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = source.size();
  if (lineEnd > lineStart && source[lineEnd - 1] == '\r') --lineEnd;
  error.line = line;
  error.linepos = static_cast<long>(CountCharacters(source.substr(lineStart, at - lineStart)) + 1);
  size_t shownStart = lineStart;
  if (at - lineStart > kShownBytes / 2) shownStart = at - kShownBytes / 2;
  while (shownStart < at && IsContinuationByte(source[shownStart])) ++shownStart;
  size_t shownEnd = lineEnd < shownStart + kShownBytes ? lineEnd : shownStart + kShownBytes;
  while (shownEnd > shownStart && shownEnd < lineEnd && IsContinuationByte(source[shownEnd])) --shownEnd;
  error.srcText = Utf8ToWide(source.substr(shownStart, shownEnd - shownStart));
}

std::wstring FinishReason(std::string_view reason) {
  std::wstring text = Utf8ToWide(reason);
  if (text.size() < 2 || text.compare(text.size() - 2, 2, L"\r\n") != 0) text += L"\r\n";
  return text;
}

ptrdiff_t TagOffset(std::string_view source, ptrdiff_t nameOffset) {
  if (nameOffset <= 0 || static_cast<size_t>(nameOffset) > source.size()) return nameOffset;
  return source[static_cast<size_t>(nameOffset) - 1] == '<' ? nameOffset - 1 : nameOffset;
}

void ParsedSourcePositions::Locate(const void* object, const void* fallback, XmlError& error) const {
  xdr::Locate(source_, OffsetOf(object, fallback), error);
}

// An element stands where its tag opens, text where it starts; pugixml
// keeps an attribute's name where it parsed it, so its place follows from
// its element's while neither was changed since.
ptrdiff_t ParsedSourcePositions::OffsetOf(const void* object, const void* element) const {
  if (!object) return -1;
  if (!element) {
    pugi::xml_node node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(object)));
    const ptrdiff_t offset = node.offset_debug();
    return node.type() == pugi::node_element ? TagOffset(source_, offset) : offset;
  }
  pugi::xml_node owner(static_cast<pugi::xml_node_struct*>(const_cast<void*>(element)));
  pugi::xml_attribute attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(object)));
  const ptrdiff_t elementOffset = owner.offset_debug();
  if (elementOffset < 0) return -1;
  const auto distance = reinterpret_cast<uintptr_t>(attribute.name()) - reinterpret_cast<uintptr_t>(owner.name());
  const ptrdiff_t offset = elementOffset + static_cast<ptrdiff_t>(distance);
  const std::string_view name = attribute.name();
  if (offset <= elementOffset || static_cast<size_t>(offset) + name.size() > source_.size() ||
      source_.substr(static_cast<size_t>(offset), name.size()) != name)
    return TagOffset(source_, elementOffset);
  return offset;
}

std::string DecodeXmlBytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return ToUtf8FromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return ToUtf8FromUtf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0') return ToUtf8FromUtf16(bytes, false);
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<') return ToUtf8FromUtf16(bytes, true);
  if (DeclaresLatin1(bytes)) return Latin1ToUtf8(bytes);
  return std::string(bytes);
}

}  // namespace qx::xml::xdr
