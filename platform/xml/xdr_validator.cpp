// Validation of a parsed document against the XDR schemas of its
// namespaces. Every element whose namespace is an "x-schema:" URI is checked
// against the element type of that name in that schema: its attributes
// (declared, required, typed, enumerated; absent ones with a default are
// added), its child elements against the content model and its text against
// the data type. Elements of other namespaces are not checked themselves.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kernel/utf.h"
#include "xdr_location.h"
#include "xdr_model.h"
#include "xdr_namespaces.h"

namespace qx::xml {
namespace {

using namespace xdr;

// Where a fault lies: a node or attribute of the tree, and for an attribute
// its element, should the attribute's own place be unknown (a default).
struct Where {
  const void* object = nullptr;
  const void* element = nullptr;
};

struct Failure {
  HRESULT code;
  Where where;
  std::string reason;
  std::string missingUri;
};

// What an element is checked against.
struct Context {
  pugi::xml_node element;
  std::string_view uri;  // the element's namespace, which names its schema (a view into the tree)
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
  Where where;
};

std::string Q(std::string_view text) { return "'" + std::string(text) + "'"; }

// A validation's working storage, kept by each thread between validations.
struct ValidationBuffers {
  NamespaceScope scope;
  std::vector<Frame> frames;
  // The schemas met, by namespace as written (a view into the tree).
  std::vector<std::pair<std::string_view, std::shared_ptr<const XdrSchema>>> schemas;
  std::wstring wideUri;
  bool busy = false;
};
thread_local ValidationBuffers t_validationBuffers;

class Validator {
 public:
  Validator(const SchemaLookup& lookup, DeclaredTypes* declared, ValidationBuffers& buffers)
      : lookup_(lookup),
        declared_(declared),
        scope_(buffers.scope),
        frames_(buffers.frames),
        schemas_(buffers.schemas),
        wideUri_(buffers.wideUri) {
    scope_.Clear();
    frames_.clear();
    schemas_.clear();
  }
  ~Validator() { schemas_.clear(); }  // the schemas are not held beyond the validation

  // Throws Failure at the first fault.
  void Run(pugi::xml_node root);

 private:
  void Enter(pugi::xml_node element);
  void Leave();
  void CheckDeclaredSchemas(pugi::xml_node element);
  const XdrSchema* SchemaFor(std::string_view uri, Where where);

  void CheckAttributes(const Context& context);
  void CheckAttribute(const Context& context, pugi::xml_attribute attribute);
  const AttributeType* TypeOfUndeclared(const Context& context, std::string_view uri, std::string_view local);
  void CheckRequiredAndDefaults(const Context& context);
  const AttributeType* UseType(const Context& context, const AttributeUse& use, Where where);
  const AttributeUse* FindUse(const Context& context, std::string_view uri, std::string_view local) const;
  bool IsOwnUri(const Context& context, std::string_view uri) const { return uri.empty() || EqualUri(uri, context.uri); }
  pugi::xml_attribute FindPresent(const Context& context, const AttributeUse& use);
  pugi::xml_attribute AddDefault(const Context& context, const AttributeUse& use, const std::string& value);
  void CheckValue(const Context& context, pugi::xml_attribute attribute, const AttributeType& type);

  void CheckChild(Frame& parent, pugi::xml_node child, std::string_view uri);
  void CheckTextAllowed(const Context& context);
  void CheckComplete(const Frame& frame);
  void CheckElementValue(const Context& context);
  int SymbolFor(const Context& context, pugi::xml_node child, std::string_view uri) const;
  std::string Expecting(const Context& context, const std::vector<int>& symbols) const;
  void CheckIdReferences();

  static Where At(pugi::xml_node node) { return Where{node.internal_object(), nullptr}; }
  static Where At(pugi::xml_node element, pugi::xml_attribute attribute) {
    return Where{attribute.internal_object(), element.internal_object()};
  }
  [[noreturn]] void Fail(HRESULT code, Where where, std::string reason) const {
    throw Failure{code, where, std::move(reason), {}};
  }

  void Declare(const void* object, XdrDataType type) {
    if (declared_) declared_->emplace_back(object, type);
  }

