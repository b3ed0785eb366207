#include "terminal/mod/copy_mode.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/search.hpp"
#include "unicode/utf8.hpp"
#include "vt/search.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

// Command characters beyond Unicode for the named keys that are commands of
// their own.
constexpr char32_t enter_command = 0x110001;
constexpr char32_t escape_command = 0x110002;
constexpr char32_t page_up_command = 0x110003;
constexpr char32_t page_down_command = 0x110004;

// The command a key stands for; nullopt for a key that types nothing or
// more than one character.
std::optional<char32_t> command_of(const ui::Keystroke& key) {
  struct Named {
    std::string_view name;
    char32_t command;
  };
  static constexpr Named named[] = {
      {"up", U'k'},          {"down", U'j'},  {"left", U'h'},           {"right", U'l'},
      {"backspace", U'h'},   {"space", U' '}, {"home", U'0'},           {"end", U'$'},
      {"enter", enter_command}, {"escape", escape_command}, {"pageup", page_up_command},
      {"pagedown", page_down_command},
  };
  for (const Named& n : named)
    if (key.key == n.name) return n.command;
  return unicode::decode_single_utf8(key.text);
}

std::optional<vt::ViMotion> counted_motion(char32_t c) {
  switch (c) {
    case U'h': return vt::ViMotion::Left;
    case U'j': return vt::ViMotion::Down;
    case U'k': return vt::ViMotion::Up;
    case U'l':
    case U' ': return vt::ViMotion::Right;
    case U'w': return vt::ViMotion::SemanticRight;
    case U'b': return vt::ViMotion::SemanticLeft;
    case U'e': return vt::ViMotion::SemanticRightEnd;
    case U'W': return vt::ViMotion::WordRight;
    case U'B': return vt::ViMotion::WordLeft;
    case U'E': return vt::ViMotion::WordRightEnd;
    case U'{': return vt::ViMotion::ParagraphUp;
    case U'}': return vt::ViMotion::ParagraphDown;
    default: return std::nullopt;
  }
}

std::optional<vt::ViMotion> single_motion(char32_t c) {
  switch (c) {
    case U'0': return vt::ViMotion::First;
    case U'^': return vt::ViMotion::FirstOccupied;
    case U'$': return vt::ViMotion::Last;
    case U'H': return vt::ViMotion::High;
    case U'M': return vt::ViMotion::Middle;
    case U'L': return vt::ViMotion::Low;
    case U'%': return vt::ViMotion::Bracket;
    default: return std::nullopt;
  }
}

// Moves the vi cursor `times` lines up or down, stopping at the buffer's
// ends; the core keeps it visible and stretches a selection.
void step_lines(vt::Term& t, int times, bool up) {
  for (int i = 0; i < times; ++i) {
    const int line = t.vi_cursor().line;
    if (up ? line <= -static_cast<int>(t.history_size()) : line >= t.lines() - 1) return;
    t.vi_motion(up ? vt::ViMotion::Up : vt::ViMotion::Down);
  }
}

// The control chords: scrolling by screens and half screens, the block
// selection and leaving.
void control_key(TerminalPane& pane, const ui::Keystroke& key, ui::Context<TerminalPane>& cx) {
  const std::optional<char32_t> c = unicode::decode_single_utf8(key.key);
  if (c == U'[' || c == U'c') return leave_copy_mode(pane, cx);
  if (c == U'v') {
    toggle_copy_mode_selection(*pane.pty, vt::SelectionKind::Block);
    return cx.notify();
  }
  pane.pty->term().with_lock([c](vt::Term& t) {
    const int screen = t.lines();
    const int half = std::max(1, screen / 2);
    const auto scroll = [&](int lines, bool up) {
      t.scroll_display({vt::Scroll::Kind::Lines, up ? lines : -lines});
      step_lines(t, lines, up);
    };
    if (c == U'b') scroll(screen, true);
    if (c == U'f') scroll(screen, false);
    if (c == U'u') scroll(half, true);
    if (c == U'd') scroll(half, false);
  });
  cx.notify();
}

