// The reading of a document: one pass over the text with an explicit stack
// of open elements, so that nesting depth never reaches the C++ stack. It
// checks every part and tells the sink what has passed.
#include "xml_checker.h"

#include <unordered_set>

#include "xml_chars.h"

namespace qx::xml {

namespace {

// An attribute of the start tag being read; its value is a range of the
// tag's value buffer.
struct PendingAttribute {
  std::wstring_view name;
  size_t valueBegin;
  size_t valueEnd;
  size_t namePos;
};

// Prefix bindings of the open elements, the URIs kept in one buffer: a
// binding costs no allocation once the buffer has grown.
class BindingScope {
 public:
  void Clear() {
    m_bindings.clear();
    m_frames.clear();
    m_uris.clear();
  }
  void Push() { m_frames.push_back(m_bindings.size()); }
  void Pop() {
    if (m_frames.empty()) return;
    m_bindings.resize(m_frames.back());
    m_uris.resize(m_bindings.empty() ? 0 : m_bindings.back().uriEnd);
    m_frames.pop_back();
  }
  void Bind(std::wstring_view prefix, std::wstring_view uri) {
    const size_t begin = m_uris.size();
    m_uris.append(uri);
    m_bindings.push_back({prefix, begin, m_uris.size()});
  }
  // The URI bound to the prefix ("xml" is bound everywhere); false when it is
  // not bound. The view stays valid until the next Bind.
  bool Find(std::wstring_view prefix, std::wstring_view* uri) const {
    for (size_t i = m_bindings.size(); i-- > 0;)
      if (m_bindings[i].prefix == prefix) {
        *uri = std::wstring_view(m_uris).substr(m_bindings[i].uriBegin, m_bindings[i].uriEnd - m_bindings[i].uriBegin);
        return true;
      }
    *uri = prefix == L"xml" ? kXmlNamespace : std::wstring_view();
    return prefix == L"xml";
  }

 private:
  struct Binding {
    std::wstring_view prefix;  // a view into the text
    size_t uriBegin;
    size_t uriEnd;
  };
  std::vector<Binding> m_bindings;
  std::vector<size_t> m_frames;
  std::wstring m_uris;
};

// The reader's working storage, kept by each thread between reads, so that a
// read of a document like the last one allocates nothing of its own.
struct ReadBuffers {
  std::vector<std::wstring_view> open;
  std::vector<PendingAttribute> attributes;
  std::wstring values;  // the values of the start tag being read
  std::vector<ParsedAttribute> told;
  std::vector<std::pair<std::wstring_view, std::wstring_view>> expanded;  // AttributeNamespaces' own
  BindingScope scope;
  std::wstring chars;  // character data, comment or CDATA text being gathered
  bool busy = false;
};
thread_local ReadBuffers t_readBuffers;

class Checker {
 public:
  Checker(std::wstring_view text, ParseSink* sink, ReadBuffers& buffers)
      : m_text(text),
        m_sink(sink),
        m_open(buffers.open),
        m_attributes(buffers.attributes),
        m_values(buffers.values),
        m_told(buffers.told),
        m_expanded(buffers.expanded),
        m_scope(buffers.scope),
        m_chars(buffers.chars) {
    m_open.clear();
    m_scope.Clear();
    m_chars.clear();
  }

  bool Run();

  HRESULT m_code = S_OK;
  size_t m_errorPos = 0;
  std::wstring m_arg1, m_arg2;

