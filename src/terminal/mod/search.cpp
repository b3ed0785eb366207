#include "terminal/mod/search.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include "base/result.hpp"
#include "line_edit/line_edit.hpp"
#include "terminal/input/keyboard.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"
#include "vt/selection.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

constexpr std::string_view regex_specials = "$()*+.?[\\]^{|}";

// The cell a search starts from when there is no match to step on from.
vt::Point fresh_origin(const SearchState& state, const vt::Term& term) {
  if (state.mode == SearchMode::Scrollback) return {term.lines() - 1, term.cols() - 1};
  return state.origin;
}

// Shows the match on the middle row when its first line is out of view.
void scroll_match_into_view(vt::Term& term, const vt::Match& match) {
  const long long offset = static_cast<long long>(term.display_offset());
  const long long top = -offset;
  const long long line = match.start.line;
  if (line >= top && line < top + term.lines()) return;
  const long long target =
      std::clamp(static_cast<long long>(term.lines() / 2) - line, 0LL, static_cast<long long>(term.history_size()));
  term.scroll_display({vt::Scroll::Kind::Lines, static_cast<int>(target - offset)});
}

std::uint64_t match_base(const vt::Term& term) { return term.dropped_lines() + term.history_size(); }

void select(vt::Term& term, const vt::Match& match) {
  vt::Selection selection(vt::SelectionKind::Simple, match.start, vt::Side::Left);
  selection.update(match.end, vt::Side::Right);
  term.set_selection(selection);
}

}  // namespace

std::optional<vt::Match> current_match(const SearchState& state, const vt::Term& term) {
  if (!state.match) return std::nullopt;
  // Output moves it up by as many lines as the scrollback took in (or let
  // go: a taller window pulls lines back down). A match on a row below a
  // scroll region at the top, which stays put, is taken again from the
  // selection once the core reports the row's old number erased
  // (follow_erased_match).
  const auto moved = static_cast<long long>(match_base(term) - state.match_base);
  const auto shift = [moved](vt::Point p) {
    const long long line = std::clamp<long long>(p.line - moved, INT_MIN, INT_MAX);
    return vt::Point{static_cast<int>(line), p.col};
  };
  return vt::Match{shift(state.match->start), shift(state.match->end)};
}

std::optional<MatchToCarry> match_to_carry(const SearchState& state, vt::Locked<vt::Term>& term) {
  if (!state.match) return std::nullopt;
  const auto absolute = [&state](vt::Point p) {
    return CarriedCell{static_cast<std::int64_t>(state.match_base) + p.line, p.col};
  };
  MatchToCarry carry{{absolute(state.match->start), absolute(state.match->end)}};
  term.with_lock([&state, &carry](vt::Term& t) {
    const std::optional<vt::Match> match = current_match(state, t);
    const std::optional<vt::SelectionRange> shown = t.selection_range();
    carry.shown = match && shown && !shown->block && shown->start == match->start && shown->end == match->end;
    const int top = -static_cast<int>(t.display_offset());
    carry.in_view = match && match->start.line >= top && match->start.line < top + t.lines();
  });
  return carry;
}

void carry_match(SearchState& state, const MatchToCarry& carried, vt::Locked<vt::Term>& term) {
  if (!state.match) return;
  const auto at_base = [&state](const CarriedCell& c) {
    const std::int64_t line = c.line - static_cast<std::int64_t>(state.match_base);
    return vt::Point{static_cast<int>(std::clamp<std::int64_t>(line, INT_MIN, INT_MAX)), c.col};
  };
  state.match = vt::Match{at_base(carried.cells[0]), at_base(carried.cells[1])};
  if (!carried.shown && !carried.in_view) return;
  term.with_lock([&state, &carried](vt::Term& t) {
    const std::optional<vt::Match> match = current_match(state, t);
    if (!match || match->start.line < -static_cast<int>(t.history_size())) return;
    if (carried.shown && !t.selection()) select(t, *match);
    if (carried.in_view) scroll_match_into_view(t, *match);
  });
}

bool follow_erased_match(TerminalPane& pane, vt::LineSpan lines) {
  if (!pane.search || !pane.search->match || !pane.pty) return false;
  SearchState& state = *pane.search;
  const auto erased = [&state, lines](vt::Point p) {
    const std::int64_t line = static_cast<std::int64_t>(state.match_base) + p.line;
    return line >= 0 && static_cast<std::uint64_t>(line) >= lines.first && static_cast<std::uint64_t>(line) < lines.end;
  };
  if (!erased(state.match->start) && !erased(state.match->end)) return false;
  pane.pty->term().with_lock([&state](vt::Term& t) {
    const vt::Match& match = *state.match;
    const std::optional<vt::SelectionRange> shown = t.selection_range();
    if (shown && !shown->block && shown->start.col == match.start.col && shown->end.col == match.end.col &&
        shown->end.line - shown->start.line == match.end.line - match.start.line) {
      state.match = vt::Match{shown->start, shown->end};
      state.match_base = match_base(t);
    } else {
      state.match.reset();
    }
  });
  return true;
}

