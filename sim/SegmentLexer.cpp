#include "SegmentLexer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "kernel/user_file.h"
#include "sim/SegmentFile.h"

namespace qxsim {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size() || text_[pos_] == '#'; }
  char Peek() const { return text_[pos_]; }
  std::string Name() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A quoted string (the opening quote already taken) or a bare value.
  std::optional<std::string> Quoted(std::string* error);
  std::optional<std::string> Bare(std::string* error);
  bool EndOfToken() const { return pos_ >= text_.size() || IsBlank(text_[pos_]) || text_[pos_] == '#'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::string> Cursor::Quoted(std::string* error) {
  std::string value;
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (c == '"') return value;
    if (c == '\\') {
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\')) {
        *error = "only \\\" and \\\\ may follow a backslash";
        return std::nullopt;
      }
      c = text_[pos_++];
    }
    value.push_back(c);
  }
  *error = "a quoted value is not closed";
  return std::nullopt;
}

std::optional<std::string> Cursor::Bare(std::string* error) {
  std::size_t start = pos_;
  while (!EndOfToken()) {
    if (text_[pos_] == '"' || text_[pos_] == '=') {
      *error = "a value without quotes may not hold '\"' or '='";
      return std::nullopt;
    }
    ++pos_;
  }
  if (pos_ == start) {
    *error = "a value is missing after '='";
    return std::nullopt;
  }
  return std::string(text_.substr(start, pos_ - start));
}

}  // namespace

std::optional<SegmentLine> SplitSegmentLine(std::string_view text, std::string* error) {
  SegmentLine line;
  Cursor c(text);
  c.SkipBlanks();
  if (c.AtEnd()) return line;
  line.keyword = c.Name();
  if (line.keyword.empty() || !c.EndOfToken()) {
    *error = "a line starts with a keyword";
    return std::nullopt;
  }
  for (c.SkipBlanks(); !c.AtEnd(); c.SkipBlanks()) {
    std::string name = c.Name();
    if (name.empty()) {
      *error = std::string("unexpected character '") + c.Peek() + "'";
      return std::nullopt;
    }
    if (!c.Take('=')) {
      if (!c.EndOfToken() || !line.pairs.empty()) {
        *error = "expected key=value after \"" + name + "\"";
        return std::nullopt;
      }
      line.words.push_back(std::move(name));
      continue;
    }
    auto value = c.Take('"') ? c.Quoted(error) : c.Bare(error);
    if (!value) return std::nullopt;
    if (!c.EndOfToken()) {
      *error = "a blank must follow the value of \"" + name + "\"";
      return std::nullopt;
    }
    line.pairs.emplace_back(std::move(name), std::move(*value));
  }
  return line;
}

std::optional<uint32_t> ParseSegmentNumber(std::string_view digits, uint32_t max) {
  uint32_t value = 0;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > max) return std::nullopt;
  return value;
}

std::optional<SegmentFault> WalkSegmentLines(
    std::string_view text, const std::function<bool(const SegmentLine&, std::size_t)>& statement) {
  if (text.size() > kMaxSegmentFileSize) return SegmentFault{"the file is larger than 1 MiB", 0};
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (raw.size() > kMaxSegmentLineLength) return SegmentFault{"the line is longer than 1024 characters", number};
    std::string error;
    auto line = SplitSegmentLine(raw, &error);
    if (!line) return SegmentFault{error, number};
    if (!line->keyword.empty() && !statement(*line, number)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ReadSegmentText(const std::string& path, std::string* error) {
  // The system's reason goes with every failure: "cannot open" alone leaves
  // the user guessing between a typo, a permission and a folder.
  const auto fail = [&](const char* what, const std::string& why) {
    *error = std::string(what) + " segment file \"" + path + "\": " + why;
    return std::nullopt;
  };
  // A named pipe, a socket or a device is refused at once: a pipe without a
  // writer would keep the simulator waiting for ever.
  const qx::UserFile file = qx::OpenUserFile(path, O_RDONLY);
  if (file.fd < 0) return fail("cannot open", file.why);
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{file.fd};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read", std::strerror(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxSegmentFileSize) {
      *error = "segment file \"" + path + "\" is larger than 1 MiB";
      return std::nullopt;
    }
  }
}

std::string SegmentMessage(const std::string& file, std::size_t line, const std::string& error) {
  std::string where = file.empty() ? std::string() : file + ": ";
  if (line) where += "line " + std::to_string(line) + ": ";
  return where + error;
}

}  // namespace qxsim
