#pragma once
// Startup commands: a command line Zelta types into a pane's shell once the
// shell is ready (a restored pinned pane, a program opened in a new pane),
// with a policy for its end: keep the shell, close the pane, or run it
// again with a backoff and a breaker. UI thread only; the timers are
// foreground tasks holding the pane weakly, and a timer whose generation is
// stale does nothing (they are never cancelled).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/schema/duration.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// Readiness without integration: this long after the shell's first output.
inline constexpr std::chrono::milliseconds startup_ready_delay{500};
// Exits under "restart" count toward the breaker for this long; a run this
// long starts the backoff again.
inline constexpr std::chrono::seconds restart_window{60};
// The fifth exit within the window stops the restarts.
inline constexpr std::size_t restart_breaker = 5;

// Input held back while a startup command is armed, at most this much;
// more is dropped (a paste of a whole file into a shell that never starts).
inline constexpr std::size_t max_held_input = 1 << 20;
// Shown once when held input was dropped.
inline constexpr std::string_view held_input_dropped_notice =
    "input dropped: more than 1 MiB was typed before the shell was ready";
// Input is held this long at most, whatever the startup timeout (zero: no
// limit): then what was held goes to the shell, and later keys go at once.
inline constexpr std::chrono::seconds max_input_hold{10};

// Whether the pane's startup command is how Zelta shows a page or a
// picture there (a preview's or What's New's pager, a picture's viewer),
// not a command the user gave the pane.
bool shows_own_viewer(const TerminalPane& pane);
// Whether the command running in the pane is that pager or viewer: a page
// held open is not work in progress, and marks no tab as busy.
bool own_viewer_running(const TerminalPane& pane);

// Whether the startup command still waits to be typed: what is typed now
// would reach the shell before it.
bool startup_pending(const TerminalPane& pane);

// The user's input for the child (keys, pastes, text typed for them):
// held while the startup command is armed and sent right after it, else
// sent now. Nothing without a live child.
void send_user_input(TerminalPane& pane, std::string bytes);
// Whether input is held now: the command is armed and the hold has not
// run out.
bool holds_input(const TerminalPane& pane);
// Holds a paste's text while input is held, to be framed (bracketed or
// filtered) for the program that reads it when it is let go; false, doing
// nothing, when input is not held.
bool hold_paste(TerminalPane& pane, std::string_view text);
// Forgets the held input, for a child that has ended.
void discard_held_input(TerminalPane& pane);

// Stores the command and its policy and re-renders; nothing when both equal
// what the pane holds. Arms and runs nothing.
void set_startup_command(TerminalPane& pane, std::optional<StartupCommand> command,
                         ui::Context<TerminalPane>& cx);

// Waits for the shell's first prompt (or, without integration, 500 ms after
// its first output) and then types the command; a new generation voids
// every earlier timer. A zero timeout means no limit. Nothing without a
// startup command.
void arm_startup_command(TerminalPane& pane, config::Duration timeout, ui::Context<TerminalPane>& cx);

// Types the startup command now: typed with integration, done without.
void run_startup_command(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Runs `text` at the shell prompt: through the run channel and its trigger
// key when the shell is integrated and the request file is written, else
// typed on an emptied line with a carriage return
// (prompt::typed_command_line). Nothing once the child has ended.
void type_at_prompt(TerminalPane& pane, std::string_view text, ui::Context<TerminalPane>& cx);

// Asks the integrated shell to change to `path` through the request file
// and the cd trigger keys; false when the request file cannot be written.
// bash runs the line the trigger accepts with the terminal's echo back on,
// so a trigger reaching it before its next prompt would be shown as
// "^[[9001~"; zsh's widget runs programs (rm, the prompt's git) that hold
// the terminal meanwhile, so the shell looks busy. Before the shell's first
// prompt, and within `cd_trigger_wait` of a trigger not yet answered, a new
// request waits (the last one wins): for bash, the prompt after the end of
// the line the trigger accepted (the prompt bash redraws when the
// trigger's widget returns does not count); for zsh, the command-end mark
// its widget prints last.
inline constexpr std::chrono::seconds cd_trigger_wait{2};
// Shown for a cd refused while a program runs in the pane, and for one the
// shell dropped as it was reading the rest of a command of several lines.
inline constexpr std::string_view busy_cd_notice = "can't cd there: the shell is busy";
bool request_cd(TerminalPane& pane, std::string_view path, ui::Instant now);
// Whether a cd trigger sent waits for its answer: the shell's own programs
// (git, the request's rm) may hold the terminal meanwhile, and a new
// request then waits too rather than finding the shell busy.
bool cd_in_flight(const TerminalPane& pane, ui::Instant now);

// Whether the pane's shell takes the run channel: shell.integration is on
// and the running child was started with Zelta's integration scripts.
bool startup_integrated(const TerminalPane& pane);

// The steps the dispatch calls, before the command log's step of the mark.
void startup_on_prompt(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void startup_on_command_start(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void startup_on_command_end(TerminalPane& pane, std::optional<std::int32_t> code,
                            ui::Context<TerminalPane>& cx);
// The wake-up step: starts the readiness timer of a shell without integration.
void startup_on_wakeup(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// For the command log: when a typed startup command just reported its
// start, clears the flag and gives the command's text.
std::optional<std::string> take_startup_run(TerminalPane& pane);

}  // namespace zelta::terminal
