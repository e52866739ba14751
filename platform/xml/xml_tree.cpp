#include "xml_tree.h"

#include <algorithm>

#include "xml_mirror.h"

namespace qx::xml {

namespace {

// Subtrees are walked with explicit stacks: documents built through the DOM
// can nest deeper than the C++ stack allows.
template <class Visit>
void ForEachInSubtree(Node* root, Visit visit) {
  std::vector<Node*> stack{root};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    visit(n);
    for (Node* a : n->attributes) visit(a);
    for (Node* c = n->firstChild; c; c = c->next) stack.push_back(c);
  }
}

// Frees a subtree without a stack of its own: down the first children,
// freeing each node on the way back up.
void FreeSubtree(Node* root) {
  Node* n = root;
  for (;;) {
    while (n->firstChild) n = n->firstChild;
    Node* up = n == root ? nullptr : n->parent;
    Node* next = n == root ? nullptr : n->next;
    if (up) up->firstChild = next;  // n leaves the tree
    for (Node* a : n->attributes) DestroyNode(a);
    DestroyNode(n);
    if (next) {
      n = next;
    } else if (up) {
      n = up;
    } else {
      return;
    }
  }
}

bool AnyPinned(Node* root) {
  bool pinned = false;
  ForEachInSubtree(root, [&](Node* n) { pinned = pinned || n->pins != 0; });
  return pinned;
}

void RemoveDetached(DocState* doc, Node* root) {
  auto it = std::find(doc->detached.begin(), doc->detached.end(), root);
  if (it == doc->detached.end()) return;
  *it = doc->detached.back();
  doc->detached.pop_back();
}

// Takes a node out of wherever it is: its parent's children, its element's
// attributes, or the detached set.
void Unlink(Node* node) {
  Node* parent = node->parent;
  if (!parent) {
    RemoveDetached(node->doc, node);
    return;
  }
  if (node->type == NODE_ATTRIBUTE) {
    auto& attrs = parent->attributes;
    attrs.erase(std::remove(attrs.begin(), attrs.end(), node), attrs.end());
  } else {
    (node->prev ? node->prev->next : parent->firstChild) = node->next;
    (node->next ? node->next->prev : parent->lastChild) = node->prev;
  }
  node->parent = node->prev = node->next = nullptr;
  Touch(parent);
}

void MoveToDoc(Node* root, DocState* target) {
  DocState* source = root->doc;
  ForEachInSubtree(root, [&](Node* n) {
    source->refs -= n->pins;
    target->refs += n->pins;
    n->doc = target;
  });
  Changed(source);
  Changed(target);
  if (source->refs == 0) delete source;
}

// Brings a node from wherever it is into `doc`'s detached set.
void Adopt(Node* node, DocState* doc) {
  Unlink(node);
  if (node->doc != doc) MoveToDoc(node, doc);
}

bool CanHaveChild(DOMNodeType parent, DOMNodeType child) {
  switch (parent) {
    case NODE_ELEMENT:
    case NODE_DOCUMENT_FRAGMENT:
      return child == NODE_ELEMENT || child == NODE_TEXT || child == NODE_CDATA_SECTION ||
             child == NODE_PROCESSING_INSTRUCTION || child == NODE_COMMENT || child == NODE_ENTITY_REFERENCE;
    case NODE_DOCUMENT:
      return child == NODE_ELEMENT || child == NODE_PROCESSING_INSTRUCTION || child == NODE_COMMENT ||
             child == NODE_DOCUMENT_TYPE;
    default:
      return false;
  }
}

void Link(Node* parent, Node* child, Node* before) {
  child->parent = parent;
  child->next = before;
  child->prev = before ? before->prev : parent->lastChild;
  (child->prev ? child->prev->next : parent->firstChild) = child;
  (before ? before->prev : parent->lastChild) = child;
}

}  // namespace

std::recursive_mutex& XmlLock() {
  // Never destroyed: objects may be released while the process exits.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

void Changed(DocState* doc) {
  static uint64_t last = 0;  // under XmlLock()
  doc->generation = ++last;
}

uint64_t NewValidationStamp() {
  static uint64_t last = 0;  // under XmlLock()
  return ++last;
}

Node::Node(DocState* owner, DOMNodeType kind, NodeStore* memory)
    : doc(owner), type(kind), store(memory), name(memory), value(memory), nsUri(memory), attributes(memory) {}

void NodeStore::BeginBulk(size_t hint) {
  m_bulk = true;
  if (!m_blocks || m_blocks->size - m_blocks->used < hint / 2) {
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + hint));
    *block = Block{m_blocks, hint, 0, 0};
    m_blocks = block;
  }
}

