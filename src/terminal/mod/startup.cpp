#include "terminal/mod/startup.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "notifications/notify.hpp"
#include "prompt/integration.hpp"
#include "prompt/run_channel.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/spawn.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

using Weak = ui::WeakEntity<TerminalPane>;
using PaneCx = ui::Context<TerminalPane>;

// Queues the bytes for the child and brings the view back to the bottom,
// as typing does.
void send_typed(TerminalPane& pane, std::string bytes) {
  send_input(*pane.pty, std::move(bytes));
  if (copy_mode_kind(pane) != copy_mode_off) return;
  pane.pty->term().with_lock([](vt::Term& t) {
    if (t.display_offset() > 0) t.scroll_display({vt::Scroll::Kind::Bottom});
  });
}

// Starts a task that waits `delay` and then runs `step` on the pane, when
// the pane is still there.
template <class Step>
void after(PaneCx& cx, ui::Duration delay, Step step) {
  cx.spawn([delay, step = std::move(step)](Weak weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(delay);
      weak.update(app, [&](TerminalPane& p, PaneCx& pcx) { step(p, pcx); });
    }).detach();
}

void notice(PaneCx& cx, std::string text) { cx.emit(TerminalEvent{terminal_event::Notice{std::move(text)}}); }

// The input held while the command was armed, once the command is typed,
// given up, or waited for too long. A paste is framed as the terminal's
// modes stand now: when it was made, the shell had not started its line
// editor yet, and the program reading it is the one the command starts.
void release_held_input(TerminalPane& pane, PaneCx& cx) {
  const std::vector<TerminalPane::HeldInput> held = std::exchange(pane.held_input, {});
  pane.held_input_size = 0;
  const bool dropped = std::exchange(pane.held_input_dropped, false);
  if (pane.pty && !held.empty()) {
    const bool bracketed = pane.pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); });
    std::string bytes;
    for (const TerminalPane::HeldInput& piece : held)
      bytes += piece.paste ? paste_bytes(piece.bytes, bracketed) : piece.bytes;
    if (!bytes.empty()) send_input(*pane.pty, std::move(bytes));
  }
  if (dropped) notice(cx, std::string(held_input_dropped_notice));
}

// Keeps a piece for after the command; once one did not fit, every later
// one is dropped as well: a paste lost while the Enter after it went
// through would run half a command.
void hold(TerminalPane& pane, std::string bytes, bool paste) {
  if (pane.held_input_dropped || pane.held_input_size + bytes.size() > max_held_input) {
    pane.held_input_dropped = true;
    return;
  }
  pane.held_input_size += bytes.size();
  if (!paste && !pane.held_input.empty() && !pane.held_input.back().paste) {
    pane.held_input.back().bytes += bytes;
  } else {
    pane.held_input.push_back({std::move(bytes), paste});
  }
}

// Whole seconds from `from` to `to`; zero when `from` lies after `to`.
std::chrono::seconds whole_seconds(ui::Instant from, ui::Instant to) {
  if (from >= to) return std::chrono::seconds::zero();
  return std::chrono::duration_cast<std::chrono::seconds>(to - from);
}

void schedule_restart(TerminalPane& pane, PaneCx& cx) {
  const ui::Instant now = cx.app().now();
  const std::optional<ui::Instant> started = std::exchange(pane.run_started, std::nullopt);
  if (started && whole_seconds(*started, now) >= restart_window) {
    pane.restart_exits.clear();
  } else {
    std::erase_if(pane.restart_exits, [&](ui::Instant t) { return whole_seconds(t, now) >= restart_window; });
  }
  pane.restart_exits.push_back(now);
  const std::size_t n = pane.restart_exits.size();
  if (n >= restart_breaker) {
    notice(cx, "startup command exited " + std::to_string(n) + " times in a minute — stopped restarting");
    return;
  }
  pane.startup_state = StartupState::RestartPending;
  const std::uint64_t generation = ++pane.startup_generation;
  after(cx, std::chrono::seconds(1u << (n - 1)), [generation](TerminalPane& p, PaneCx& pcx) {
    if (p.startup_generation != generation || p.startup_state != StartupState::RestartPending) return;
    if (!p.exit_state.running) return;  // stays pending for a shell that has ended
    run_startup_command(p, pcx);
  });
}

}  // namespace

bool startup_integrated(const TerminalPane& pane) {
  if (!pane.config || !pane.config->shell.integration) return false;
  // How the child was started, not what the configuration says now: a
  // shell started without the scripts has no widget, and the trigger would
  // reach its line as typed text.
  return pane.integrated_shell.has_value();
}

