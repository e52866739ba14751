// Content models of XDR element types: the particle tree that a schema
// declares (element references and groups with order and occurrence) and
// the automaton that checks a sequence of child elements against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qx::xml::xdr {

enum class Order { Seq, One, Many };

struct Particle {
  bool isGroup = false;
  std::string uri;   // element reference: namespace of its type, "" for the schema itself
  std::string name;  // element reference: the ElementType's name
  Order order = Order::Seq;
  bool optional = false;  // minOccurs="0"
  bool repeated = false;  // maxOccurs="*"
  std::vector<Particle> children;
  ptrdiff_t offset = -1;  // in the schema text, for errors
};

// An element name a content model can accept.
struct Symbol {
  std::string uri;  // "" for the schema itself
  std::string name;
};

// A Thompson automaton over the element references of a model. "many"
// groups accept their members in any order and number; the members'
// own occurrences do not count there.
class ContentAutomaton {
 public:
  void Build(const Particle& group);

  const std::vector<Symbol>& Symbols() const { return symbols_; }
  // The symbols of one local name (usually one; more when namespaces differ).
  const std::vector<int>& SymbolsNamed(std::string_view name) const;
  size_t StateCount() const { return states_.size(); }

  // Sets of active states, sorted. Begin is the set before the first child;
  // Step gives the set after one more child, or false when the model has no
  // place for it.
  std::vector<int> Begin() const;
  bool Step(const std::vector<int>& from, int symbol, std::vector<int>& to) const;
  bool Accepts(const std::vector<int>& set) const;
  // The symbols that the model would take next.
  std::vector<int> Expected(const std::vector<int>& set) const;

 private:
  struct State {
    std::vector<int> epsilon;
    int symbol = -1;
    int next = -1;
  };
  struct Fragment {
    int start;
    int end;
  };

  int NewState();
  int SymbolOf(const Particle& element);
  void Expand(std::vector<int>& states, std::vector<char>& marked) const;
  Fragment Compile(const Particle& particle, bool withOccurrence);
  Fragment CompileGroup(const Particle& group);

  std::vector<State> states_;
  std::vector<Symbol> symbols_;
  std::map<std::string, std::vector<int>, std::less<>> byName_;
  int start_ = 0;
  int accept_ = 0;
  std::vector<int> begin_;  // the closure of start_, made once by Build
};

// Walks the children of elements of one element type. The state sets met
// are numbered and their steps remembered (a lazy deterministic automaton),
// so that long runs of children cost one lookup each; beyond a bound the
// sets are stepped afresh. One matcher serves every validation against its
// schema, on any thread.
class ContentMatcher {
 public:
  explicit ContentMatcher(const ContentAutomaton& automaton) : automaton_(automaton) {}

  struct Cursor {
    int id = -1;             // a numbered set, or -1 when `set` holds it
    std::vector<int> set;
  };
  Cursor Begin();
  bool Step(Cursor& cursor, int symbol);
  bool Accepts(const Cursor& cursor) const {
    std::lock_guard<std::mutex> g(lock_);
    return automaton_.Accepts(SetOf(cursor));
  }
  std::vector<int> Expected(const Cursor& cursor) const {
    std::lock_guard<std::mutex> g(lock_);
    return automaton_.Expected(SetOf(cursor));
  }

 private:
  // Bounds of what one matcher remembers: sets, and states over all sets.
  static constexpr size_t kMaxSets = 4096;
  static constexpr size_t kMaxStoredStates = size_t{1} << 20;
  const std::vector<int>& SetOf(const Cursor& cursor) const { return cursor.id < 0 ? cursor.set : sets_[cursor.id]; }
  int Number(std::vector<int> set);

  const ContentAutomaton& automaton_;
  mutable std::mutex lock_;  // what follows
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> ids_;
  std::map<std::pair<int, int>, int> steps_;  // (set, symbol) -> set, -1: no place
  size_t stored_ = 0;
  Cursor begin_;
  bool begun_ = false;
};

}  // namespace qx::xml::xdr