 private:
  bool Fail(HRESULT code, size_t at, std::wstring_view arg1 = {}, std::wstring_view arg2 = {}) {
    m_code = code;
    m_errorPos = at;
    m_arg1.assign(arg1);
    m_arg2.assign(arg2);
    return false;
  }
  bool AtEnd() const { return m_pos >= m_text.size(); }
  wchar_t Cur() const { return m_text[m_pos]; }
  // Markup is recognised on every tag: the literal's length is known here.
  template <size_t N>
  bool StartsWith(const wchar_t (&s)[N]) const {
    constexpr size_t n = N - 1;
    if (m_pos > m_text.size() || m_text.size() - m_pos < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (m_text[m_pos + i] != s[i]) return false;
    return true;
  }
  bool SkipSpaces() {
    size_t start = m_pos;
    while (!AtEnd() && IsXmlSpace(Cur())) ++m_pos;
    return m_pos != start;
  }

  bool ReadName(size_t* start);
  bool CheckQName(std::wstring_view name, size_t at);
  bool TopLevelMarkup(bool* seenRoot, bool* seenDoctype);
  bool XmlDeclaration();
  bool DeclarationValue(std::wstring* value);
  bool Comment();
  bool ProcessingInstruction();
  bool CData();
  bool Doctype();
  bool DoctypeQuoted();
  bool InternalSubset();
  bool MarkupDeclaration();
  bool Element();
  bool ContentMarkup();
  bool StartTag();
  bool AttributeValue(std::wstring* value);
  bool EndTag();
  bool Reference(std::wstring* out);
  bool CharReference(size_t start, std::wstring* out);
  bool CharData();
  bool Namespaces(std::wstring_view name, size_t nameStart, bool empty);
  bool NamespaceDeclarations();
  bool AttributeNamespaces();
  bool NoDuplicateNames();
  bool TellStartTag(std::wstring_view name, size_t nameStart, bool empty);

  std::wstring_view ValueOf(const PendingAttribute& a) const {
    return std::wstring_view(m_values).substr(a.valueBegin, a.valueEnd - a.valueBegin);
  }
  // The sink's answer, or the out-of-memory fault when it refused.
  bool Told(bool accepted) { return accepted || Fail(E_OUTOFMEMORY, m_pos); }
  // Character data between markup, gathered for the sink.
  void BeginText() {
    if (m_textPos == kNoText) m_textPos = m_pos;
  }
  bool FlushText();

  static constexpr size_t kNoText = static_cast<size_t>(-1);

  std::wstring_view m_text;
  ParseSink* m_sink;
  size_t m_pos = 0;
  bool m_inDoctype = false;  // the internal subset's comments and instructions are not the document's
  std::vector<std::wstring_view>& m_open;
  std::vector<PendingAttribute>& m_attributes;
  std::wstring& m_values;
  std::vector<ParsedAttribute>& m_told;
  std::vector<std::pair<std::wstring_view, std::wstring_view>>& m_expanded;
  BindingScope& m_scope;
  std::wstring& m_chars;
  size_t m_textPos = kNoText;
  bool m_textBlank = true;
};

bool Checker::Run() {
  if (!m_text.empty() && m_text[0] == 0xFEFF) m_pos = 1;
  if (StartsWith(L"<?xml") && (m_pos + 5 >= m_text.size() || !IsNameChar(m_text[m_pos + 5]))) {
    if (!XmlDeclaration()) return false;
  }
  bool seenRoot = false;
  bool seenDoctype = false;
  while (!AtEnd()) {
    wchar_t c = Cur();
    if (IsXmlSpace(c)) {
      ++m_pos;
    } else if (c != L'<') {
      return Fail(IsXmlChar(c) ? XML_E_INVALIDATROOTLEVEL : XML_E_BADCHARDATA, m_pos);
    } else if (!TopLevelMarkup(&seenRoot, &seenDoctype)) {
      return false;
    }
  }
  if (!seenRoot) return Fail(XML_E_MISSINGROOT, m_pos);
  return true;
}

bool Checker::TopLevelMarkup(bool* seenRoot, bool* seenDoctype) {
  if (StartsWith(L"<?")) return ProcessingInstruction();
  if (StartsWith(L"<!--")) return Comment();
  if (StartsWith(L"<!DOCTYPE")) {
    if (*seenRoot || *seenDoctype) return Fail(XML_E_INVALIDATROOTLEVEL, m_pos);
    *seenDoctype = true;
    return Doctype();
  }
  if (StartsWith(L"</")) return Fail(XML_E_UNEXPECTEDENDTAG, m_pos);
  if (StartsWith(L"<!")) return Fail(XML_E_INVALIDATROOTLEVEL, m_pos);
  if (*seenRoot) return Fail(XML_E_MULTIPLEROOTS, m_pos);
  *seenRoot = true;
  return Element();
}

bool Checker::ReadName(size_t* start) {
  if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
  if (!IsNameStartChar(Cur())) return Fail(XML_E_BADSTARTNAMECHAR, m_pos);
  *start = m_pos++;
  while (!AtEnd() && IsNameChar(Cur())) ++m_pos;
  return true;
}

// Namespaces allow one colon, with a name on either side of it.
bool Checker::CheckQName(std::wstring_view name, size_t at) {
  size_t colon = name.find(L':');
  if (colon == std::wstring_view::npos) return true;
  size_t second = name.find(L':', colon + 1);
  if (second != std::wstring_view::npos) return Fail(XML_E_MULTIPLE_COLONS, at + second);
  if (colon == 0) return Fail(XML_E_BADSTARTNAMECHAR, at);
  if (colon + 1 == name.size() || !IsNameStartChar(name[colon + 1]))
    return Fail(XML_E_BADSTARTNAMECHAR, at + colon + 1);
  return true;
}

bool Checker::DeclarationValue(std::wstring* value) {
  SkipSpaces();
  if (AtEnd() || Cur() != L'=') return Fail(XML_E_XMLDECLSYNTAX, m_pos);
  ++m_pos;
  SkipSpaces();
  if (AtEnd() || (Cur() != L'"' && Cur() != L'\'')) return Fail(XML_E_XMLDECLSYNTAX, m_pos);
  wchar_t quote = Cur();
  size_t start = ++m_pos;
  while (!AtEnd() && Cur() != quote) ++m_pos;
  if (AtEnd()) return Fail(XML_E_UNCLOSEDSTRING, m_pos);
  value->assign(m_text.substr(start, m_pos - start));
  ++m_pos;
  return true;
}

bool IsVersionNumber(std::wstring_view v) {
  if (v.size() < 3 || v.substr(0, 2) != L"1.") return false;
  for (size_t i = 2; i < v.size(); ++i)
    if (v[i] < L'0' || v[i] > L'9') return false;
  return true;
}

bool IsEncodingName(std::wstring_view v) {
  if (v.empty() || !((v[0] >= L'a' && v[0] <= L'z') || (v[0] >= L'A' && v[0] <= L'Z'))) return false;
  for (wchar_t c : v)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
          c == L'_' || c == L'-'))
      return false;
  return true;
}

bool Checker::XmlDeclaration() {
  m_pos += 5;
  std::wstring value;
  ParsedAttribute told[3];
  size_t count = 0;
  auto keep = [&](std::wstring_view name, size_t namePos) {
    told[count++] = ParsedAttribute{name, m_text.substr(m_pos - 1 - value.size(), value.size()), {}, namePos};
  };
  if (!SkipSpaces() || !StartsWith(L"version")) return Fail(XML_E_XMLDECLSYNTAX, m_pos);
  size_t namePos = m_pos;
  m_pos += 7;
  if (!DeclarationValue(&value)) return false;
  if (!IsVersionNumber(value)) return Fail(XML_E_XMLDECLSYNTAX, m_pos - 1 - value.size());
  keep(L"version", namePos);
  bool space = SkipSpaces();
  if (space && StartsWith(L"encoding")) {
    namePos = m_pos;
    m_pos += 8;
    if (!DeclarationValue(&value)) return false;
    if (!IsEncodingName(value)) return Fail(XML_E_XMLDECLSYNTAX, m_pos - 1 - value.size());
    keep(L"encoding", namePos);
    space = SkipSpaces();
  }
  if (space && StartsWith(L"standalone")) {
    namePos = m_pos;
    m_pos += 10;
    if (!DeclarationValue(&value)) return false;
    if (value != L"yes" && value != L"no") return Fail(XML_E_XMLDECLSYNTAX, m_pos - 1 - value.size());
    keep(L"standalone", namePos);
    SkipSpaces();
  }
  if (StartsWith(L"?>")) {
    m_pos += 2;
    return !m_sink || Told(m_sink->Declaration(std::span<const ParsedAttribute>(told, count)));
  }
  return Fail(AtEnd() ? XML_E_UNCLOSEDPI : XML_E_XMLDECLSYNTAX, m_pos);
}

// Appends a character of a comment, CDATA section or character data with
// its line end made "\n" ("\r\n" and a lone "\r" alike).
void AppendNormalised(std::wstring* out, std::wstring_view text, size_t at) {
  wchar_t c = text[at];
  if (c != L'\r') {
    out->push_back(c);
  } else if (at + 1 >= text.size() || text[at + 1] != L'\n') {
    out->push_back(L'\n');
  }
}

bool Checker::Comment() {
  m_pos += 4;
  const bool tell = m_sink && !m_inDoctype;
  if (tell) m_chars.clear();
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDCOMMENT, m_pos);
    if (StartsWith(L"--")) {
      if (m_pos + 2 < m_text.size() && m_text[m_pos + 2] == L'>') {
        m_pos += 3;
        if (!tell) return true;
        const bool accepted = m_sink->Comment(m_chars);
        m_chars.clear();  // the character data that follows starts afresh
        return Told(accepted);
      }
      return Fail(XML_E_COMMENTSYNTAX, m_pos);
    }
    if (!IsXmlChar(Cur())) return Fail(XML_E_BADCHARDATA, m_pos);
    if (tell) AppendNormalised(&m_chars, m_text, m_pos);
    ++m_pos;
  }
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = (a[i] >= L'A' && a[i] <= L'Z') ? a[i] - L'A' + L'a' : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool Checker::ProcessingInstruction() {
  size_t start = m_pos;
  m_pos += 2;
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  std::wstring_view target = m_text.substr(nameStart, m_pos - nameStart);
  if (target == L"xml") return Fail(XML_E_BADXMLDECL, start);
  if (EqualsNoCase(target, L"xml")) return Fail(XML_E_BADXMLCASE, nameStart);
  const bool tell = m_sink && !m_inDoctype;
  if (StartsWith(L"?>")) {
    m_pos += 2;
    return !tell || Told(m_sink->ProcessingInstruction(target, {}));
  }
  if (AtEnd()) return Fail(XML_E_UNCLOSEDPI, m_pos);
  if (!IsXmlSpace(Cur())) return Fail(XML_E_BADNAMECHAR, m_pos);
  size_t valueStart = kNoText;  // the value begins after the white space that follows the target
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDPI, m_pos);
    if (StartsWith(L"?>")) {
      std::wstring_view value = valueStart == kNoText ? std::wstring_view() : m_text.substr(valueStart, m_pos - valueStart);
      m_pos += 2;
      return !tell || Told(m_sink->ProcessingInstruction(target, value));
    }
    if (!IsXmlChar(Cur())) return Fail(XML_E_BADCHARDATA, m_pos);
    if (valueStart == kNoText && !IsXmlSpace(Cur())) valueStart = m_pos;
    ++m_pos;
  }
}

