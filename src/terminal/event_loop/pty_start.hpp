#pragma once
// Starting a child on a new pseudo-terminal with its terminal state and its
// PTY thread: everything of a pane's spawn that does not touch the pane.
// UI thread.

#include <optional>
#include <string>

#include "os/process.hpp"
#include "os/pty.hpp"
#include "os/pty_child.hpp"
#include "os/sys_result.hpp"
#include "terminal/event_loop/messages.hpp"
#include "terminal/event_loop/pty_event_loop.hpp"
#include "terminal/event_loop/pty_handle.hpp"
#include "ui/app.hpp"
#include "vt/options.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

struct StartedPty {
  PtyHandle handle;
  ui::Receiver<PaneMsg> events;  // the terminal's events and the thread's reports
};

struct PtyStart {
  os::Command command;
  os::WindowSize window;
  vt::Size grid;
  vt::Options options;
  ImageRegistry images;
  std::string session;
  // Already running on its pty (started before the window): used instead of
  // starting `command`.
  std::optional<os::PtyChild> child = std::nullopt;
  // The secret the child's integration adds to its shell marks
  // (OutputScanner::mark_token); empty when it was given none.
  std::string mark_token = {};
};

// Fails before the thread starts: opening the pty, starting the program
// (the error's op is then the child's failing call), or creating the poller.
os::SysResult<StartedPty> start_pty(ui::App& app, PtyStart start);

// True when `e` came from opening the pseudo-terminal rather than from
// starting the program on it.
bool is_pty_open_error(const os::SysError& e);

}  // namespace zelta::terminal
