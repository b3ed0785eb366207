#pragma once
// Starting a pane's child: the program and its arguments, the child's own
// environment, the pseudo-terminal, the terminal state, the PTY thread and
// the pane's message pump. UI thread only, but for the child's start that
// spawn_pty_in_background hands to the background pool.
//
// Zelta's own environment is never changed (setenv while other threads run
// getenv is a data race): everything the child needs goes into its copy.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/schema/config.hpp"
#include "os/environment.hpp"
#include "os/sys_result.hpp"
#include "prompt/integration.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "vt/options.hpp"

namespace zelta::terminal {

class EarlyChild;

// The shell when nothing else is known.
inline constexpr std::string_view fallback_shell = "/bin/zsh";

// `program`, else $SHELL when set (an empty value counts), else /bin/zsh.
std::string user_shell(const std::optional<std::string>& program, const os::Environment& env);

// Whether the user's shell takes Zelta's integration: its file name begins
// with "zsh" or "bash". Does not look at shell.integration.
bool shell_has_integration(const config::Config& config, const os::Environment& env);

// The list without "-l" and "--login" (exact matches), order kept.
std::vector<std::string> drop_login_flags(std::vector<std::string> args);

using prompt::ShellIntegration;
// Writes the integration files into the cache directory for the shell
// `program` and says how to start it with them (prompt/integration.hpp);
// the empty value when there is no cache directory or a write fails.
ShellIntegration write_shell_integration(const config::Config& config, std::string_view program);

// A request of the run channel (prompt/run_channel.hpp) in this user's cache
// directory; false without one or when the write fails.
bool write_run_request(bool run, std::string_view session, std::string_view bytes);

// The child's environment: `own` (Zelta's), then WINDOWID, USER and HOME
// (from the user database only when USER or HOME is unset), then
// `integration_env`, then the terminal's variables with ZELTA_SESSION =
// `session`, and LANG when Zelta's own is unset or not UTF-8; without
// XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID, and with a mark descriptor
// only from `integration_env`. Fails when the user database is needed and has
// no entry.
os::SysResult<os::Environment> child_environment(
    os::Environment own, const std::vector<std::pair<std::string, std::string>>& integration_env,
    std::string_view session);

// The next session id, "{pid}-{n}", counted across the process from 0.
std::string next_session_id();

// The terminal options a pane's configuration asks for.
vt::Options term_options(const config::Config& config);
// Applies them under the fair lock; the core announces the title again.
void set_term_options(vt::Locked<vt::Term>& term, const vt::Options& options);

// What a pane starts: the program with its arguments (the user's shell with
// its integration when `requested` is none), `cwd`, and the child's
// environment with a new session id (and a new mark token for the
// integration). Fails when the environment cannot be
// made.
struct PaneCommand {
  os::Command command;
  std::string session;
  std::optional<prompt::Shell> integrated;  // the integration script it loads
  // The secret that script adds to the shell's marks; empty without
  // integration, or when the system gave no random bytes or no pipe.
  std::string mark_token;
  // The pipe that hands it to the shell (prompt::mark_fd_variable): the
  // command's inherited descriptor, open until the child has started.
  os::UniqueFd mark_fd;
};
os::SysResult<PaneCommand> pane_command(const config::Config& config,
                                        const std::optional<std::vector<std::string>>& requested,
                                        const std::string& cwd);

// Starts the pane's child in its last known directory, or adopts `early`
// when it was started for the same command and directory (resizing its
// terminal to the pane's grid); an `early` child not adopted is ended. A
// failure leaves the pane exited with the title "failed to spawn shell:
// ..." and any old handle as it was.
void spawn_pty(TerminalPane& pane, ui::Context<TerminalPane>& cx, std::shared_ptr<EarlyChild> early = nullptr);
// Children started on the background pool, waiting for their panes to
// take them over. Taking one over (its terminal state, its PTY thread, its
// pump) costs the UI thread a millisecond or more on a busy machine, and
// the shells of a restored tab come up together: sixty taken over in one
// turn of the run loop kept the window from drawing, and from reading
// keys, for a second. They are taken over a few per turn instead. One
// queue per window's panes; UI thread only.
struct Takeovers {
  struct Ready {
    ui::WeakEntity<TerminalPane> pane;
    std::uint64_t serial = 0;  // the pane's child_serial when it was asked for
    std::shared_ptr<EarlyChild> child;
  };
  std::deque<Ready> waiting;
  bool draining = false;  // a task takes them over, turn by turn
};
// Enough that a tab of sixty panes is up in a few frames; few enough that
// a turn stays within a frame's time.
inline constexpr std::size_t max_takeovers_per_turn = 4;

// Starts the pane's child as spawn_pty does, but the pseudo-terminal and
// the fork wait on the background pool instead of the UI thread, and the
// pane adopts the child, through `takeovers`, when it is up (as it adopts
// an early one). Until then the pane shows an empty screen. A window
// restoring many panes draws at once and their shells start side by side
// instead of one after another. A child that cannot start there is tried
// again by spawn_pty, which reports the failure.
void spawn_pty_in_background(TerminalPane& pane, ui::Context<TerminalPane>& cx,
                             std::shared_ptr<Takeovers> takeovers);
// Ends the current child (if any) and starts a new one: Enter on an exited pane.
void respawn_shell(TerminalPane& pane, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
