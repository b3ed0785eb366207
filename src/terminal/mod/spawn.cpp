#include "terminal/mod/spawn.hpp"

#include <unistd.h>

#include <csignal>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "base/check.hpp"
#include "base/version.hpp"
#include "os/process.hpp"
#include "os/random.hpp"
#include "os/user.hpp"
#include "terminal/event_loop/pty_start.hpp"
#include "terminal/mod/startup.hpp"
#include "terminal/event_loop/window_size.hpp"
#include "terminal/mod/early_child.hpp"
#include "prompt/run_channel.hpp"
#include "os/cache_dir.hpp"
#include "terminal/mod/pane_images.hpp"
#include "terminal/mod/pump.hpp"
#include "terminal/mod/shell_marks.hpp"
#include "unicode/utf8.hpp"

namespace zelta::terminal {
namespace {

std::atomic<std::uint64_t> session_counter{0};

void fail_spawn(TerminalPane& pane, const std::string& text) {
  pane.title = "failed to spawn shell: " + text;
  pane.exit_state = ExitState::exited(std::nullopt);
}

vt::CursorShape cursor_shape(config::CursorStyle style) {
  switch (style) {
    case config::CursorStyle::Bar: return vt::CursorShape::Beam;
    case config::CursorStyle::Underline: return vt::CursorShape::Underline;
    case config::CursorStyle::Block: break;
  }
  return vt::CursorShape::Block;
}

int grid_extent(std::uint64_t n) { return static_cast<int>(std::clamp<std::uint64_t>(n, 1, 65535)); }

}  // namespace

std::string user_shell(const std::optional<std::string>& program, const os::Environment& env) {
  if (program) return *program;
  if (auto shell = env.get("SHELL"); shell && unicode::valid_utf8(*shell)) return std::string(*shell);
  return std::string(fallback_shell);
}

bool shell_has_integration(const config::Config& config, const os::Environment& env) {
  const std::string program = user_shell(config.shell.program, env);
  const std::string name = std::filesystem::path(program).filename().string();
  if (!unicode::valid_utf8(name)) return false;
  return name.starts_with("zsh") || name.starts_with("bash");
}

std::vector<std::string> drop_login_flags(std::vector<std::string> args) {
  std::erase_if(args, [](const std::string& a) { return a == "-l" || a == "--login"; });
  return args;
}

ShellIntegration write_shell_integration(const config::Config& config, std::string_view program) {
  if (!config.shell.integration && !config.prompt.enabled) return {};
  const os::Environment env = os::Environment::current();
  const std::optional<std::filesystem::path> dir = os::cache_dir(env);
  if (!dir) return {};
  std::optional<std::string> user_zdotdir;
  if (auto z = env.get("ZDOTDIR")) user_zdotdir = std::string(*z);
  return prompt::write_integration_files(config, program, *dir, user_zdotdir);
}

bool write_run_request(bool run, std::string_view session, std::string_view bytes) {
  const auto dir = os::cache_dir();
  return dir && prompt::write_run_request(*dir, run, session, bytes);
}

os::SysResult<os::Environment> child_environment(
    os::Environment own, const std::vector<std::pair<std::string, std::string>>& integration_env,
    std::string_view session) {
  const std::optional<std::string_view> own_lang = own.get("LANG");
  const bool need_lang = !own_lang || !unicode::valid_utf8(*own_lang);
  os::Environment env = std::move(own);
  env.set("WINDOWID", "0");
  if (!env.get("USER") || !env.get("HOME")) {
    auto user = os::current_user();
    if (!user) return user.error();
    if (!env.get("USER")) env.set("USER", user->name);
    if (!env.get("HOME")) env.set("HOME", user->home);
  }
  bool lang_given = false;
  // One inherited from Zelta's own environment names no descriptor of the
  // pane's.
  env.unset(prompt::mark_fd_variable);
  for (const auto& [name, value] : integration_env) {
    env.set(name, value);
    lang_given = lang_given || name == "LANG";
  }
  env.set("TERM", "xterm-256color");
  env.set("COLORTERM", "truecolor");
  env.set("ZELTA_VERSION", base::version);
  env.set("TERM_PROGRAM", "Zelta");
  env.set("TERM_PROGRAM_VERSION", base::version);
  env.set("ZELTA_SESSION", session);
  if (need_lang && !lang_given) env.set("LANG", "en_US.UTF-8");
  env.unset("XDG_ACTIVATION_TOKEN");
  env.unset("DESKTOP_STARTUP_ID");
  return env;
}

std::string next_session_id() {
  const std::uint64_t n = session_counter.fetch_add(1, std::memory_order_relaxed);
  return std::to_string(::getpid()) + "-" + std::to_string(n);
}

vt::Options term_options(const config::Config& config) {
  vt::Options o;
  o.scrollback = config.shell.scrollback_lines();
  o.semantic_escape_chars = ",\u2502`|:\"' ()[]{}<>\t";
  o.cursor_style = {cursor_shape(config.cursor.style), config.cursor.blink};
  o.vi_cursor_style = vt::CursorStyle{vt::CursorShape::Block, false};
  o.osc52 = vt::Osc52::OnlyCopy;  // programs may set the clipboard, never read it
  return o;
}

void set_term_options(vt::Locked<vt::Term>& term, const vt::Options& options) {
  term.with_lock([&](vt::Term& t) { t.set_options(options); });
}

os::SysResult<PaneCommand> pane_command(const config::Config& config,
                                        const std::optional<std::vector<std::string>>& requested,
                                        const std::string& cwd) {
  const os::Environment own = os::Environment::current();
  // 1. Program and arguments.
  PaneCommand out;
  os::Command& command = out.command;
  std::vector<std::pair<std::string, std::string>> table;
  if (requested && !requested->empty()) {
    command.program = requested->front();
    command.args.assign(requested->begin() + 1, requested->end());
  } else {
    command.program = user_shell(config.shell.program, own);
    ShellIntegration integration = write_shell_integration(config, command.program);
    command.args = integration.args ? std::move(*integration.args) : config.shell.args;
    table = std::move(integration.env);
    out.integrated = integration.shell;
    // 16 bytes: no program can guess it. Without them (or without a pipe)
    // the marks go unsigned and are taken as they were before tokens. A
    // shell without integration is handed no descriptor: nothing would
    // read or close it, and every program it starts would inherit it.
    if (out.integrated) {
      os::SysResult<std::string> token = os::random_hex(16);
      os::SysResult<os::UniqueFd> pipe = token ? os::pipe_holding(*token + "\n") : token.error();
      if (pipe) {
        out.mark_token = std::move(*token);
        out.mark_fd = std::move(*pipe);
        command.inherited_fd = out.mark_fd.get();
        table.emplace_back(prompt::mark_fd_variable, std::to_string(os::inherited_fd_number));
      }
    }
  }
  // 2. Working directory.
  command.cwd = cwd;
  // 3, 4. Environment and session.
  out.session = next_session_id();
  auto env = child_environment(own, table, out.session);
  if (!env) return env.error();
  command.env = env->entries();
  return out;
}

namespace {

// Starts `made` on a new pty of `grid`, for a pane that asked for
// `requested` in `cwd`; any thread. The mark pipe closes once the child
// holds its copy.
std::shared_ptr<EarlyChild> start_child(PaneCommand made, std::optional<std::vector<std::string>> requested,
                                        std::string cwd, const MeasuredGrid& grid) {
  auto child = os::PtyChild::start(made.command, initial_window_size(grid.cols, grid.rows, grid.cell_width,
                                                                     grid.cell_height, grid.scale));
  if (!child) return nullptr;
  auto early = std::make_shared<EarlyChild>();
  early->requested = std::move(requested);
  early->cwd = std::move(cwd);
  early->session = std::move(made.session);
  early->mark_token = std::move(made.mark_token);
  early->integrated = made.integrated;
  early->grid = grid;
  early->child.emplace(std::move(child).value());
  return early;
}

}  // namespace

std::shared_ptr<EarlyChild> start_early_child(const config::Config& config,
                                              std::optional<std::vector<std::string>> command,
                                              std::string cwd, const MeasuredGrid& grid) {
  auto made = pane_command(config, command, cwd);
  if (!made) return nullptr;
  return start_child(std::move(made).value(), std::move(command), std::move(cwd), grid);
}

EarlyChild::~EarlyChild() {
  if (!child) return;
  [[maybe_unused]] auto hung_up = child->process().signal(SIGHUP);
  if (!child->process().ended_within(std::chrono::seconds(1)))
    [[maybe_unused]] auto killed = child->process().signal(SIGKILL);
  // Now hang_up's wait is short.
  child.reset();
}

void spawn_pty(TerminalPane& pane, ui::Context<TerminalPane>& cx, std::shared_ptr<EarlyChild> early) {
  base::check(pane.config != nullptr, "a pane without a configuration");
  const config::Config& config = *pane.config;
  const std::string cwd = pane.cwd ? *pane.cwd : pane.start_dir;
  const MeasuredGrid& grid = pane.grid;
  // Whatever comes of this attempt, the previous child's pump stops here.
  ++pane.child_serial;
  const os::WindowSize size =
      initial_window_size(grid.cols, grid.rows, grid.cell_width, grid.cell_height, grid.scale);

  // Keys typed while a child started on the pool are the next child's
  // whichever one this is; a spawn that fails drops them with it.
  std::string early_keys = std::exchange(pane.early_keys, {});
  pane.child_starting = false;

  // 1-4. The command, or the child started early for this very pane (one
  // that was started for something else is ended as `early` goes).
  std::optional<os::PtyChild> adopted;
  os::Command command;
  os::UniqueFd mark_fd;  // open until the child has started
  std::string session;
  std::string mark_token;
  std::optional<prompt::Shell> integrated;
  if (early && early->child && early->requested == pane.command && early->cwd == cwd) {
    adopted.emplace(std::move(*early->child));
    early->child.reset();
    session = early->session;
    mark_token = early->mark_token;
    integrated = early->integrated;
    const MeasuredGrid& was = early->grid;
    // The estimate is usually right, and then the shell sees no resize.
    if (initial_window_size(was.cols, was.rows, was.cell_width, was.cell_height, was.scale) != size)
      [[maybe_unused]] auto resized = adopted->pty().resize(size);
  } else {
    auto made = pane_command(config, pane.command, cwd);
    if (!made) {
      fail_spawn(pane, made.error().message());
      return;
    }
    command = std::move(made->command);
    mark_fd = std::move(made->mark_fd);
    session = std::move(made->session);
    mark_token = std::move(made->mark_token);
    integrated = made->integrated;
  }
  early.reset();

  // 5-9. The pseudo-terminal, the child, the terminal state (whose events go
  // to the pane's channel) and the PTY thread.
  vt::Options options = term_options(config);
  // bash draws again only the last line of its prompt after a resize.
  if (integrated == prompt::Shell::Bash) options.prompt_redraw = vt::PromptRedraw::LastLine;
  PtyStart start{std::move(command),
                 size,
                 vt::Size{grid_extent(grid.cols), grid_extent(grid.rows)},
                 options,
                 image_registry(grid.cell_width * grid.scale, grid.cell_height * grid.scale,
                                config.images.enabled),
                 session,
                 std::move(adopted),
                 std::move(mark_token)};
  const std::string program = start.command.program;
  auto started = start_pty(cx.app(), std::move(start));
  mark_fd.reset();
  if (!started) {
    const os::SysError& e = started.error();
    fail_spawn(pane, is_pty_open_error(e)
                         ? e.message()
                         : "Failed to spawn command '" + program + "': " + e.message());
    return;
  }
  StartedPty& s = started.value();

  // 10. Options again: the core announces the title, which resets the pane's.
  set_term_options(s.handle.term(), options);

  // 11, 12. The new handle replaces the old one, which ends its child, and
  // the new terminal the screen an ended child left.
  pane.pty = std::move(s.handle);
  pane.ended_term.reset();
  pane.integrated_shell = integrated;
  pane.replaced_shell.reset();
  pane.exit_state = ExitState{};
  pane.foreground.reset();

  // 13. The pump hands the pane its messages.
  start_event_pump(cx, std::move(s.events), pane.child_serial);
  send_user_input(pane, std::move(early_keys));
}

namespace {

void take_over(Takeovers::Ready ready, ui::App& app) {
  std::shared_ptr<EarlyChild> early = std::move(ready.child);
  ready.pane.update(app, [&](TerminalPane& p, ui::Context<TerminalPane>& pcx) {
    if (p.child_serial != ready.serial || p.pty || !p.exit_state.running) return;
    spawn_pty(p, pcx, std::move(early));
    pcx.notify();
  });
  // Not adopted (the pane closed, or started another child, first):
  // ending it waits for the child, which is no work for the UI thread.
  if (early) app.spawn_background([early = std::move(early)]() mutable { early.reset(); });
}

// Takes over a few of the waiting children per turn of the run loop, the
// window drawing and reading input between, until none is left.
void drain_takeovers(std::shared_ptr<Takeovers> takeovers, ui::App& app) {
  takeovers->draining = true;
  app.spawn([takeovers = std::move(takeovers)](ui::AsyncApp app) -> ui::Async<> {
       while (true) {
         for (std::size_t n = 0; n < max_takeovers_per_turn && !takeovers->waiting.empty(); ++n) {
           Takeovers::Ready ready = std::move(takeovers->waiting.front());
           takeovers->waiting.pop_front();
           take_over(std::move(ready), app.app());
         }
         if (takeovers->waiting.empty()) break;
         // Fires on the next turn, after this one's frame.
         co_await app.timer(ui::Duration::zero());
       }
       takeovers->draining = false;
     }).detach();
}

}  // namespace

void spawn_pty_in_background(TerminalPane& pane, ui::Context<TerminalPane>& cx,
                             std::shared_ptr<Takeovers> takeovers) {
  base::check(pane.config != nullptr, "a pane without a configuration");
  std::string cwd = pane.cwd ? *pane.cwd : pane.start_dir;
  // The environment and the integration files are made here: both read
  // state of the UI thread's (the configuration, the cache folder's files).
  auto made = pane_command(*pane.config, pane.command, cwd);
  if (!made || !takeovers) {
    spawn_pty(pane, cx);
    return;
  }
  // Opening the pty and waiting for the child's exec take milliseconds,
  // far more on a busy machine; a restore of many panes paid them one
  // after another before the window's first frame.
  auto job = [made = std::make_shared<PaneCommand>(std::move(made).value()), requested = pane.command,
              cwd = std::move(cwd), grid = pane.grid]() mutable {
    return start_child(std::move(*made), std::move(requested), std::move(cwd), grid);
  };
  pane.child_starting = true;
  // A spawn in between (a restart) makes this child one nobody asked for.
  const std::uint64_t serial = pane.child_serial;
  cx.spawn([job = std::move(job), serial, takeovers = std::move(takeovers)](
               ui::WeakEntity<TerminalPane> weak, ui::AsyncApp app) mutable -> ui::Async<> {
      auto starting = app.background(std::move(job));
      std::shared_ptr<EarlyChild> early = co_await starting;
      takeovers->waiting.push_back(Takeovers::Ready{std::move(weak), serial, std::move(early)});
      if (!takeovers->draining) drain_takeovers(std::move(takeovers), app.app());
    }).detach();
}

void respawn_shell(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.pty.reset();
  // The marks and command positions were lines of the ended terminal; the
  // new shell has reached no prompt yet.
  forget_erased_lines(pane, {0, UINT64_MAX});
  pane.integration_seen = false;
  // The new shell starts on a fresh terminal; a restart that fails shows
  // its message on an empty pane rather than the old child's screen.
  pane.ended_term.reset();
  // The new shell's pictures start from fresh ids on an empty screen.
  clear_images(pane, cx);
  spawn_pty(pane, cx);
  cx.notify();
}

}  // namespace zelta::terminal