void set_startup_command(TerminalPane& pane, std::optional<StartupCommand> command, PaneCx& cx) {
  if (pane.startup == command) return;
  pane.startup = std::move(command);
  // A command set for the pane replaces the page it was opened for (a
  // page's own pager command is set before it is marked as one).
  pane.preview_source.reset();
  pane.whats_new = false;
  pane.picture_source.reset();
  pane.own_command.reset();
  cx.notify();
}

void arm_startup_command(TerminalPane& pane, config::Duration timeout, PaneCx& cx) {
  if (!pane.startup) return;
  pane.startup_state = StartupState::Armed;
  pane.ready_timer_armed = false;
  pane.input_hold_over = false;
  const std::uint64_t generation = ++pane.startup_generation;
  // A shell that never reports ready (a start-up file that execs another
  // program) would otherwise keep every key, and the pane would look dead.
  if (timeout.is_zero() || timeout.saturating_chrono() > max_input_hold) {
    after(cx, max_input_hold, [generation](TerminalPane& p, PaneCx& pcx) {
      if (p.startup_generation != generation || p.startup_state != StartupState::Armed) return;
      p.input_hold_over = true;
      release_held_input(p, pcx);
      pcx.notify();
    });
  }
  if (!timeout.is_zero()) {
    after(cx, timeout.saturating_chrono(), [generation, timeout](TerminalPane& p, PaneCx& pcx) {
      if (p.startup_generation != generation || p.startup_state != StartupState::Armed) return;
      p.startup_state = StartupState::Done;
      release_held_input(p, pcx);
      notice(pcx, "startup command skipped — the shell wasn't ready after " +
                      notifications::format_duration(timeout.secs, timeout.nanos));
      pcx.notify();
    });
  }
  cx.notify();
}

void run_startup_command(TerminalPane& pane, PaneCx& cx) {
  if (!pane.startup) {
    pane.startup_state = StartupState::None;
    release_held_input(pane, cx);
    return;
  }
  pane.startup_state = startup_integrated(pane) ? StartupState::Typed : StartupState::Done;
  pane.run_started = cx.app().now();
  const std::string text = pane.startup->text;
  type_at_prompt(pane, text, cx);
  release_held_input(pane, cx);
  cx.notify();
}

bool shows_own_viewer(const TerminalPane& pane) {
  return pane.preview_source || pane.whats_new || pane.picture_source;
}

bool own_viewer_running(const TerminalPane& pane) {
  if (!shows_own_viewer(pane)) return false;
  // Zelta's own commands are the labelled records; a command the user typed
  // after the pager ended keeps its line.
  const CommandRecord* running = running_record(pane.command_log);
  return running != nullptr && running->label.has_value();
}

bool startup_pending(const TerminalPane& pane) { return pane.startup_state == StartupState::Armed; }

bool holds_input(const TerminalPane& pane) { return startup_pending(pane) && !pane.input_hold_over; }

void send_user_input(TerminalPane& pane, std::string bytes) {
  if (!pane.pty || bytes.empty()) return;
  if (!holds_input(pane)) return send_input(*pane.pty, std::move(bytes));
  hold(pane, std::move(bytes), false);
}

bool hold_paste(TerminalPane& pane, std::string_view text) {
  if (!pane.pty || !holds_input(pane)) return false;
  if (!text.empty()) hold(pane, std::string(text), true);
  return true;
}

void discard_held_input(TerminalPane& pane) {
  pane.held_input.clear();
  pane.held_input_size = 0;
  pane.held_input_dropped = false;
}

void type_at_prompt(TerminalPane& pane, std::string_view text, PaneCx&) {
  if (!pane.pty) return;
  // Only a shell that reported a mark has the widget: one whose start-up
  // file went on into another shell (`exec zsh`) or waits in a `read` would
  // take the trigger as typed text.
  if (startup_integrated(pane) && pane.integration_seen && write_run_request(true, pane.pty->session(), text)) {
    send_typed(pane, std::string(prompt::run_trigger));
  } else {
    send_typed(pane, prompt::typed_command_line(text));
  }
}

bool cd_in_flight(const TerminalPane& pane, ui::Instant now) {
  return pane.pty && pane.integrated_shell && pane.cd_trigger_sent && now - *pane.cd_trigger_sent < cd_trigger_wait;
}

