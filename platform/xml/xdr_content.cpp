#include "xdr_content.h"

#include <algorithm>

namespace qx::xml::xdr {

int ContentAutomaton::NewState() {
  states_.emplace_back();
  return static_cast<int>(states_.size() - 1);
}

int ContentAutomaton::SymbolOf(const Particle& element) {
  auto& named = byName_[element.name];
  for (int i : named)
    if (symbols_[i].uri == element.uri) return i;
  symbols_.push_back({element.uri, element.name});
  named.push_back(static_cast<int>(symbols_.size() - 1));
  return named.back();
}

const std::vector<int>& ContentAutomaton::SymbolsNamed(std::string_view name) const {
  static const std::vector<int> kNone;
  const auto it = byName_.find(name);
  return it == byName_.end() ? kNone : it->second;
}

void ContentAutomaton::Build(const Particle& group) {
  states_.clear();
  symbols_.clear();
  byName_.clear();
  const Fragment whole = CompileGroup(group);
  start_ = whole.start;
  accept_ = whole.end;
  std::vector<char> marked(states_.size(), 0);
  begin_ = {start_};
  marked[start_] = 1;
  Expand(begin_, marked);
}

ContentAutomaton::Fragment ContentAutomaton::Compile(const Particle& particle, bool withOccurrence) {
  Fragment body;
  if (particle.isGroup) {
    body = CompileGroup(particle);
  } else {
    body = {NewState(), NewState()};
    states_[body.start].symbol = SymbolOf(particle);
    states_[body.start].next = body.end;
  }
  if (!withOccurrence || (!particle.optional && !particle.repeated)) return body;
  const Fragment outer{NewState(), NewState()};
  states_[outer.start].epsilon.push_back(body.start);
  states_[body.end].epsilon.push_back(outer.end);
  if (particle.optional) states_[outer.start].epsilon.push_back(outer.end);
  if (particle.repeated) states_[body.end].epsilon.push_back(body.start);
  return outer;
}

ContentAutomaton::Fragment ContentAutomaton::CompileGroup(const Particle& group) {
  const Fragment whole{NewState(), NewState()};
  switch (group.order) {
    case Order::Seq: {
      int last = whole.start;
      for (const auto& child : group.children) {
        const Fragment part = Compile(child, true);
        states_[last].epsilon.push_back(part.start);
        last = part.end;
      }
      states_[last].epsilon.push_back(whole.end);
      break;
    }
    case Order::One:
      for (const auto& child : group.children) {
        const Fragment part = Compile(child, true);
        states_[whole.start].epsilon.push_back(part.start);
        states_[part.end].epsilon.push_back(whole.end);
      }
      if (group.children.empty()) states_[whole.start].epsilon.push_back(whole.end);
      break;
    case Order::Many:
      for (const auto& child : group.children) {
        const Fragment part = Compile(child, false);
        states_[whole.start].epsilon.push_back(part.start);
        states_[part.end].epsilon.push_back(whole.start);
      }
      states_[whole.start].epsilon.push_back(whole.end);
      break;
  }
  return whole;
}

// Adds the epsilon closure of `states`.
void ContentAutomaton::Expand(std::vector<int>& states, std::vector<char>& marked) const {
  for (size_t i = 0; i < states.size(); ++i)
    for (int next : states_[states[i]].epsilon)
      if (!marked[next]) {
        marked[next] = 1;
        states.push_back(next);
      }
  std::sort(states.begin(), states.end());
}

std::vector<int> ContentAutomaton::Begin() const { return begin_; }

bool ContentAutomaton::Step(const std::vector<int>& from, int symbol, std::vector<int>& to) const {
  std::vector<char> marked(states_.size(), 0);
  to.clear();
  for (int s : from) {
    const int target = states_[s].next;
    if (states_[s].symbol == symbol && !marked[target]) {
      marked[target] = 1;
      to.push_back(target);
    }
  }
  if (to.empty()) return false;
  Expand(to, marked);
  return true;
}

bool ContentAutomaton::Accepts(const std::vector<int>& set) const {
  return std::binary_search(set.begin(), set.end(), accept_);
}

std::vector<int> ContentAutomaton::Expected(const std::vector<int>& set) const {
  std::vector<int> symbols;
  std::vector<char> listed(symbols_.size(), 0);
  for (int s : set) {
    const int symbol = states_[s].symbol;
    if (symbol < 0 || listed[symbol]) continue;
    listed[symbol] = 1;
    symbols.push_back(symbol);
  }
  return symbols;
}

int ContentMatcher::Number(std::vector<int> set) {
  const auto it = ids_.find(set);
  if (it != ids_.end()) return it->second;
  if (sets_.size() >= kMaxSets || stored_ + set.size() > kMaxStoredStates) return -1;
  stored_ += set.size();
  sets_.push_back(set);
  const int id = static_cast<int>(sets_.size() - 1);
  ids_.emplace(std::move(set), id);
  return id;
}

ContentMatcher::Cursor ContentMatcher::Begin() {
  std::lock_guard<std::mutex> g(lock_);
  if (!begun_) {
    begin_.set = automaton_.Begin();
    begin_.id = Number(begin_.set);
    if (begin_.id >= 0) begin_.set.clear();
    begun_ = true;
  }
  return begin_;
}

bool ContentMatcher::Step(Cursor& cursor, int symbol) {
  std::lock_guard<std::mutex> g(lock_);
  if (cursor.id >= 0) {
    const auto known = steps_.find({cursor.id, symbol});
    if (known != steps_.end()) {
      if (known->second < 0) return false;
      cursor.id = known->second;
      return true;
    }
  }
  std::vector<int> next;
  const bool moved = automaton_.Step(SetOf(cursor), symbol, next);
  const int id = moved ? Number(next) : -1;
  if (cursor.id >= 0 && (id >= 0 || !moved)) steps_[{cursor.id, symbol}] = id;
  if (!moved) return false;
  cursor.id = id;
  cursor.set = id >= 0 ? std::vector<int>() : std::move(next);
  return true;
}

}  // namespace qx::xml::xdr
