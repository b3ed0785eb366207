// The command history on the root view: gathering the commands every pane's
// shell reported, ranking them after every edit of the query, and typing
// the chosen one at the active pane's prompt or running it there, never
// into a program that holds the pane instead of the shell. UI thread only.

#include <chrono>
#include <utility>

#include "app/open_path.hpp"
#include "app/overlay_lists.hpp"
#include "app/zelta.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/startup.hpp"

namespace zelta::app {

using namespace overlays;

namespace {

// Only the order of finish times matters, so the steady clock serves.
Timestamp timestamp_of(ui::Instant at) {
  const auto since = at.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return {seconds.count(),
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

}  // namespace

void Zelta::open_command_history(ui::Window& window, Cx& cx) {
  History history;
  history.restore_focus = current_focus_target(window);
  std::vector<HistoryEntry> gathered;
  for (const auto& [id, pane] : panes_.panes) {
    for (const terminal::CommandRecord& r : pane.read(cx.app()).command_log.records) {
      if (!r.command_line) continue;
      HistoryEntry& e = gathered.emplace_back();
      e.command = *r.command_line;
      e.cwd = r.cwd;
      e.exit_status = r.exit_code;
      if (r.finished) e.time = timestamp_of(*r.finished);
    }
  }
  history.entries = order_history(std::move(gathered));
  show_overlay(std::move(history), window, cx);
  refresh_history_results(cx);
}

void Zelta::refresh_history_results(Cx& cx) {
  auto* history = overlay_ ? std::get_if<History>(&*overlay_) : nullptr;
  if (history == nullptr) return;
  history->results = rank_history(history->entries, history->query.text, active_pane().read(cx.app()).cwd);
  history->selected = 0;
  history->scroll = 0;
  cx.notify();
}

void Zelta::confirm_history(int choice, ui::Window& window, Cx& cx) {
  auto* history = overlay_ ? std::get_if<History>(&*overlay_) : nullptr;
  if (history == nullptr || history->selected >= history->results.size()) return;
  const std::size_t entry = history->results[history->selected].index;
  if (entry >= history->entries.size()) return;
  const std::string command = history->entries[entry].command;
  dismiss_overlay(window, cx);
  // A program can report any command line; DEL or a C1 byte typed at a
  // prompt edits the line or acts as a key, so what would run is not what
  // the list showed.
  if (has_control_characters(command)) {
    push_notice(std::string(choice == 0 ? control_command_insert_notice : control_command_run_notice), cx);
  } else if (pane_busy(active_pane_id(), cx.app()) || startup_waits(active_pane_id(), cx.app())) {
    // Both choices are keys for the shell's line editor: a program running
    // in its place (an editor, cat) would take the text, or the run
    // channel's trigger, as its own input.
    const bool exited = !terminal::has_live_child(active_pane().read(cx.app()));
    push_notice(std::string(exited ? (choice == 0 ? exited_command_insert_notice : exited_command_run_notice)
                                   : (choice == 0 ? busy_command_insert_notice : busy_command_run_notice)),
                cx);
  } else {
    active_pane().update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      if (choice == 0)
        terminal::write_to_pty(p, command);
      else
        terminal::type_at_prompt(p, command, pcx);
    });
  }
  const ui::FocusHandle focus = active_pane_focus(cx.app());
  if (!focus.is_focused(window)) window.focus(focus);
  cx.notify();
}

}  // namespace zelta::app
