#include "xdr_namespaces.h"

namespace qx::xml::xdr {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view PrefixOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view LocalOf(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool IsNamespaceDeclaration(std::string_view attributeName) {
  return attributeName == "xmlns" || attributeName.substr(0, 6) == "xmlns:";
}

bool EqualUri(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // mostly: a schema's URI as the document writes it
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool IsSchemaUri(std::string_view uri) { return uri.size() > 9 && EqualUri(uri.substr(0, 9), "x-schema:"); }

void NamespaceScope::Enter(pugi::xml_node element) {
  marks_.push_back(bindings_.size());
  for (auto attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name == "xmlns")
      bindings_.emplace_back(std::string_view(), attribute.value());
    else if (name.substr(0, 6) == "xmlns:")
      bindings_.emplace_back(name.substr(6), attribute.value());
  }
}

void NamespaceScope::Leave() {
  if (marks_.empty()) return;
  bindings_.resize(marks_.back());
  marks_.pop_back();
}

void NamespaceScope::Bind(std::string prefix, std::string uri) {
  bound_.push_back(std::move(prefix));
  const std::string_view boundPrefix = bound_.back();
  bound_.push_back(std::move(uri));
  bindings_.emplace_back(boundPrefix, bound_.back());
}

bool NamespaceScope::Lookup(std::string_view prefix, std::string_view& uri) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->first == prefix) {
      uri = it->second;
      return true;
    }
  if (prefix == "xml") {
    uri = kXmlNamespace;
    return true;
  }
  uri = {};
  return prefix.empty();
}

bool NamespaceScope::Lookup(std::string_view prefix, std::string& uri) const {
  std::string_view view;
  const bool bound = Lookup(prefix, view);
  uri.assign(view);
  return bound;
}

bool NamespaceScope::PrefixFor(std::string_view uri, std::string& prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (!EqualUri(it->second, uri)) continue;
    std::string_view bound;
    // A later declaration of the same prefix hides this one.
    if (Lookup(it->first, bound) && EqualUri(bound, uri)) {
      prefix = it->first;
      return true;
    }
  }
  return false;
}

NamespaceScope ScopeOf(pugi::xml_node element) {
  std::vector<pugi::xml_node> chain;
  for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) chain.push_back(node);
  NamespaceScope scope;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) scope.Enter(*it);
  return scope;
}

}  // namespace qx::xml::xdr
