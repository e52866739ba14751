#include "xml_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "../kernel/alloc_switch.h"
#include "../kernel/paths.h"
#include "kernel/utf.h"
#include "xml_checker.h"
#include "xml_encoding.h"

namespace qx::xml {

namespace {

unsigned ParseFlags(bool preserveWhiteSpace) {
  unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                   pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;
  if (preserveWhiteSpace) flags |= pugi::parse_ws_pcdata;
  return flags;
}

// pugixml refuses less than the checker does; should it still refuse a text,
// its status is told in the nearest of our codes.
HRESULT CodeOfStatus(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory: return E_OUTOFMEMORY;
    case pugi::status_end_element_mismatch: return XML_E_ENDTAGMISMATCH;
    case pugi::status_bad_attribute: return XML_E_MISSINGEQUALS;
    case pugi::status_bad_doctype: return XML_E_UNCLOSEDDECL;
    case pugi::status_bad_comment: return XML_E_COMMENTSYNTAX;
    case pugi::status_bad_cdata: return XML_E_UNCLOSEDCDATA;
    case pugi::status_bad_pi: return XML_E_UNCLOSEDPI;
    case pugi::status_no_document_element: return XML_E_MISSINGROOT;
    default: return XML_E_BADCHARDATA;
  }
}

size_t CharOffset(std::string_view utf8, ptrdiff_t byteOffset) {
  size_t end = byteOffset < 0 ? 0 : std::min(utf8.size(), static_cast<size_t>(byteOffset));
  size_t chars = 0;
  for (size_t i = 0; i < end; ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++chars;
  return chars;
}

// Turns pugixml's tree into model nodes, giving each element and attribute
// the namespace its prefix is bound to where it stands.
class Builder {
 public:
  Builder(DocState* doc, Mirror* mirror) : m_doc(doc), m_mirror(mirror) {}
  void Build(std::vector<Node*>* top);

 private:
  struct Frame {
    pugi::xml_node copy;
    Node* parent;
    bool leave;
  };
  Node* Make(DOMNodeType type, Node* parent, std::wstring name, std::wstring value);
  void Element(pugi::xml_node copy, Node* parent);
  void Other(pugi::xml_node copy, Node* parent);
  std::wstring Resolve(std::wstring_view prefix) const {
    const std::wstring* uri = m_scope.Find(prefix);
    return uri ? *uri : std::wstring();
  }

  DocState* m_doc;
  Mirror* m_mirror;
  NamespaceScope m_scope;
  std::vector<Frame> m_stack;
  std::vector<Node*>* m_top = nullptr;
};

void Builder::Build(std::vector<Node*>* top) {
  m_top = top;
  m_mirror->Map(pugi::xml_node(m_mirror->doc), m_doc->document);
  for (pugi::xml_node c = m_mirror->doc.last_child(); c; c = c.previous_sibling()) m_stack.push_back({c, nullptr, false});
  while (!m_stack.empty()) {
    Frame f = m_stack.back();
    m_stack.pop_back();
    if (f.leave)
      m_scope.Pop();
    else if (f.copy.type() == pugi::node_element)
      Element(f.copy, f.parent);
    else
      Other(f.copy, f.parent);
  }
}

Node* Builder::Make(DOMNodeType type, Node* parent, std::wstring name, std::wstring value) {
  if (parent) return AppendNewChild(parent, type, std::move(name), std::move(value));
  Node* node = NewNode(m_doc, type, std::move(name), std::move(value));
  m_top->push_back(node);
  return node;
}

void Builder::Element(pugi::xml_node copy, Node* parent) {
  Node* e = Make(NODE_ELEMENT, parent, Utf8ToWide(copy.name()), {});
  m_mirror->Map(copy, e);
  m_scope.Push();
  for (pugi::xml_attribute a : copy.attributes()) {
    Node* attr = AppendNewAttribute(e, Utf8ToWide(a.name()), Utf8ToWide(a.value()));
    m_mirror->Map(a, attr);
    if (IsNamespaceDeclaration(attr->name)) m_scope.Bind(DeclaredPrefix(attr->name), attr->value);
  }
  e->nsUri = Resolve(PrefixOf(e->name));
  for (Node* attr : e->attributes) {
    if (IsNamespaceDeclaration(attr->name))
      attr->nsUri = kXmlnsNamespace;
    else if (std::wstring_view prefix = PrefixOf(attr->name); !prefix.empty())
      attr->nsUri = Resolve(prefix);
  }
  m_stack.push_back({copy, e, true});
  for (pugi::xml_node c = copy.last_child(); c; c = c.previous_sibling()) m_stack.push_back({c, e, false});
}

void Builder::Other(pugi::xml_node copy, Node* parent) {
  Node* node = nullptr;
  switch (copy.type()) {
    case pugi::node_pcdata: node = Make(NODE_TEXT, parent, {}, Utf8ToWide(copy.value())); break;
    case pugi::node_cdata: node = Make(NODE_CDATA_SECTION, parent, {}, Utf8ToWide(copy.value())); break;
    case pugi::node_comment: node = Make(NODE_COMMENT, parent, {}, Utf8ToWide(copy.value())); break;
    case pugi::node_pi:
      node = Make(NODE_PROCESSING_INSTRUCTION, parent, Utf8ToWide(copy.name()), Utf8ToWide(copy.value()));
      break;
    case pugi::node_declaration: {
      std::wstring data;
      for (pugi::xml_attribute a : copy.attributes()) {
        if (!data.empty()) data += L' ';
        data += Utf8ToWide(a.name()) + L"=\"" + Utf8ToWide(a.value()) + L"\"";
      }
      node = Make(NODE_PROCESSING_INSTRUCTION, parent, L"xml", std::move(data));
      break;
    }
    case pugi::node_doctype: {
      std::wstring value = Utf8ToWide(copy.value());
      node = Make(NODE_DOCUMENT_TYPE, parent, value.substr(0, value.find_first_of(L" \t\r\n[")), value);
      break;
    }
    default: return;
  }
  m_mirror->Map(copy, node);
}

// pugixml allocates the tree a load parses; the test switch that makes
// allocations fail reaches it there, and only while a load runs, so the
// selection copies that pugixml also holds are left alone.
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
  if (!CheckWellFormed(text, &error->error, &error->filepos)) return false;
  std::string utf8 = WideToUtf8(text);
  auto mirror = std::make_unique<Mirror>();
  t_bLoading = true;
  pugi::xml_parse_result parsed =
      mirror->doc.load_buffer(utf8.data(), utf8.size(), ParseFlags(options.preserveWhiteSpace), pugi::encoding_utf8);
  t_bLoading = false;
  if (!parsed) {
    error->error.code = CodeOfStatus(parsed.status);
    error->error.reason = ReasonText(error->error.code);
    size_t at = CharOffset(utf8, parsed.offset);
    SetErrorPosition(text, at, &error->error);
    error->filepos = static_cast<long>(at);
    return false;
  }
  if (options.validate) {
    MissingSchema missing;
    error->error = XmlError{};
    if (!ValidateDocument(mirror->doc, options.lookup, &error->error, &missing, utf8)) {
      if (error->error.code == S_OK) error->error.code = E_FAIL;
      if (error->error.reason.empty()) error->error.reason = ReasonText(error->error.code);
      error->filepos = 0;
      return false;
    }
  }
  loaded->nodes.clear();
  Builder(doc, mirror.get()).Build(&loaded->nodes);
  loaded->mirror = std::move(mirror);
  return true;
}

void CommitDocument(DocState* doc, LoadedDocument* loaded) {
  ReplaceDocumentContent(doc, loaded->nodes);
  loaded->mirror->root = doc->document;
  loaded->mirror->generation = doc->generation;
  doc->mirror = std::move(loaded->mirror);
}

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes, HRESULT* code) {
  *code = XML_E_OBJECT_NOT_FOUND;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxDocumentChars * 4) {
    *code = XML_E_TOOLARGE;
    ok = false;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool ReadDocumentFile(std::wstring_view path, std::wstring* text, ParseErrorInfo* error) {
  error->url.assign(path);
  std::wstring_view local = path;
  if (local.substr(0, 7) == L"file://") local.remove_prefix(7);
  std::vector<uint8_t> bytes;
  HRESULT code = XML_E_OBJECT_NOT_FOUND;
  if (local.empty() || !ReadAll(qx::NativePath(local), &bytes, &code)) return Fail(error, code, 0, 0);
  return DecodeDocument(bytes, text, &error->error, &error->filepos);
}

}  // namespace qx::xml
