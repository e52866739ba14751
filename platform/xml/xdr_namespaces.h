// Namespaces of a pugixml tree, which keeps names as written: the prefix
// and local part of a name, the in-scope declarations while walking the
// tree, and the comparison of schema URIs.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace qx::xml::xdr {

inline constexpr std::string_view kXdrNamespace = "urn:schemas-microsoft-com:xml-data";
inline constexpr std::string_view kDatatypesNamespace = "urn:schemas-microsoft-com:datatypes";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view PrefixOf(std::string_view qname);  // "" when unprefixed
std::string_view LocalOf(std::string_view qname);
bool IsNamespaceDeclaration(std::string_view attributeName);

// Schema URIs name files, and file names on the system's home platform
// compare without regard to case: "x-schema:FdtFFFmsSchema.xml" and
// "x-schema:FdtFFFMSSchema.xml" are the same schema.
bool EqualUri(std::string_view a, std::string_view b);
bool IsSchemaUri(std::string_view uri);  // "x-schema:..."

// The declarations in scope while walking down a tree.
class NamespaceScope {
 public:
  // Back to no declarations, keeping the room grown so far.
  void Clear() {
    bindings_.clear();
    bound_.clear();
    marks_.clear();
  }
  void Enter(pugi::xml_node element);
  void Leave();
  // Adds a declaration to the innermost element (one the walk itself wrote).
  void Bind(std::string prefix, std::string uri);
  // The URI bound to a prefix ("" = default namespace); false when the
  // prefix is not declared. The undeclared default namespace is "".
  bool Lookup(std::string_view prefix, std::string& uri) const;
  // The same as a view, valid while the tree and the binding stand.
  bool Lookup(std::string_view prefix, std::string_view& uri) const;
  // A prefix bound to the URI in scope, if any ("" = the default namespace).
  bool PrefixFor(std::string_view uri, std::string& prefix) const;

 private:
  // Views of the tree's declarations, or of what Bind was given.
  std::vector<std::pair<std::string_view, std::string_view>> bindings_;
  std::deque<std::string> bound_;
  std::vector<size_t> marks_;
};

// Scope of one element, found by walking its ancestors.
NamespaceScope ScopeOf(pugi::xml_node element);

}  // namespace qx::xml::xdr
