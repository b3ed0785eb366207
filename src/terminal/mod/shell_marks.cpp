#include "terminal/mod/shell_marks.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "terminal/absolute_line.hpp"
#include "terminal/graphics/placeholders.hpp"
#include "terminal/mod/process_watch.hpp"
#include "terminal/mod/prompt_lines.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/white_space.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

bool log_on(const TerminalPane& pane) { return !pane.config || pane.config->commands.track; }

// The text from the input start to the end of the line above the command
// start, when all of it is still on the grid. Reads under the lock; changes
// nothing.
std::optional<std::string> typed_command_line(vt::Locked<vt::Term>& locked, const InputStart& from,
                                              std::uint64_t mark_line) {
  if (mark_line == 0) return std::nullopt;
  std::string text = locked.with_lock([&](vt::Term& term) -> std::string {
    const std::uint64_t dropped = term.dropped_lines();
    const std::uint64_t history = term.history_size();
    const auto start = grid_line_of(from.line, dropped, history);
    const auto end = grid_line_of(mark_line - 1, dropped, history);
    if (!start || !end) return {};
    if (*start < -static_cast<std::int64_t>(history) || *end >= term.lines() || *end < *start) return {};
    const int column = static_cast<int>(std::min<std::uint64_t>(from.column, static_cast<std::uint64_t>(term.cols() - 1)));
    return vt::bounds_to_string(term, {static_cast<int>(*start), column},
                                {static_cast<int>(*end), term.cols() - 1});
  });
  text = strip_image_placeholders(std::move(text));
  const std::string_view trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Ends the current command, if its record is still in the log.
CommandRecord* finish_current(CommandLog& log, std::uint64_t line, ui::Instant now) {
  const std::optional<std::uint64_t> id = std::exchange(log.current_id, std::nullopt);
  if (!id) return nullptr;
  CommandRecord* record = log.find(*id);
  if (record == nullptr) return nullptr;
  record->finished = now;
  if (record->start_line) record->end_line = std::max(*record->start_line, line);
  return record;
}

void prompt_start(TerminalPane& pane, const pane_msg::Shell& msg, ui::Instant now,
                  ui::Context<TerminalPane>& cx) {
  if (!msg.alt_screen) record_prompt_line(pane.prompt_lines, msg.line);
  pane.integration_seen = true;
  startup_on_prompt(pane, cx);
  if (!log_on(pane) || msg.alt_screen) return;
  pane.command_log.pending_prompt_line = msg.line;
  // A command the shell did not report the end of ends at the next prompt,
  // without an event.
  finish_current(pane.command_log, msg.line, now);
}

void command_start(TerminalPane& pane, const pane_msg::Shell& msg,
                   std::optional<std::string> command_line, bool withheld, ui::Instant now,
                   ui::Context<TerminalPane>& cx) {
  pane.integration_seen = true;
  if (!log_on(pane) || msg.alt_screen) return;
  CommandLog& log = pane.command_log;
  CommandRecord record;
  record.id = log.next_id++;
  record.prompt_line = std::exchange(log.pending_prompt_line, std::nullopt);
  record.start_line = msg.line;
  record.end_line = msg.line;
  record.command_line = std::move(command_line);
  record.cwd = log.cwd;
  record.started = now;
  const std::uint64_t id = record.id;
  log.records.push_back(std::move(record));
  while (log.records.size() > log.capacity) log.records.pop_front();
  log.current_id = id;
  const std::optional<std::string> startup_text = take_startup_run(pane);
  CommandRecord* added = log.find(id);
  if (added != nullptr && !added->command_line && startup_text) {
    if (!unicode::trim_white_space(*startup_text).empty()) added->command_line = *startup_text;
  } else if (added != nullptr && !added->command_line && !withheld && pane.input_start && pane.pty) {
    std::optional<std::string> typed = typed_command_line(pane.pty->term(), *pane.input_start, msg.line);
    // The lock is released before the record changes.
    added->command_line = std::move(typed);
  }
  if (added != nullptr && pane.own_command && added->command_line == pane.own_command->text) {
    added->label = std::move(pane.own_command->label);
    added->command_line.reset();
    pane.own_command.reset();
  }
  pane.input_start.reset();
  cx.emit(TerminalEvent{terminal_event::CommandStarted{}});
  cx.notify();
}

void command_end(TerminalPane& pane, const pane_msg::Shell& msg, std::optional<std::int32_t> code,
                 ui::Instant now, ui::Context<TerminalPane>& cx) {
  pane.integration_seen = true;
  if (!log_on(pane) || msg.alt_screen) return;
  CommandRecord* record = finish_current(pane.command_log, msg.line, now);
  if (record == nullptr) return;
  record->exit_code = code;
  cx.emit(TerminalEvent{terminal_event::CommandFinished{
      std::chrono::duration_cast<std::chrono::nanoseconds>(*record->finished - record->started), code,
      pane_title_from_command(*record)}});
  cx.notify();
}

void working_directory(TerminalPane& pane, std::string path, ui::Context<TerminalPane>& cx) {
  // While ssh runs in the foreground the directory is the remote machine's.
  if (pane.foreground && pane.foreground->ssh_host) return;
  pane.osc7_seen = true;
  pane.command_log.cwd = path;
  if (pane.cwd && same_path(*pane.cwd, path)) return;
  pane.cwd = path;
  cx.emit(TerminalEvent{terminal_event::CwdChanged{std::move(path)}});
  probe_git_root(pane, cx);
}

void notification(TerminalPane& pane, shell_mark::Notification n, ui::Instant now,
                  ui::Context<TerminalPane>& cx) {
  if (pane.config && (!pane.config->notifications.enabled || !pane.config->notifications.passthrough_osc9))
    return;
  if (pane.last_notification && now - *pane.last_notification < notification_interval) return;
  pane.last_notification = now;
  // Title and body are the program's text, passed on unchanged: whoever
  // shows them treats them as data.
  cx.emit(TerminalEvent{terminal_event::Notification{std::move(n.title), std::move(n.body)}});
}

// The shell execs another program: its command ends there, with no status
// known, and the pane goes on as one whose shell has no integration (a
// "cd here" types a cd, nothing waits for a prompt mark, and the directory
// is polled again: nothing reports it any more).
void shell_replaced(TerminalPane& pane, const pane_msg::Shell& msg, ui::Instant now, ui::Context<TerminalPane>& cx) {
  command_end(pane, msg, std::nullopt, now, cx);
  pane.integration_seen = false;
  pane.osc7_seen = false;
  if (pane.integrated_shell) pane.replaced_shell = std::exchange(pane.integrated_shell, std::nullopt);
  pane.input_start.reset();
  pane.cd_waiting.reset();
  pane.cd_trigger_sent.reset();
}

// The shell's cd widget dropped a request (it was reading the rest of a
// command of several lines): the trigger is answered, and a new request
// goes to the shell at once rather than waiting for a prompt.
void cd_refused(TerminalPane& pane, const pane_msg::Shell& msg, ui::Context<TerminalPane>& cx) {
  // A program could print the mark too; only the shell's says why.
  if (!msg.tokened) return;
  pane.cd_trigger_sent.reset();
  pane.cd_waiting.reset();
  cx.emit(TerminalEvent{terminal_event::Notice{std::string(busy_cd_notice)}});
  cx.emit(TerminalEvent{terminal_event::CdDropped{}});
}

}  // namespace