bool Checker::CData() {
  m_pos += 9;
  const size_t start = m_pos;
  if (m_sink) m_chars.clear();
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDCDATA, m_pos);
    if (StartsWith(L"]]>")) {
      m_pos += 3;
      if (!m_sink) return true;
      const bool accepted = m_sink->CData(m_chars, start);
      m_chars.clear();  // the character data that follows starts afresh
      return Told(accepted);
    }
    if (!IsXmlChar(Cur())) return Fail(XML_E_BADCHARDATA, m_pos);
    if (m_sink) AppendNormalised(&m_chars, m_text, m_pos);
    ++m_pos;
  }
}

bool Checker::DoctypeQuoted() {
  wchar_t quote = Cur();
  ++m_pos;
  while (!AtEnd() && Cur() != quote) {
    if (!IsXmlChar(Cur())) return Fail(XML_E_BADCHARDATA, m_pos);
    ++m_pos;
  }
  if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
  ++m_pos;
  return true;
}

// The document type: its name, an external id, and an internal subset of
// markup declarations, comments, processing instructions and parameter
// entity references, each taken as a whole (quotes honoured).
bool Checker::Doctype() {
  m_pos += 9;
  if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
  if (!SkipSpaces()) return Fail(XML_E_MISSINGWHITESPACE, m_pos);
  const size_t valueStart = m_pos;
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
    wchar_t c = Cur();
    if (c == L'"' || c == L'\'') {
      if (!DoctypeQuoted()) return false;
    } else if (c == L'[') {
      ++m_pos;
      m_inDoctype = true;
      const bool subset = InternalSubset();
      m_inDoctype = false;
      if (!subset) return false;
      SkipSpaces();
      if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
      if (Cur() != L'>') return Fail(XML_E_EXPECTINGTAGEND, m_pos);
    } else if (c == L'>') {
      std::wstring_view value = m_text.substr(valueStart, m_pos - valueStart);
      ++m_pos;
      return !m_sink || Told(m_sink->Doctype(value));
    } else if (c == L'<' || !IsXmlChar(c)) {
      return Fail(XML_E_BADCHARINDTD, m_pos);
    } else {
      ++m_pos;
    }
  }
}

