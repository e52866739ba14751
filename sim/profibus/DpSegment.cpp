#include "mbsim/DpSegment.h"

#include <arpa/inet.h>

#include <map>
#include <optional>
#include <set>

#include "SegmentLexer.h"

namespace qxmbsim {
namespace {

// A dotted IPv4 address written as inet_ntoa writes it back.
bool IsDottedAddress(const std::string& text) {
  in_addr address{};
  return inet_aton(text.c_str(), &address) && text == inet_ntoa(address);
}

class Parser {
 public:
  DpSegmentResult Run(std::string_view text);

 private:
  bool Fail(std::string message) {
    result_.error = std::move(message);
    result_.line = lineNumber_;
    return false;
  }
  bool Line(const qxsim::SegmentLine& line);
  bool Board(const qxsim::SegmentLine& line);
  bool Module(const qxsim::SegmentLine& line);
  bool Channel(const qxsim::SegmentLine& line);
  bool Station(const qxsim::SegmentLine& line);
  bool PaStation(const qxsim::SegmentLine& line);
  bool PaKeys(DpStation& station);
  // The pairs of the line by key; false for a key the keyword does not take or one given twice.
  bool Pairs(const qxsim::SegmentLine& line, const std::set<std::string>& allowed);
  bool Get(const char* key, uint32_t max, uint32_t& out);
  bool YesNo(const char* key, bool& out);