std::string build_search_regex(const SearchOptions& options, std::string_view query) {
  std::string pattern;
  if (options.regex) {
    pattern = query;
  } else {
    pattern.reserve(query.size() * 2);
    for (char c : query) {
      if (regex_specials.find(c) != std::string_view::npos) pattern += '\\';
      pattern += c;
    }
  }
  if (options.whole_word) pattern = "(?-u:\\b)(?:" + pattern + ")(?-u:\\b)";
  return (options.case_sensitive ? "(?-i)" : "(?i)") + pattern;
}

vt::Direction search_direction(SearchMode mode) {
  return (static_cast<std::uint8_t>(mode) & 1) != 0 ? vt::Direction::Forward : vt::Direction::Backward;
}

vt::Point origin_beside_match(const vt::Match& match, vt::Direction direction, int history, int lines, int cols) {
  vt::Point p;
  if (direction == vt::Direction::Forward) {
    p = match.end.col >= cols - 1 ? vt::Point{match.end.line + 1, 0} : vt::Point{match.end.line, match.end.col + 1};
  } else {
    p = match.start.col <= 0 ? vt::Point{match.start.line - 1, cols - 1}
                             : vt::Point{match.start.line, match.start.col - 1};
  }
  // Stepping past either end goes on from the other end: a match in the
  // very first (or last) cell must not be found again as the match "at" the
  // origin.
  if (p.line < -history) return {lines - 1, cols - 1};
  if (p.line > lines - 1) return {-history, 0};
  p.col = std::min(p.col, cols - 1);
  return p;
}

namespace {

// Takes a step of the bar's running search under the lock; true while it
// goes on.
bool step_bar_search(TerminalPane& pane, std::uint64_t run, std::uint64_t child, ui::Context<TerminalPane>& cx) {
  if (!pane.search || pane.search->run != run || !pane.search->running) return false;
  SearchState& state = *pane.search;
  // A restarted child's terminal holds other lines.
  if (!pane.pty || pane.child_serial != child) {
    state.running.reset();
    cx.notify();
    return false;
  }
  const vt::Search::Status status =
      step_search_slice(pane.pty->term(), *state.running, [&state](vt::Term& t, const vt::Match& found) {
        state.match_base = match_base(t);
        // Scrolled first: in copy mode the scroll moves the vi cursor into
        // view, which would stretch a selection already made to it.
        scroll_match_into_view(t, found);
        select(t, found);
      });
  switch (status) {
    case vt::Search::Status::Pending:
      return true;
    case vt::Search::Status::Found:
      state.match = state.running->match();
      break;
    case vt::Search::Status::NotFound:
      state.match.reset();
      break;
    case vt::Search::Status::Outdated:
      // A resize renumbered the lines under it, or the other screen is
      // shown: start again over the text as it is now.
      state.running.reset();
      rerun_search(pane, cx);
      return false;
  }
  state.running.reset();
  cx.notify();
  return false;
}

}  // namespace

// A fast pattern reads the whole budget of bytes in a millisecond or two; a
// costly one stops at the deadline. Buffers under the floor are searched in
// one step whatever the machine's load, so a short history never flickers
// through "searching".
vt::Search::Status step_search_slice(vt::Locked<vt::Term>& term, vt::Search& search,
                                     const std::function<void(vt::Term&, const vt::Match&)>& on_found) {
  const vt::Search::Budget budget{.bytes = search_slice_bytes,
                                  .deadline = std::chrono::steady_clock::now() + search_slice_time,
                                  .min_bytes = search_slice_floor_bytes};
  return term.with_lock([&](vt::Term& t) {
    const vt::Search::Status status = search.step(t, budget);
    if (status == vt::Search::Status::Found) on_found(t, *search.match());
    return status;
  });
}

void continue_in_slices(SearchSliceStep step, std::uint64_t run, std::uint64_t child, ui::Context<TerminalPane>& cx) {
  using Weak = ui::WeakEntity<TerminalPane>;
  cx.spawn([step, run, child](Weak weak, ui::AsyncApp app) -> ui::Async<> {
      while (true) {
        // A pause, not just a turn of the loop: keys, redraws and the
        // pane's output come first.
        co_await app.timer(search_slice_pause);
        const auto more = weak.update(
            app, [step, run, child](TerminalPane& p, ui::Context<TerminalPane>& c) { return step(p, run, child, c); });
        if (!more.value_or(false)) co_return;
      }
    }).detach();
}