void on_shell_mark(TerminalPane& pane, pane_msg::Shell msg, ui::Context<TerminalPane>& cx) {
  const ui::Instant now = cx.app().now();
  // The scripts keep the secret from every program the shell starts, so a
  // mark with it after a "replaced" comes from the same shell: the exec
  // failed (bash goes on after `exec "nosuchprog"`), or the line was taken
  // for one that was none (`exec {fd}>log`). Its integration is back, and
  // runs and "cd here" go by trigger again instead of typed lines.
  const auto* end = std::get_if<shell_mark::CommandEnd>(&msg.mark);
  if (msg.tokened && pane.replaced_shell && !(end != nullptr && end->replaced))
    pane.integrated_shell = std::exchange(pane.replaced_shell, std::nullopt);
  std::visit(
      [&](auto& mark) {
        using M = std::decay_t<decltype(mark)>;
        if constexpr (std::is_same_v<M, shell_mark::PromptStart>) {
          prompt_start(pane, msg, now, cx);
        } else if constexpr (std::is_same_v<M, shell_mark::InputStart>) {
          if (!msg.alt_screen) pane.input_start = InputStart{msg.line, msg.column};
          pane.integration_seen = true;
        } else if constexpr (std::is_same_v<M, shell_mark::CommandStart>) {
          startup_on_command_start(pane, cx);
          command_start(pane, msg, std::move(mark.command_line), mark.withheld, now, cx);
        } else if constexpr (std::is_same_v<M, shell_mark::CommandEnd>) {
          if (mark.replaced) return shell_replaced(pane, msg, now, cx);
          startup_on_command_end(pane, mark.exit_code, cx);
          command_end(pane, msg, mark.exit_code, now, cx);
        } else if constexpr (std::is_same_v<M, shell_mark::Cwd>) {
          working_directory(pane, std::move(mark.path), cx);
        } else if constexpr (std::is_same_v<M, shell_mark::CdRefused>) {
          cd_refused(pane, msg, cx);
        } else {
          notification(pane, std::move(mark), now, cx);
        }
      },
      msg.mark);
}

