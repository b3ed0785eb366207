#pragma once
// Measuring and wrapping text that carries terminal escape sequences (SGR
// styles, OSC 8 links): only the columns a terminal fills count, and a wrapped
// line never lets its styles leak into what is written beside it.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

// Columns of the text outside escape sequences. C0 controls, DEL and C1
// controls count 0; other characters their terminal width.
std::size_t display_width(std::string_view text);

// The text without its escape sequences.
std::string strip_ansi(std::string_view text);

// Source text made safe to embed: each TAB becomes four spaces, other C0
// controls and DEL their pictures (ESC "␛"), C1 controls U+FFFD; line
// breaks stay.
std::string sanitize_text(std::string_view text);

// Greedy wrapping at `width` columns. In word mode lines break at spaces and
// never start with one; otherwise they are cut hard. A line broken while
// styles are open ends with a reset and the next one opens them again. Never
// returns an empty list.
std::vector<std::string> wrap_styled(std::string_view text, std::size_t width, bool word_mode);

// The rows of a code box: each line cut hard at `box_width` - 4 columns, one
// line at a time, handed to `row` in order.
void wrap_code_lines(std::span<const std::string> lines, std::size_t box_width,
                     const std::function<void(std::string&&)>& row);

// Byte length of the escape sequence starting at `pos` (an ESC): an OSC runs
// to ESC "\" (BEL does not end it), a CSI to its final byte, either to the end
// of the text when unterminated; any other ESC is one byte.
std::size_t escape_length(std::string_view text, std::size_t pos);

}  // namespace markdown
