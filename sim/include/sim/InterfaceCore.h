// The simulated FF H1 interface with its segment: takes 256-byte command
// frames and produces the report frames a real interface would give. No
// sockets, no threads, no clock of its own: the caller passes the time, and a
// report becomes available when that time reaches it. Not thread-safe; the
// faces (DirectFace and the transports built on it) serialise the calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/FaultPlan.h"
#include "sim/Frame.h"
#include "sim/H1Timing.h"
#include "sim/LinkParameters.h"
#include "sim/Segment.h"
#include "sim/SimTime.h"

namespace qxsim {

struct StationView {
  uint8_t address = 0;
  std::string pdTag;     // without trailing blanks
  std::string deviceId;  // without trailing blanks
  SmState state = SmState::Uninitialized;
  bool present = false;  // on the link (or on its way back after a move)
  bool live = false;     // answers now and shows in the live list
  bool enabled = false;  // SM enable node was done at its present address
};

struct InterfaceView {
  bool online = false;    // has an own address on the link
  bool vanished = false;
  LinkParameters link;    // as the last accepted 0x04 gave them
};

class InterfaceCore {
 public:
  // Null with an error text when the description breaks a rule.
  static std::unique_ptr<InterfaceCore> Create(SegmentDescription segment, std::string* error);
  ~InterfaceCore();
  InterfaceCore(const InterfaceCore&) = delete;
  InterfaceCore& operator=(const InterfaceCore&) = delete;

  // kDriverOk, kDriverRejected (unknown code) or kDriverFailed (vanished).
  DriverResult Submit(const Frame& command, SimTime now);
  // kDriverOk with the next available report, kDriverNoReport, or kDriverFailed.
  DriverResult TakeReport(SimTime now, Frame& report);
  // When the next report becomes available: a queued one, or the live-list
  // change of a station that comes back after a move.
  std::optional<SimTime> NextReportDue(SimTime now);
  std::size_t QueuedReports() const;

  FaultPlan& Faults();
  // The interface starts afresh, as after its firmware was loaded again:
  // off the link, no association, no report waiting. The stations, the
  // fault plan and the timing settings stay; a vanished interface stays gone.
  void Restart();
  // Every later frame fails, as when the interface is unplugged.
  void Vanish();
  // Off unless the segment's interface line switches it on.
  void SetH1Timing(const H1Timing& timing);
  const H1Timing& Timing() const;
  // Sees and may change every command's reply before it is queued (not the
  // live-list changes): for tests that need frames no station would send.
  using ReplyHook = std::function<void(const Frame& command, Frame& reply)>;
  void SetReplyHook(ReplyHook hook);
  // Queues a report of the test's own, available from that time on.
  void InjectReport(const Frame& report, SimTime availableAt);
  // The station with that device id leaves the live list or comes back.
  bool SetStationPresent(const std::string& deviceId, bool present, SimTime now);
  // A new station joins the segment (it appears when present).
  bool AddStation(StationDescription station, SimTime now, std::string* error);

  std::vector<StationView> Stations(SimTime now) const;
  std::optional<StationView> StationById(const std::string& deviceId, SimTime now) const;
  InterfaceView Interface() const;
  const InterfaceDescription& Identity() const;
  std::size_t OpenAssociations() const;

 private:
  struct State;
  explicit InterfaceCore(std::unique_ptr<State> state);

  Frame Execute(const Frame& command, SimTime now);
  Frame SetLinkParameters(const Frame& command);
  Frame LiveList(SimTime now) const;
  Frame Refusal(const Frame& command, uint8_t status) const;
  std::optional<uint8_t> TargetNode(const Frame& command) const;
  void StationLeaves(uint8_t node, SimTime now);
  void DropConfirmationsOf(uint8_t cr);
  SimTime AnsweredAt(const Frame& command, const Frame& reply, std::optional<uint8_t> node, SimTime now);
  void SyncLiveList(SimTime now);
  void Queue(const Frame& report, SimTime now, const Fault& fault);

  std::unique_ptr<State> state_;
};

}  // namespace qxsim
