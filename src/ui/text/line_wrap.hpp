#pragma once
// Fitting a shaped line into a width: wrapping into rows (breaks after
// spaces, and between characters in a word wider than the row), or cutting
// it short for an ellipsis.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ui/text/shaped_line.hpp"

namespace ui {

// The byte index where each row after the first starts. Spaces at the end
// of a row hang past the width instead of starting the next row; every row
// holds at least one character, so a width below one character gives one
// character per row. The row from boundary b starts at line.x_for_index(b).
//
// With `break_after` (the separators of a line of hints, "·"), a row ends
// at spaces that follow one of those texts, so each hint stays whole; at
// other spaces only when the row holds no such place.
std::vector<std::size_t> wrap_line(const ShapedLine& line, float width,
                                   std::span<const std::string> break_after = {});

// Where to cut `line` so that the kept text and a suffix `suffix_width` px
// wide (an ellipsis) fit in `width`: a caret stop, with the spaces before it
// dropped. line.len() when the whole line fits without the suffix. Widths
// within a 64th of a pixel count as fitting: layout's float sums leave a box
// a hair narrower than the width it was sized from.
std::size_t truncate_line(const ShapedLine& line, float width, float suffix_width);

// The same cut at the line's start: the caret stop from which the rest of
// the line and a prefix `prefix_width` px wide fit in `width`; 0 when the
// whole line fits, line.len() when not even its last character does.
std::size_t truncate_line_start(const ShapedLine& line, float width, float prefix_width);

}  // namespace ui
