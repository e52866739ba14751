// The reading of a document's text: the checks MSXML makes before it
// accepts a text as a document, XML 1.0 well-formedness (names, characters,
// references, one root, markup syntax) and namespace well-formedness
// (declared prefixes, reserved prefixes, no duplicate attribute after
// namespace resolution), in the one pass that also tells a sink what the
// document holds. The first fault found is reported with MSXML's code and
// position.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml_errors.h"

namespace qx::xml {

// Deepest element nesting a document may have; beyond it the text is refused
// instead of risking the stack of any code that walks the tree.
inline constexpr size_t kMaxElementDepth = 1000;

// An attribute as read: its value with references resolved and white space
// normalised, the namespace its prefix stands for ("" when unprefixed, the
// xmlns namespace for a declaration), where its name starts in the text.
struct ParsedAttribute {
  std::wstring_view name;
  std::wstring_view value;
  std::wstring_view nsUri;
  size_t namePos = 0;
};

// What a reading meets, in document order, each part told once the checks
// of it have passed (an element at the end of its start tag). The views are
// valid during the call. A part that answers false ends the reading with
// E_OUTOFMEMORY.
class ParseSink {
 public:
  virtual ~ParseSink() = default;
  // The XML declaration's pseudo-attributes.
  virtual bool Declaration(std::span<const ParsedAttribute> attributes) = 0;
  // `tagPos` is where the start tag's '<' stands; an empty element is also
  // ended at once.
  virtual bool StartElement(std::wstring_view name, std::wstring_view nsUri, size_t tagPos,
                            std::span<const ParsedAttribute> attributes) = 0;
  virtual bool EndElement() = 0;
  // The character data between two pieces of markup inside an element, with
  // references resolved and line ends made "\n"; `blank` when its text as
  // written is white space only.
  virtual bool Text(std::wstring_view text, size_t pos, bool blank) = 0;
  virtual bool CData(std::wstring_view text, size_t pos) = 0;
  virtual bool Comment(std::wstring_view text) = 0;
  virtual bool ProcessingInstruction(std::wstring_view target, std::wstring_view value) = 0;
  // What follows "<!DOCTYPE" and its white space, up to the closing '>'.
  virtual bool Doctype(std::wstring_view value) = 0;
};

// True when the text is a namespace-well-formed document; tells `sink`
// (may be null) what it holds. On a fault fills *error (code, 1-based line
// and linepos of the faulty character, srcText, reason) and *filepos (offset
// of that character), either may be null.
bool ReadDocument(std::wstring_view text, ParseSink* sink, XmlError* error, long* filepos);
inline bool CheckWellFormed(std::wstring_view text, XmlError* error, long* filepos) {
  return ReadDocument(text, nullptr, error, filepos);
}

// Fills the position fields of *error for a fault at text offset `offset`.
void SetErrorPosition(std::wstring_view text, size_t offset, XmlError* error);

// One prefix binding in scope while a document is read or written.
struct NamespaceBinding {
  std::wstring prefix;  // empty: the default namespace
  std::wstring uri;     // empty for the default namespace: no namespace
};

// Prefix bindings of nested elements: Push opens an element's frame, Bind
// adds to it, Pop drops the frame. "xml" is always bound.
class NamespaceScope {
 public:
  NamespaceScope();
  void Push() { m_frames.push_back(m_bindings.size()); }
  void Pop();
  void Bind(std::wstring_view prefix, std::wstring_view uri);
  void Bind(std::wstring_view prefix, std::wstring&& uri);
  // The URI bound to the prefix; null when it is not bound.
  const std::wstring* Find(std::wstring_view prefix) const;

 private:
  std::vector<NamespaceBinding> m_bindings;
  std::vector<size_t> m_frames;
};

inline constexpr std::wstring_view kXmlNamespace = L"http://www.w3.org/XML/1998/namespace";
inline constexpr std::wstring_view kXmlnsNamespace = L"http://www.w3.org/2000/xmlns/";

// Prefix and local part of a qualified name ("p:local" or "local").
std::wstring_view PrefixOf(std::wstring_view qname);
std::wstring_view LocalNameOf(std::wstring_view qname);
// True for "xmlns" and "xmlns:..." attribute names.
bool IsNamespaceDeclaration(std::wstring_view attributeName);
// The prefix a namespace declaration declares ("" for "xmlns").
std::wstring_view DeclaredPrefix(std::wstring_view attributeName);

}  // namespace qx::xml
