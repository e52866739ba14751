#include "Options.h"

#include <cstdlib>
#include <cstring>

#include "TrelboxProtocol.h"

namespace trelbox_sim {
namespace {

const std::map<std::string, Fault>& FaultNames() {
  static const std::map<std::string, Fault> names = {
      {"wrong-sequence", Fault::WrongSequence}, {"wrong-module", Fault::WrongModule},
      {"bad-first-byte", Fault::BadFirstByte},  {"long-payload", Fault::LongPayload},
      {"split", Fault::Split},                  {"no-reply", Fault::NoReply},
      {"late-reply", Fault::LateReply},         {"drop-connection", Fault::DropConnection},
      {"refuse-handshake", Fault::RefuseHandshake}, {"silent-udp", Fault::SilentUdp},
      {"short-ident", Fault::ShortIdent},       {"port-error", Fault::PortError},
      {"split-challenge", Fault::SplitChallenge}, {"split-port-reply", Fault::SplitPortReply},
      {"short-port-reply", Fault::ShortPortReply}, {"long-verdict", Fault::LongVerdict},
  };
  return names;
}

bool ParseNumber(const char* text, unsigned long long max, int base, unsigned long long* value) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, base);
  if (*end != 0 || v > max) return false;
  *value = v;
  return true;
}

// "mode", "mode:A1" or "mode:A1:once".
bool ParseFault(const std::string& text, Options* options) {
  std::string name = text.substr(0, text.find(':'));
  auto it = FaultNames().find(name);
  if (it == FaultNames().end()) return false;
  FaultRule rule;
  std::string rest = text.size() > name.size() ? text.substr(name.size() + 1) : "";
  if (!rest.empty()) {
    std::string code = rest.substr(0, rest.find(':'));
    std::string tail = rest.size() > code.size() ? rest.substr(code.size() + 1) : "";
    unsigned long long v = 0;
    if (!code.empty() && code != "*") {
      if (!ParseNumber(code.c_str(), 0xFF, 16, &v)) return false;
      rule.code = static_cast<int>(v);
    }
    if (tail == "once")
      rule.once = true;
    else if (!tail.empty())
      return false;
  }
  options->faults[it->second] = rule;
  return true;
}

}  // namespace

const char* Usage() {
  return "usage: trelbox-sim [--address A] [--udp-port N] [--tcp-port N] [--serial HEX]\n"
         "                   [--modules TYPES] [--segment FILE] [--key-mul N] [--key-add N]\n"
         "                   [--fail MODE[:CODE[:once]]]...\n"
         "A port of 0 picks a free one. TYPES: one character per slot 1-5, 'x' (one FF\n"
         "channel), 'y' or 'z' (two), '{' (four), '-' empty. MODE: wrong-sequence,\n"
         "wrong-module, bad-first-byte, long-payload, split, no-reply, late-reply,\n"
         "drop-connection, refuse-handshake, silent-udp, short-ident, port-error,\n"
         "split-challenge, split-port-reply, short-port-reply, long-verdict;\n"
         "CODE: the request code in hex (A0 start, A1 command, A2 report).\n"
         "FILE: the segment of every FF channel (default: the installation's or the\n"
         "build's segments/default.seg).\n"
         "Prints \"ready <address> <udp port> <tcp port>\" once it listens.\n";
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  options->keyMultiplier = trelbox::kDefaultKeyMultiplier;
  options->keyAddend = trelbox::kDefaultKeyAddend;
  for (int i = 1; i < argc; i += 2) {  // every option takes one value
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long v = 0;
    bool ok = value != nullptr;
    if (arg == "--address") {
      options->address = value ? value : "";
    } else if (arg == "--udp-port") {
      ok = ok && ParseNumber(value, 65535, 10, &v);
      options->udpPort = static_cast<uint16_t>(v);
    } else if (arg == "--tcp-port") {
      ok = ok && ParseNumber(value, 65535, 10, &v);
      options->tcpPort = static_cast<uint16_t>(v);
    } else if (arg == "--serial") {
      ok = ok && ParseNumber(value, 0xFFFFFFFF, 16, &v);
      options->serial = static_cast<uint32_t>(v);
    } else if (arg == "--modules") {
      ok = ok && std::strlen(value) == 5;
      if (ok) options->modules = value;
    } else if (arg == "--segment") {
      options->segment = value ? value : "";
    } else if (arg == "--key-mul") {
      ok = ok && ParseNumber(value, 0xFFFFFFFF, 0, &v);
      options->keyMultiplier = static_cast<uint32_t>(v);
    } else if (arg == "--key-add") {
      ok = ok && ParseNumber(value, 0xFFFFFFFF, 0, &v);
      options->keyAddend = static_cast<uint32_t>(v);
    } else if (arg == "--fail") {
      ok = ok && ParseFault(value, options);
    } else {
      *error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      *error = "bad or missing value for " + arg;
      return false;
    }
  }
  return true;
}

}  // namespace trelbox_sim
