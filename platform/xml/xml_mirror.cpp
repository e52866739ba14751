#include "xml_mirror.h"

#include <algorithm>
#include <new>

#include "kernel/utf.h"
#include "xml_chars.h"
#include "xml_nsfixup.h"

namespace qx::xml {

void Mirror::Map(pugi::xml_node copy, Node* node) {
  m_toNode.emplace_back(copy.internal_object(), node);
  m_sorted = false;
  node->copy = copy.internal_object();
}

void Mirror::Map(pugi::xml_attribute copy, Node* node) {
  m_toNode.emplace_back(copy.internal_object(), node);
  m_sorted = false;
  node->copy = copy.internal_object();
}

Node* Mirror::NodeOf(const pugi::xpath_node& copy) const {
  return NodeOf(copy.attribute() ? static_cast<const void*>(copy.attribute().internal_object())
                                 : static_cast<const void*>(copy.node().internal_object()));
}

Node* Mirror::NodeOf(const void* key) const {
  if (!m_sorted) {
    std::sort(m_toNode.begin(), m_toNode.end());
    m_sorted = true;
  }
  auto it = std::lower_bound(m_toNode.begin(), m_toNode.end(), key,
                             [](const std::pair<const void*, Node*>& e, const void* k) { return e.first < k; });
  return it != m_toNode.end() && it->first == key ? it->second : nullptr;
}

pugi::xml_node Mirror::ElementOf(const Node* node) const {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node->copy));
}

pugi::xml_attribute Mirror::AttributeOf(const Node* node) const {
  return pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(node->copy));
}

namespace {

struct Frame {
  Node* node;
  pugi::xml_node parent;
  bool leave;
};

void PushChildren(std::vector<Frame>* stack, Node* node, pugi::xml_node copy) {
  for (Node* c = node->lastChild; c; c = c->prev) stack->push_back({c, copy, false});
}

pugi::xml_node_type CopyType(DOMNodeType type) {
  switch (type) {
    case NODE_TEXT: return pugi::node_pcdata;
    case NODE_CDATA_SECTION: return pugi::node_cdata;
    case NODE_COMMENT: return pugi::node_comment;
    case NODE_PROCESSING_INSTRUCTION: return pugi::node_pi;
    case NODE_DOCUMENT_TYPE: return pugi::node_doctype;
    default: return pugi::node_null;
  }
}

void CopyElement(Mirror* m, std::vector<Frame>* stack, NamespaceScope* scope, Node* n, pugi::xml_node parent) {
  pugi::xml_node e = parent.append_child(pugi::node_element);
  e.set_name(WideToUtf8(n->name).c_str());
  m->Map(e, n);
  std::vector<NamespaceBinding> extra;
  EnterElement(n, scope, &extra);
  for (Node* a : n->attributes) {
    pugi::xml_attribute copy = e.append_attribute(WideToUtf8(a->name).c_str());
    copy.set_value(WideToUtf8(a->value).c_str());
    m->Map(copy, a);
  }
  for (const NamespaceBinding& b : extra)
    e.append_attribute(WideToUtf8(DeclarationName(b.prefix)).c_str()).set_value(WideToUtf8(b.uri).c_str());
  stack->push_back({n, {}, true});
  PushChildren(stack, n, e);
}

void CopyTree(Mirror* m, Node* root) {
  std::vector<Frame> stack;
  NamespaceScope scope;
  if (root->type == NODE_DOCUMENT) {
    m->Map(pugi::xml_node(m->doc), root);
    PushChildren(&stack, root, m->doc);
  } else if (root->type == NODE_ATTRIBUTE) {
    pugi::xml_attribute copy = m->doc.append_child(pugi::node_element).append_attribute(WideToUtf8(root->name).c_str());
    copy.set_value(WideToUtf8(root->value).c_str());
    m->Map(copy, root);
  } else {
    stack.push_back({root, m->doc, false});
  }
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.leave) {
      scope.Pop();
    } else if (f.node->type == NODE_ELEMENT) {
      CopyElement(m, &stack, &scope, f.node, f.parent);
    } else if (pugi::xml_node_type type = CopyType(f.node->type); type != pugi::node_null) {
      pugi::xml_node copy = f.parent.append_child(type);
      if (type == pugi::node_pi) copy.set_name(WideToUtf8(f.node->name).c_str());
      copy.set_value(WideToUtf8(f.node->value).c_str());
      m->Map(copy, f.node);
    }
  }
}

// Compiled expressions by their text as the caller gave it, so that a
// selection met before converts nothing.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>()(text); }
};
using QueryCache = std::unordered_map<std::wstring, std::unique_ptr<pugi::xpath_query>, TextHash, std::equal_to<>>;

pugi::xpath_query* CompiledQuery(std::wstring_view expression) {
  static auto* cache = new QueryCache;  // under XmlLock()
  auto it = cache->find(expression);
  if (it != cache->end()) return it->second.get();
  if (cache->size() >= 256) cache->clear();
  auto query = std::make_unique<pugi::xpath_query>(WideToUtf8(expression).c_str());
  if (!*query) return nullptr;
  return cache->emplace(std::wstring(expression), std::move(query)).first->second.get();
}

pugi::xpath_node ContextOf(const Mirror* m, const Node* context) {
  if (context->type != NODE_ATTRIBUTE) return pugi::xpath_node(m->ElementOf(context));
  pugi::xml_node owner = context->parent ? m->ElementOf(context->parent) : m->doc.first_child();
  return pugi::xpath_node(m->AttributeOf(context), owner);
}

}  // namespace

