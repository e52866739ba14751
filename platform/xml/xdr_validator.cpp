// Validation of a parsed document against the XDR schemas of its
// namespaces. Every element whose namespace is an "x-schema:" URI is checked
// against the element type of that name in that schema: its attributes
// (declared, required, typed, enumerated; absent ones with a default are
// added), its child elements against the content model and its text against
// the data type. Elements of other namespaces are not checked themselves.
#include <cstdint>
#include <unordered_map>

#include "kernel/utf.h"
#include "xdr_location.h"
#include "xdr_model.h"
#include "xdr_namespaces.h"

namespace qx::xml {
namespace {

using namespace xdr;

struct Failure {
  HRESULT code;
  ptrdiff_t offset;
  std::string reason;
  std::string missingUri;
};

// What an element is checked against.
struct Context {
  pugi::xml_node element;
  std::string uri;  // the element's namespace, which names its schema
  const XdrSchema* schema = nullptr;
  const ElementType* type = nullptr;
};

// An element on the path from the root to the element being walked.
struct Frame {
  bool validated = false;
  Context context;
  ContentMatcher* matcher = nullptr;
  ContentMatcher::Cursor children;  // where the model stands after the children so far
};

struct IdReference {
  std::string id;
  std::string attribute;
  ptrdiff_t offset;
};

std::string Q(std::string_view text) { return "'" + std::string(text) + "'"; }

class Validator {
 public:
  Validator(const SchemaLookup& lookup, std::string_view source) : lookup_(lookup), source_(source) {}

  // Throws Failure at the first fault.
  void Run(pugi::xml_node root);

 private:
  void Enter(pugi::xml_node element);
  void Leave();
  void CheckDeclaredSchemas(pugi::xml_node element);
  const XdrSchema* SchemaFor(const std::string& uri, ptrdiff_t offset);

  void CheckAttributes(const Context& context);
  void CheckAttribute(const Context& context, pugi::xml_attribute attribute);
  const AttributeType* TypeOfUndeclared(const Context& context, std::string_view uri, std::string_view local);
  void CheckRequiredAndDefaults(const Context& context);
  const AttributeType* UseType(const Context& context, const AttributeUse& use, ptrdiff_t offset);
  const AttributeUse* FindUse(const Context& context, std::string_view uri, std::string_view local) const;
  bool IsOwnUri(const Context& context, std::string_view uri) const { return uri.empty() || EqualUri(uri, context.uri); }
  pugi::xml_attribute FindPresent(const Context& context, const AttributeUse& use);
  void AddDefault(const Context& context, const AttributeUse& use, const std::string& value);
  void CheckValue(const Context& context, pugi::xml_attribute attribute, const AttributeType& type);

  void CheckChild(Frame& parent, pugi::xml_node child, std::string_view uri);
  void CheckTextAllowed(const Context& context);
  void CheckComplete(const Frame& frame);
  void CheckElementValue(const Context& context);
  int SymbolFor(const Context& context, pugi::xml_node child, std::string_view uri) const;
  std::string Expecting(const Context& context, const std::vector<int>& symbols) const;
  void CheckIdReferences();

  ptrdiff_t ElementOffset(pugi::xml_node element) const;
  ptrdiff_t AttributeOffset(pugi::xml_node element, pugi::xml_attribute attribute) const;
  [[noreturn]] void Fail(HRESULT code, ptrdiff_t offset, std::string reason) const {
    throw Failure{code, offset, std::move(reason), {}};
  }