bool forget_erased_lines(TerminalPane& pane, vt::LineSpan lines) {
  auto erased = [&](std::uint64_t line) { return line >= lines.first && line < lines.end; };
  std::vector<std::uint64_t>& prompts = pane.prompt_lines;
  bool changed = std::erase_if(prompts, erased) > 0;
  // Neighbours made equal by the removal are one prompt (the list never
  // holds two equal neighbours).
  prompts.erase(std::unique(prompts.begin(), prompts.end()), prompts.end());
  auto forget = [&](std::optional<std::uint64_t>& line) {
    if (line && erased(*line)) {
      line.reset();
      changed = true;
    }
  };
  CommandLog& log = pane.command_log;
  forget(log.pending_prompt_line);
  for (CommandRecord& record : log.records) {
    forget(record.prompt_line);
    forget(record.start_line);
  }
  if (pane.input_start && erased(pane.input_start->line)) {
    pane.input_start.reset();
    changed = true;
  }
  return changed;
}

void remap_shell_lines(TerminalPane& pane, const std::vector<int>& map, std::uint64_t dropped_before,
                       std::uint64_t dropped_after) {
  auto move = [&](std::uint64_t line) { return remap_line(line, map, dropped_before, dropped_after); };
  auto move_opt = [&](std::optional<std::uint64_t>& line) {
    if (line) line = move(*line);
  };
  std::vector<std::uint64_t> prompts;
  prompts.reserve(pane.prompt_lines.size());
  for (std::uint64_t line : pane.prompt_lines) {
    const auto moved = move(line);
    // Two prompts re-wrapped onto one line stay one entry.
    if (moved && (prompts.empty() || prompts.back() != *moved)) prompts.push_back(*moved);
  }
  pane.prompt_lines = std::move(prompts);
  CommandLog& log = pane.command_log;
  move_opt(log.pending_prompt_line);
  for (CommandRecord& record : log.records) {
    move_opt(record.prompt_line);
    if (!record.start_line) continue;
    move_opt(record.start_line);
    const auto end = move(record.end_line);
    if (record.start_line) record.end_line = std::max(end.value_or(*record.start_line), *record.start_line);
  }
  if (pane.input_start) {
    const auto line = move(pane.input_start->line);
    if (line) {
      pane.input_start->line = *line;
    } else {
      pane.input_start.reset();
    }
  }
}

}  // namespace zelta::terminal
