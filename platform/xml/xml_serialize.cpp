#include "xml_serialize.h"

#include "xml_chars.h"
#include "xml_nsfixup.h"

namespace qx::xml {

void AppendEscapedAttribute(std::wstring* out, std::wstring_view value) {
  for (wchar_t c : value) {
    switch (c) {
      case L'&': *out += L"&amp;"; break;
      case L'<': *out += L"&lt;"; break;
      case L'>': *out += L"&gt;"; break;
      case L'"': *out += L"&quot;"; break;
      case L'\t': *out += L"&#x9;"; break;
      case L'\n': *out += L"&#xA;"; break;
      case L'\r': *out += L"&#xD;"; break;
      default: *out += c;
    }
  }
}

void AppendEscapedText(std::wstring* out, std::wstring_view value) {
  for (wchar_t c : value) {
    switch (c) {
      case L'&': *out += L"&amp;"; break;
      case L'<': *out += L"&lt;"; break;
      case L'>': *out += L"&gt;"; break;
      case L'\r': *out += L"&#xD;"; break;
      default: *out += c;
    }
  }
}

namespace {

void AppendAttribute(std::wstring* out, std::wstring_view name, std::wstring_view value) {
  *out += L' ';
  *out += name;
  *out += L"=\"";
  AppendEscapedAttribute(out, value);
  *out += L'"';
}

// The declaration's data without its encoding: the text is wide now.
std::wstring DeclarationData(std::wstring_view data) {
  size_t at = data.find(L"encoding");
  if (at == std::wstring_view::npos) return std::wstring(data);
  size_t quote = data.find_first_of(L"\"'", at);
  size_t close = quote == std::wstring_view::npos ? quote : data.find(data[quote], quote + 1);
  if (close == std::wstring_view::npos) return std::wstring(data);
  size_t from = at;
  while (from > 0 && IsXmlSpace(data[from - 1])) --from;
  return std::wstring(data.substr(0, from)) + std::wstring(data.substr(close + 1));
}

void AppendLeaf(std::wstring* out, const Node* n) {
  switch (n->type) {
    case NODE_TEXT: AppendEscapedText(out, n->value); break;
    case NODE_CDATA_SECTION: {
      // A "]]>" inside the data closes one section and opens the next.
      std::wstring data(n->value);
      for (size_t at = data.find(L"]]>"); at != std::wstring::npos; at = data.find(L"]]>", at + 15))
        data.replace(at, 3, L"]]]]><![CDATA[>");
      *out += L"<![CDATA[" + data + L"]]>";
      break;
    }
    case NODE_COMMENT: out->append(L"<!--").append(n->value).append(L"-->"); break;
    case NODE_PROCESSING_INSTRUCTION: {
      std::wstring data = n->name == L"xml" ? DeclarationData(n->value) : std::wstring(n->value);
      out->append(L"<?").append(n->name);
      if (!data.empty()) out->append(L" ").append(data);
      out->append(L"?>");
      break;
    }
    case NODE_DOCUMENT_TYPE: out->append(L"<!DOCTYPE ").append(n->value).append(L">"); break;
    case NODE_ATTRIBUTE:
      *out += n->name + L"=\"";
      AppendEscapedAttribute(out, n->value);
      *out += L'"';
      break;
    default: break;
  }
}

class Writer {
 public:
  explicit Writer(std::wstring* out) : m_out(out) {}
  void Write(const Node* root);

 private:
  struct Frame {
    const Node* node;
    bool leave;
  };
  void Open(const Node* e);

  std::wstring* m_out;
  NamespaceScope m_scope;
  std::vector<Frame> m_stack;
  std::vector<NamespaceBinding> m_extra;
};

void Writer::Write(const Node* root) {
  m_stack.push_back({root, false});
  while (!m_stack.empty()) {
    Frame f = m_stack.back();
    m_stack.pop_back();
    const Node* n = f.node;
    if (f.leave) {
      *m_out += L"</" + n->name + L">";
      m_scope.Pop();
    } else if (n->type == NODE_ELEMENT) {
      Open(n);
    } else {
      AppendLeaf(m_out, n);
    }
  }
}

void Writer::Open(const Node* e) {
  EnterElement(e, &m_scope, &m_extra);
  *m_out += L'<';
  *m_out += e->name;
  for (const Node* a : e->attributes) AppendAttribute(m_out, a->name, a->value);
  for (const NamespaceBinding& b : m_extra) AppendAttribute(m_out, DeclarationName(b.prefix), b.uri);
  if (!e->firstChild) {
    *m_out += L"/>";
    m_scope.Pop();
    return;
  }
  *m_out += L'>';
  m_stack.push_back({e, true});
  for (const Node* c = e->lastChild; c; c = c->prev) m_stack.push_back({c, false});
}

void TrimSpace(std::wstring* text) {
  size_t begin = 0;
  while (begin < text->size() && IsXmlSpace((*text)[begin])) ++begin;
  size_t end = text->size();
  while (end > begin && IsXmlSpace((*text)[end - 1])) --end;
  *text = text->substr(begin, end - begin);
}

}  // namespace

std::wstring NodeXml(const Node* node) {
  std::wstring out;
  if (node->type != NODE_DOCUMENT) {
    Writer(&out).Write(node);
    return out;
  }
  for (const Node* c = node->firstChild; c; c = c->next) {
    Writer(&out).Write(c);
    out += L"\r\n";
  }
  return out;
}

std::wstring NodeText(const Node* node, bool preserveWhiteSpace) {
  std::wstring text;
  if (node->type != NODE_ELEMENT && node->type != NODE_DOCUMENT && node->type != NODE_DOCUMENT_FRAGMENT) {
    if (node->type != NODE_DOCUMENT_TYPE) text = node->value;
  } else {
    std::vector<const Node*> stack{node};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (n->type == NODE_TEXT || n->type == NODE_CDATA_SECTION) text += n->value;
      for (const Node* c = n->lastChild; c; c = c->prev) stack.push_back(c);
    }
  }
  if (!preserveWhiteSpace && node->type != NODE_CDATA_SECTION && node->type != NODE_ATTRIBUTE) TrimSpace(&text);
  return text;
}

}  // namespace qx::xml