vt::Selection line_at(vt::Point p) {
  vt::Selection s(vt::SelectionKind::Lines, p, vt::Side::Left);
  s.update(p, vt::Side::Right);
  return s;
}

// Searches from the vi cursor (or the cell beside it) and moves the cursor
// to the match; what the first slice does not finish goes on in slices.
void start_cursor_search(TerminalPane& pane, vt::SearchPattern pattern, vt::Direction direction, bool beside_cursor,
                         ui::Context<TerminalPane>& cx);

// Takes a step of copy mode's running search under the lock, moving the vi
// cursor to its match; true while it goes on.
bool step_cursor_search(TerminalPane& pane, std::uint64_t run, std::uint64_t child, ui::Context<TerminalPane>& cx) {
  if (!pane.copy_mode || !pane.copy_mode->searching || pane.copy_mode->searching->run != run) return false;
  std::optional<CursorSearch>& searching = pane.copy_mode->searching;
  if (!pane.pty || pane.child_serial != child) {
    searching.reset();
    cx.notify();
    return false;
  }
  const vt::Search::Status status = step_search_slice(
      pane.pty->term(), searching->search, [](vt::Term& t, const vt::Match& found) { t.set_vi_cursor(found.start); });
  if (status == vt::Search::Status::Pending) return true;
  if (status == vt::Search::Status::Outdated) {
    // A resize renumbered the lines under it: again from the cursor, which
    // moved with its text.
    CursorSearch old = std::move(*searching);
    searching.reset();
    start_cursor_search(pane, std::move(old.pattern), old.direction, old.beside_cursor, cx);
    return false;
  }
  searching.reset();
  cx.notify();
  return false;
}

void start_cursor_search(TerminalPane& pane, vt::SearchPattern pattern, vt::Direction direction, bool beside_cursor,
                         ui::Context<TerminalPane>& cx) {
  if (!pane.pty || !pane.copy_mode) return;
  vt::Search search = pane.pty->term().with_lock([&](vt::Term& t) {
    const vt::Point cursor = t.vi_cursor();
    // The cell beside the cursor, as if it were a one-cell match.
    const vt::Point origin =
        beside_cursor
            ? origin_beside_match({cursor, cursor}, direction, static_cast<int>(t.history_size()), t.lines(), t.cols())
            : cursor;
    return vt::Search(t, pattern, origin, direction);
  });
  const std::uint64_t run = ++pane.search_runs;
  pane.copy_mode->searching = CursorSearch{std::move(search), std::move(pattern), direction, beside_cursor, run};
  // The first step at once: most searches end in it.
  if (step_cursor_search(pane, run, pane.child_serial, cx))
    continue_in_slices(step_cursor_search, run, pane.child_serial, cx);
  cx.notify();
}

}  // namespace

std::uint8_t copy_mode_kind(const TerminalPane& pane) {
  if (!pane.copy_mode || !pane.pty) return copy_mode_off;
  // An open search bar shows its match as the selection; the user selected
  // nothing, and closing the bar clears it.
  if (pane.search) return 0;
  return pane.pty->term().with_lock([](vt::Term& t) -> std::uint8_t {
    const std::optional<vt::Selection>& s = t.selection();
    if (!s || s->is_empty()) return 0;
    switch (s->kind()) {
      case vt::SelectionKind::Simple:
      case vt::SelectionKind::Semantic: return 1;
      case vt::SelectionKind::Lines: return 2;
      case vt::SelectionKind::Block: return 3;
    }
    return 0;
  });
}

void toggle_copy_mode(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (pane.copy_mode) return leave_copy_mode(pane, cx);
  const auto notice = [&cx](std::string text) { cx.emit(TerminalEvent{terminal_event::Notice{std::move(text)}}); };
  if (!pane.exit_state.running) return notice("the shell has exited \u2014 press \u23ce to restart it first");
  if (!pane.pty) return notice("no session");
  const bool entered = pane.pty->term().with_lock([](vt::Term& t) {
    if (t.alt_screen()) return false;
    if (!t.mode(vt::Mode::ViMode)) t.set_vi_mode(true);
    t.set_selection(std::nullopt);
    return true;
  });
  if (!entered) return notice("copy mode isn't available while a full-screen program has the terminal");
  pane.search.reset();
  pane.copy_mode = CopyModeState{};
  cx.notify();
}

