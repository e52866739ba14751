#include "xml_nsfixup.h"

namespace qx::xml {

std::wstring DeclarationName(std::wstring_view prefix) {
  std::wstring name = L"xmlns";
  if (!prefix.empty()) {
    name += L':';
    name += prefix;
  }
  return name;
}

void EnterElement(const Node* element, NamespaceScope* scope, std::vector<NamespaceBinding>* extra) {
  extra->clear();
  scope->Push();
  for (const Node* a : element->attributes)
    if (IsNamespaceDeclaration(a->name)) scope->Bind(DeclaredPrefix(a->name), a->value);
  auto need = [&](std::wstring_view prefix, std::wstring_view uri) {
    if (prefix == L"xml" || prefix == L"xmlns") return;
    if (!prefix.empty() && uri.empty()) return;  // a prefixed name in no namespace has no declaration
    const std::wstring* bound = scope->Find(prefix);
    if ((bound ? std::wstring_view(*bound) : std::wstring_view()) == uri) return;
    // The element's own declaration of the prefix wins over what it was made in.
    if (FindAttribute(element, DeclarationName(prefix))) return;
    extra->push_back({std::wstring(prefix), std::wstring(uri)});
    scope->Bind(prefix, uri);
  };
  need(PrefixOf(element->name), element->nsUri);
  for (const Node* a : element->attributes) {
    if (IsNamespaceDeclaration(a->name)) continue;
    std::wstring_view prefix = PrefixOf(a->name);
    if (!prefix.empty()) need(prefix, a->nsUri);
  }
}

}  // namespace qx::xml
