#pragma once
// The pane's search and copy-mode records: plain data the pane holds
// (terminal/mod/pane.hpp) and the search bar, copy mode and the render read.
// UI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "vt/search.hpp"

namespace zelta::terminal {

// Which bar is open; the value's low bit is the direction of its search
// (search_direction): 1 forward, 0 backward.
enum class SearchMode : std::uint8_t {
  CopyBackward = 0,  // copy mode's "?"
  CopyForward = 1,   // copy mode's "/"
  Scrollback = 2,    // the terminal::search bar
};

// An open search bar; absent while none is open.
struct SearchState {
  std::string query;
  std::optional<vt::Match> match;  // the current match, shown as the selection
  bool error = false;              // the last compile of the query failed
  SearchMode mode = SearchMode::Scrollback;
  // Copy mode's bars: the vi cursor when the bar opened, where every query
  // searches from (showing a match drags the cursor along with the view).
  vt::Point origin{};
  // The terminal's dropped and history lines together when `match` was
  // found: output since has moved it up by as many lines as that grew.
  std::uint64_t match_base = 0;
  // A search that did not end in its first step goes on in steps, between
  // which the window and the pane's output go on; it belongs to the run
  // numbered `run` (TerminalPane::search_runs) and shows as searching.
  std::optional<vt::Search> running{};
  std::uint64_t run = 0;
};

// They live as long as the pane and apply to every search of it, copy
// mode's included; index 0, 1, 2 is the order of the bar's chips.
struct SearchOptions {
  bool regex = false;
  bool case_sensitive = false;
  bool whole_word = false;
};

// A search of copy mode's that moves the vi cursor to its match ("n", "N",
// or a "/" or "?" committed before its search ended), going on in slices
// as the bar's does; the next key ends it.
struct CursorSearch {
  vt::Search search;
  vt::SearchPattern pattern;  // to start again after a resize
  vt::Direction direction;
  bool beside_cursor;  // from the cell beside the vi cursor, else from it
  std::uint64_t run;   // TerminalPane::search_runs when it began
};

// Copy mode is on while the pane holds one. The pending count and key last
// from one key press to the next only.
struct CopyModeState {
  std::optional<std::uint64_t> pending_count;  // 1..max_copy_mode_count
  std::optional<char> pending_key;             // 'g' or 'y' of "gg" and "yy"
  std::optional<CursorSearch> searching;
};

// The last search committed in copy mode, for "n" and "N"; kept for the
// life of the pane.
struct LastCopySearch {
  std::string pattern;  // the regular expression, options applied
  bool forward = true;  // "/" (true) or "?" (false)
};

}  // namespace zelta::terminal
