#pragma once
// A cheap look at TOML text, before the reader sees it, for how deep its
// tables and arrays nest. The reader recurses once per level, so a file of
// tens of thousands of levels would run it out of stack; this scan keeps a
// counter instead and stops at the first level past the limit.

#include <cstddef>
#include <optional>
#include <string_view>

#include "config/toml/document.hpp"

namespace config::detail {

// Where the text first nests deeper than `limit` levels, or nothing. A level
// is a table or an array: each part of a table header's key (and the array
// of a [[...]] header), each part but the last of a dotted key, each [ and {
// of a value. Strings and comments are skipped. Arrays of tables met along a
// header's path add a level each that the scan cannot see, so the tree can
// nest up to about twice the limit. Malformed text is scanned on as best it
// can be: the reader stops at the first fault, so what follows it never
// reaches the reader's recursion anyway.
std::optional<toml::Position> find_deep_nesting(std::string_view text, std::size_t limit);

}  // namespace config::detail
