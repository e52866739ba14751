#include "sim/SegmentFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "BlockTemplates.h"
#include "Bytes.h"
#include "SegmentLexer.h"
#include "SegmentRules.h"

namespace qxsim {
namespace {

// The key=value pairs of one line, checked against the keys its keyword takes.
class Pairs {
 public:
  Pairs(const SegmentLine& line, std::set<std::string> allowed) : allowed_(std::move(allowed)) {
    for (const auto& [key, value] : line.pairs) {
      if (!allowed_.count(key)) unknown_ = key;
      else if (!values_.emplace(key, value).second) duplicate_ = key;
    }
  }
  std::optional<std::string> Fault(const std::string& keyword) const {
    if (!unknown_.empty()) return "unknown key \"" + unknown_ + "\" for " + keyword;
    if (!duplicate_.empty()) return "key \"" + duplicate_ + "\" given twice";
    return std::nullopt;
  }
  const std::string* Get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

 private:
  std::set<std::string> allowed_;
  std::map<std::string, std::string> values_;
  std::string unknown_, duplicate_;
};

std::optional<float> ParseFloat(const std::string& text) {
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<bool> ParseYesNo(const std::string& text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  return std::nullopt;
}

class Parser {
 public:
  SegmentParseResult Run(std::string_view text);

 private:
  bool Fail(std::string message, std::size_t line = 0) {
    result_.error = std::move(message);
    result_.line = line ? line : lineNumber_;
    return false;
  }
  bool Line(const SegmentLine& line);
  bool Interface(const SegmentLine& line);
  bool Station(const SegmentLine& line);
  bool StationIdentity(const Pairs& p, StationDescription& s);
  bool StationVfds(const Pairs& p, StationDescription& s);
  bool StationState(const Pairs& p, StationDescription& s);
  bool Block(const SegmentLine& line);
  bool BlockValues(const Pairs& p, BlockDescription& b);
  bool Param(const SegmentLine& line);
  bool Vcr(const SegmentLine& line);
  bool FinishStation();
  bool NoWords(const SegmentLine& line);

  // Sets *out from the key when present; false (with the error) for a bad value.
  bool Number(const Pairs& p, const char* key, uint32_t max, uint32_t& out);
  template <class T>
  bool Number(const Pairs& p, const char* key, T& out) {
    uint32_t v = out;
    if (!Number(p, key, static_cast<uint32_t>(std::numeric_limits<T>::max()), v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool Text(const Pairs& p, const char* key, std::string& out);
  bool YesNo(const Pairs& p, const char* key, bool& out);
  bool Hex(const Pairs& p, std::vector<uint8_t>& out);

  SegmentParseResult result_;
  std::size_t lineNumber_ = 0;
  std::size_t stationLine_ = 0;
  bool haveInterface_ = false;
  bool inStation_ = false;
};

bool Parser::Number(const Pairs& p, const char* key, uint32_t max, uint32_t& out) {
  const std::string* text = p.Get(key);
  if (!text) return true;
  auto v = ParseSegmentNumber(*text, max);
  if (!v) return Fail("\"" + *text + "\" is not a number in 0.." + std::to_string(max) + " for " + key);
  out = *v;
  return true;
}

bool Parser::Text(const Pairs& p, const char* key, std::string& out) {
  if (const std::string* text = p.Get(key)) out = *text;
  return true;
}

bool Parser::YesNo(const Pairs& p, const char* key, bool& out) {
  const std::string* text = p.Get(key);
  if (!text) return true;
  auto v = ParseYesNo(*text);
  if (!v) return Fail(std::string(key) + " is yes or no");
  out = *v;
  return true;
}

bool Parser::Hex(const Pairs& p, std::vector<uint8_t>& out) {
  const std::string* text = p.Get("hex");
  if (!text) return Fail("hex=... is missing");
  auto bytes = HexToBytes(*text);
  if (!bytes || bytes->empty()) return Fail("hex takes an even number of hex digits, at least two");
  out = std::move(*bytes);
  return true;
}

bool Parser::NoWords(const SegmentLine& line) {
  if (!line.words.empty()) return Fail("unexpected word \"" + line.words.front() + "\"");
  return true;
}

SegmentParseResult Parser::Run(std::string_view text) {
  bool stopped = false;
  auto fault = WalkSegmentLines(text, [&](const SegmentLine& line, std::size_t number) {
    lineNumber_ = number;
    return !(stopped = !Line(line));
  });
  if (fault) {
    result_.error = fault->error;
    result_.line = fault->line;
  } else if (!stopped) {
    FinishStation();
  }
  return std::move(result_);
}

bool Parser::Line(const SegmentLine& line) {
  if (line.keyword == "interface") return Interface(line);
  if (line.keyword == "station") return FinishStation() && Station(line);
  if (line.keyword == "block") return Block(line);
  if (line.keyword == "param") return Param(line);
  if (line.keyword == "vcr") return Vcr(line);
  return Fail("unknown keyword \"" + line.keyword + "\"");
}

bool Parser::Interface(const SegmentLine& line) {
  if (haveInterface_) return Fail("a second interface line");
  haveInterface_ = true;
  Pairs p(line, {"tag", "id", "serial", "list-self", "rejoin-ms", "h1-timing", "schedule-us"});
  if (auto fault = p.Fault("interface")) return Fail(*fault);
  InterfaceDescription& i = result_.segment.board;
  if (!NoWords(line) || !Text(p, "tag", i.pdTag) || !Text(p, "id", i.deviceId) ||
      !Text(p, "serial", i.serial) || !YesNo(p, "list-self", i.listSelf) ||
      !Number(p, "rejoin-ms", 0xFFFFFFFFu, i.rejoinDelayMs) || !YesNo(p, "h1-timing", i.h1Timing) ||
      !Number(p, "schedule-us", 0xFFFFFFFFu, i.schedulingDelayUs))
    return false;
  if (auto e = CheckInterface(i)) return Fail(*e);
  return true;
}

bool Parser::Station(const SegmentLine& line) {
  Pairs p(line, {"address", "tag", "id", "state", "present", "manufacturer", "device-type",
                 "device-rev", "dd-rev", "mib-tag", "vfd-tag", "fb-selector", "vcr-capacity",
                 "link-master", "od-names"});
  if (auto fault = p.Fault("station")) return Fail(*fault);
  if (!NoWords(line)) return false;
  if (result_.segment.stations.size() >= kMaxStations) return Fail("more than 64 stations");
  StationDescription s;
  if (!StationIdentity(p, s) || !StationVfds(p, s) || !StationState(p, s)) return false;
  result_.segment.stations.push_back(std::move(s));
  stationLine_ = lineNumber_;
  inStation_ = true;
  return true;
}

bool Parser::StationIdentity(const Pairs& p, StationDescription& s) {
  if (!p.Get("address")) return Fail("a station needs address=...");
  if (!p.Get("id")) return Fail("a station needs id=...");
  return Number(p, "address", s.address) && Text(p, "tag", s.pdTag) && Text(p, "id", s.deviceId) &&
         YesNo(p, "present", s.present) && Number(p, "manufacturer", 0xFFFFFF, s.manufacturerId) &&
         Number(p, "device-type", s.deviceType) && Number(p, "device-rev", s.deviceRevision) &&
         Number(p, "dd-rev", s.ddRevision);
}

bool Parser::StationVfds(const Pairs& p, StationDescription& s) {
  if (!Text(p, "mib-tag", s.mibTag) || !Text(p, "vfd-tag", s.vfdTag) ||
      !Number(p, "vcr-capacity", s.vcrCapacity) || !YesNo(p, "link-master", s.linkMaster) ||
      !YesNo(p, "od-names", s.odNames))
    return false;
  if (const std::string* selector = p.Get("fb-selector")) {
    if (*selector == "none") {
      s.fbSelector.reset();
    } else {
      auto v = ParseSegmentNumber(*selector, 0xFF);
      if (!v) return Fail("fb-selector is a number or none");
      s.fbSelector = static_cast<uint8_t>(*v);
    }
  }
  return true;
}

bool Parser::StationState(const Pairs& p, StationDescription& s) {
  const std::string* state = p.Get("state");
  if (!state) {
    const bool isDefault = s.address >= 248;
    s.state = !isDefault ? SmState::Operational
              : s.pdTag.empty() ? SmState::Uninitialized : SmState::Initialized;
  } else if (*state == "operational") {
    s.state = SmState::Operational;
  } else if (*state == "initialized") {
    s.state = SmState::Initialized;
  } else if (*state == "uninitialized") {
    s.state = SmState::Uninitialized;
  } else {
    return Fail("state is uninitialized, initialized or operational");
  }
  return true;
}

bool Parser::FinishStation() {
  if (!inStation_) return true;
  inStation_ = false;
  auto& stations = result_.segment.stations;
  StationDescription& s = stations.back();
  if (auto e = CheckStation(s)) return Fail(*e, stationLine_);
  SegmentDescription earlier;
  earlier.stations.assign(stations.begin(), stations.end() - 1);
  if (auto e = CheckNewcomer(earlier, s)) return Fail(*e, stationLine_);
  return true;
}

bool Parser::Block(const SegmentLine& line) {
  if (!inStation_) return Fail("a block line before any station");
  if (line.words.empty()) return Fail("a block line names one kind: resource, transducer or ai");
  BlockDescription b;
  const std::string& kind = line.words.front();
  if (kind == "resource") b.kind = BlockKind::Resource;
  else if (kind == "transducer") b.kind = BlockKind::Transducer;
  else if (kind == "ai") b.kind = BlockKind::AnalogInput;
  else return Fail("unknown block kind \"" + kind + "\"");
  // A second word is a key whose '=' was left out ("tag value=1"), not a kind.
  if (line.words.size() > 1) return Fail("expected key=value after \"" + line.words[1] + "\"");
  Pairs p(line, {"tag", "profile", "profile-rev", "index", "value", "channel", "units"});
  if (auto fault = p.Fault("block")) return Fail(*fault);
  if (!BlockValues(p, b)) return false;
  auto& blocks = result_.segment.stations.back().blocks;
  if (blocks.size() >= kMaxBlocksPerStation) return Fail("more than 20 blocks in a station");
  blocks.push_back(std::move(b));
  return true;
}

bool Parser::BlockValues(const Pairs& p, BlockDescription& b) {
  if (!Text(p, "tag", b.tag) || !Number(p, "profile", b.profile) ||
      !Number(p, "profile-rev", b.profileRevision) || !Number(p, "channel", b.channel) ||
      !Number(p, "units", b.units))
    return false;
  if (p.Get("index")) {
    uint16_t index = 0;
    if (!Number(p, "index", index)) return false;
    b.odIndex = index;
  }
  if (const std::string* text = p.Get("value")) {
    if (b.kind == BlockKind::Resource) return Fail("a resource block has no value");
    b.value = ParseFloat(*text);
    if (!b.value) return Fail("value is a finite decimal number");
  }
  if (p.Get("channel") && b.kind != BlockKind::AnalogInput) return Fail("only an ai block has a channel");
  return true;
}

bool Parser::Param(const SegmentLine& line) {
  if (!inStation_ || result_.segment.stations.back().blocks.empty())
    return Fail("a param line before any block");
  Pairs p(line, {"index", "hex"});
  if (auto fault = p.Fault("param")) return Fail(*fault);
  if (!NoWords(line)) return false;
  if (!p.Get("index")) return Fail("param needs index=...");
  uint8_t rel = 0;
  std::vector<uint8_t> bytes;
  if (!Number(p, "index", rel) || !Hex(p, bytes)) return false;
  BlockDescription& b = result_.segment.stations.back().blocks.back();
  auto parameters = BlockParameters(b.kind);
  if (rel == 0 || rel > parameters.size())
    return Fail("this block has parameters 1.." + std::to_string(parameters.size()));
  if (bytes.size() != ParameterSize(parameters[rel - 1]))
    return Fail(std::string(parameters[rel - 1].name) + " takes " +
                std::to_string(ParameterSize(parameters[rel - 1])) + " bytes");
  b.parameters.emplace_back(rel, std::move(bytes));
  return true;
}

bool Parser::Vcr(const SegmentLine& line) {
  if (!inStation_) return Fail("a vcr line before any station");
  Pairs p(line, {"hex"});
  if (auto fault = p.Fault("vcr")) return Fail(*fault);
  std::vector<uint8_t> bytes;
  if (!NoWords(line) || !Hex(p, bytes)) return false;
  if (bytes.size() != 44) return Fail("a VCR static entry takes 44 bytes");
  result_.segment.stations.back().extraVcrs.push_back(std::move(bytes));
  return true;
}

}  // namespace

std::string SegmentParseResult::Message() const { return ok() ? std::string() : SegmentMessage(file, line, error); }

SegmentParseResult ParseSegment(std::string_view text) { return Parser().Run(text); }

SegmentParseResult LoadSegmentFile(const std::string& path) {
  SegmentParseResult result;
  const auto text = ReadSegmentText(path, &result.error);
  if (!text) return result;
  result = ParseSegment(*text);
  result.file = path;
  return result;
}

}  // namespace qxsim
