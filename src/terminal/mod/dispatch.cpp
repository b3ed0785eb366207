#include "terminal/mod/dispatch.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "terminal/element/cell_colors.hpp"
#include "terminal/mod/bell.hpp"
#include "terminal/mod/pane_images.hpp"
#include "terminal/mod/search.hpp"
#include "terminal/mod/shell_marks.hpp"
#include "terminal/mod/startup.hpp"
#include "terminal/mod/timers.hpp"

namespace zelta::terminal {
namespace {

void set_title(TerminalPane& pane, std::string title, ui::Context<TerminalPane>& cx) {
  pane.title = std::move(title);
  cx.emit(TerminalEvent{terminal_event::TitleChanged{}});
  cx.notify();
}

// A title set or reset: one is on its way at a time, and a later one the
// program made meanwhile waits behind it (Replies::end_title) and counts
// instead.
void on_title(TerminalPane& pane, vt::Event& event, ui::Context<TerminalPane>& cx) {
  std::optional<vt::Event> latest;
  if (pane.pty) latest = pane.pty->replies().end_title();
  vt::Event& title = latest ? *latest : event;
  if (auto* set = std::get_if<vt::TitleSet>(&title)) {
    set_title(pane, std::move(set->title), cx);
  } else {
    set_title(pane, std::string(default_title), cx);
  }
}

// A clipboard store (OSC 52), taken like a title: a later one the program
// made meanwhile counts instead.
void on_clipboard_store(TerminalPane& pane, vt::ClipboardStore& store, ui::Context<TerminalPane>& cx) {
  std::optional<vt::Event> latest;
  if (pane.pty) latest = pane.pty->replies().end_clipboard();
  auto* newer = latest ? std::get_if<vt::ClipboardStore>(&*latest) : nullptr;
  // Both the clipboard and the primary selection kinds land in the
  // clipboard.
  cx.app().write_clipboard(ui::ClipboardItem::text(std::move((newer ? *newer : store).text)));
}

// The child is gone and its PTY thread has parsed the last output it will:
// the pane lets go of the thread but keeps the terminal, so that what the
// child printed (often why it failed) stays readable under the banner.
void on_exit(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (pane.pty) {
    pane.ended_term = pane.pty->shared_term();
    // No shell is left to draw its prompt again after a resize, so its rows
    // re-flow with the rest instead of being left for it.
    pane.ended_term->with_lock([](vt::Term& t) { t.clear_prompt_start(); });
  }
  pane.pty.reset();  // ends the PTY thread's side without waiting
  cx.notify();
}

// `place`: a query's place among the replies (pane_msg::Term).
void on_core_event(TerminalPane& pane, vt::Event& event, std::uint64_t place, ui::Context<TerminalPane>& cx) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, vt::TitleSet> || std::is_same_v<E, vt::TitleReset>) {
          on_title(pane, event, cx);
        } else if constexpr (std::is_same_v<E, vt::ClipboardStore>) {
          on_clipboard_store(pane, e, cx);
        } else if constexpr (std::is_same_v<E, vt::ClipboardLoad>) {
          // Replies to the shell are dropped once its child is gone.
          if (!pane.pty) return;
          const auto item = cx.app().read_clipboard();
          answer_query(*pane.pty, place, e.format(item ? item->joined_text() : std::string()));
        } else if constexpr (std::is_same_v<E, vt::ColorRequest>) {
          if (!pane.pty) return;
          answer_query(*pane.pty, place, pane.theme ? e.format(requested_color(e.index, *pane.theme)) : std::string());
        } else if constexpr (std::is_same_v<E, vt::CursorBlinkingChange>) {
          if (pane.pty) pane.pty->replies().end_blink();
          pane.cursor_visible = true;
          cx.notify();
        } else if constexpr (std::is_same_v<E, vt::Wakeup>) {
          on_wakeup(pane, cx);
        } else if constexpr (std::is_same_v<E, vt::Bell>) {
          if (pane.pty) pane.pty->replies().end_bell();
          ring_bell(pane, cx);
        } else if constexpr (std::is_same_v<E, vt::Exit>) {
          on_exit(pane, cx);
        } else {
          // Never sent here: the PTY thread writes the core's replies, and
          // keeps text-area size requests (its output scanner answers them)
          // and mouse-cursor changes (the pane reads the mouse modes when it
          // needs them).
        }
      },
      event);
}

void on_child_exit(TerminalPane& pane, ChildExit e, ui::Context<TerminalPane>& cx) {
  const std::optional<std::int32_t> code = exit_code_of(e.wait_status);
  pane.exit_state = ExitState::exited(code);
  // Keys held for a command that never ran are not the next shell's.
  discard_held_input(pane);
  // A command its shell never reported the end of (`exit 3`, a killed
  // shell) ended with the shell; left current, the status bar kept showing
  // it as running beside the exit banner.
  if (const auto id = std::exchange(pane.command_log.current_id, std::nullopt))
    if (CommandRecord* record = pane.command_log.find(*id); record != nullptr && !record->finished)
      record->finished = cx.app().now();
  cx.emit(TerminalEvent{terminal_event::ChildExited{code}});
  cx.notify();
}

}  // namespace

std::optional<std::int32_t> exit_code_of(int wait_status) {
  if ((wait_status & 0x7f) != 0) return std::nullopt;
  return (wait_status >> 8) & 0xff;
}

vt::Rgb requested_color(std::size_t index, const config::Theme& theme) {
  if (index < 256) return to_rgb8_rounded(indexed_color(static_cast<std::uint8_t>(index), theme));
  switch (index) {
    case 257: return to_rgb8_rounded(theme.background);
    case 258: return to_rgb8_rounded(theme.cursor);
    default: return to_rgb8_rounded(theme.foreground);
  }
}

void handle_terminal_event(TerminalPane& pane, std::vector<PaneMsg> batch,
                           ui::Context<TerminalPane>& cx) {
  for (PaneMsg& msg : batch) {
    if (auto* shell = std::get_if<pane_msg::Shell>(&msg)) {
      if (pane.pty) pane.pty->replies().end_mark();
      on_shell_mark(pane, std::move(*shell), cx);
      continue;
    }
    if (auto* image = std::get_if<pane_msg::Image>(&msg)) {
      on_image_message(pane, std::move(image->msg), cx);
      continue;
    }
    if (const auto* erased = std::get_if<pane_msg::Erased>(&msg)) {
      // Counted with the marks on the PTY thread.
      if (pane.pty) pane.pty->replies().end_mark();
      const bool forgot = forget_erased_lines(pane, erased->lines);
      if (follow_erased_match(pane, erased->lines) || forgot) cx.notify();
      continue;
    }
    auto& term = std::get<pane_msg::Term>(msg);
    if (auto* core = std::get_if<vt::Event>(&term.event)) {
      on_core_event(pane, *core, term.reply_place, cx);
    } else {
      on_child_exit(pane, std::get<ChildExit>(term.event), cx);
    }
  }
}

}  // namespace zelta::terminal
