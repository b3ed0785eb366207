#pragma once
// The pane's scrollback search: the query turned into a pattern, a search
// from the right origin over history and screen, the match shown as the
// terminal's selection and scrolled into view, the bar opened and closed,
// and the three option chips. UI thread only, inside the pane's update; the
// terminal lock is held for one slice of a search and the scroll to its
// match, never while the pattern is built or compiled.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "ui/color.hpp"
#include "ui/keystroke.hpp"
#include "vt/point.hpp"
#include "vt/search.hpp"

namespace zelta::terminal {

// The pattern text for a query: special characters escaped unless `regex`,
// ASCII word boundaries around it with `whole_word`, then "(?-i)" or "(?i)".
std::string build_search_regex(const SearchOptions& options, std::string_view query);

// The direction that goes with a bar: forward only for copy mode's "/".
vt::Direction search_direction(SearchMode mode);

// Where a search that steps on from `match` starts: the cell after its end
// (forward) or before its start (backward), in a buffer of `history` lines
// above `lines` screen lines of `cols` columns; past one end of the buffer
// it wraps to the other.
vt::Point origin_beside_match(const vt::Match& match, vt::Direction direction, int history, int lines,
                              int cols);

// The bar's match where it is now, after the output that came since it was
// found; nullopt without one.
std::optional<vt::Match> current_match(const SearchState& state, const vt::Term& term);

// A resize re-wraps the text under the bar's match. Before it, the match's
// first and last cells for resize_terminal to carry along with their text,
// and whether the terminal shows it as its selection and in its view;
// nullopt without a match. After it, the match is put where they went and
// shown again if it was (a re-wrap drops the selection), so Enter steps on
// from the match shown whatever the width; a match that was in view is
// scrolled back into view as a found one is, since the lines around it
// re-wrap to a different count.
struct MatchToCarry {
  std::array<CarriedCell, 2> cells;
  bool shown = false;
  bool in_view = false;
};
std::optional<MatchToCarry> match_to_carry(const SearchState& state, vt::Locked<vt::Term>& term);
void carry_match(SearchState& state, const MatchToCarry& carried, vt::Locked<vt::Term>& term);

// The core reported the primary screen's absolute `lines` erased: a program
// cleared them, or they are rows below a scroll region at the top, which
// stay put while the region feeds the history and so take new numbers. A
// match on them is taken again from the shown selection, which the core
// keeps on its row, or dropped when that is gone. True when it changed.
bool follow_erased_match(TerminalPane& pane, vt::LineSpan lines);

// Searches the open bar's query; `from_current` steps on from the current
// match. Leaves the match selected and scrolled into view, or the selection
// as it was when nothing matched. Nothing happens without a bar or a PTY.
// A search that does not end within one slice (a costly pattern over a long
// history) goes on in slices, one after each pause, with the terminal's
// lock let go in between; the bar shows it searching meanwhile, and the
// next search, a closed bar or a gone child ends it.
inline constexpr std::size_t search_slice_bytes = 4 << 20;
inline constexpr std::size_t search_slice_floor_bytes = 32 << 10;
inline constexpr std::chrono::milliseconds search_slice_time{8};
inline constexpr std::chrono::milliseconds search_slice_pause{1};
void run_search(TerminalPane& pane, vt::Direction direction, bool from_current, ui::Context<TerminalPane>& cx);

// One slice of `search` under the terminal's lock, taking what a slice may
// before the lock is let go; `on_found` runs under the lock with the match
// when the slice finds one.
vt::Search::Status step_search_slice(vt::Locked<vt::Term>& term, vt::Search& search,
                                     const std::function<void(vt::Term&, const vt::Match&)>& on_found);

// Calls `step` after each pause of search_slice_pause for as long as it
// returns true. `step` gets the run and child serial the search began with
// and checks itself that both are still the pane's (a newer search, a
// closed bar or copy mode, or a restarted child end it).
using SearchSliceStep = bool (*)(TerminalPane& pane, std::uint64_t run, std::uint64_t child,
                                 ui::Context<TerminalPane>& cx);
void continue_in_slices(SearchSliceStep step, std::uint64_t run, std::uint64_t child, ui::Context<TerminalPane>& cx);

// Re-runs the bar's search from its mode's origin after the query or an
// option changed.
void rerun_search(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Drops the bar and clears the selection; the options stay.
void close_search(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// terminal::search: closes any open bar, else opens an empty scrollback bar
// (opening searches nothing).
void toggle_search(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Flips option 0 (regex), 1 (case_sensitive) or 2 (whole_word) and searches
// again when a bar is open.
void toggle_search_option(TerminalPane& pane, std::size_t index, ui::Context<TerminalPane>& cx);

// A key pressed while a bar is open (the key-down listener's first route).
void on_search_bar_key(TerminalPane& pane, const ui::Keystroke& key, ui::Context<TerminalPane>& cx);

// A paste while a bar is open goes into its query made one line as every
// field makes a paste (line_edit::one_line), and the query stops at
// max_search_query_bytes.
inline constexpr std::size_t max_search_query_bytes = 4096;
void paste_into_search(TerminalPane& pane, std::string_view text, ui::Context<TerminalPane>& cx);

// The chip of option `index`, on or off; a click on it flips the option.
// `muted` is the bar's muted text colour; the colours are the theme's.
ui::AnyElement build_search_toggle(std::size_t index, bool on, const config::Theme& theme, ui::Hsla muted, float rem,
                                   ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
