#include "sim/FaultPlan.h"

#include <algorithm>

namespace qxsim {
namespace {

// Uses one application of the fault under key; true when there was one.
bool Use(std::map<uint8_t, Fault>& faults, uint8_t key, Fault& into) {
  auto it = faults.find(key);
  if (it == faults.end()) return false;
  const Fault& f = it->second;
  into.drop = into.drop || f.drop;
  into.duplicate = into.duplicate || f.duplicate;
  into.leave = into.leave || f.leave;
  into.vanish = into.vanish || f.vanish;
  into.delay = std::max(into.delay, f.delay);
  if (into.status == 0) into.status = f.status;
  if (f.remaining > 0 && --it->second.remaining == 0) faults.erase(it);
  return true;
}

}  // namespace

Fault FaultPlan::Take(uint8_t code, std::optional<uint8_t> node) {
  Fault combined;
  Use(byCode_, code, combined);
  if (node) Use(byStation_, *node, combined);
  return combined;
}

}  // namespace qxsim