  const SchemaLookup& lookup_;
  DeclaredTypes* declared_;
  NamespaceScope& scope_;
  std::vector<Frame>& frames_;
  std::vector<std::pair<std::string_view, std::shared_ptr<const XdrSchema>>>& schemas_;
  std::wstring& wideUri_;
  std::unordered_map<std::string, Where> ids_;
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
    const XdrSchema* schema = SchemaFor(uri, At(element));
    const ElementType* type = schema->FindElement(LocalOf(element.name()));
    if (!type)
      Fail(XML_ELEMENT_UNDECLARED, At(element),
           "The element " + Q(element.name()) + " is used but not declared in the DTD/Schema.");
    ContentMatcher& matcher = schema->MatcherOf(type);
    frame = Frame{true, Context{element, uri, schema, type}, &matcher, matcher.Begin()};
    Declare(element.internal_object(), type->value.type);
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
      SchemaFor(attribute.value(), At(element));
}

// A document names few schemas: a list, looked through.
const XdrSchema* Validator::SchemaFor(std::string_view uri, Where where) {
  auto it = std::find_if(schemas_.begin(), schemas_.end(), [uri](const auto& known) { return known.first == uri; });
  if (it == schemas_.end()) {
    std::shared_ptr<const XdrSchema> schema;
    if (lookup_) {
      wideUri_.clear();  // URIs are the schema cache's keys; ASCII as a rule
      for (unsigned char c : uri) wideUri_.push_back(static_cast<wchar_t>(c));
      if (!std::all_of(uri.begin(), uri.end(), [](unsigned char c) { return c < 0x80; })) wideUri_ = Utf8ToWide(uri);
      schema = lookup_(wideUri_);
    }
    schemas_.emplace_back(uri, std::move(schema));
    it = schemas_.end() - 1;
  }
  if (!it->second)
    throw Failure{XML_E_SCHEMA_NOT_FOUND, where,
                  "The system cannot locate the object specified.\r\nError processing resource '" + std::string(uri) +
                      "'.\r\n",
                  std::string(uri)};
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
  if (IsNamespaceDeclaration(name) || prefix == "xml") return Declare(attribute.internal_object(), XdrDataType::None);
  std::string_view uri;
  if (!prefix.empty() && !scope_.Lookup(prefix, uri))
    Fail(XML_ATTRIBUTE_NOT_DEFINED, At(context.element, attribute),
         "The attribute " + Q(name) + " has an undeclared prefix.");
  // Instance annotations of the data-type namespace (dt:dt) are XDR's own.
  if (EqualUri(uri, kDatatypesNamespace)) return Declare(attribute.internal_object(), XdrDataType::None);
  const AttributeType* type = nullptr;
  if (const AttributeUse* use = FindUse(context, uri, LocalOf(name)))
    type = UseType(context, *use, At(context.element, attribute));
  else if (!prefix.empty() && context.type->open)
    type = TypeOfUndeclared(context, uri, LocalOf(name));
  else
    Fail(XML_ATTRIBUTE_NOT_DEFINED, At(context.element, attribute),
         "The attribute " + Q(name) + " on the element " + Q(context.element.name()) +
             " is not defined in the DTD/Schema.");
  Declare(attribute.internal_object(), type ? type->value.type : XdrDataType::None);
  if (type) CheckValue(context, attribute, *type);
}

// An open model takes attributes of other namespaces; those of a schema
// namespace must still be declared there, and are checked by their type.
const AttributeType* Validator::TypeOfUndeclared(const Context& context, std::string_view uri,
                                                 std::string_view local) {
  const std::string qname = std::string(local);
  if (!IsSchemaUri(uri) && !IsOwnUri(context, uri)) return nullptr;
  const XdrSchema* schema =
      IsOwnUri(context, uri) ? context.schema : SchemaFor(uri, At(context.element));
  const AttributeType* type = schema->FindAttribute(local);
  if (!type)
    Fail(XML_ATTRIBUTE_NOT_DEFINED, At(context.element),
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

const AttributeType* Validator::UseType(const Context& context, const AttributeUse& use, Where where) {
  if (use.type) return use.type;
  const XdrSchema* schema = IsOwnUri(context, use.uri) ? context.schema : SchemaFor(use.uri, where);
  const AttributeType* type = schema->FindAttribute(use.name);
  if (!type)
    Fail(XML_ATTRIBUTE_NOT_DEFINED, where,
         "The attribute " + Q(use.name) + " of the namespace " + Q(use.uri) + " that the element type " +
             Q(context.type->name) + " refers to is not defined in its schema.");
  return type;
}

void Validator::CheckValue(const Context& context, pugi::xml_attribute attribute, const AttributeType& type) {
  const std::string problem = xdr::CheckValue(type.value, attribute.value());
  const Where where = At(context.element, attribute);
  if (!problem.empty())
    Fail(XML_ATTRIBUTE_VALUE, where,
         "The attribute " + Q(attribute.name()) + " on the element " + Q(context.element.name()) +
             " has an invalid value according to the DTD/Schema. " + problem);
  if (type.value.type == XdrDataType::Id) {
    const std::string id(TrimXmlSpace(attribute.value()));
    if (!ids_.emplace(id, where).second)
      Fail(XML_ATTRIBUTE_VALUE, where, "The ID " + Q(id) + " of the attribute " + Q(attribute.name()) + " is duplicated.");
  } else if (type.value.type == XdrDataType::Idref || type.value.type == XdrDataType::Idrefs) {
    for (auto& id : SplitTokens(attribute.value())) references_.push_back({id, attribute.name(), where});
  }
}

void Validator::CheckRequiredAndDefaults(const Context& context) {
  for (const auto& use : context.type->attributes) {
    if (FindPresent(context, use)) continue;
    const AttributeType* type = UseType(context, use, At(context.element));
    if (use.required.value_or(type->required))
      Fail(XML_REQUIRED_ATTRIBUTE_MISSING, At(context.element),
           "Required attribute " + Q(use.prefix.empty() ? use.name : use.prefix + ":" + use.name) +
               " of the element " + Q(context.element.name()) + " is missing.");
    const std::optional<std::string>& value = use.defaultValue ? use.defaultValue : type->defaultValue;
    if (!value) continue;
    // A reference to another schema's type could not check its default when loaded.
    if (const std::string problem = xdr::CheckValue(type->value, *value); !problem.empty())
      Fail(XML_ATTRIBUTE_VALUE, At(context.element),
           "The default of the attribute " + Q(use.name) + " of the element " + Q(context.element.name()) +
               " is invalid according to the DTD/Schema. " + problem);
    Declare(AddDefault(context, use, *value).internal_object(), type->value.type);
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
pugi::xml_attribute Validator::AddDefault(const Context& context, const AttributeUse& use, const std::string& value) {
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
  pugi::xml_attribute added = element.append_attribute(name.c_str());
  added.set_value(value.c_str());
  return added;
}

void Validator::CheckChild(Frame& parent, pugi::xml_node child, std::string_view uri) {
  const Context& context = parent.context;
  const ElementType& type = *context.type;
  const bool takesElements = type.content == Content::EltOnly || type.content == Content::Mixed;
  const int symbol = takesElements ? SymbolFor(context, child, uri) : -1;
  // The reason is made only for a child that fails: most children fit.
  auto fail = [&](const char* pszWhy) {
    Fail(XML_INVALID_CONTENT, At(child),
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
      Fail(XML_INVALID_CONTENT, At(child), "The element " + Q(name) + " must be empty according to the DTD/Schema.");
    Fail(XML_ILLEGAL_TEXT, At(child),
         "Text is not allowed in the element " + Q(name) + " according to the DTD/Schema.");
  }
}

void Validator::CheckComplete(const Frame& frame) {
  const Context& context = frame.context;
  if (context.type->content != Content::EltOnly || frame.matcher->Accepts(frame.children)) return;
  Fail(XML_ELEMENT_NOT_COMPLETE, At(context.element),
       "The element " + Q(context.element.name()) + " content is incomplete according to the DTD/Schema." +
           Expecting(context, frame.matcher->Expected(frame.children)));
}

void Validator::CheckElementValue(const Context& context) {
  if (context.type->content != Content::TextOnly) return;
  std::string text;
  Where textAt;
  for (auto child : context.element.children()) {
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
    text += child.value();
    if (!textAt.object) textAt = At(child);
  }
  const std::string problem = xdr::CheckValue(context.type->value, text);
  if (problem.empty()) return;
  const std::string name = context.element.name();
  if (TrimXmlSpace(text).empty())
    Fail(XML_EMPTY_NOT_ALLOWED, At(context.element),
         "The element " + Q(name) + " cannot be empty according to the DTD/Schema. " + problem);
  Fail(XML_INVALID_CONTENT, textAt,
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
      Fail(XML_ELEMENT_ID_NOT_FOUND, reference.where,
           "The attribute " + Q(reference.attribute) + " references the ID " + Q(reference.id) +
               " which is not defined anywhere in the document.");
}

}  // namespace

bool ValidateDocument(pugi::xml_document& doc, const SchemaLookup& lookup, XmlError* error, MissingSchema* missing,
                      const SourcePositions* positions, DeclaredTypes* declared) {
  try {
    std::optional<ValidationBuffers> own;  // for a validation that one on the same thread started
    ValidationBuffers& buffers = t_validationBuffers.busy ? own.emplace() : t_validationBuffers;
    buffers.busy = true;
    struct Release {
      ValidationBuffers& buffers;
      ~Release() { buffers.busy = false; }
    } release{buffers};
    Validator(lookup, declared, buffers).Run(doc.document_element());
  } catch (const Failure& failure) {
    XmlError located;
    located.code = failure.code;
    located.reason = FinishReason(failure.reason);
    if (positions) positions->Locate(failure.where.object, failure.where.element, located);
    if (missing && !failure.missingUri.empty())
      *missing = MissingSchema{Utf8ToWide(failure.missingUri), located.line, located.linepos};
    if (error) *error = std::move(located);
    return false;
  }
  return true;
}

bool ValidateDocument(pugi::xml_document& doc, const SchemaLookup& lookup, XmlError* error, MissingSchema* missing,
                      std::string_view sourceText) {
  const xdr::ParsedSourcePositions positions(sourceText);
  return ValidateDocument(doc, lookup, error, missing, sourceText.empty() ? nullptr : &positions);
}

}  // namespace qx::xml
