#include "terminal/mod/keys.hpp"

#include <optional>
#include <string>

#include "terminal/input/keyboard.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/search.hpp"
#include "terminal/mod/prompt_lines.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/startup.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

void on_terminal_key_down(TerminalPane& pane, const ui::KeyDownEvent& event, ui::Window&,
                          ui::Context<TerminalPane>& cx) {
  const ui::Keystroke& key = event.keystroke;
  const PaneKeyState state{pane.search.has_value(), pane.copy_mode.has_value(), !pane.exit_state.running,
                           pane.pty.has_value() || pane.child_starting};
  switch (route_key(state, key)) {
    case KeyRoute::Respawn:
      // Not stopped: the key is not the shell's, the restart is a side effect.
      respawn_shell(pane, cx);
      return;
    case KeyRoute::Encode:
      break;
    case KeyRoute::SearchBar:
      on_search_bar_key(pane, key, cx);
      cx.app().stop_propagation();
      return;
    case KeyRoute::CopyMode:
      handle_copy_mode_key(pane, key, cx);
      cx.app().stop_propagation();
      return;
    case KeyRoute::Ignore:
      return;
  }

  if (!pane.pty) {
    // The child is still starting: its terminal, fresh, has every mode off.
    std::optional<std::string> bytes = encode_key(key, key_modes(0, pane.config->shell.option_as_meta));
    if (bytes && pane.early_keys.size() + bytes->size() <= max_held_input) pane.early_keys += *bytes;
    cx.app().stop_propagation();
    return;
  }

  // The cursor line is read before the bytes go out: once they are sent the
  // PTY thread may parse the echo of an Enter at any moment, and the line
  // read afterwards would be the one below the prompt.
  struct Reading {
    std::uint32_t mode = 0;
    std::optional<std::uint64_t> prompt_line;
  };
  vt::Locked<vt::Term>& term = pane.pty->term();
  const Reading reading = term.with_lock([&](vt::Term& t) {
    Reading r{t.mode(), std::nullopt};
    if (enter_records_prompt_line(key, t.alt_screen(), pane.integration_seen)) {
      r.prompt_line = cursor_absolute_line(t.dropped_lines(), t.history_size(), t.cursor().line);
    }
    return r;
  });
  std::optional<std::string> bytes =
      encode_key(key, key_modes(reading.mode, pane.config->shell.option_as_meta));
  if (!bytes) return;

  // The root view writes the copy to the tab's other panes after this
  // listener returns, so this pane's input is queued first.
  if (pane.broadcast) cx.emit(TerminalEvent{terminal_event::BroadcastInput{*bytes}});
  // An Enter held for after the startup command is no prompt line here.
  const bool held = holds_input(pane);
  send_user_input(pane, std::move(*bytes));

  term.with_lock([](vt::Term& t) {
    if (t.display_offset() > 0) t.scroll_display({vt::Scroll::Kind::Bottom});
  });
  if (reading.prompt_line && !held) record_prompt_line(pane.prompt_lines, *reading.prompt_line);

  // Typing holds the cursor steady; the blink task starts again from here.
  pane.last_input = cx.app().now();
  pane.cursor_visible = true;
  cx.app().stop_propagation();
  cx.notify();
}

}  // namespace zelta::terminal
