#pragma once
// highlight_matches: a result row's text with the characters a FuzzyMatcher
// matched set apart in the caller's colour and bold, and the characters that
// would draw nothing written out visibly, for the rows of the palette, the
// history and the finder.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/style.hpp"
#include "ui/text/text_run.hpp"

namespace zelta::palette {

struct HighlightStyle {
  ui::Hsla color;
  std::uint16_t weight = 700;
  friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

// Bytes begin … end−1 of the text, in increasing order, never overlapping.
struct HighlightRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  HighlightStyle style;
  friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

struct StyledText {
  std::string text;
  std::vector<HighlightRun> highlights;

  // Runs covering the whole text for ui::Text: the base style, with the
  // highlighted bytes in their colour and weight.
  std::vector<ui::TextRun> text_runs(const ui::TextStyle& base) const;
};

// `positions` are character indices (as FuzzyMatch gives them), increasing;
// one past the text is ignored. A matched character is highlighted whole, and
// adjacent ones share one run.
//
// Commands and file names come from outside and are typed or run as they
// are, so what the row shows must not hide any of their characters: a C0
// control or DEL becomes its control picture (U+2400 + code, U+2421), a C1
// control or an invisible format character (unicode/invisible.hpp) becomes
// "<U+XXXX>", each in `escape_color` unless it was matched. Everything else,
// invalid UTF-8 included, is kept byte for byte.
StyledText highlight_matches(std::string_view text, std::span<const std::size_t> positions, ui::Hsla color,
                             ui::Hsla escape_color);

}  // namespace zelta::palette
