// Reports waiting for the host, each available from a time on the caller's
// clock; a late report lets later ones overtake it, as on a real interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/Frame.h"
#include "sim/SimTime.h"

namespace qxsim {

class ReportQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // A full queue loses the new report (counted in Lost).
  void Push(const Frame& report, SimTime availableAt);
  // The earliest available report (in push order among equal times).
  bool Pop(SimTime now, Frame& report);
  std::optional<SimTime> NextDue() const;
  // Drops every waiting report the test picks; how many.
  std::size_t Discard(const std::function<bool(const Frame&)>& picked);
  std::size_t Size() const { return entries_.size(); }
  std::size_t Lost() const { return lost_; }

 private:
  struct Entry {
    Frame frame;
    SimTime availableAt;
    uint64_t sequence;
  };
  std::vector<Entry> entries_;
  uint64_t nextSequence_ = 0;
  std::size_t lost_ = 0;
};

}  // namespace qxsim
