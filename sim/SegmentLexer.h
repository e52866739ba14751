// Splits one line of a segment file into its keyword, positional words and
// key=value pairs; quoted values may hold blanks, '#' and '='.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxsim {

struct SegmentLine {
  std::string keyword;                  // empty for a blank or comment line
  std::vector<std::string> words;       // bare words after the keyword, before any pair
  std::vector<std::pair<std::string, std::string>> pairs;
};

// Nullopt with the reason in *error for a malformed line.
std::optional<SegmentLine> SplitSegmentLine(std::string_view line, std::string* error);

// A number of a segment file: decimal or 0x hex, at most `max`.
std::optional<uint32_t> ParseSegmentNumber(std::string_view text, uint32_t max);

// A fault of a segment text: its reason and 1-based line (0: the whole file).
struct SegmentFault {
  std::string error;
  std::size_t line = 0;
};
// Walks the text's lines within the file's limits and hands every statement
// (a line with a keyword) with its line number to `statement`, which answers
// false to stop. A fault of the text itself (size, line length, a malformed
// line) is returned; a stop by `statement` returns none.
std::optional<SegmentFault> WalkSegmentLines(
    std::string_view text, const std::function<bool(const SegmentLine&, std::size_t)>& statement);
// The whole text of a segment file within the size limit; nullopt with the
// reason (naming the file) in *error.
std::optional<std::string> ReadSegmentText(const std::string& path, std::string* error);
// "file: line N: error", without the parts that are unknown.
std::string SegmentMessage(const std::string& file, std::size_t line, const std::string& error);

}  // namespace qxsim
