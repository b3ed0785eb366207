#pragma once
// Image placeholder cells, the Unicode placeholder scheme of the kitty
// graphics protocol: U+10EEEE followed by combining diacritics for the cell's
// row and column inside the picture (and the image id's top byte); the
// foreground colour carries the id's low 24 bits and the underline colour the
// placement id. Every picture Zelta shows lives in the grid as such cells.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vt/cell.hpp"
#include "vt/row.hpp"

namespace zelta::terminal {

inline constexpr char32_t image_placeholder = 0x10EEEE;
inline constexpr std::size_t placeholder_diacritic_count = 297;

// The row and column diacritics of the protocol's table, in its order
// (sorted by code point): diacritic i stands for the number i.
extern const std::array<char32_t, placeholder_diacritic_count> placeholder_diacritics;

// The number a diacritic stands for, or nothing for any other character.
std::optional<std::uint16_t> diacritic_number(char32_t c);

struct PlaceholderReading {
  std::uint32_t image_id = 0;
  std::uint32_t placement_id = 0;  // 0: the cell names none
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  // The third diacritic's number, read or inherited from the cell to the
  // left; nothing when the id has no top byte.
  std::optional<std::uint16_t> top_byte;
  friend bool operator==(const PlaceholderReading&, const PlaceholderReading&) = default;
};

// Reads one cell. `previous` is the reading of the cell to the left in the
// same line (nothing for the first cell, or after a cell that was none): a
// cell without diacritics continues its row. Nothing for a cell that is no
// placeholder (another character, or a named foreground colour).
std::optional<PlaceholderReading> decode_placeholder_ids(char32_t ch, std::u32string_view combining, vt::Color fg,
                                                         std::optional<vt::Color> underline_color,
                                                         const std::optional<PlaceholderReading>& previous);

// Calls `found(col, reading)` for every placeholder among the row's first
// `end` cells, each read as the continuation of the cell to its left.
template <class Found>
void each_placeholder(const vt::Row& row, int end, Found&& found) {
  std::optional<PlaceholderReading> previous;
  for (int col = 0; col < end; ++col) {
    const vt::Cell& cell = row[col];
    if (cell.ch() != image_placeholder) {
      previous.reset();
      continue;
    }
    const vt::CellExtra* extra = cell.has_extra() ? row.extra(col) : nullptr;
    previous = decode_placeholder_ids(cell.ch(), extra ? std::u32string_view(extra->zerowidth) : std::u32string_view(),
                                      cell.fg(), extra ? extra->underline_color : std::nullopt, previous);
    if (previous) found(col, *previous);
  }
}

// Text with placeholders and the diacritics that follow them taken out, for
// copying and logging; text without U+10EEEE comes back as it was.
std::string strip_image_placeholders(std::string text);

}  // namespace zelta::terminal
