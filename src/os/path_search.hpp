#pragma once
// Looking a program up on the search path without running it.

#include <optional>
#include <string_view>

namespace os {

// Whether a directory of `path` (a $PATH value; empty entries skipped) holds
// a regular file named `name`, symbolic links followed; the execute bit is
// not looked at. Without a `path` the answer is false.
bool find_in_path(std::string_view name, std::optional<std::string_view> path);
// The same over this process's $PATH.
bool find_in_path(std::string_view name);

}  // namespace os
