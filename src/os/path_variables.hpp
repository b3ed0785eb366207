#pragma once
// The variables that name the user's folders, settled once at start-up: a
// relative value means one folder to the process that reads it first and
// another to every program started elsewhere (a shell in another pane, git
// in the folder it looks at, the trash of the desktop library), so each is
// made absolute or dropped while this is the only thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.hpp"

namespace os {

// The base-directory convention counts a value of these that is not an
// absolute path as invalid, to be ignored.
inline constexpr std::string_view base_directory_variables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                                "XDG_STATE_HOME"};

struct VariableChange {
  std::string name;
  std::optional<std::string> value;  // none: removed
  bool operator==(const VariableChange&) const = default;
};

// What settling changes in `env`: each variable named in `absolute` whose
// value is a relative path becomes `cwd` joined with it, less its "."
// components (".." stays: a link before it decides where it leads); each
// base-directory variable whose value is relative is removed. Empty values
// and absolute ones are left, and so is everything when `cwd` is not
// absolute.
std::vector<VariableChange> path_variable_changes(const Environment& env, const std::filesystem::path& cwd,
                                                  std::span<const std::string_view> absolute);

// Applies those changes to this process's own environment, against its
// working directory, so children inherit the settled values. Only before
// any other thread starts: setenv races with getenv.
void settle_path_variables(std::span<const std::string_view> absolute);

}  // namespace os