void leave_copy_mode(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  // Also on the terminal an ended child left, which shows copy mode's
  // selection until it is left.
  if (vt::Locked<vt::Term>* term = shown_term(pane)) {
    term->with_lock([](vt::Term& t) {
      if (t.mode(vt::Mode::ViMode)) t.set_vi_mode(false);
      t.set_selection(std::nullopt);
      t.scroll_display({vt::Scroll::Kind::Bottom});
    });
  }
  pane.copy_mode.reset();
  pane.search.reset();
  cx.notify();
}

void handle_copy_mode_key(TerminalPane& pane, const ui::Keystroke& key, ui::Context<TerminalPane>& cx) {
  if (!pane.pty || !pane.copy_mode) return;
  // The next key ends a search still going on, whatever it is (the banner
  // stops saying so at once, even for a key that is no command); Escape
  // does nothing else.
  const bool ended_search = pane.copy_mode->searching.has_value();
  pane.copy_mode->searching.reset();
  if (ended_search) cx.notify();
  if (key.modifiers.platform || key.modifiers.function) return;
  const std::optional<std::uint64_t> pending_count = std::exchange(pane.copy_mode->pending_count, std::nullopt);
  const std::optional<char> pending_key = std::exchange(pane.copy_mode->pending_key, std::nullopt);
  const std::uint64_t count = std::max<std::uint64_t>(pending_count.value_or(1), 1);

  if (key.modifiers.control) return control_key(pane, key, cx);
  const std::optional<char32_t> command = command_of(key);
  if (!command) return;
  const char32_t c = *command;

  if ((c >= U'1' && c <= U'9') || (c == U'0' && pending_count)) {
    const std::uint64_t typed = pending_count.value_or(0) * 10 + (c - U'0');
    pane.copy_mode->pending_count = std::min(typed, max_copy_mode_count);
    pane.copy_mode->pending_key = pending_key;
    return cx.notify();
  }

  vt::Locked<vt::Term>& locked = pane.pty->term();
  if (pending_key) {
    if (c == static_cast<char32_t>(*pending_key)) {
      if (c == U'g') {
        locked.with_lock([](vt::Term& t) { t.set_vi_cursor({-static_cast<int>(t.history_size()), 0}); });
        return cx.notify();
      }
      locked.with_lock([](vt::Term& t) { t.set_selection(line_at(t.vi_cursor())); });
      yank_selection(*pane.pty, cx);
      return leave_copy_mode(pane, cx);
    }
    // Another key drops the pending one and runs with the count.
    pane.copy_mode->pending_count = pending_count;
    return handle_copy_mode_key(pane, key, cx);
  }

  if (const std::optional<vt::ViMotion> motion = counted_motion(c)) {
    locked.with_lock([&](vt::Term& t) { repeat_copy_mode_motion(count, t, *motion); });
    return cx.notify();
  }
  if (const std::optional<vt::ViMotion> motion = single_motion(c)) {
    locked.with_lock([&](vt::Term& t) { repeat_copy_mode_motion(1, t, *motion); });
    return cx.notify();
  }
  switch (c) {
    case U'G':
      locked.with_lock([](vt::Term& t) { t.set_vi_cursor({t.lines() - 1, 0}); });
      break;
    case U'g':
      pane.copy_mode->pending_key = 'g';
      pane.copy_mode->pending_count = pending_count;
      break;
    case page_up_command:
    case page_down_command:
      locked.with_lock([c](vt::Term& t) {
        t.scroll_display({c == page_up_command ? vt::Scroll::Kind::PageUp : vt::Scroll::Kind::PageDown});
      });
      break;
    case U'v':
      toggle_copy_mode_selection(*pane.pty, vt::SelectionKind::Simple);
      break;
    case U'V':
      toggle_copy_mode_selection(*pane.pty, vt::SelectionKind::Lines);
      break;
    case U'y':
    case enter_command: {
      const bool selected = locked.with_lock([](vt::Term& t) { return t.selection() && !t.selection()->is_empty(); });
      if (c == U'y' && !selected) {
        pane.copy_mode->pending_key = 'y';
        pane.copy_mode->pending_count = pending_count;
        break;
      }
      if (!yank_selection(*pane.pty, cx)) return;  // nothing copied: nothing changes
      return leave_copy_mode(pane, cx);
    }
    case escape_command: {
      if (ended_search) break;
      const bool had_selection = locked.with_lock([](vt::Term& t) {
        const bool had = t.selection().has_value();
        t.set_selection(std::nullopt);
        return had;
      });
      if (!had_selection) return leave_copy_mode(pane, cx);
      break;
    }
    case U'a':
    case U'i':
    case U'q':
      return leave_copy_mode(pane, cx);
    case U'/':
    case U'?':
      pane.search = SearchState{"", std::nullopt, false, c == U'/' ? SearchMode::CopyForward : SearchMode::CopyBackward,
                                locked.with_lock([](vt::Term& t) { return t.vi_cursor(); })};
      break;
    case U'n':
    case U'N':
      return copy_mode_search_next(pane, c == U'N', cx);
    default:
      break;  // swallowed
  }
  cx.notify();
}

