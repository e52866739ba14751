#include "xml_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "../kernel/alloc_switch.h"
#include "../kernel/paths.h"
#include "kernel/user_file.h"
#include "kernel/utf.h"
#include "xml_checker.h"
#include "xml_encoding.h"

namespace qx::xml {

namespace {

// UTF-8 of a name or value for the selection view, in a buffer kept by the
// thread between loads.
class Utf8Buffer {
 public:
  explicit Utf8Buffer(std::string& bytes) : m_bytes(bytes) {}
  const char* Of(std::wstring_view text) {
    if (m_bytes.size() < 4 * text.size() + 1) m_bytes.resize(4 * text.size() + 1);
    char* out = m_bytes.data();
    for (wchar_t c : text) {
      auto u = static_cast<uint32_t>(c);
      if (u < 0x80) {
        *out++ = static_cast<char>(u);
      } else if (u < 0x800) {
        *out++ = static_cast<char>(0xC0 | (u >> 6));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
      } else if (u < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
      } else {
        *out++ = static_cast<char>(0xF0 | (u >> 18));
        *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    *out = '\0';
    return m_bytes.data();
  }

 private:
  std::string& m_bytes;
};

// An element open while a load reads: its model node and its copy.
struct OpenElement {
  Node* node;
  pugi::xml_node copy;
};

// A load's working storage, kept by each thread between loads (a load never
// starts another on its thread: loads run under the XML lock, one at a time).
struct LoadBuffers {
  std::string utf8;
  DeclaredTypes declared;
  std::vector<std::pair<const void*, size_t>> places;
  std::vector<Node*> stack;
  std::vector<OpenElement> open;
};
thread_local LoadBuffers t_loadBuffers;

// Where the read nodes stood in the text: an element's '<', an attribute's
// name, a text's first character. Faults are told as the text's lines
// count them ("\n" ends a line), the source line shown as a window of at
// most 1,024 UTF-8 bytes around the fault.
class TextPositions : public SourcePositions {
 public:
  TextPositions(std::wstring_view text, std::vector<std::pair<const void*, size_t>>& places)
      : m_text(text), m_places(places) {
    m_places.clear();
  }
  void Add(const void* object, size_t pos) { m_places.emplace_back(object, pos); }
  void Locate(const void* object, const void* fallback, XmlError& error) const override {
    for (const void* o : {object, fallback}) {
      if (!o) continue;
      for (const auto& [known, pos] : m_places) {
        if (known != o) continue;
        LocateAt(pos, error);
        return;
      }
    }
  }

 private:
  static size_t Utf8Length(wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
  }
  void LocateAt(size_t at, XmlError& error) const {
    constexpr size_t kShownBytes = 1024;
    at = std::min(at, m_text.size());
    long line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < at; ++i)
      if (m_text[i] == L'\n') {
        ++line;
        lineStart = i + 1;
      }
    size_t lineEnd = m_text.find(L'\n', at);
    if (lineEnd == std::wstring_view::npos) lineEnd = m_text.size();
    if (lineEnd > lineStart && m_text[lineEnd - 1] == L'\r') --lineEnd;
    error.line = line;
    error.linepos = static_cast<long>(at - lineStart + 1);
    size_t shownStart = at;  // back from the fault by at most half the window
    for (size_t bytes = 0; shownStart > lineStart && bytes + Utf8Length(m_text[shownStart - 1]) <= kShownBytes / 2;)
      bytes += Utf8Length(m_text[--shownStart]);
    size_t shownEnd = shownStart;
    for (size_t bytes = 0; shownEnd < lineEnd && bytes + Utf8Length(m_text[shownEnd]) <= kShownBytes;)
      bytes += Utf8Length(m_text[shownEnd++]);
    error.srcText.assign(m_text.substr(shownStart, shownEnd - shownStart));
  }

  std::wstring_view m_text;
  std::vector<std::pair<const void*, size_t>>& m_places;
};

// Builds the model nodes and the selection view as the text is read, each
// model node mapped to its copy, and notes where each copy stood.
class TreeBuilder : public ParseSink {
 public:
  TreeBuilder(DocState* doc, Mirror* mirror, bool preserveWhiteSpace, TextPositions* positions,
              std::vector<Node*>* top, LoadBuffers& buffers)
      : m_doc(doc),
        m_mirror(mirror),
        m_preserveWhiteSpace(preserveWhiteSpace),
        m_positions(positions),
        m_top(top),
        m_open(buffers.open),
        m_utf8(buffers.utf8) {
    m_open.clear();
    m_mirror->Map(pugi::xml_node(m_mirror->doc), m_doc->document);
  }

