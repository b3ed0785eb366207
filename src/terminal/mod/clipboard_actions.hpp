#pragma once
// The pane's clipboard, scrollback and prompt-jump actions, the click on a
// gutter mark, and the two text extractors the copy commands share. UI
// thread only, inside the pane's update; each takes the terminal lock for
// its terminal work and releases it before writing the clipboard.
//
// Absolute lines (terminal/absolute_line.hpp) are turned into grid lines
// with the core's dropped-line count as well as the history size, so they
// stay right once the scrollback is full or cleared; a line the scrollback
// dropped is gone: no mark, no text, no jump.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/event_loop/pty_handle.hpp"
#include "terminal/mod/command_log.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {

// The text of the terminal's selection as copied (block rows, a line
// selection's final "\n"); nullopt without a selection, maybe empty. At
// most max_copy_bytes of it, with `cut` set when the selection held more:
// a whole long history (select all) took seconds and hundreds of megabytes
// to build, with the lock held and the window frozen, for a clipboard that
// no program reads in full. The copy commands then say so.
inline constexpr std::size_t max_copy_bytes = 8 << 20;
inline constexpr std::string_view copy_cut_notice =
    "copied only the first 8 MiB of the selection";
std::optional<vt::CutText> selection_text(vt::Locked<vt::Term>& term);

// The output of a record (its start line up to, not including, its end
// line), trailing white space removed; nullopt when none of it is left or
// it is blank. At most `max_bytes` of it, `cut` when there was more: one
// `cat` of a large file fills the whole history, and the copy commands
// would build all of it under the lock as a selection would.
inline constexpr std::string_view output_cut_notice = "copied only the first 8 MiB of the output";
std::optional<vt::CutText> text_of_lines(const PtyHandle& pty, const CommandRecord& record,
                                         std::size_t max_bytes = max_copy_bytes);

// The newest record whose command has finished.
const CommandRecord* last_finished(const CommandLog& log);

// The display offset that puts absolute `line` on the top row, at least 0;
// nullopt when the line was dropped.
std::optional<std::size_t> offset_showing(std::uint64_t line, std::uint64_t dropped, std::size_t history);

// Where prompt jumps go from display offset `current` over the prompt lines
// (oldest first): up to the nearest older prompt (nullopt: none), down to
// the nearest newer one or the bottom (0).
std::optional<std::size_t> prompt_up_offset(const std::vector<std::uint64_t>& prompts, std::uint64_t dropped,
                                            std::size_t history, std::size_t current);
std::size_t prompt_down_offset(const std::vector<std::uint64_t>& prompts, std::uint64_t dropped,
                               std::size_t history, std::size_t current);

// Where a gutter mark of absolute `line` sits, as a fraction of the gutter's
// height: its place among `total` lines (history and screen), at most 1;
// nullopt when the line was dropped.
std::optional<float> gutter_ratio(std::uint64_t line, std::uint64_t dropped, std::size_t total);

// The records whose gutter marks are drawn, as indexes into `records` in
// log order: of the marks whose tops fall on one of the strip's `rows`
// pixel rows, only the newest, the one painted over the others and hit
// first by a click. The marks that fall below the strip (ratio 1) keep
// their own slot, so none of them hides the mark of the last row. At most
// rows + 1 marks, however long the log: one element per kept prompt made
// each frame cost as much as the whole log.
std::vector<std::size_t> shown_gutter_marks(const std::deque<CommandRecord>& records, std::uint64_t dropped,
                                            std::size_t total, std::size_t rows);

// ---- The action listeners ----
void copy_selection(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void select_all(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void clear_scrollback(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void prompt_up(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void prompt_down(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void copy_last_output(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void copy_last_command(TerminalPane& pane, ui::Context<TerminalPane>& cx);
void copy_last_block(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// A press on the gutter mark of absolute prompt line `line`: the prompt to
// the top row as far as the history allows. The press goes no further.
void on_gutter_mark_click(TerminalPane& pane, std::uint64_t line, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
