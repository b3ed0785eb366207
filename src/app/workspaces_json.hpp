#pragma once
// Reading workspaces.json: the current form (version 3), version 2, the
// oldest bare array of workspaces, leaves as bare directory strings or
// saved panes, and every record as an object or as the array of its
// members' values. Members a record does not know are skipped; a known one
// given twice, a missing required one, a value of the wrong type, an array
// of the wrong length or text after the value make the file unreadable.

#include <optional>
#include <string_view>

#include "app/saved_records.hpp"

namespace zelta::app {

// Deeper nesting than this is refused rather than walked: real files nest
// a few levels per split.
inline constexpr std::size_t max_json_depth = 256;

// The file's records as written; none when the text breaks the rules above.
std::optional<SavedFile> read_workspaces_json(std::string_view text);

}  // namespace zelta::app
