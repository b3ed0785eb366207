#pragma once
// Highlighting one code block line by line: the grammar's parse state is
// carried from line to line (block comments, multi-line strings).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "highlight/grammar.hpp"
#include "highlight/theme.hpp"

namespace highlight {

// A line longer than this is an error: matching cost grows with it.
inline constexpr std::size_t max_line_bytes = 16 * 1024;
// Backtracking steps one pattern search may take before it is an error
// (Oniguruma's retry limit): `(a+)+$` on a long run of "a" would take ages.
inline constexpr unsigned long max_retries = 100000;
// Open begin/end rules; deeper is an error.
inline constexpr std::size_t max_open_rules = 256;
// Captures whose patterns run inside captured text, nested in one another.
// A grammar can reach itself that way and match the same text again without
// end; a capture deeper than this keeps its name and its patterns are not run.
inline constexpr std::size_t max_capture_depth = 8;

struct Piece {
  std::size_t end;  // the piece is the bytes from the previous piece's end to here
  Style style;
};

class Highlighter {
 public:
  Highlighter(const Grammar& grammar, const Theme& theme);
  ~Highlighter();

  // The pieces of one line, which should end with its line feed; an error
  // (a pattern that does not compile, a search past the retry limit, a line
  // over max_line_bytes) is a message.
  base::Result<std::vector<Piece>, std::string> line(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace highlight
