#pragma once
// Painting one row of shaped text, the same way for the text element and for
// elements that lay out their own rows (a terminal grid): run backgrounds,
// then glyphs, then underlines and strikethroughs.
//
// Decorations come after the glyphs so a strikethrough crosses colour glyphs
// (emoji, pictures in fonts) instead of hiding under them. An underline stays
// inside the row's box: the row below paints its backgrounds later and would
// cover a line that hung into it.

#include <cstddef>

#include "ui/geometry.hpp"
#include "ui/text/shaped_line.hpp"

namespace ui {

class Window;

// Paints bytes [begin, end) of `line` in a row box of `line_height` whose
// top-left corner is `origin`; byte `begin` starts at origin.x, and the
// line's own height is centred in the box.
void paint_text_row(Window& window, const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                    float line_height);

}  // namespace ui