  DpSegmentResult result_;
  std::size_t lineNumber_ = 0;
  std::map<std::string, std::string> pairs_;
};

bool Parser::Pairs(const qxsim::SegmentLine& line, const std::set<std::string>& allowed) {
  pairs_.clear();
  if (!line.words.empty()) return Fail("unexpected word \"" + line.words.front() + "\"");
  for (const auto& [key, value] : line.pairs) {
    if (!allowed.count(key)) return Fail("unknown key \"" + key + "\" for " + line.keyword);
    if (!pairs_.emplace(key, value).second) return Fail("key \"" + key + "\" given twice");
  }
  return true;
}

bool Parser::Get(const char* key, uint32_t max, uint32_t& out) {
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return true;
  auto value = qxsim::ParseSegmentNumber(it->second, max);
  if (!value) return Fail("\"" + it->second + "\" is not a number in 0.." + std::to_string(max) + " for " + key);
  out = *value;
  return true;
}

bool Parser::YesNo(const char* key, bool& out) {
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return true;
  if (it->second != "yes" && it->second != "no") return Fail(std::string(key) + " is yes or no");
  out = it->second == "yes";
  return true;
}

bool Parser::Board(const qxsim::SegmentLine& line) {
  if (!Pairs(line, {"device", "init"})) return false;
  if (!pairs_.count("device")) return Fail("device=... is missing");
  uint32_t device = 0, init = 0;
  if (!Get("device", 15, device) || !Get("init", 255, init)) return false;
  for (const DpMaster& m : result_.segment.masters)
    if (!m.gateway && m.device == device) return Fail("a second board with device number " + std::to_string(device));
  DpMaster master;
  master.device = static_cast<uint8_t>(device);
  master.initResult = static_cast<uint8_t>(init);
  result_.segment.masters.push_back(master);
  return true;
}

bool Parser::Module(const qxsim::SegmentLine& line) {
  if (!Pairs(line, {"gateway", "slot", "init"})) return false;
  if (!pairs_.count("gateway") || !pairs_.count("slot")) return Fail("gateway=... and slot=... are required");
  const std::string address = pairs_["gateway"];
  if (!IsDottedAddress(address)) return Fail("\"" + address + "\" is not a dotted IPv4 address");
  uint32_t slot = 0, init = 0;
  if (!Get("slot", 8, slot) || !Get("init", 255, init)) return false;
  if (slot < 1) return Fail("slot is 1..8");
  for (const DpMaster& m : result_.segment.masters)
    if (m.gateway && m.address == address && m.slot == slot) return Fail("a second module in that slot");
  DpMaster master;
  master.gateway = true;
  master.address = address;
  master.slot = static_cast<uint8_t>(slot);
  master.initResult = static_cast<uint8_t>(init);
  result_.segment.masters.push_back(master);
  return true;
}

bool Parser::Channel(const qxsim::SegmentLine& line) {
  if (!Pairs(line, {"joins", "join-ms", "join-polls"})) return false;
  if (result_.segment.masters.empty()) return Fail("a channel before any board or module");
  DpMaster& master = result_.segment.masters.back();
  if (master.channels.size() >= kMaxDpChannels) return Fail("more than 4 channels");
  DpChannel channel;
  if (!YesNo("joins", channel.joins) || !Get("join-ms", 600000, channel.joinMs) ||
      !Get("join-polls", 1000, channel.joinPolls))
    return false;
  master.channels.push_back(channel);
  return true;
}

const std::set<std::string> kPaKeys = {"man-id", "profile-ident", "max-length", "dir-objects",
                                       "dir-pad", "diagnosis", "write-locking"};

std::set<std::string> With(std::set<std::string> keys, const std::set<std::string>& more) {
  keys.insert(more.begin(), more.end());
  return keys;
}

bool Parser::PaKeys(DpStation& station) {
  uint32_t man = station.paDesc.manufacturer, profile = station.paDesc.profileIdent, max = station.paDesc.maxLength,
           objects = 0xFFFF, pad = 0, diagnosis = 0, locking = station.paDesc.writeLocking;
  if (!Get("man-id", 0xFFFF, man) || !Get("profile-ident", 0xFFFF, profile) || !Get("max-length", 240, max) ||
      !Get("dir-objects", 255, objects) || !Get("dir-pad", 32, pad) || !Get("diagnosis", 0xFFFFFFFF, diagnosis) ||
      !Get("write-locking", 0xFFFF, locking))
    return false;
  station.paDesc.manufacturer = static_cast<uint16_t>(man);
  station.paDesc.profileIdent = static_cast<uint16_t>(profile);
  station.paDesc.maxLength = static_cast<uint8_t>(max);
  station.paDesc.directoryObjects = objects == 0xFFFF ? -1 : static_cast<int>(objects);
  station.paDesc.directoryPadding = static_cast<uint8_t>(pad);
  station.paDesc.diagnosis = diagnosis;
  station.paDesc.writeLocking = static_cast<uint16_t>(locking);
  return true;
}

bool Parser::PaStation(const qxsim::SegmentLine& line) {
  if (!Pairs(line, With({"address", "ident", "present"}, kPaKeys))) return false;
  if (result_.segment.masters.empty() || result_.segment.masters.back().channels.empty() ||
      result_.segment.masters.back().channels.back().stations.empty())
    return Fail("a PA station before any DP/PA link");
  DpStation& link = result_.segment.masters.back().channels.back().stations.back();
  if (link.ident != 0x8052) return Fail("a PA station after a station that is no DP/PA link (ident 0x8052)");
  if (!pairs_.count("address")) return Fail("address=... is missing");
  DpStation station;
  station.pa = true;
  uint32_t address = 0, ident = 0;
  if (!Get("address", 126, address) || !Get("ident", 0xFFFF, ident) || !YesNo("present", station.present) ||
      !PaKeys(station))
    return false;
  station.address = static_cast<uint8_t>(address);
  station.ident = static_cast<uint16_t>(ident);
  for (const DpStation& s : link.behind)
    if (s.address == station.address) return Fail("a second PA station at address " + std::to_string(address));
  link.behind.push_back(station);
  return true;
}

bool Parser::Station(const qxsim::SegmentLine& line) {
  if (!Pairs(line, With({"address", "type", "ident", "diag-status", "locked", "present", "pa"}, kPaKeys)))
    return false;
  if (result_.segment.masters.empty() || result_.segment.masters.back().channels.empty())
    return Fail("a station before any channel");
  if (!pairs_.count("address")) return Fail("address=... is missing");
  DpStation station;
  uint32_t address = 0, ident = 0, diag = 0;
  if (!Get("address", 126, address) || !Get("ident", 0xFFFF, ident) || !Get("diag-status", 255, diag) ||
      !YesNo("locked", station.locked) || !YesNo("present", station.present) || !YesNo("pa", station.pa) ||
      !PaKeys(station))
    return false;
  static const std::map<std::string, uint8_t> kTypes = {
      {"slave", 0x00}, {"not-ready", 0x10}, {"ready", 0x20}, {"master", 0x30}};
  if (auto it = pairs_.find("type"); it != pairs_.end()) {
    auto type = kTypes.find(it->second);
    if (type == kTypes.end()) return Fail("type is slave, master, ready or not-ready");
    station.type = type->second;
  }
  station.address = static_cast<uint8_t>(address);
  station.ident = static_cast<uint16_t>(ident);
  station.diagStatus = static_cast<uint8_t>(diag);
  DpChannel& channel = result_.segment.masters.back().channels.back();
  for (const DpStation& s : channel.stations)
    if (s.address == station.address) return Fail("a second station at address " + std::to_string(address));
  channel.stations.push_back(station);
  return true;
}

bool Parser::Line(const qxsim::SegmentLine& line) {
  if (line.keyword == "board") return Board(line);
  if (line.keyword == "module") return Module(line);
  if (line.keyword == "channel") return Channel(line);
  if (line.keyword == "station") return Station(line);
  if (line.keyword == "pa") return PaStation(line);
  return Fail("unknown keyword \"" + line.keyword + "\"");
}

DpSegmentResult Parser::Run(std::string_view text) {
  auto fault = qxsim::WalkSegmentLines(text, [&](const qxsim::SegmentLine& line, std::size_t number) {
    lineNumber_ = number;
    return Line(line);
  });
  if (fault) {
    result_.error = fault->error;
    result_.line = fault->line;
  }
  return std::move(result_);
}

}  // namespace

std::string DpSegmentResult::Message() const { return ok() ? std::string() : qxsim::SegmentMessage(file, line, error); }

DpSegmentResult ParseDpSegment(std::string_view text) { return Parser().Run(text); }

DpSegmentResult LoadDpSegmentFile(const std::string& path) {
  DpSegmentResult result;
  const auto text = qxsim::ReadSegmentText(path, &result.error);
  if (!text) return result;
  result = ParseDpSegment(*text);
  result.file = path;
  return result;
}

}  // namespace qxmbsim