std::unique_ptr<Mirror> BuildMirror(Node* root) {
  auto fresh = std::make_unique<Mirror>();
  fresh->root = root;
  CopyTree(fresh.get(), root);
  fresh->generation = root->doc->generation;
  return fresh;
}

Mirror* MirrorOf(Node* node) {
  Node* root = RootOf(node);
  DocState* doc = root->doc;
  Mirror* m = doc->mirror.get();
  if (m && m->root == root && m->generation == doc->generation) return m;
  doc->mirror = BuildMirror(root);
  return doc->mirror.get();
}

namespace {

// A relative location path of child steps that name elements, the last step
// naming an attribute or an element ("FDT/fms:FmsWriteRequest/@fdt:index"),
// names as written: the paths the system reads its documents with. Such a
// path selects what pugixml's XPath selects on the view, and is followed on
// the model itself, so it needs no view.
struct SimplePath {
  static constexpr size_t kMostSteps = 16;
  std::wstring_view steps[kMostSteps];
  size_t count = 0;
  bool attribute = false;  // the last step names an attribute
};

bool IsQName(std::wstring_view name) {
  if (name.empty() || !IsNameStartChar(name[0]) || name[0] == L':' || name.back() == L':') return false;
  size_t colons = 0;
  for (wchar_t c : name) {
    if (!IsNameChar(c)) return false;
    colons += c == L':';
  }
  const size_t colon = name.find(L':');
  return colons == 0 || (colons == 1 && IsNameStartChar(name[colon + 1]));
}

bool ParseSimplePath(std::wstring_view expression, SimplePath* path) {
  while (!expression.empty()) {
    if (path->count == SimplePath::kMostSteps || path->attribute) return false;
    const size_t slash = expression.find(L'/');
    std::wstring_view step = expression.substr(0, slash);
    if (!step.empty() && step[0] == L'@') {
      path->attribute = true;
      step.remove_prefix(1);
    }
    if (!IsQName(step)) return false;
    // A namespace declaration is no attribute to XPath: the full engine
    // answers for it.
    if (path->attribute && step.substr(0, 5) == L"xmlns" && (step.size() == 5 || step[5] == L':')) return false;
    path->steps[path->count++] = step;
    if (slash == std::wstring_view::npos) break;
    expression.remove_prefix(slash + 1);
    if (expression.empty()) return false;  // a path that ends with '/'
  }
  return path->count > 0;
}

// Follows the path from `node` at step `at`, in document order; `found`
// answers true to stop.
template <class Found>
bool Follow(Node* node, const SimplePath& path, size_t at, Found& found) {
  const std::wstring_view name = path.steps[at];
  if (at + 1 == path.count && path.attribute) {
    for (Node* a : node->attributes)
      if (a->name == name && found(a)) return true;
    return false;
  }
  for (Node* c = node->firstChild; c; c = c->next) {
    if (c->type != NODE_ELEMENT || c->name != name) continue;
    if (at + 1 == path.count ? found(c) : Follow(c, path, at + 1, found)) return true;
  }
  return false;
}

bool FollowsSimplePath(const Node* context, std::wstring_view expression, SimplePath* path) {
  return (context->type == NODE_ELEMENT || context->type == NODE_DOCUMENT) && ParseSimplePath(expression, path);
}

// The first node in document order, or none.
HRESULT SelectFirstNode(Mirror* m, const pugi::xpath_query& query, const pugi::xpath_node& start, Node** result) {
  if (Node* n = m->NodeOf(query.evaluate_node(start))) {
    *result = n;
    return S_OK;
  }
  // The first found is the copy's own (its document node, an added
  // declaration): look through all of them.
  pugi::xpath_node_set set = query.evaluate_node_set(start);
  set.sort();
  for (const pugi::xpath_node& x : set) {
    if (Node* n = m->NodeOf(x)) {
      *result = n;
      break;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT SelectSingleNode(Node* context, std::wstring_view expression, Node** result) {
  *result = nullptr;
  SimplePath path;
  if (FollowsSimplePath(context, expression, &path)) {
    auto first = [result](Node* n) {
      *result = n;
      return true;
    };
    Follow(context, path, 0, first);
    return S_OK;
  }
  try {
    pugi::xpath_query* query = CompiledQuery(expression);
    if (!query || query->return_type() != pugi::xpath_type_node_set) return E_FAIL;
    Mirror* m = MirrorOf(context);
    pugi::xpath_node start = ContextOf(m, context);
    if (!start) return E_FAIL;
    return SelectFirstNode(m, *query, start, result);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT SelectNodes(Node* context, std::wstring_view expression, std::vector<Node*>* result) {
  result->clear();
  SimplePath path;
  if (FollowsSimplePath(context, expression, &path)) {
    try {
      auto all = [result](Node* n) {
        result->push_back(n);
        return false;
      };
      Follow(context, path, 0, all);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  try {
    pugi::xpath_query* query = CompiledQuery(expression);
    if (!query || query->return_type() != pugi::xpath_type_node_set) return E_FAIL;
    Mirror* m = MirrorOf(context);
    pugi::xpath_node start = ContextOf(m, context);
    if (!start) return E_FAIL;
    pugi::xpath_node_set set = query->evaluate_node_set(start);
    set.sort();
    for (const pugi::xpath_node& x : set) {
      Node* n = m->NodeOf(x);
      if (!n) continue;  // the copy's own document node or added declarations
      result->push_back(n);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace qx::xml