bool Checker::InternalSubset() {
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
    wchar_t c = Cur();
    if (IsXmlSpace(c)) {
      ++m_pos;
    } else if (c == L']') {
      ++m_pos;
      return true;
    } else if (StartsWith(L"<!--")) {
      if (!Comment()) return false;
    } else if (StartsWith(L"<?")) {
      if (!ProcessingInstruction()) return false;
    } else if (StartsWith(L"<!")) {
      if (!MarkupDeclaration()) return false;
    } else if (c == L'%') {
      ++m_pos;
      size_t nameStart = 0;
      if (!ReadName(&nameStart)) return false;
      if (AtEnd() || Cur() != L';') return Fail(XML_E_MISSINGSEMICOLON, m_pos);
      ++m_pos;
    } else {
      return Fail(XML_E_BADCHARINDTD, m_pos);
    }
  }
}

bool Checker::MarkupDeclaration() {
  m_pos += 2;
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDDECL, m_pos);
    wchar_t c = Cur();
    if (c == L'"' || c == L'\'') {
      if (!DoctypeQuoted()) return false;
    } else if (c == L'>') {
      ++m_pos;
      return true;
    } else if (c == L'<' || !IsXmlChar(c)) {
      return Fail(XML_E_BADCHARINDTD, m_pos);
    } else {
      ++m_pos;
    }
  }
}

