#include "ReportQueue.h"

namespace qxsim {

void ReportQueue::Push(const Frame& report, SimTime availableAt) {
  if (entries_.size() >= kCapacity) {
    ++lost_;
    return;
  }
  entries_.push_back({report, availableAt, nextSequence_++});
}

bool ReportQueue::Pop(SimTime now, Frame& report) {
  auto best = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->availableAt > now) continue;
    if (best == entries_.end() || it->availableAt < best->availableAt) best = it;
  }
  if (best == entries_.end()) return false;
  report = best->frame;
  entries_.erase(best);
  return true;
}

std::optional<SimTime> ReportQueue::NextDue() const {
  std::optional<SimTime> due;
  for (const auto& e : entries_)
    if (!due || e.availableAt < *due) due = e.availableAt;
  return due;
}

std::size_t ReportQueue::Discard(const std::function<bool(const Frame&)>& picked) {
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const Entry& e) { return picked(e.frame); });
  return before - entries_.size();
}

}  // namespace qxsim
