#pragma once
// The little of git a pane needs: whether git runs at all, and the top level
// of the work tree holding a directory. Blocking: call on the background
// executor.

#include <optional>
#include <string>
#include <vector>

namespace zelta::terminal {

// Decided once per process by asking /bin/sh for "command -v git".
bool git_available();

// Runs git -C dir -c core.fsmonitor=false args...; its standard output,
// trimmed of white space, when it exits with 0.
std::optional<std::string> git_output(const std::string& dir, const std::vector<std::string>& args);

// The work tree's top level, absent outside one or without git.
std::optional<std::string> git_toplevel(const std::string& dir);

}  // namespace zelta::terminal
