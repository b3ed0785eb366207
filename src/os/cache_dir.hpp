#pragma once
// The user's home, and where Zelta keeps its files there: saved workspaces,
// the window size, the shell init scripts and the run channel's request
// files.

#include <filesystem>
#include <optional>

#include "os/environment.hpp"

namespace os {

// The home directory: $HOME when it is set and not empty, else the home of
// the user's password-database entry; nothing when neither exists.
std::optional<std::filesystem::path> home_dir(const Environment& env);
// The same for this process's environment.
std::optional<std::filesystem::path> home_dir();

// The home directory joined with ".cache/zelta". Creates nothing.
std::optional<std::filesystem::path> cache_dir(const Environment& env);
// The same for this process's environment.
std::optional<std::filesystem::path> cache_dir();

}  // namespace os