bool request_cd(TerminalPane& pane, std::string_view path, ui::Instant now) {
  if (!pane.pty || !pane.integrated_shell) return false;
  // Before its first prompt the shell has not bound the trigger yet, and
  // the terminal still echoes: the keys would show as "^[[9001~".
  if (!pane.integration_seen || cd_in_flight(pane, now)) {
    pane.cd_waiting = std::string(path);
    return true;
  }
  pane.cd_waiting.reset();
  if (!write_run_request(false, pane.pty->session(), path)) return false;
  send_typed(pane, std::string(prompt::cd_trigger));
  pane.cd_trigger_sent = now;
  pane.cd_line_ended = false;
  return true;
}

namespace {

// The request in flight is answered: the last one made meanwhile goes now.
// `stale_after_wait`: one whose trigger was answered only after the wait
// (a command ran in between) is dropped.
void cd_answered(TerminalPane& pane, ui::Instant now, bool stale_after_wait) {
  const auto sent = std::exchange(pane.cd_trigger_sent, std::nullopt);
  const auto waiting = std::exchange(pane.cd_waiting, std::nullopt);
  if (waiting && (!sent || !stale_after_wait || now - *sent < cd_trigger_wait)) request_cd(pane, *waiting, now);
}

}  // namespace

void startup_on_prompt(TerminalPane& pane, PaneCx& cx) {
  // zsh's request ends at its widget's own mark (startup_on_command_end):
  // the prompt the widget redraws may come after the next trigger went.
  // One made before the first prompt waited for that prompt.
  const bool zsh_flight = pane.cd_trigger_sent && pane.integrated_shell == prompt::Shell::Zsh;
  if (!zsh_flight && (!pane.cd_trigger_sent || pane.cd_line_ended)) cd_answered(pane, cx.app().now(), true);
  if (pane.startup_state == StartupState::Armed) run_startup_command(pane, cx);
}

void startup_on_command_start(TerminalPane& pane, PaneCx& cx) {
  // zsh's cd widget prints no command-start mark: one seen while a trigger
  // waits for its answer is a command of the user's, entered as the trigger
  // went. Its end would answer the trigger, and a request waiting for that
  // answer would change the folder when the command ends, minutes later
  // maybe; it is dropped, as a late answer drops it for bash.
  if (pane.cd_trigger_sent && pane.integrated_shell == prompt::Shell::Zsh) {
    pane.cd_trigger_sent.reset();
    if (std::exchange(pane.cd_waiting, std::nullopt)) {
      notice(cx, std::string(busy_cd_notice));
      cx.emit(TerminalEvent{terminal_event::CdDropped{}});
    }
  }
  if (pane.startup_state != StartupState::Typed) return;
  pane.startup_state = StartupState::Running;
  pane.startup_run = true;
}

void startup_on_command_end(TerminalPane& pane, std::optional<std::int32_t> code, PaneCx& cx) {
  if (pane.cd_trigger_sent) pane.cd_line_ended = true;
  // zsh's widget marks its end after every program it starts (rm, the
  // prompt's git), each of which held the terminal: a request made while
  // they ran waited for this mark, and goes however long they took.
  if (pane.cd_trigger_sent && pane.integrated_shell == prompt::Shell::Zsh) cd_answered(pane, cx.app().now(), false);
  if (pane.startup_state != StartupState::Running) return;
  pane.startup_state = StartupState::Done;
  if (pane.startup) {
    switch (pane.startup->on_exit) {
      case OnExit::Shell: break;
      case OnExit::Close:
        if (code == 0) {
          cx.emit(TerminalEvent{terminal_event::CloseRequested{}});
        } else {
          notice(cx, "startup command exited with status " + (code ? std::to_string(*code) : "unknown") +
                         " — pane kept open");
        }
        break;
      case OnExit::Restart: schedule_restart(pane, cx); break;
    }
  }
  cx.notify();
}

void startup_on_wakeup(TerminalPane& pane, PaneCx& cx) {
  if (pane.startup_state != StartupState::Armed || pane.ready_timer_armed) return;
  if (startup_integrated(pane)) return;
  pane.ready_timer_armed = true;
  const std::uint64_t generation = pane.startup_generation;
  after(cx, startup_ready_delay, [generation](TerminalPane& p, PaneCx& pcx) {
    if (p.startup_generation != generation || p.startup_state != StartupState::Armed) return;
    run_startup_command(p, pcx);
  });
}

std::optional<std::string> take_startup_run(TerminalPane& pane) {
  if (!std::exchange(pane.startup_run, false) || !pane.startup) return std::nullopt;
  return pane.startup->text;
}

}  // namespace zelta::terminal
