#pragma once
// How a reading failure becomes text for the user: a location line, the
// offending line with a marker under it, then the message.

#include <string>
#include <string_view>

#include "config/toml/document.hpp"

namespace config::toml {

// "TOML parse error at line {}, column {}", an excerpt of that line of
// `source` with a caret under the column, then `message`. Without a position
// the message comes first.
std::string render_error(std::string_view source, std::string_view message, Position pos);

// The first line holding something other than white space, trimmed (Unicode
// white space); "parse failed" when there is none. Lines end at a line feed,
// and a carriage return before it is dropped.
std::string first_error_line(std::string_view text);

}  // namespace config::toml

namespace config {
using toml::first_error_line;
}  // namespace config