  const SchemaLookup& lookup_;
  std::string_view source_;
  NamespaceScope scope_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, std::shared_ptr<const XdrSchema>> schemas_;
  std::unordered_map<std::string, ptrdiff_t> ids_;
  std::vector<IdReference> references_;
  int generatedPrefixes_ = 0;
};

pugi::xml_node FirstChildElement(pugi::xml_node node) {
  for (auto child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

pugi::xml_node NextSiblingElement(pugi::xml_node node) {
  for (auto sibling = node.next_sibling(); sibling; sibling = sibling.next_sibling())
    if (sibling.type() == pugi::node_element) return sibling;
  return {};
}

// Document order without recursion, so that deep documents cannot exhaust
// the stack. Faults are found in the order a parser meets them: an element
// at its start tag (declaration, place in its parent's model, attributes),
// its content's completeness and value at its end tag.
void Validator::Run(pugi::xml_node root) {
  if (!root) return;
  pugi::xml_node node = root;
  Enter(node);
  for (;;) {
    if (auto child = FirstChildElement(node)) {
      node = child;
    } else {
      while (node != root && !NextSiblingElement(node)) {
        Leave();
        node = node.parent();
      }
      Leave();
      if (node == root) break;
      node = NextSiblingElement(node);
    }
    Enter(node);
  }
  CheckIdReferences();
}

void Validator::Enter(pugi::xml_node element) {
  scope_.Enter(element);
  CheckDeclaredSchemas(element);
  Frame frame;
  std::string_view uri;
  scope_.Lookup(PrefixOf(element.name()), uri);
  if (IsSchemaUri(uri)) {
    const XdrSchema* schema = SchemaFor(std::string(uri), ElementOffset(element));
    const ElementType* type = schema->FindElement(LocalOf(element.name()));
    if (!type)
      Fail(XML_ELEMENT_UNDECLARED, ElementOffset(element),
           "The element " + Q(element.name()) + " is used but not declared in the DTD/Schema.");
    ContentMatcher& matcher = schema->MatcherOf(type);
    frame = Frame{true, Context{element, std::string(uri), schema, type}, &matcher, matcher.Begin()};
  }
  if (!frames_.empty() && frames_.back().validated) CheckChild(frames_.back(), element, uri);
  if (frame.validated) {
    CheckAttributes(frame.context);
    CheckTextAllowed(frame.context);
  }
  frames_.push_back(std::move(frame));
}

void Validator::Leave() {
  const Frame& frame = frames_.back();
  if (frame.validated) {
    CheckComplete(frame);
    CheckElementValue(frame.context);
  }
  frames_.pop_back();
  scope_.Leave();
}

// Like MSXML, a schema namespace must resolve where it is declared, used or not.
void Validator::CheckDeclaredSchemas(pugi::xml_node element) {
  for (auto attribute : element.attributes())
    if (IsNamespaceDeclaration(attribute.name()) && IsSchemaUri(attribute.value()))
      SchemaFor(attribute.value(), ElementOffset(element));
}

const XdrSchema* Validator::SchemaFor(const std::string& uri, ptrdiff_t offset) {
  auto it = schemas_.find(uri);
  if (it == schemas_.end()) it = schemas_.emplace(uri, lookup_ ? lookup_(Utf8ToWide(uri)) : nullptr).first;
  if (!it->second)
    throw Failure{XML_E_SCHEMA_NOT_FOUND, offset,
                  "The system cannot locate the object specified.\r\nError processing resource '" + uri + "'.\r\n", uri};
  return it->second.get();
}

void Validator::CheckAttributes(const Context& context) {
  // Only the attributes written: defaults are appended after them.
  for (auto attribute : context.element.attributes()) CheckAttribute(context, attribute);
  CheckRequiredAndDefaults(context);
}

void Validator::CheckAttribute(const Context& context, pugi::xml_attribute attribute) {
  const std::string_view name = attribute.name();
  const std::string_view prefix = PrefixOf(name);
  if (IsNamespaceDeclaration(name) || prefix == "xml") return;
  std::string_view uri;
  if (!prefix.empty() && !scope_.Lookup(prefix, uri))
    Fail(XML_ATTRIBUTE_NOT_DEFINED, AttributeOffset(context.element, attribute),
         "The attribute " + Q(name) + " has an undeclared prefix.");
  // Instance annotations of the data-type namespace (dt:dt) are XDR's own.
  if (EqualUri(uri, kDatatypesNamespace)) return;
  const AttributeType* type = nullptr;
  if (const AttributeUse* use = FindUse(context, uri, LocalOf(name)))
    type = UseType(context, *use, AttributeOffset(context.element, attribute));
  else if (!prefix.empty() && context.type->open)
    type = TypeOfUndeclared(context, uri, LocalOf(name));
  else
    Fail(XML_ATTRIBUTE_NOT_DEFINED, AttributeOffset(context.element, attribute),
         "The attribute " + Q(name) + " on the element " + Q(context.element.name()) +
             " is not defined in the DTD/Schema.");
  if (type) CheckValue(context, attribute, *type);
}

// An open model takes attributes of other namespaces; those of a schema
// namespace must still be declared there, and are checked by their type.
const AttributeType* Validator::TypeOfUndeclared(const Context& context, std::string_view uri,
                                                 std::string_view local) {
  const std::string qname = std::string(local);
  if (!IsSchemaUri(uri) && !IsOwnUri(context, uri)) return nullptr;
  const XdrSchema* schema =
      IsOwnUri(context, uri) ? context.schema : SchemaFor(std::string(uri), ElementOffset(context.element));
  const AttributeType* type = schema->FindAttribute(local);
  if (!type)
    Fail(XML_ATTRIBUTE_NOT_DEFINED, ElementOffset(context.element),
         "The attribute " + Q(qname) + " of the namespace " + Q(uri) + " on the element " +
             Q(context.element.name()) + " is not defined in the DTD/Schema.");
  return type;
}

const AttributeUse* Validator::FindUse(const Context& context, std::string_view uri, std::string_view local) const {
  for (const auto& use : context.type->attributes) {
    if (use.name != local) continue;
    const bool ownUse = IsOwnUri(context, use.uri);
    if (ownUse ? IsOwnUri(context, uri) : EqualUri(use.uri, uri)) return &use;
  }
  return nullptr;
}

const AttributeType* Validator::UseType(const Context& context, const AttributeUse& use, ptrdiff_t offset) {
  if (use.type) return use.type;
  const XdrSchema* schema = IsOwnUri(context, use.uri) ? context.schema : SchemaFor(use.uri, offset);
  const AttributeType* type = schema->FindAttribute(use.name);
  if (!type)
    Fail(XML_ATTRIBUTE_NOT_DEFINED, offset,
         "The attribute " + Q(use.name) + " of the namespace " + Q(use.uri) + " that the element type " +
             Q(context.type->name) + " refers to is not defined in its schema.");
  return type;
}

void Validator::CheckValue(const Context& context, pugi::xml_attribute attribute, const AttributeType& type) {
  const std::string problem = xdr::CheckValue(type.value, attribute.value());
  const ptrdiff_t offset = AttributeOffset(context.element, attribute);
  if (!problem.empty())
    Fail(XML_ATTRIBUTE_VALUE, offset,
         "The attribute " + Q(attribute.name()) + " on the element " + Q(context.element.name()) +
             " has an invalid value according to the DTD/Schema. " + problem);
  if (type.value.type == XdrDataType::Id) {
    const std::string id(TrimXmlSpace(attribute.value()));
    if (!ids_.emplace(id, offset).second)
      Fail(XML_ATTRIBUTE_VALUE, offset, "The ID " + Q(id) + " of the attribute " + Q(attribute.name()) + " is duplicated.");
  } else if (type.value.type == XdrDataType::Idref || type.value.type == XdrDataType::Idrefs) {
    for (auto& id : SplitTokens(attribute.value())) references_.push_back({id, attribute.name(), offset});
  }
}

void Validator::CheckRequiredAndDefaults(const Context& context) {
  for (const auto& use : context.type->attributes) {
    if (FindPresent(context, use)) continue;
    const AttributeType* type = UseType(context, use, ElementOffset(context.element));
    if (use.required.value_or(type->required))
      Fail(XML_REQUIRED_ATTRIBUTE_MISSING, ElementOffset(context.element),
           "Required attribute " + Q(use.prefix.empty() ? use.name : use.prefix + ":" + use.name) +
               " of the element " + Q(context.element.name()) + " is missing.");
    const std::optional<std::string>& value = use.defaultValue ? use.defaultValue : type->defaultValue;
    if (!value) continue;
    // A reference to another schema's type could not check its default when loaded.
    if (const std::string problem = xdr::CheckValue(type->value, *value); !problem.empty())
      Fail(XML_ATTRIBUTE_VALUE, ElementOffset(context.element),
           "The default of the attribute " + Q(use.name) + " of the element " + Q(context.element.name()) +
               " is invalid according to the DTD/Schema. " + problem);
    AddDefault(context, use, *value);
  }
}

pugi::xml_attribute Validator::FindPresent(const Context& context, const AttributeUse& use) {
  for (auto attribute : context.element.attributes()) {
    const std::string_view name = attribute.name();
    if (LocalOf(name) != use.name || IsNamespaceDeclaration(name)) continue;
    std::string_view uri;  // unprefixed attributes are in no namespace
    if (!PrefixOf(name).empty() && !scope_.Lookup(PrefixOf(name), uri)) continue;
    if (IsOwnUri(context, use.uri) ? IsOwnUri(context, uri) : EqualUri(uri, use.uri)) return attribute;
  }
  return {};
}

// A default of another schema's attribute needs a prefix for that schema:
// one in scope, else the schema's own prefix (or a fresh one) declared on
// the element.
void Validator::AddDefault(const Context& context, const AttributeUse& use, const std::string& value) {
  pugi::xml_node element = context.element;
  std::string name = use.name;
  if (!IsOwnUri(context, use.uri)) {
    std::string prefix;
    if (!scope_.PrefixFor(use.uri, prefix) || prefix.empty()) {
      std::string_view bound;
      prefix = use.prefix;
      while (prefix.empty() || scope_.Lookup(prefix, bound)) prefix = "xdr" + std::to_string(++generatedPrefixes_);
      element.append_attribute(("xmlns:" + prefix).c_str()).set_value(use.uri.c_str());
      scope_.Bind(prefix, use.uri);
    }
    name = prefix + ":" + use.name;
  }
  element.append_attribute(name.c_str()).set_value(value.c_str());
}

void Validator::CheckChild(Frame& parent, pugi::xml_node child, std::string_view uri) {
  const Context& context = parent.context;
  const ElementType& type = *context.type;
  const bool takesElements = type.content == Content::EltOnly || type.content == Content::Mixed;
  const int symbol = takesElements ? SymbolFor(context, child, uri) : -1;
  // The reason is made only for a child that fails: most children fit.
  auto fail = [&](const char* pszWhy) {
    Fail(XML_INVALID_CONTENT, ElementOffset(child),
         "The element " + Q(context.element.name()) + " content is invalid according to the DTD/Schema: the element " +
             Q(child.name()) + pszWhy + Expecting(context, parent.matcher->Expected(parent.children)));
  };
  if (symbol < 0) {
    if (type.open && type.content != Content::Empty) return;
    fail(" is not allowed here.");
  }
  if (type.content == Content::Mixed) return;
  if (!parent.matcher->Step(parent.children, symbol)) fail(" is not expected here.");
}

void Validator::CheckTextAllowed(const Context& context) {
  const Content content = context.type->content;
  if (content != Content::Empty && content != Content::EltOnly) return;
  for (auto child : context.element.children()) {
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
    if (TrimXmlSpace(child.value()).empty()) continue;
    const std::string name = context.element.name();
    if (content == Content::Empty)
      Fail(XML_INVALID_CONTENT, child.offset_debug(), "The element " + Q(name) + " must be empty according to the DTD/Schema.");
    Fail(XML_ILLEGAL_TEXT, child.offset_debug(),
         "Text is not allowed in the element " + Q(name) + " according to the DTD/Schema.");
  }
}

void Validator::CheckComplete(const Frame& frame) {
  const Context& context = frame.context;
  if (context.type->content != Content::EltOnly || frame.matcher->Accepts(frame.children)) return;
  Fail(XML_ELEMENT_NOT_COMPLETE, ElementOffset(context.element),
       "The element " + Q(context.element.name()) + " content is incomplete according to the DTD/Schema." +
           Expecting(context, frame.matcher->Expected(frame.children)));
}

void Validator::CheckElementValue(const Context& context) {
  if (context.type->content != Content::TextOnly) return;
  std::string text;
  ptrdiff_t textOffset = -1;
  for (auto child : context.element.children()) {
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
    text += child.value();
    if (textOffset < 0) textOffset = child.offset_debug();
  }
  const std::string problem = xdr::CheckValue(context.type->value, text);
  if (problem.empty()) return;
  const std::string name = context.element.name();
  if (TrimXmlSpace(text).empty())
    Fail(XML_EMPTY_NOT_ALLOWED, ElementOffset(context.element),
         "The element " + Q(name) + " cannot be empty according to the DTD/Schema. " + problem);
  Fail(XML_INVALID_CONTENT, textOffset,
       "The element " + Q(name) + " has an invalid value according to the DTD/Schema. " + problem);
}

int Validator::SymbolFor(const Context& context, pugi::xml_node child, std::string_view uri) const {
  const auto& symbols = context.type->automaton.Symbols();
  for (int i : context.type->automaton.SymbolsNamed(LocalOf(child.name()))) {
    const bool own = IsOwnUri(context, symbols[i].uri);
    if (own ? EqualUri(uri, context.uri) : EqualUri(uri, symbols[i].uri)) return i;
  }
  return -1;
}

std::string Validator::Expecting(const Context& context, const std::vector<int>& symbols) const {
  if (symbols.empty()) return {};
  std::string list;
  for (int symbol : symbols) {
    const Symbol& s = context.type->automaton.Symbols()[symbol];
    std::string prefix;
    scope_.PrefixFor(IsOwnUri(context, s.uri) ? context.uri : s.uri, prefix);
    list += (list.empty() ? "" : ", ") + (prefix.empty() ? s.name : prefix + ":" + s.name);
  }
  return " Expecting: " + list + ".";
}

void Validator::CheckIdReferences() {
  for (const auto& reference : references_)
    if (!ids_.count(reference.id))
      Fail(XML_ELEMENT_ID_NOT_FOUND, reference.offset,
           "The attribute " + Q(reference.attribute) + " references the ID " + Q(reference.id) +
               " which is not defined anywhere in the document.");
}

ptrdiff_t Validator::ElementOffset(pugi::xml_node element) const { return TagOffset(source_, element.offset_debug()); }

// pugixml keeps names where it parsed them, so an attribute's place follows
// from its element's while neither was changed since.
ptrdiff_t Validator::AttributeOffset(pugi::xml_node element, pugi::xml_attribute attribute) const {
  const ptrdiff_t elementOffset = element.offset_debug();
  if (elementOffset < 0) return -1;
  const auto distance = reinterpret_cast<uintptr_t>(attribute.name()) - reinterpret_cast<uintptr_t>(element.name());
  const ptrdiff_t offset = elementOffset + static_cast<ptrdiff_t>(distance);
  const std::string_view name = attribute.name();
  if (offset <= elementOffset || static_cast<size_t>(offset) + name.size() > source_.size() ||
      source_.substr(static_cast<size_t>(offset), name.size()) != name)
    return ElementOffset(element);
  return offset;
}

}  // namespace

bool ValidateDocument(pugi::xml_document& doc, const SchemaLookup& lookup, XmlError* error, MissingSchema* missing,
                      std::string_view sourceText) {
  try {
    Validator(lookup, sourceText).Run(doc.document_element());
  } catch (const Failure& failure) {
    XmlError located;
    located.code = failure.code;
    located.reason = FinishReason(failure.reason);
    Locate(sourceText, failure.offset, located);
    if (missing && !failure.missingUri.empty())
      *missing = MissingSchema{Utf8ToWide(failure.missingUri), located.line, located.linepos};
    if (error) *error = std::move(located);
    return false;
  }
  return true;
}

}  // namespace qx::xml