void run_search(TerminalPane& pane, vt::Direction direction, bool from_current, ui::Context<TerminalPane>& cx) {
  if (!pane.pty || !pane.search) return;
  SearchState& state = *pane.search;
  // Whatever was still being searched is replaced by this search.
  state.running.reset();
  state.run = ++pane.search_runs;
  vt::Locked<vt::Term>& locked = pane.pty->term();
  const auto fail = [&](bool error) {
    state.match.reset();
    state.error = error;
    locked.with_lock([](vt::Term& t) { t.set_selection(std::nullopt); });
    cx.notify();
  };
  if (state.query.empty()) return fail(false);
  auto pattern = vt::SearchPattern::compile(build_search_regex(pane.search_options, state.query));
  if (!pattern) return fail(true);
  state.error = false;

  state.running = locked.with_lock([&](vt::Term& t) {
    const std::optional<vt::Match> previous = from_current ? current_match(state, t) : std::nullopt;
    const vt::Point origin =
        previous ? origin_beside_match(*previous, direction, static_cast<int>(t.history_size()), t.lines(), t.cols())
                 : fresh_origin(state, t);
    return vt::Search(t, std::move(*pattern), origin, direction);
  });
  // The first step at once: most searches end in it.
  if (step_bar_search(pane, state.run, pane.child_serial, cx))
    continue_in_slices(step_bar_search, state.run, pane.child_serial, cx);
  cx.notify();
}

void rerun_search(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.search) return;
  pane.search->match.reset();
  run_search(pane, search_direction(pane.search->mode), false, cx);
}

void close_search(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.search.reset();
  // Also on the terminal an ended child left, which still shows the match.
  if (vt::Locked<vt::Term>* term = shown_term(pane))
    term->with_lock([](vt::Term& t) { t.set_selection(std::nullopt); });
  cx.notify();
}

void toggle_search(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (pane.search) return close_search(pane, cx);
  pane.search = SearchState{};
  cx.notify();
}

void toggle_search_option(TerminalPane& pane, std::size_t index, ui::Context<TerminalPane>& cx) {
  SearchOptions& o = pane.search_options;
  bool* option = index == 0 ? &o.regex : index == 1 ? &o.case_sensitive : index == 2 ? &o.whole_word : nullptr;
  if (option == nullptr) return;
  *option = !*option;
  rerun_search(pane, cx);
  cx.notify();
}

void on_search_bar_key(TerminalPane& pane, const ui::Keystroke& key, ui::Context<TerminalPane>& cx) {
  if (!pane.search) return;
  SearchState& state = *pane.search;
  switch (search_bar_key(key, state.mode != SearchMode::Scrollback, state.query.empty())) {
    case SearchKey::NextOlder:
      return run_search(pane, vt::Direction::Backward, true, cx);
    case SearchKey::NextNewer:
      return run_search(pane, vt::Direction::Forward, true, cx);
    case SearchKey::Commit:
      return commit_copy_mode_search(pane, cx);
    case SearchKey::Close:
      return close_search(pane, cx);
    case SearchKey::EraseLast:
      erase_last_char(state.query);
      return rerun_search(pane, cx);
    case SearchKey::Append:
      state.query += key.text;
      return rerun_search(pane, cx);
    case SearchKey::Swallow:
      return;
  }
}

void paste_into_search(TerminalPane& pane, std::string_view text, ui::Context<TerminalPane>& cx) {
  if (!pane.search) return;
  std::string& query = pane.search->query;
  query += line_edit::one_line(text, max_search_query_bytes - std::min(max_search_query_bytes, query.size()));
  rerun_search(pane, cx);
  cx.notify();
}

ui::AnyElement build_search_toggle(std::size_t index, bool on, const config::Theme& theme, ui::Hsla muted, float rem,
                                   ui::Context<TerminalPane>& cx) {
  static constexpr std::string_view labels[] = {".*", "Aa", "ab|"};
  return ui::div()
      .id("search-toggle", index)
      .p_x(ui::rems(0.25f))
      .rounded(0.25f * rem)
      .cursor(ui::CursorStyle::PointingHand)
      .bg(on ? theme.ansi[4] : theme.ansi[0])
      .text_color(on ? theme.background : muted)
      // The press is the chip's too: the pane's own press listener would
      // start a selection under the bar.
      .on_mouse_down(ui::MouseButton::Left,
                     [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); })
      .on_click(cx.listener([index](TerminalPane& pane, const ui::ClickEvent&, ui::Window&,
                                    ui::Context<TerminalPane>& c) {
        c.app().stop_propagation();
        toggle_search_option(pane, index, c);
      }))
      .child(ui::text(std::string(labels[index < 3 ? index : 0])));
}

}  // namespace zelta::terminal
