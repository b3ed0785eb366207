#pragma once
// The one place Zelta runs git: whether git runs at all, the helper every
// git command goes through (the status bar's summary, the tree's status
// read, a pane's repository probe), and the top level of the work tree
// holding a directory. Blocking: call on the background executor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/process.hpp"

namespace zelta::terminal {

// Decided once per process by asking /bin/sh for "command -v git".
bool git_available();

// The command line of every git run: git -C dir -c core.fsmonitor=false
// args..., with Zelta's environment plus GIT_OPTIONAL_LOCKS=0. Without it
// a status read refreshes the index under .git/index.lock, and a user's
// "git commit" at that moment fails on the lock; the monitor override keeps
// a repository's own configuration from running a command merely because
// its directory is shown.
os::Command git_command(const std::string& dir, const std::vector<std::string>& args);

// How one git run ended: exit status 0 (Answered), another status or no
// start at all (Failed), ended at the time limit of 15 seconds (TimedOut),
// or exit status 0 after more output than the caller takes (TooLong).
enum class GitEnd : std::uint8_t { Answered, Failed, TimedOut, TooLong };
struct GitRun {
  GitEnd end = GitEnd::Failed;
  std::string output;  // all of it when Answered
};
// A run as git_output_bytes makes it, for callers that tell these apart.
GitRun run_git_for(const std::string& dir, const std::vector<std::string>& args, std::size_t max_output);

// The bytes git wrote on standard output, untouched, when it exits with 0;
// none when it cannot start, fails, or writes more than `max_output` bytes.
// A "status" runs with the filters of the repository's own configuration
// switched off (they are commands, and status runs them over stale files)
// and without looking into submodules' work trees.
std::optional<std::string> git_output_bytes(const std::string& dir, const std::vector<std::string>& args,
                                            std::size_t max_output);

// The same, decoded leniently as UTF-8 (invalid bytes become U+FFFD) and
// trimmed of white space at both ends.
std::optional<std::string> git_output(const std::string& dir, const std::vector<std::string>& args);

// Whether git might find a repository from `dir` (absolute): GIT_DIR points
// git elsewhere, or the real directory (links resolved) or one above it
// holds ".git" (a directory, or the file of a linked work tree) or HEAD (a
// bare repository, or the inside of a ".git"). The shell integration's
// prompt asks the same before it runs git. A few file lookups instead of
// starting git where it could only fail; true when unsure (a directory that
// cannot be searched, a walk past 128 levels).
bool may_find_git_repository(const std::string& dir);

// The work tree's top level, absent outside one or without git; git is not
// started where may_find_git_repository says no repository can be.
std::optional<std::string> git_toplevel(const std::string& dir);

}  // namespace zelta::terminal
