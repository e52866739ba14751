// Reads an XDR schema document into the schema model. The vocabulary is
// recognised by namespace (urn:schemas-microsoft-com:xml-data and, for
// dt:type and dt:values, urn:schemas-microsoft-com:datatypes), whatever
// prefixes the file uses; elements of other namespaces are annotations and
// are skipped, as XDR allows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "kernel/user_file.h"
#include "kernel/utf.h"
#include "../kernel/paths.h"
#include "xdr_location.h"
#include "xdr_model.h"
#include "xdr_namespaces.h"
#include "xml_errors.h"

namespace qx::xml {
namespace {

using namespace xdr;

// Bounds for schemas from outside: group nesting is compiled recursively.
constexpr int kMaxGroupDepth = 64;
constexpr size_t kMaxParticles = 20000;

struct LoadFailure {
  ptrdiff_t offset;  // of the element's name
  std::string reason;
};

class SchemaLoader {
 public:
  explicit SchemaLoader(XdrSchema& schema) : schema_(schema) {}

  // Throws LoadFailure on the first fault.
  void Load(pugi::xml_node root);

 private:
  bool IsXdr(pugi::xml_node node, std::string_view local) const;
  bool InXdrNamespace(pugi::xml_node node) const;
  const char* DtAttribute(pugi::xml_node node, std::string_view local) const;
  std::string ResolveTypeUri(pugi::xml_node at, std::string_view qname) const;

  void ReadSchemaChild(pugi::xml_node node);
  void ReadElementType(pugi::xml_node node);
  void ReadElementTypeChild(pugi::xml_node node, ElementType& type, pugi::xml_node owner);
  AttributeType ReadAttributeType(pugi::xml_node node);
  AttributeUse ReadAttributeUse(pugi::xml_node node);
  Particle ReadElementRef(pugi::xml_node node);
  Particle ReadGroup(pugi::xml_node node, int depth);
  void ReadOccurrence(pugi::xml_node node, Particle& particle);
  Order ReadOrder(pugi::xml_node node, Order fallback);
  void ReadValueType(pugi::xml_node node, ValueType& value, bool& present);
  void ReadDatatypeChild(pugi::xml_node node, ValueType& value, bool& present);
  bool ReadRequired(pugi::xml_node node, std::optional<bool>& required);
  void ApplyContentDefaults(pugi::xml_node node, ElementType& type, bool typed, bool orderGiven);

  void Resolve();
  void ResolveElementType(ElementType& type);
  void CheckElementRefs(const Particle& particle, const ElementType& owner);