bool Checker::Element() {
  if (!StartTag()) return false;
  while (!m_open.empty()) {
    if (AtEnd()) {
      std::wstring names;
      for (std::wstring_view name : m_open) {
        if (!names.empty()) names += L", ";
        names += name;
      }
      return Fail(XML_E_UNCLOSEDTAG, m_pos, names);
    }
    wchar_t c = Cur();
    bool ok;
    if (c == L'<') {
      ok = FlushText() && ContentMarkup();
    } else if (c == L'&') {
      BeginText();
      m_textBlank = false;  // a reference is text, whatever character it stands for
      ok = Reference(m_sink ? &m_chars : nullptr);
    } else {
      BeginText();
      ok = CharData();
    }
    if (!ok) return false;
  }
  return true;
}

bool Checker::FlushText() {
  if (m_textPos == kNoText) return true;
  const size_t pos = m_textPos;
  const bool blank = m_textBlank;
  m_textPos = kNoText;
  m_textBlank = true;
  if (!m_sink) return true;
  const bool accepted = m_sink->Text(m_chars, pos, blank);
  m_chars.clear();
  return Told(accepted);
}

bool Checker::ContentMarkup() {
  if (StartsWith(L"</")) return EndTag();
  if (StartsWith(L"<!--")) return Comment();
  if (StartsWith(L"<![CDATA[")) return CData();
  if (StartsWith(L"<?")) return ProcessingInstruction();
  if (StartsWith(L"<!-")) return Fail(XML_E_COMMENTSYNTAX, m_pos + 3);
  if (StartsWith(L"<!")) return Fail(XML_E_BADSTARTNAMECHAR, m_pos + 1);
  return StartTag();
}

bool Checker::CharData() {
  while (!AtEnd()) {
    wchar_t c = Cur();
    if (c == L'<' || c == L'&') return true;
    if (!IsXmlChar(c)) return Fail(XML_E_BADCHARDATA, m_pos);
    if (c == L']' && StartsWith(L"]]>")) return Fail(XML_E_INVALID_CDATACLOSINGTAG, m_pos);
    if (!IsXmlSpace(c)) m_textBlank = false;
    if (m_sink) AppendNormalised(&m_chars, m_text, m_pos);
    ++m_pos;
  }
  return true;
}

