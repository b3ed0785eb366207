#pragma once
// Code boxes coloured from the terminal's own 16-colour palette: the theme
// of scope selectors, and a block's lines turned into text with SGR codes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/grammar.hpp"
#include "highlight/highlighter.hpp"
#include "highlight/theme.hpp"

namespace markdown {

struct CodeBlockStyle {
  std::string_view selectors;
  std::uint8_t colour;  // 0-15 palette, 16 dim, 255 none
  std::uint8_t style;   // 1 bold, 2 underline, 4 italic
};

extern const std::array<CodeBlockStyle, 18> code_block_styles;

// The theme made from `code_block_styles`, built once per process.
const highlight::Theme& code_theme();

// "1;3;4;34": bold, italic, underline, then the colour; empty for none.
std::string sgr_codes(highlight::Style style);

// One highlighted line: the pieces of `text` (the line with its line feed)
// joined into runs of equal codes, each run with codes written
// ESC[codes m … ESC[0m; line feeds at the end of a piece are dropped.
std::string styled_line(std::string_view text, std::span<const highlight::Piece> pieces);

// Every line highlighted with the state carried from line to line, or none
// when the highlighter reports an error for any line.
std::optional<std::vector<std::string>> highlight_code_block(std::span<const std::string> lines,
                                                             const highlight::Grammar& grammar);

}  // namespace markdown