  XdrSchema& schema_;
  NamespaceScope scope_;
  size_t particles_ = 0;
};

[[noreturn]] void FailAt(ptrdiff_t offset, std::string reason) { throw LoadFailure{offset, std::move(reason)}; }
[[noreturn]] void Fail(pugi::xml_node at, std::string reason) { FailAt(at.offset_debug(), std::move(reason)); }

std::string Q(std::string_view text) { return "'" + std::string(text) + "'"; }

// Scope of a node's own declarations, left when the walk of it ends.
class ScopeGuard {
 public:
  ScopeGuard(NamespaceScope& scope, pugi::xml_node node) : scope_(scope) { scope_.Enter(node); }
  ~ScopeGuard() { scope_.Leave(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  NamespaceScope& scope_;
};

bool SchemaLoader::InXdrNamespace(pugi::xml_node node) const {
  std::string uri;
  return scope_.Lookup(PrefixOf(node.name()), uri) && EqualUri(uri, kXdrNamespace);
}

bool SchemaLoader::IsXdr(pugi::xml_node node, std::string_view local) const {
  return node.type() == pugi::node_element && LocalOf(node.name()) == local && InXdrNamespace(node);
}

const char* SchemaLoader::DtAttribute(pugi::xml_node node, std::string_view local) const {
  for (auto attribute : node.attributes()) {
    const std::string_view name = attribute.name();
    std::string uri;
    if (LocalOf(name) == local && !PrefixOf(name).empty() && scope_.Lookup(PrefixOf(name), uri) &&
        EqualUri(uri, kDatatypesNamespace))
      return attribute.value();
  }
  return nullptr;
}

std::string SchemaLoader::ResolveTypeUri(pugi::xml_node at, std::string_view qname) const {
  const std::string_view prefix = PrefixOf(qname);
  if (prefix.empty()) return {};
  std::string uri;
  if (!scope_.Lookup(prefix, uri)) Fail(at, "The prefix " + Q(prefix) + " of the type " + Q(qname) + " is not declared.");
  if (uri.empty()) Fail(at, "The prefix " + Q(prefix) + " of the type " + Q(qname) + " names no namespace.");
  return uri;
}

void SchemaLoader::Load(pugi::xml_node root) {
  ScopeGuard guard(scope_, root);
  if (!IsXdr(root, "Schema"))
    Fail(root, "The root element is not an XDR Schema element in the namespace urn:schemas-microsoft-com:xml-data.");
  for (auto child : root.children()) ReadSchemaChild(child);
  Resolve();
}

void SchemaLoader::ReadSchemaChild(pugi::xml_node node) {
  if (node.type() != pugi::node_element) return;
  ScopeGuard guard(scope_, node);
  if (!InXdrNamespace(node)) return;
  const std::string_view local = LocalOf(node.name());
  if (local == "ElementType") {
    ReadElementType(node);
  } else if (local == "AttributeType") {
    AttributeType type = ReadAttributeType(node);
    if (schema_.attributes.count(type.name)) Fail(node, "The AttributeType " + Q(type.name) + " is declared twice.");
    const std::string name = type.name;
    schema_.attributes.emplace(name, std::move(type));
  } else if (local != "description" && local != "extends") {
    Fail(node, "The element " + Q(node.name()) + " is not allowed in Schema.");
  }
}

void SchemaLoader::ReadElementType(pugi::xml_node node) {
  ElementType type;
  type.name = node.attribute("name").value();
  if (type.name.empty()) Fail(node, "An ElementType has no name.");
  if (schema_.elements.count(type.name)) Fail(node, "The ElementType " + Q(type.name) + " is declared twice.");
  bool typed = false;
  ReadValueType(node, type.value, typed);
  const std::string_view model = node.attribute("model").value();
  if (!model.empty() && model != "open" && model != "closed")
    Fail(node, "The model of ElementType " + Q(type.name) + " must be open or closed, not " + Q(model) + ".");
  type.open = model != "closed";
  type.model.isGroup = true;
  type.model.order = ReadOrder(node, Order::Seq);
  for (auto child : node.children()) ReadElementTypeChild(child, type, node);
  typed = typed || type.value.type != XdrDataType::None;
  ApplyContentDefaults(node, type, typed, !node.attribute("order").empty());
  const std::string name = type.name;
  schema_.elements.emplace(name, std::move(type));
}

void SchemaLoader::ApplyContentDefaults(pugi::xml_node node, ElementType& type, bool typed, bool orderGiven) {
  const std::string_view content = node.attribute("content").value();
  if (content.empty())
    type.content = typed ? Content::TextOnly : Content::Mixed;
  else if (content == "empty")
    type.content = Content::Empty;
  else if (content == "textOnly")
    type.content = Content::TextOnly;
  else if (content == "eltOnly")
    type.content = Content::EltOnly;
  else if (content == "mixed")
    type.content = Content::Mixed;
  else
    Fail(node, "The content of ElementType " + Q(type.name) + " must be empty, textOnly, eltOnly or mixed, not " +
                   Q(content) + ".");
  if (typed && type.content != Content::TextOnly)
    Fail(node, "The ElementType " + Q(type.name) + " has a dt:type, so its content must be textOnly.");
  const bool hasElements = !type.model.children.empty();
  if (hasElements && (type.content == Content::Empty || type.content == Content::TextOnly))
    Fail(node, "The ElementType " + Q(type.name) + " declares child elements but its content is " + Q(content) + ".");
  if (type.content == Content::Mixed) {
    if (orderGiven && type.model.order != Order::Many)
      Fail(node, "The ElementType " + Q(type.name) + " has mixed content, which requires order many.");
    type.model.order = Order::Many;
  }
}

void SchemaLoader::ReadElementTypeChild(pugi::xml_node node, ElementType& type, pugi::xml_node owner) {
  if (node.type() != pugi::node_element) return;
  ScopeGuard guard(scope_, node);
  if (!InXdrNamespace(node)) return;
  const std::string_view local = LocalOf(node.name());
  if (local == "element") {
    type.model.children.push_back(ReadElementRef(node));
  } else if (local == "group") {
    type.model.children.push_back(ReadGroup(node, 1));
  } else if (local == "AttributeType") {
    AttributeType attribute = ReadAttributeType(node);
    if (type.localAttributes.count(attribute.name))
      Fail(node, "The AttributeType " + Q(attribute.name) + " is declared twice in ElementType " + Q(type.name) + ".");
    const std::string name = attribute.name;
    type.localAttributes.emplace(name, std::move(attribute));
  } else if (local == "attribute") {
    type.attributes.push_back(ReadAttributeUse(node));
  } else if (local == "datatype") {
    bool present = false;
    ReadDatatypeChild(node, type.value, present);
  } else if (local != "description" && local != "extends") {
    Fail(node, "The element " + Q(node.name()) + " is not allowed in ElementType " + Q(owner.attribute("name").value()) + ".");
  }
}

AttributeType SchemaLoader::ReadAttributeType(pugi::xml_node node) {
  AttributeType type;
  type.name = node.attribute("name").value();
  if (type.name.empty()) Fail(node, "An AttributeType has no name.");
  bool present = false;
  ReadValueType(node, type.value, present);
  for (auto child : node.children()) {
    ScopeGuard guard(scope_, child);
    if (IsXdr(child, "datatype")) ReadDatatypeChild(child, type.value, present);
  }
  std::optional<bool> required;
  ReadRequired(node, required);
  type.required = required.value_or(false);
  if (auto value = node.attribute("default"); !value.empty()) {
    const std::string problem = CheckValue(type.value, value.value());
    if (!problem.empty()) Fail(node, "The default of AttributeType " + Q(type.name) + " is not valid: " + problem);
    type.defaultValue = value.value();
  }
  return type;
}

AttributeUse SchemaLoader::ReadAttributeUse(pugi::xml_node node) {
  AttributeUse use;
  const std::string_view qname = node.attribute("type").value();
  if (qname.empty()) Fail(node, "An attribute element has no type.");
  use.uri = ResolveTypeUri(node, qname);
  use.prefix = std::string(PrefixOf(qname));
  use.offset = node.offset_debug();
  use.name = std::string(LocalOf(qname));
  if (auto value = node.attribute("default"); !value.empty()) use.defaultValue = value.value();
  ReadRequired(node, use.required);
  return use;
}

Particle SchemaLoader::ReadElementRef(pugi::xml_node node) {
  if (++particles_ > kMaxParticles) Fail(node, "The schema declares too many content particles.");
  Particle particle;
  const std::string_view qname = node.attribute("type").value();
  if (qname.empty()) Fail(node, "An element element has no type.");
  particle.uri = ResolveTypeUri(node, qname);
  particle.name = std::string(LocalOf(qname));
  particle.offset = node.offset_debug();
  ReadOccurrence(node, particle);
  return particle;
}

Particle SchemaLoader::ReadGroup(pugi::xml_node node, int depth) {
  if (depth > kMaxGroupDepth) Fail(node, "Groups are nested too deeply.");
  if (++particles_ > kMaxParticles) Fail(node, "The schema declares too many content particles.");
  Particle group;
  group.isGroup = true;
  group.order = ReadOrder(node, Order::Seq);
  ReadOccurrence(node, group);
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    ScopeGuard guard(scope_, child);
    if (!InXdrNamespace(child)) continue;
    const std::string_view local = LocalOf(child.name());
    if (local == "element")
      group.children.push_back(ReadElementRef(child));
    else if (local == "group")
      group.children.push_back(ReadGroup(child, depth + 1));
    else if (local != "description")
      Fail(child, "The element " + Q(child.name()) + " is not allowed in a group.");
  }
  return group;
}

void SchemaLoader::ReadOccurrence(pugi::xml_node node, Particle& particle) {
  const std::string_view minOccurs = node.attribute("minOccurs").value();
  const std::string_view maxOccurs = node.attribute("maxOccurs").value();
  if (!minOccurs.empty() && minOccurs != "0" && minOccurs != "1")
    Fail(node, "minOccurs must be 0 or 1, not " + Q(minOccurs) + ".");
  if (!maxOccurs.empty() && maxOccurs != "1" && maxOccurs != "*")
    Fail(node, "maxOccurs must be 1 or *, not " + Q(maxOccurs) + ".");
  particle.optional = minOccurs == "0";
  particle.repeated = maxOccurs == "*";
}

Order SchemaLoader::ReadOrder(pugi::xml_node node, Order fallback) {
  const std::string_view order = node.attribute("order").value();
  if (order.empty()) return fallback;
  if (order == "seq") return Order::Seq;
  if (order == "one") return Order::One;
  if (order == "many") return Order::Many;
  Fail(node, "The order must be seq, one or many, not " + Q(order) + ".");
}

void SchemaLoader::ReadValueType(pugi::xml_node node, ValueType& value, bool& present) {
  const char* type = DtAttribute(node, "type");
  const char* values = DtAttribute(node, "values");
  if (type) {
    const auto parsed = DataTypeFromName(type);
    if (!parsed) Fail(node, Q(type) + " is not a valid dt:type.");
    value.type = *parsed;
    present = true;
  }
  if (values) value.values = SplitTokens(values);
  if (value.type == XdrDataType::Enumeration && value.values.empty())
    Fail(node, "An enumeration needs its words in dt:values.");
}

void SchemaLoader::ReadDatatypeChild(pugi::xml_node node, ValueType& value, bool& present) {
  if (!DtAttribute(node, "type")) Fail(node, "A datatype element has no dt:type.");
  ReadValueType(node, value, present);
}

bool SchemaLoader::ReadRequired(pugi::xml_node node, std::optional<bool>& required) {
  const std::string_view text = node.attribute("required").value();
  if (text.empty()) return false;
  if (text != "yes" && text != "no") Fail(node, "required must be yes or no, not " + Q(text) + ".");
  required = text == "yes";
  return true;
}

void SchemaLoader::Resolve() {
  for (auto& entry : schema_.elements) ResolveElementType(entry.second);
}

void SchemaLoader::ResolveElementType(ElementType& type) {
  for (size_t i = 0; i < type.attributes.size(); ++i) {
    AttributeUse& use = type.attributes[i];
    for (size_t j = 0; j < i; ++j)
      if (type.attributes[j].uri == use.uri && type.attributes[j].name == use.name)
        FailAt(use.offset, "The ElementType " + Q(type.name) + " refers to the attribute " + Q(use.name) + " twice.");
    if (!use.uri.empty()) continue;
    const auto local = type.localAttributes.find(use.name);
    use.type = local != type.localAttributes.end() ? &local->second : schema_.FindAttribute(use.name);
    if (!use.type)
      FailAt(use.offset, "The ElementType " + Q(type.name) + " refers to the undeclared AttributeType " + Q(use.name) + ".");
    if (use.defaultValue) {
      const std::string problem = CheckValue(use.type->value, *use.defaultValue);
      if (!problem.empty()) FailAt(use.offset, "The default of attribute " + Q(use.name) + " is not valid: " + problem);
    }
  }
  CheckElementRefs(type.model, type);
  type.automaton.Build(type.model);
}

void SchemaLoader::CheckElementRefs(const Particle& particle, const ElementType& owner) {
  if (!particle.isGroup) {
    if (particle.uri.empty() && !schema_.FindElement(particle.name))
      FailAt(particle.offset, "The ElementType " + Q(owner.name) + " refers to the undeclared ElementType " + Q(particle.name) + ".");
    return;
  }
  for (const auto& child : particle.children) CheckElementRefs(child, owner);
}

std::shared_ptr<const XdrSchema> LoadParsed(pugi::xml_document& doc, std::string_view source, XmlError* error) {
  auto schema = std::make_shared<XdrSchema>();
  try {
    SchemaLoader(*schema).Load(doc.document_element());
  } catch (const LoadFailure& failure) {
    if (error) {
      *error = XmlError{};
      error->code = XML_E_INVALID;
      error->reason = FinishReason("Invalid XDR schema: " + failure.reason);
      Locate(source, TagOffset(source, failure.offset), *error);
    }
    return nullptr;
  }
  return schema;
}

}  // namespace

std::shared_ptr<const XdrSchema> LoadXdrSchemaFromText(std::string_view utf8Text, XmlError* error) {
  pugi::xml_document doc;
  const auto result = doc.load_buffer(utf8Text.data(), utf8Text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result || !doc.document_element()) {
    if (error) {
      *error = XmlError{};
      error->code = XML_E_NOTWF;
      error->reason = FinishReason(std::string("The schema is not well-formed: ") +
                                   (result ? "it has no root element" : result.description()) + ".");
      Locate(utf8Text, result.offset, *error);
    }
    return nullptr;
  }
  return LoadParsed(doc, utf8Text, error);
}

std::shared_ptr<const XdrSchema> LoadXdrSchemaFromText(std::wstring_view text, XmlError* error) {
  return LoadXdrSchemaFromText(std::string_view(WideToUtf8(text)), error);
}

namespace {

// The whole of a schema file; false when it cannot be read. Only a regular
// file is read, and its open never waits (a named pipe without a writer).
bool ReadSchemaFile(const std::string& native, std::string* bytes, std::wstring* reason) {
  const UserFile file = OpenUserFile(native, O_RDONLY);
  *reason = NotAFileReason(file);
  if (file.fd < 0) return false;
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(file.fd);
  return ok;
}

}  // namespace

std::shared_ptr<const XdrSchema> LoadXdrSchema(const std::wstring& path, XmlError* error) {
  std::string bytes;
  std::wstring reason;
  if (!ReadSchemaFile(NativePath(path), &bytes, &reason)) {
    if (error) {
      *error = XmlError{};
      error->code = XML_E_SCHEMA_NOT_FOUND;
      error->reason = (reason.empty() ? L"The system cannot locate the object specified.\r\n" : reason) +
                      L"Error processing resource '" + path + L"'.\r\n";
    }
    return nullptr;
  }
  return LoadXdrSchemaFromText(std::string_view(DecodeXmlBytes(bytes)), error);
}

}  // namespace qx::xml