void NodeStore::EndBulk() {
  m_bulk = false;
  if (m_blocks && m_blocks->live == 0) {  // nothing was cut from it
    Block* empty = m_blocks;
    m_blocks = empty->next;
    ::operator delete(empty);
  }
}

void NodeStore::Release() {
  if (--m_refs == 0) delete this;
}

NodeStore::~NodeStore() {
  while (m_blocks) {
    Block* next = m_blocks->next;
    ::operator delete(m_blocks);
    m_blocks = next;
  }
}

void* NodeStore::FromBlock(size_t bytes, size_t alignment) {
  Block* block = m_blocks;
  if (block) {
    char* base = reinterpret_cast<char*>(block + 1);
    const size_t at = (block->used + alignment - 1) & ~(alignment - 1);
    if (at + bytes <= block->size) {
      block->used = at + bytes;
      ++block->live;
      return base + at;
    }
  }
  const size_t size = std::max(bytes + alignment, block ? 2 * block->size : size_t{4096});
  auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + size));
  *fresh = Block{m_blocks, size, 0, 0};
  m_blocks = fresh;
  return FromBlock(bytes, alignment);
}

void* NodeStore::do_allocate(size_t bytes, size_t alignment) {
  if (m_bulk && alignment <= alignof(std::max_align_t)) return FromBlock(bytes, alignment);
  return ::operator new(bytes, std::align_val_t(alignment));
}

void NodeStore::do_deallocate(void* p, size_t bytes, size_t alignment) {
  for (Block** link = &m_blocks; *link; link = &(*link)->next) {
    Block* block = *link;
    char* base = reinterpret_cast<char*>(block + 1);
    if (static_cast<char*>(p) < base || static_cast<char*>(p) >= base + block->size) continue;
    // A block left empty goes, unless a load is still cutting from it.
    if (--block->live == 0 && !(m_bulk && block == m_blocks)) {
      *link = block->next;
      ::operator delete(block);
    }
    return;
  }
  ::operator delete(p, bytes, std::align_val_t(alignment));
}

Node* MakeNode(DocState* doc, DOMNodeType type) {
  NodeStore* store = doc->store;
  void* memory = store->allocate(sizeof(Node), alignof(Node));
  store->AddRef();
  return new (memory) Node(doc, type, store);
}

void DestroyNode(Node* node) {
  NodeStore* store = node->store;
  node->~Node();
  store->deallocate(node, sizeof(Node), alignof(Node));
  store->Release();
}

DocState::DocState() : store(new NodeStore), document(MakeNode(this, NODE_DOCUMENT)), detached(store) { Changed(this); }

DocState::~DocState() {
  FreeSubtree(document);
  for (Node* root : detached) FreeSubtree(root);
  if (schemas) schemas->Release();
  detached.clear();
  detached.shrink_to_fit();  // its room came from the store, which may go now
  store->Release();
}

DocState* NewDocState() { return new DocState(); }

Node* NewNode(DocState* doc, DOMNodeType type, std::wstring_view name, std::wstring_view value) {
  Node* node = MakeNode(doc, type);
  node->name = name;
  node->value = value;
  doc->detached.push_back(node);
  Changed(doc);
  return node;
}

Node* AppendNewChild(Node* parent, DOMNodeType type, std::wstring_view name, std::wstring_view value) {
  Node* node = MakeNode(parent->doc, type);
  node->name = name;
  node->value = value;
  Link(parent, node, nullptr);
  return node;
}

Node* AppendNewAttribute(Node* element, std::wstring_view name, std::wstring_view value) {
  Node* node = MakeNode(element->doc, NODE_ATTRIBUTE);
  node->name = name;
  node->value = value;
  node->parent = element;
  element->attributes.push_back(node);
  return node;
}

void Pin(Node* node) {
  ++node->pins;
  ++node->doc->refs;
}

void CollectIfUnreferenced(Node* node) {
  Node* root = RootOf(node);
  DocState* doc = root->doc;
  if (root == doc->document || AnyPinned(root)) return;
  RemoveDetached(doc, root);
  FreeSubtree(root);
  Changed(doc);
}