  bool Declaration(std::span<const ParsedAttribute> attributes) override {
    pugi::xml_node copy = m_mirror->doc.append_child(pugi::node_declaration);
    if (!copy) return false;
    Node* node = Make(NODE_PROCESSING_INSTRUCTION, L"xml", {});
    for (const ParsedAttribute& a : attributes) {
      if (!copy.append_attribute(m_utf8.Of(a.name)).set_value(m_utf8.Of(a.value))) return false;
      if (!node->value.empty()) node->value += L' ';
      node->value.append(a.name).append(L"=\"").append(a.value).append(L"\"");
    }
    m_mirror->Map(copy, node);
    return true;
  }

  bool StartElement(std::wstring_view name, std::wstring_view nsUri, size_t tagPos,
                    std::span<const ParsedAttribute> attributes) override {
    pugi::xml_node copy = CopyParent().append_child(pugi::node_element);
    if (!copy || !copy.set_name(m_utf8.Of(name))) return false;
    Node* e = Make(NODE_ELEMENT, name, {});
    e->nsUri.assign(nsUri);
    m_mirror->Map(copy, e);
    m_positions->Add(copy.internal_object(), tagPos);
    e->attributes.reserve(attributes.size());
    for (const ParsedAttribute& a : attributes) {
      pugi::xml_attribute attributeCopy = copy.append_attribute(m_utf8.Of(a.name));
      if (!attributeCopy || !attributeCopy.set_value(m_utf8.Of(a.value))) return false;
      Node* attribute = AppendNewAttribute(e, a.name, a.value);
      attribute->nsUri.assign(a.nsUri);
      m_mirror->Map(attributeCopy, attribute);
      m_positions->Add(attributeCopy.internal_object(), a.namePos);
    }
    m_open.push_back({e, copy});
    return true;
  }

  bool EndElement() override {
    m_open.pop_back();
    return true;
  }

  bool Text(std::wstring_view text, size_t pos, bool blank) override {
    if (blank && !m_preserveWhiteSpace) return true;
    return Leaf(pugi::node_pcdata, NODE_TEXT, {}, text, pos);
  }
  bool CData(std::wstring_view text, size_t pos) override {
    return Leaf(pugi::node_cdata, NODE_CDATA_SECTION, {}, text, pos);
  }
  bool Comment(std::wstring_view text) override { return Leaf(pugi::node_comment, NODE_COMMENT, {}, text, 0); }
  bool ProcessingInstruction(std::wstring_view target, std::wstring_view value) override {
    return Leaf(pugi::node_pi, NODE_PROCESSING_INSTRUCTION, target, value, 0);
  }
  bool Doctype(std::wstring_view value) override {
    return Leaf(pugi::node_doctype, NODE_DOCUMENT_TYPE, value.substr(0, value.find_first_of(L" \t\r\n[")), value, 0);
  }

 private:
  pugi::xml_node CopyParent() const { return m_open.empty() ? pugi::xml_node(m_mirror->doc) : m_open.back().copy; }