bool Checker::StartTag() {
  ++m_pos;
  if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
  if (IsXmlSpace(Cur())) return Fail(XML_E_UNEXPECTED_WHITESPACE, m_pos);
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  std::wstring_view name = m_text.substr(nameStart, m_pos - nameStart);
  m_attributes.clear();
  m_values.clear();
  for (;;) {
    bool space = SkipSpaces();
    if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
    wchar_t c = Cur();
    if (c == L'>' || c == L'/') {
      ++m_pos;
      if (c == L'/' && AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
      if (c == L'/' && Cur() != L'>') return Fail(XML_E_EXPECTINGTAGEND, m_pos);
      if (c == L'/') ++m_pos;
      return Namespaces(name, nameStart, c == L'/');
    }
    if (!space) return Fail(m_attributes.empty() ? XML_E_BADNAMECHAR : XML_E_MISSINGWHITESPACE, m_pos);
    size_t attrStart = 0;
    if (!ReadName(&attrStart)) return false;
    PendingAttribute attribute{m_text.substr(attrStart, m_pos - attrStart), 0, 0, attrStart};
    SkipSpaces();
    if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
    if (Cur() != L'=') return Fail(XML_E_MISSINGEQUALS, m_pos);
    ++m_pos;
    SkipSpaces();
    // Without a sink only declared namespaces are compared later; other
    // values are checked, not kept.
    attribute.valueBegin = m_values.size();
    if (!AttributeValue(m_sink || IsNamespaceDeclaration(attribute.name) ? &m_values : nullptr)) return false;
    attribute.valueEnd = m_values.size();
    m_attributes.push_back(attribute);
  }
}

// Reads a quoted value; appends it to *value (when given) with its
// references resolved and its white space normalised.
bool Checker::AttributeValue(std::wstring* value) {
  if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
  wchar_t quote = Cur();
  if (quote != L'"' && quote != L'\'') return Fail(XML_E_MISSINGQUOTE, m_pos);
  ++m_pos;
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNCLOSEDSTRING, m_pos);
    wchar_t c = Cur();
    if (c == quote) {
      ++m_pos;
      return true;
    }
    if (c == L'<') return Fail(XML_E_BADCHARINSTRING, m_pos);
    if (c == L'&') {
      if (!Reference(value)) return false;
      continue;
    }
    if (!IsXmlChar(c)) return Fail(XML_E_BADCHARDATA, m_pos);
    if (c == L'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == L'\n') ++m_pos;
    if (value) value->push_back(IsXmlSpace(c) ? L' ' : c);
    ++m_pos;
  }
}

bool Checker::EndTag() {
  m_pos += 2;
  if (AtEnd()) return Fail(XML_E_UNCLOSEDENDTAG, m_pos);
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  std::wstring_view name = m_text.substr(nameStart, m_pos - nameStart);
  if (name != m_open.back()) return Fail(XML_E_ENDTAGMISMATCH, nameStart, m_open.back(), name);
  SkipSpaces();
  if (AtEnd()) return Fail(XML_E_UNCLOSEDENDTAG, m_pos);
  if (Cur() != L'>') return Fail(XML_E_EXPECTINGTAGEND, m_pos);
  ++m_pos;
  m_open.pop_back();
  m_scope.Pop();
  return !m_sink || Told(m_sink->EndElement());
}