void toggle_copy_mode_selection(const PtyHandle& pty, vt::SelectionKind kind) {
  pty.term().with_lock([kind](vt::Term& t) {
    const std::optional<vt::Selection>& s = t.selection();
    if (s && s->kind() == kind && !s->is_empty()) return t.set_selection(std::nullopt);
    vt::Selection fresh(kind, t.vi_cursor(), vt::Side::Left);
    fresh.update(t.vi_cursor(), vt::Side::Right);
    t.set_selection(fresh);
  });
}

void repeat_copy_mode_motion(std::uint64_t count, vt::Term& term, vt::ViMotion motion) {
  if (!term.mode(vt::Mode::ViMode)) return;
  for (std::uint64_t i = 0; i < count; ++i) term.vi_motion(motion);
}

void copy_mode_search_next(TerminalPane& pane, bool reverse, ui::Context<TerminalPane>& cx) {
  if (!pane.last_copy_search || !pane.pty || !pane.copy_mode) return;
  auto pattern = vt::SearchPattern::compile(pane.last_copy_search->pattern);
  if (!pattern) return;
  const bool backward = reverse == pane.last_copy_search->forward;
  start_cursor_search(pane, std::move(*pattern), backward ? vt::Direction::Backward : vt::Direction::Forward, true, cx);
}

bool yank_selection(const PtyHandle& pty, ui::Context<TerminalPane>& cx) {
  std::optional<vt::CutText> text = selection_text(pty.term());
  if (!text || text->text.empty()) return false;
  cx.app().write_clipboard(ui::ClipboardItem::text(std::move(text->text)));
  if (text->cut) cx.emit(TerminalEvent{terminal_event::Notice{std::string(copy_cut_notice)}});
  return true;
}

void commit_copy_mode_search(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.search) return;
  SearchState state = std::move(*pane.search);
  pane.search.reset();
  if (pane.pty) {
    pane.pty->term().with_lock([&state](vt::Term& t) {
      t.set_selection(std::nullopt);
      if (const std::optional<vt::Match> match = current_match(state, t)) t.set_vi_cursor(match->start);
    });
  }
  // The bar's search had not ended: it goes on and moves the cursor to what
  // it finds, as if the bar had stayed open until then.
  if (state.running && pane.pty && pane.copy_mode) {
    auto pattern = vt::SearchPattern::compile(build_search_regex(pane.search_options, state.query));
    if (pattern) {
      const std::uint64_t run = ++pane.search_runs;
      pane.copy_mode->searching =
          CursorSearch{std::move(*state.running), std::move(*pattern), search_direction(state.mode), false, run};
      continue_in_slices(step_cursor_search, run, pane.child_serial, cx);
    }
  }
  if (!state.query.empty() && !state.error) {
    pane.last_copy_search =
        LastCopySearch{build_search_regex(pane.search_options, state.query), state.mode == SearchMode::CopyForward};
  }
  cx.notify();
}

}  // namespace zelta::terminal