  Node* Make(DOMNodeType type, std::wstring_view name, std::wstring_view value) {
    if (!m_open.empty()) return AppendNewChild(m_open.back().node, type, name, value);
    Node* node = NewNode(m_doc, type, name, value);
    m_top->push_back(node);
    return node;
  }

  bool Leaf(pugi::xml_node_type copyType, DOMNodeType type, std::wstring_view name, std::wstring_view value,
            size_t pos) {
    pugi::xml_node copy = CopyParent().append_child(copyType);
    if (!copy || (copyType == pugi::node_pi && !copy.set_name(m_utf8.Of(name))) || !copy.set_value(m_utf8.Of(value)))
      return false;
    m_mirror->Map(copy, Make(type, name, value));
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) m_positions->Add(copy.internal_object(), pos);
    return true;
  }

  DocState* m_doc;
  Mirror* m_mirror;
  bool m_preserveWhiteSpace;
  TextPositions* m_positions;
  std::vector<Node*>* m_top;
  std::vector<OpenElement>& m_open;
  Utf8Buffer m_utf8;
};

// The namespace a prefix stands for at an element of the model, from the
// declarations on it and its ancestors.
std::wstring NamespaceAt(const Node* element, std::wstring_view prefix) {
  for (const Node* e = element; e && e->type == NODE_ELEMENT; e = e->parent)
    for (const Node* a : e->attributes)
      if (IsNamespaceDeclaration(a->name) && DeclaredPrefix(a->name) == prefix) return std::wstring(a->value);
  return prefix == L"xml" ? std::wstring(kXmlNamespace) : std::wstring();
}

// Validation appended attributes (defaults, and the declarations of their
// prefixes) to copies of elements, after those read: the model's elements
// get them too.
void TakeAppendedAttributes(Mirror* mirror, const std::vector<Node*>& top, std::vector<Node*>& stack) {
  stack.assign(top.begin(), top.end());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    for (Node* c = n->firstChild; c; c = c->next) stack.push_back(c);
    if (n->type != NODE_ELEMENT) continue;
    pugi::xml_attribute next = n->attributes.empty() ? mirror->ElementOf(n).first_attribute()
                                                     : mirror->AttributeOf(n->attributes.back()).next_attribute();
    if (!next) continue;
    const size_t read = n->attributes.size();
    for (; next; next = next.next_attribute()) mirror->Map(next, AppendNewAttribute(n, Utf8ToWide(next.name()), Utf8ToWide(next.value())));
    for (size_t i = read; i < n->attributes.size(); ++i) {
      Node* attr = n->attributes[i];
      if (IsNamespaceDeclaration(attr->name))
        attr->nsUri = kXmlnsNamespace;
      else if (std::wstring_view prefix = PrefixOf(attr->name); !prefix.empty())
        attr->nsUri = NamespaceAt(n, prefix);
    }
  }
}

// The types validation found, kept with the model nodes.
void TakeDeclaredTypes(const Mirror& mirror, const DeclaredTypes& declared, uint64_t stamp) {
  for (const auto& [copy, type] : declared) {
    Node* node = mirror.NodeOf(copy);
    if (!node) continue;
    node->declaredType = type;
    node->typeStamp = stamp;
  }
}

// pugixml allocates the selection view a load builds; the test switch that
// makes allocations fail reaches it there, and only while a load runs, so
// the selection copies that pugixml also holds are left alone.
thread_local bool t_bLoading = false;

void* ParserAllocate(size_t size) { return t_bLoading && AllocationRefused() ? nullptr : std::malloc(size); }
void ParserFree(void* p) { std::free(p); }

[[maybe_unused]] const bool kParserAllocator = [] {
  pugi::set_memory_management_functions(&ParserAllocate, &ParserFree);
  return true;
}();

bool Fail(ParseErrorInfo* error, HRESULT code, long line = 1, long linepos = 1) {
  error->error = XmlError{code, line, linepos, ReasonText(code), {}};
  error->filepos = 0;
  return false;
}

}  // namespace