bool Checker::CharReference(size_t start, std::wstring* out) {
  ++m_pos;
  bool hex = !AtEnd() && Cur() == L'x';
  if (hex) ++m_pos;
  HRESULT badDigit = hex ? XML_E_INVALID_HEXIDECIMAL : XML_E_INVALID_DECIMAL;
  unsigned long value = 0;
  size_t digits = 0;
  for (;;) {
    if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
    wchar_t c = Cur();
    if (c == L';') break;
    int d = (c >= L'0' && c <= L'9') ? c - L'0' : -1;
    if (hex && d < 0) d = (c >= L'a' && c <= L'f') ? c - L'a' + 10 : (c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
    if (d < 0) return Fail(badDigit, m_pos);
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
    ++digits;
    ++m_pos;
  }
  if (digits == 0) return Fail(badDigit, m_pos);
  ++m_pos;
  if (!IsXmlChar(static_cast<wchar_t>(value))) return Fail(XML_E_INVALID_UNICODE, start);
  if (out) out->push_back(static_cast<wchar_t>(value));
  return true;
}

bool Checker::Reference(std::wstring* out) {
  size_t start = m_pos++;
  if (AtEnd()) return Fail(XML_E_UNEXPECTEDEOF, m_pos);
  if (Cur() == L'#') return CharReference(start, out);
  if (IsXmlSpace(Cur())) return Fail(XML_E_UNEXPECTED_WHITESPACE, m_pos);
  size_t nameStart = 0;
  if (!ReadName(&nameStart)) return false;
  if (AtEnd() || Cur() != L';') return Fail(XML_E_MISSINGSEMICOLON, m_pos);
  std::wstring_view name = m_text.substr(nameStart, m_pos - nameStart);
  ++m_pos;
  static constexpr std::pair<std::wstring_view, wchar_t> kPredefined[] = {
      {L"lt", L'<'}, {L"gt", L'>'}, {L"amp", L'&'}, {L"apos", L'\''}, {L"quot", L'"'}};
  for (const auto& [entity, c] : kPredefined) {
    if (name == entity) {
      if (out) out->push_back(c);
      return true;
    }
  }
  return Fail(XML_E_UNDEFINEDENTITY, nameStart, name);
}

bool Checker::Namespaces(std::wstring_view name, size_t nameStart, bool empty) {
  if (!NoDuplicateNames()) return false;
  m_scope.Push();
  if (!NamespaceDeclarations() || !CheckQName(name, nameStart)) return false;
  std::wstring_view prefix = PrefixOf(name);
  if (prefix == L"xmlns") return Fail(XML_E_RESERVEDNAMESPACE, nameStart);
  if (!prefix.empty()) {
    std::wstring_view uri;
    if (!m_scope.Find(prefix, &uri) || uri.empty()) return Fail(XML_E_UNDECLAREDPREFIX, nameStart, prefix);
  }
  if (!AttributeNamespaces()) return false;
  if (!empty && m_open.size() >= kMaxElementDepth) return Fail(XML_E_TOOLARGE, nameStart);
  if (m_sink && !TellStartTag(name, nameStart, empty)) return false;
  if (empty)
    m_scope.Pop();
  else
    m_open.push_back(name);
  return true;
}

// Every name of the tag is checked and bound: the sink learns the element
// with the namespaces its prefixes stand for.
bool Checker::TellStartTag(std::wstring_view name, size_t nameStart, bool empty) {
  auto uriOf = [this](std::wstring_view prefix) {
    std::wstring_view uri;
    m_scope.Find(prefix, &uri);
    return uri;
  };
  m_told.clear();
  for (const PendingAttribute& a : m_attributes) {
    const std::wstring_view prefix = PrefixOf(a.name);
    const std::wstring_view uri =
        IsNamespaceDeclaration(a.name) ? kXmlnsNamespace : prefix.empty() ? std::wstring_view() : uriOf(prefix);
    m_told.push_back(ParsedAttribute{a.name, ValueOf(a), uri, a.namePos});
  }
  if (!Told(m_sink->StartElement(name, uriOf(PrefixOf(name)), nameStart - 1, m_told))) return false;
  return !empty || Told(m_sink->EndElement());
}

bool Checker::NoDuplicateNames() {
  if (m_attributes.size() <= 8) {
    for (size_t j = 1; j < m_attributes.size(); ++j)
      for (size_t i = 0; i < j; ++i)
        if (m_attributes[i].name == m_attributes[j].name) return Fail(XML_E_DUPLICATEATTRIBUTE, m_attributes[j].namePos);
    return true;
  }
  std::unordered_set<std::wstring_view> seen;
  for (const PendingAttribute& a : m_attributes)
    if (!seen.insert(a.name).second) return Fail(XML_E_DUPLICATEATTRIBUTE, a.namePos);
  return true;
}

bool StartsWithXmlNoCase(std::wstring_view prefix) {
  return prefix.size() >= 3 && EqualsNoCase(prefix.substr(0, 3), L"xml");
}

bool Checker::NamespaceDeclarations() {
  for (PendingAttribute& a : m_attributes) {
    if (!IsNamespaceDeclaration(a.name)) continue;
    std::wstring_view prefix = DeclaredPrefix(a.name);
    if (a.name.size() > 5 && !CheckQName(a.name, a.namePos)) return false;
    const std::wstring_view value = ValueOf(a);
    if (prefix == L"xml") {
      if (value != kXmlNamespace) return Fail(XML_E_RESERVEDNAMESPACE, a.namePos);
      continue;
    }
    if (StartsWithXmlNoCase(prefix)) return Fail(XML_E_RESERVEDNAMESPACE, a.namePos);
    if (value == kXmlNamespace || value == kXmlnsNamespace) return Fail(XML_E_RESERVEDNAMESPACE, a.namePos);
    m_scope.Bind(prefix, value);
  }
  return true;
}

bool Checker::AttributeNamespaces() {
  std::vector<std::pair<std::wstring_view, std::wstring_view>>& expanded = m_expanded;
  expanded.clear();
  for (const PendingAttribute& a : m_attributes) {
    if (IsNamespaceDeclaration(a.name)) continue;
    if (!CheckQName(a.name, a.namePos)) return false;
    std::wstring_view prefix = PrefixOf(a.name);
    if (prefix.empty()) continue;
    std::wstring_view uri;
    if (!m_scope.Find(prefix, &uri) || uri.empty()) return Fail(XML_E_UNDECLAREDPREFIX, a.namePos, prefix);
    std::pair<std::wstring_view, std::wstring_view> key{uri, LocalNameOf(a.name)};
    for (const auto& other : expanded)
      if (other == key) return Fail(XML_E_DUPLICATEATTRIBUTE, a.namePos);
    expanded.push_back(key);
  }
  return true;
}

}  // namespace