void Unpin(Node* node) {
  DocState* doc = node->doc;
  --node->pins;
  --doc->refs;
  if (node->pins == 0) CollectIfUnreferenced(node);
  if (doc->refs == 0) delete doc;
}

Node* RootOf(Node* node) {
  while (node->parent) node = node->parent;
  return node;
}

bool IsAncestorOrSelf(const Node* ancestor, const Node* node) {
  for (; node; node = node->parent)
    if (node == ancestor) return true;
  return false;
}

HRESULT InsertChild(Node* parent, Node* child, Node* before) {
  if (!CanHaveChild(parent->type, child->type)) return E_FAIL;
  if (before && (before->parent != parent || before->type == NODE_ATTRIBUTE)) return E_INVALIDARG;
  if (IsAncestorOrSelf(child, parent)) return E_FAIL;
  if (parent->type == NODE_DOCUMENT && child->type == NODE_ELEMENT) {
    for (Node* c = parent->firstChild; c; c = c->next)
      if (c->type == NODE_ELEMENT && c != child) return E_FAIL;
  }
  if (before == child) before = child->next;
  Adopt(child, parent->doc);
  Link(parent, child, before);
  Touch(parent);
  return S_OK;
}

void DetachChild(Node* child) {
  if (!child->parent) return;
  Unlink(child);
  child->doc->detached.push_back(child);
}

void ReplaceDocumentContent(DocState* doc, const std::vector<Node*>& nodes) {
  std::vector<Node*> old;
  while (Node* c = doc->document->firstChild) {
    DetachChild(c);
    old.push_back(c);
  }
  for (Node* n : nodes) {
    RemoveDetached(doc, n);
    Link(doc->document, n, nullptr);
  }
  for (Node* n : old) CollectIfUnreferenced(n);
  Changed(doc);
}

Node* FindAttribute(const Node* element, std::wstring_view name) {
  for (Node* a : element->attributes)
    if (a->name == name) return a;
  return nullptr;
}

HRESULT SetAttributeNode(Node* element, Node* attribute, Node** replaced) {
  *replaced = nullptr;
  if (element->type != NODE_ELEMENT || attribute->type != NODE_ATTRIBUTE) return E_FAIL;
  if (attribute->parent == element) return S_OK;
  if (attribute->parent) return E_FAIL;  // in use by another element
  Adopt(attribute, element->doc);
  attribute->parent = element;
  for (Node*& slot : element->attributes) {
    if (slot->name == attribute->name) {
      Node* old = slot;
      slot = attribute;
      old->parent = nullptr;
      element->doc->detached.push_back(old);
      *replaced = old;
      Touch(element);
      return S_OK;
    }
  }
  element->attributes.push_back(attribute);
  Touch(element);
  return S_OK;
}

void RemoveAttributeNode(Node* element, Node* attribute) {
  if (attribute->parent != element) return;
  Unlink(attribute);
  element->doc->detached.push_back(attribute);
}

namespace {

Node* CopyOne(const Node* src, DocState* target) {
  Node* copy = MakeNode(target, src->type);
  copy->name = src->name;
  copy->value = src->value;
  copy->nsUri = src->nsUri;
  copy->specified = src->specified;
  for (const Node* a : src->attributes) {
    Node* ac = CopyOne(a, target);
    ac->parent = copy;
    copy->attributes.push_back(ac);
  }
  return copy;
}

}  // namespace

Node* CloneNode(const Node* node, bool deep, DocState* target) {
  Node* root = CopyOne(node, target);
  target->detached.push_back(root);
  Changed(target);
  if (!deep) return root;
  std::vector<std::pair<const Node*, Node*>> stack{{node, root}};
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    for (const Node* c = src->firstChild; c; c = c->next) {
      Node* copy = CopyOne(c, target);
      Link(dst, copy, nullptr);
      stack.push_back({c, copy});
    }
  }
  return root;
}

bool HasCharacterData(DOMNodeType type) {
  return type == NODE_TEXT || type == NODE_CDATA_SECTION || type == NODE_COMMENT ||
         type == NODE_PROCESSING_INSTRUCTION || type == NODE_ATTRIBUTE;
}

}  // namespace qx::xml
