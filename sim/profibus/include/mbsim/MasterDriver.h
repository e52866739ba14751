// The simulated PROFIBUS master driver: the state of every master of the
// segment behind one lock, served through the driver's entry points (from
// any thread) and inspected by tests. Reports are timed on the steady clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DpFrames.h"
#include "mbsim/DpSegment.h"

namespace qxmbsim {

using Frame = std::array<uint8_t, dpf::kFrameSize>;
using Clock = std::chrono::steady_clock;

// What happens to the requests of one code on one channel.
struct DpFault {
  bool drop = false;          // the request takes effect, its confirmation is lost
  uint32_t delayMs = 0;       // the confirmation comes that much later
  uint8_t status = 0;         // non-zero: refused with that status, nothing changes
  uint32_t remaining = 0;     // 0: until cleared; n: the next n requests only
};

// What happens to the DP-V1 requests to one station (a PA station behind a
// DP/PA link by its PA address), function, slot and index.
struct AcyclicFault {
  uint8_t station = 0;
  int behind = -1;            // the PA address behind the link; -1 the station itself
  uint8_t function = 0;       // 0x57, 0x5E, 0x5F; 0 any
  int slot = -1;              // -1 any (an Initiate matches only "any")
  int index = -1;
  bool drop = false;          // the request takes effect, its answer is lost
  uint32_t delayMs = 0;
  uint8_t error = 0;          // non-zero: a negative answer with this error code
  int truncate = -1;          // a Read answer carries at most this many data bytes
  uint32_t remaining = 0;     // 0: until cleared; n: the next n requests only
};

// Results of the entry points.
constexpr uint8_t kResultOk = 0;
constexpr uint8_t kResultFailed = 1;        // a null pointer, a request code the master does not serve
constexpr uint8_t kResultNotReady = 2;      // the device is not initialised
constexpr uint8_t kResultNoChannel = 3;
constexpr uint8_t kResultNoReport = 7;
constexpr uint8_t kResultNotFound = 9;
constexpr uint8_t kResultInUse = 10;

// Device numbers handed out to gateway modules start after the boards'.
constexpr uint8_t kFirstDynamicDevice = 16;

class MasterDriver {
 public:
  // Replaces the whole configuration: nothing initialised, no report, no record.
  void Load(const DpSegment& segment);

  uint8_t InitDevice(uint8_t device, const uint8_t* bytes, const uint16_t* words);
  uint8_t InitDynamic(const char* name, uint8_t* device, const uint8_t* bytes, const uint16_t* words);
  uint8_t ResetDevice(uint8_t device);
  uint8_t WriteCommand(uint8_t device, uint8_t channel, const uint8_t* frame);
  uint8_t GetReport(uint8_t device, uint8_t channel, uint8_t* frame);
  uint8_t StationOnline(uint8_t device, uint8_t channel, uint8_t* online);

  // Inspection and faults; false when the device or channel is unknown.
  bool SetFault(uint8_t device, uint8_t channel, uint8_t code, const DpFault& fault);
  std::optional<Frame> LastFrame(uint8_t device, uint8_t channel, uint8_t code);
  uint32_t Count(uint8_t device, uint8_t channel, uint8_t code);
  uint32_t OnlineCalls(uint8_t device, uint8_t channel);
  std::vector<Frame> Log(uint8_t device, uint8_t channel);
  uint32_t Resets();
  bool IsInitialised(uint8_t device);
  bool SetStationPresent(uint8_t device, uint8_t channel, uint8_t address, bool present);
  bool InjectReport(uint8_t device, uint8_t channel, const uint8_t* frame);
  bool SetAcyclicFault(uint8_t device, uint8_t channel, const AcyclicFault& fault);
  void ClearAcyclicFaults(uint8_t device, uint8_t channel);
  // DP-V1 connections open on the channel (Initiate without Abort).
  uint32_t OpenConnections(uint8_t device, uint8_t channel);
  // A PA device's stored parameter (the station, or `behind` >= 0 behind it); empty when none.
  std::vector<uint8_t> PaValue(uint8_t device, uint8_t channel, uint8_t station, int behind, uint8_t slot,
                               uint8_t index);
  // The bytes and words the last initialisation of that device was given.
  std::vector<uint8_t> InitBytes(uint8_t device);
  std::vector<uint16_t> InitWords(uint8_t device);

 private:
  struct Report {
    Frame frame;
    Clock::time_point due;
  };
  struct Connection {
    std::size_t station;  // position in the channel's stations
    int behind;           // position among the link's PA stations, -1 none
  };
  struct ChannelState {
    DpChannel desc;
    uint8_t mode = dpf::kModeOffline;
    bool paramsLoaded = false;
    dpf::BusParams params;
    Clock::time_point joinAt;
    std::vector<Report> reports;
    std::map<uint8_t, DpFault> faults;
    std::map<uint8_t, Frame> last;
    std::map<uint8_t, uint32_t> counts;
    std::vector<Frame> log;
    uint32_t onlineCalls = 0;
    std::map<uint8_t, Connection> connections;  // by request slot
    std::vector<AcyclicFault> acyclicFaults;
  };
  struct MasterState {
    DpMaster desc;
    bool initialised = false;
    uint8_t device = 0;
    std::vector<ChannelState> channels;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
  };

  MasterState* FindLocked(uint8_t device);
  ChannelState* ChannelLocked(uint8_t device, uint8_t channel);
  // The channel a driver call names; null with the call's result when it names none.
  ChannelState* CallChannelLocked(uint8_t device, uint8_t channel, uint8_t* result);
  uint8_t InitLocked(MasterState& master, uint8_t device, const uint8_t* bytes, const uint16_t* words);
  std::optional<Frame> Serve(ChannelState& channel, const uint8_t* request);
  bool InRing(const ChannelState& channel) const;
  DpStation* PresentStation(ChannelState& channel, uint8_t address);
  // A DP-V1 request: its answer, if any, with its delay.
  void ServeDpv1(ChannelState& channel, const uint8_t* request);
  // The fault that matches a request to that target, used up by one.
  AcyclicFault TakeAcyclicFault(ChannelState& channel, const DpStation& station, const DpStation* pa,
                                uint8_t function, int slot, int index);

  std::mutex lock_;
  std::vector<MasterState> masters_;
  uint32_t resets_ = 0;
};

}  // namespace qxmbsim