NamespaceScope::NamespaceScope() = default;

void NamespaceScope::Pop() {
  if (m_frames.empty()) return;
  m_bindings.resize(m_frames.back());
  m_frames.pop_back();
}

void NamespaceScope::Bind(std::wstring_view prefix, std::wstring_view uri) {
  m_bindings.push_back({std::wstring(prefix), std::wstring(uri)});
}

void NamespaceScope::Bind(std::wstring_view prefix, std::wstring&& uri) {
  m_bindings.push_back({std::wstring(prefix), std::move(uri)});
}

const std::wstring* NamespaceScope::Find(std::wstring_view prefix) const {
  for (size_t i = m_bindings.size(); i-- > 0;)
    if (m_bindings[i].prefix == prefix) return &m_bindings[i].uri;
  // Bound everywhere without a declaration.
  static const std::wstring kXml(kXmlNamespace);
  return prefix == L"xml" ? &kXml : nullptr;
}

std::wstring_view PrefixOf(std::wstring_view qname) {
  size_t colon = qname.find(L':');
  return colon == std::wstring_view::npos ? std::wstring_view() : qname.substr(0, colon);
}

std::wstring_view LocalNameOf(std::wstring_view qname) {
  size_t colon = qname.find(L':');
  return colon == std::wstring_view::npos ? qname : qname.substr(colon + 1);
}

bool IsNamespaceDeclaration(std::wstring_view name) {
  if (name.size() < 5 || name[0] != L'x' || name.compare(0, 5, std::wstring_view(L"xmlns", 5)) != 0) return false;
  return name.size() == 5 || (name.size() > 6 && name[5] == L':');
}

std::wstring_view DeclaredPrefix(std::wstring_view name) { return name.size() > 6 ? name.substr(6) : std::wstring_view(); }

void SetErrorPosition(std::wstring_view text, size_t offset, XmlError* error) {
  if (offset > text.size()) offset = text.size();
  long line = 1;
  size_t lineStart = (!text.empty() && text[0] == 0xFEFF) ? 1 : 0;
  for (size_t i = lineStart; i < offset; ++i) {
    if (text[i] == L'\n' || (text[i] == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n'))) {
      ++line;
      lineStart = i + 1;
    }
  }
  if (offset < lineStart) offset = lineStart;
  size_t lineEnd = lineStart;
  while (lineEnd < text.size() && text[lineEnd] != L'\n' && text[lineEnd] != L'\r') ++lineEnd;
  error->line = line;
  error->linepos = static_cast<long>(offset - lineStart + 1);
  error->srcText.assign(text.substr(lineStart, lineEnd - lineStart));
}

bool ReadDocument(std::wstring_view text, ParseSink* sink, XmlError* error, long* filepos) {
  ReadBuffers own;  // for a read that a read on the same thread started
  ReadBuffers& buffers = t_readBuffers.busy ? own : t_readBuffers;
  buffers.busy = true;
  struct Release {
    ReadBuffers& buffers;
    ~Release() { buffers.busy = false; }
  } release{buffers};
  Checker checker(text, sink, buffers);
  if (checker.Run()) return true;
  if (error) {
    error->code = checker.m_code;
    error->reason = ReasonText(checker.m_code, checker.m_arg1, checker.m_arg2);
    SetErrorPosition(text, checker.m_errorPos, error);
  }
  if (filepos) *filepos = static_cast<long>(checker.m_errorPos);
  return false;
}

}  // namespace qx::xml