bool ParseDocument(std::wstring_view text, DocState* doc, const LoadOptions& options, LoadedDocument* loaded,
                   ParseErrorInfo* error) {
  if (text.size() > kMaxDocumentChars) return Fail(error, XML_E_TOOLARGE);
  // The nodes and their texts are cut from blocks of the document's store;
  // the first is sized for a request, later ones double.
  doc->store->BeginBulk(std::min<size_t>(4096 + text.size() * 16, size_t{256} * 1024));
  struct EndBulk {
    NodeStore* store;
    ~EndBulk() { store->EndBulk(); }
  } endBulk{doc->store};
  auto mirror = std::make_unique<Mirror>();
  LoadBuffers& buffers = t_loadBuffers;
  TextPositions positions(text, buffers.places);
  loaded->nodes.clear();
  loaded->nodes.reserve(4);  // the declaration, the root, a comment or two
  mirror->Reserve(text.size() / 32);
  TreeBuilder builder(doc, mirror.get(), options.preserveWhiteSpace, &positions, &loaded->nodes, buffers);
  t_bLoading = true;
  const bool read = ReadDocument(text, &builder, &error->error, &error->filepos);
  t_bLoading = false;
  if (!read) return false;
  if (options.validate) {
    MissingSchema missing;
    DeclaredTypes& declared = buffers.declared;
    declared.clear();
    error->error = XmlError{};
    if (!ValidateDocument(mirror->doc, options.lookup, &error->error, &missing, &positions, &declared)) {
      if (error->error.code == S_OK) error->error.code = E_FAIL;
      if (error->error.reason.empty()) error->error.reason = ReasonText(error->error.code);
      error->filepos = 0;
      return false;
    }
    TakeAppendedAttributes(mirror.get(), loaded->nodes, buffers.stack);
    loaded->validationStamp = NewValidationStamp();
    TakeDeclaredTypes(*mirror, declared, loaded->validationStamp);
  } else {
    loaded->validationStamp = 0;
  }
  loaded->mirror = std::move(mirror);
  return true;
}

void CommitDocument(DocState* doc, LoadedDocument* loaded) {
  doc->validationStamp = loaded->validationStamp;
  ReplaceDocumentContent(doc, loaded->nodes);
  loaded->mirror->root = doc->document;
  loaded->mirror->generation = doc->generation;
  doc->mirror = std::move(loaded->mirror);
}

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes, HRESULT* code, std::wstring* reason) {
  *code = XML_E_OBJECT_NOT_FOUND;
  // Not blocking: a pipe without a writer would wait at the open; it is
  // refused with every other file that is not a plain one, naming it.
  const UserFile file = OpenUserFile(path, O_RDONLY);
  // A file that is there but may not be read is no missing one.
  if (file.error == EACCES || file.error == EPERM) *code = XML_E_ACCESS_DENIED;
  *reason = NotAFileReason(file);
  if (file.fd < 0) return false;
  bool ok = true;
  if (static_cast<uint64_t>(file.size) > kMaxDocumentChars * 4) {
    *code = XML_E_TOOLARGE;
    ok = false;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(file.size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t n = ::read(file.fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(file.fd);
  return ok;
}

}  // namespace

bool ReadDocumentFile(std::wstring_view path, std::wstring* text, ParseErrorInfo* error) {
  error->url.assign(path);
  std::wstring_view local = path;
  if (local.substr(0, 7) == L"file://") local.remove_prefix(7);
  std::vector<uint8_t> bytes;
  HRESULT code = XML_E_OBJECT_NOT_FOUND;
  std::wstring reason;
  if (local.empty() || !ReadAll(qx::NativePath(local), &bytes, &code, &reason)) {
    Fail(error, code, 0, 0);
    if (!reason.empty()) error->error.reason = reason;
    return false;
  }
  return DecodeDocument(bytes, text, &error->error, &error->filepos);
}

}  // namespace qx::xml
