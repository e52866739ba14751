// The loaded form of an XDR schema: element types with their content
// models and attribute uses, and the schema's global attribute types. Names
// are UTF-8 as pugixml gives them. Immutable once LoadXdrSchema returns it,
// but for the content matchers it keeps for every validation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xdr_content.h"
#include "xdr_datatypes.h"
#include "xdr_schema.h"

namespace qx::xml::xdr {

struct AttributeType {
  std::string name;
  ValueType value;
  std::optional<std::string> defaultValue;
  bool required = false;
};

// An <attribute type="..."/> of an element type: the type it names (local
// or global of this schema, or global of the schema of `uri`) and what the
// reference itself says about default and required.
struct AttributeUse {
  std::string uri;  // "" for this schema
  std::string prefix;  // the schema's prefix for uri, used when a default must be written
  std::string name;
  const AttributeType* type = nullptr;  // resolved when uri is ""
  std::optional<std::string> defaultValue;
  std::optional<bool> required;
  ptrdiff_t offset = -1;  // in the schema text, for errors
};

enum class Content { Empty, TextOnly, EltOnly, Mixed };

struct ElementType {
  std::string name;
  Content content = Content::Mixed;
  bool open = true;
  ValueType value;
  Particle model;  // the top group, with the element type's order
  ContentAutomaton automaton;
  std::map<std::string, AttributeType, std::less<>> localAttributes;
  std::vector<AttributeUse> attributes;
};

}  // namespace qx::xml::xdr

namespace qx::xml {

class XdrSchema {
 public:
  const xdr::ElementType* FindElement(std::string_view name) const {
    const auto it = elements.find(name);
    return it == elements.end() ? nullptr : &it->second;
  }
  const xdr::AttributeType* FindAttribute(std::string_view name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
  }

  // The matcher of one of its element types. Kept with the schema, so that
  // the state sets numbered for one document serve every later one.
  xdr::ContentMatcher& MatcherOf(const xdr::ElementType* type) const {
    std::lock_guard<std::mutex> g(matchersLock_);
    std::unique_ptr<xdr::ContentMatcher>& matcher = matchers_[type];
    if (!matcher) matcher = std::make_unique<xdr::ContentMatcher>(type->automaton);
    return *matcher;
  }

  std::map<std::string, xdr::ElementType, std::less<>> elements;
  std::map<std::string, xdr::AttributeType, std::less<>> attributes;  // global AttributeTypes

 private:
  mutable std::mutex matchersLock_;
  mutable std::unordered_map<const xdr::ElementType*, std::unique_ptr<xdr::ContentMatcher>> matchers_;
};

}  // namespace qx::xml
