// The document model behind the MSXML objects. Every node belongs to one
// document state; a node is either in the document's tree or in a detached
// subtree (created and not yet inserted, or removed), which the document
// keeps while anything refers into it. COM objects and node lists "pin" the
// nodes they stand for: a pinned node, its subtree and its ancestors stay
// alive, and the document state lives while any of its nodes is pinned.
// Every function here runs under XmlLock().
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include "xml/msxml.h"
#include "xml_errors.h"

namespace qx::xml {

class DocState;
class Mirror;
class NodeStore;
enum class XdrDataType;

// One lock for the whole XML layer: documents hand nodes to each other, so a
// lock per document would have to be taken in pairs.
std::recursive_mutex& XmlLock();

// Made by MakeNode and freed by DestroyNode only: its texts live in the
// store of the document it was made in, which outlives it.
struct Node {
  Node(DocState* owner, DOMNodeType kind, NodeStore* memory);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  DocState* doc;
  DOMNodeType type;
  NodeStore* store;     // where the node and its texts are allocated
  std::pmr::wstring name;   // qualified name; the target of a processing instruction
  std::pmr::wstring value;  // character data, attribute value, instruction data
  std::pmr::wstring nsUri;  // namespace of an element or attribute, fixed when it is made
  Node* parent = nullptr;  // for an attribute: its element
  Node* firstChild = nullptr;
  Node* lastChild = nullptr;
  Node* prev = nullptr;
  Node* next = nullptr;
  std::pmr::vector<Node*> attributes;  // owned; elements only
  uint32_t pins = 0;
  void* wrapper = nullptr;  // the live COM object of the node, if any
  void* copy = nullptr;     // its node in the selection view last built for its tree
  bool specified = true;    // false for an attribute added from a schema default
  // The data type validation found declared for the node, valid while
  // typeStamp is its document's validation stamp (DataTypeOf).
  XdrDataType declaredType{};
  uint64_t typeStamp = 0;
};

// What the last load reported.
struct ParseErrorInfo {
  XmlError error;
  long filepos = 0;
  std::wstring url;
};

// The memory of the nodes made in one document and of their texts. While a
// load builds a document (bulk), nodes and texts are cut from large blocks,
// a block freed once nothing in it is in use; at other times each is
// allocated on its own. It lives while its document or any node made in it
// does, since a node can move to another document.
class NodeStore final : public std::pmr::memory_resource {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  // A load begins or ends; `hint` is the size of the first block.
  void BeginBulk(size_t hint);
  void EndBulk();
  void AddRef() { ++m_refs; }
  void Release();

 private:
  ~NodeStore() override;
  struct Block {
    Block* next;
    size_t size;   // bytes after the header
    size_t used;
    size_t live;   // allocations in it not yet given back
  };
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  void* FromBlock(size_t bytes, size_t alignment);

  Block* m_blocks = nullptr;  // the newest first
  bool m_bulk = false;
  size_t m_refs = 1;  // the document's, and one for each node
};

// A node of `doc`, made in its store; DestroyNode frees it.
Node* MakeNode(DocState* doc, DOMNodeType type);
void DestroyNode(Node* node);

class DocState {
 public:
  DocState();
  ~DocState();
  DocState(const DocState&) = delete;
  DocState& operator=(const DocState&) = delete;

  NodeStore* store;  // made before the document node
  Node* document;
  std::pmr::vector<Node*> detached;  // roots of subtrees outside the tree
  uint64_t generation = 0;      // changes with every change of any node
  long refs = 0;                // pins on nodes of this document

  bool async = true;
  bool validateOnParse = true;
  bool resolveExternals = true;
  bool preserveWhiteSpace = false;
  std::wstring selectionLanguage = L"XSLPattern";
  std::wstring selectionNamespaces;
  IUnknown* schemas = nullptr;  // the attached schema collection (a reference)
  ParseErrorInfo lastError;
  std::wstring url;
  std::unique_ptr<Mirror> mirror;  // the XPath view of the last tree selected in
  // The load that validated the content against the schemas still
  // attached: the nodes it typed carry the stamp. 0: none.
  uint64_t validationStamp = 0;
};

// A stamp no earlier validation carried.
uint64_t NewValidationStamp();

// A new document state with its document node; nothing pins it yet.
DocState* NewDocState();
// A new detached node of the document.
Node* NewNode(DocState* doc, DOMNodeType type, std::wstring_view name = {}, std::wstring_view value = {});

// New nodes made straight into place while a document is built.
Node* AppendNewChild(Node* parent, DOMNodeType type, std::wstring_view name, std::wstring_view value);
Node* AppendNewAttribute(Node* element, std::wstring_view name, std::wstring_view value);

void Pin(Node* node);
// Drops a pin; frees the node's detached subtree when nothing refers into it
// any more, and the document state when none of its nodes is pinned.
void Unpin(Node* node);
// Frees the detached subtree that holds the node when nothing is pinned in it.
void CollectIfUnreferenced(Node* node);

// Records a change of a document (selection views and child lists are
// rebuilt). Generations are unique across documents, so a view never takes
// another document's state for its own.
void Changed(DocState* doc);
inline void Touch(Node* node) { Changed(node->doc); }

// The topmost ancestor (an attribute counts its element as parent).
Node* RootOf(Node* node);
bool IsAncestorOrSelf(const Node* ancestor, const Node* node);

// Child insertion with the checks of the DOM: E_FAIL for a node kind that
// cannot go there (a second document element, text under the document, an
// attribute or document as a child, a node under itself), E_INVALIDARG for a
// reference child of another parent. The child leaves its old place first,
// also when that is in another document.
HRESULT InsertChild(Node* parent, Node* child, Node* before);
// Takes a child out of its parent into the document's detached set.
void DetachChild(Node* child);
// Replaces the document's children by `nodes` (detached nodes of the same
// document); the old children become detached.
void ReplaceDocumentContent(DocState* doc, const std::vector<Node*>& nodes);

// Attributes: find by qualified name; set (replacing one of the same name,
// which becomes detached and is returned); remove into the detached set.
Node* FindAttribute(const Node* element, std::wstring_view name);
HRESULT SetAttributeNode(Node* element, Node* attribute, Node** replaced);
void RemoveAttributeNode(Node* element, Node* attribute);

// A copy in `target` (detached), with the subtree when deep. Attributes of
// an element are always copied.
Node* CloneNode(const Node* node, bool deep, DocState* target);

// Node kinds that have a value of their own.
bool HasCharacterData(DOMNodeType type);

}  // namespace qx::xml
