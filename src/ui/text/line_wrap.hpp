#pragma once
// Wrapping a shaped line to a width: rows break after spaces, and a word
// wider than the row breaks between characters.

#include <cstddef>
#include <vector>

#include "ui/text/shaped_line.hpp"

namespace ui {

// The byte index where each row after the first starts. Spaces at the end
// of a row hang past the width instead of starting the next row; every row
// holds at least one character, so a width below one character gives one
// character per row. The row from boundary b starts at line.x_for_index(b).
std::vector<std::size_t> wrap_line(const ShapedLine& line, float width);

}  // namespace ui
