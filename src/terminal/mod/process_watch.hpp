#pragma once
// What runs in a pane and where: the foreground process of its terminal and
// the working directory, read from the process table by throttled polls, and
// the git work tree that directory lies in, found in the background.
// UI thread only (the procfs reads are small and inline).

#include <string_view>

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// Refreshes the pane's foreground process; ForegroundChanged on a change.
void poll_foreground_process(TerminalPane& pane, ui::Context<TerminalPane>& cx);
// Refreshes the working directory; CwdChanged and a git probe on a change.
void poll_cwd(TerminalPane& pane, ui::Context<TerminalPane>& cx);
// Starts the git-root probe when the directory differs from the last probed.
void probe_git_root(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Paths compared component by component: "/a/b/" equals "/a/b", "a//b"
// equals "a/b".
bool same_path(std::string_view a, std::string_view b);

}  // namespace zelta::terminal
