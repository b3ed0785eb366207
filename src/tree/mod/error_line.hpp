#pragma once
// The tree's failure lines on standard error. File names are outside input:
// a name holding escape sequences must not drive the terminal zelta was
// started from, so every line goes out through write_error_line.

#include <string>
#include <string_view>

namespace zelta::tree {

// The text with malformed UTF-8 replaced by U+FFFD and each C0 control, DEL
// and C1 control written as \xNN (two lowercase hex digits).
std::string escape_controls(std::string_view text);

// Writes the escaped line and a line end to standard error in one write.
void write_error_line(std::string_view line);

}  // namespace zelta::tree
