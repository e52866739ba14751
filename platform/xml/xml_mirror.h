// Selection: XPath evaluated by pugixml on a pugixml copy ("mirror") of the
// tree that holds the context node. Names in the copy are the qualified names
// as written, so a step matches prefix and local name literally, whatever
// namespace a prefix stands for (MSXML's behaviour without a namespace
// table). The copy is kept until the document changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "xml_tree.h"

namespace qx::xml {

class Mirror {
 public:
  // Room for `count` mappings.
  void Reserve(size_t count) { m_toNode.reserve(count); }
  void Map(pugi::xml_node copy, Node* node);
  void Map(pugi::xml_attribute copy, Node* node);
  Node* NodeOf(const pugi::xpath_node& copy) const;
  // The same by pugixml's node or attribute object.
  Node* NodeOf(const void* copy) const;
  // The copy of a node of the mirrored tree (its handle is kept in the node).
  pugi::xml_node ElementOf(const Node* node) const;
  pugi::xml_attribute AttributeOf(const Node* attribute) const;

  pugi::xml_document doc;
  Node* root = nullptr;
  uint64_t generation = 0;

 private:
  // pugixml node or attribute -> model node, sorted on first lookup.
  mutable std::vector<std::pair<const void*, Node*>> m_toNode;
  mutable bool m_sorted = true;
};

// The mirror of the tree that holds `node`, built or reused.
Mirror* MirrorOf(Node* node);
// A fresh copy of the tree under `root`, owned by the caller. It takes the
// nodes' copy handles: drop the document's cached mirror when it goes.
std::unique_ptr<Mirror> BuildMirror(Node* root);

// Evaluates an XPath expression at the context node; the nodes selected, in
// document order. E_FAIL for an expression that does not parse or gives no
// node set. Compiled expressions are kept by their text.
HRESULT SelectNodes(Node* context, std::wstring_view expression, std::vector<Node*>* result);
// The first node selected, or null (S_OK either way).
HRESULT SelectSingleNode(Node* context, std::wstring_view expression, Node** result);

}  // namespace qx::xml
