/*
 * Copies terminal text to the clipboard and scrolls a pane between its prompts. The command log
 * and prompt list hold absolute lines; small helpers without side effects turn these into grid
 * lines, display offsets or gutter rows, given the dropped-line count and the history size. The
 * jumps and the output copy read both counts and use the result under one lock, since new output
 * in between would shift the numbering. Copied text then loses its image placeholders before it
 * reaches the clipboard. clear_scrollback forgets the recorded lines, so later jumps, marks and
 * output copies skip the old commands.
 */
#include "terminal/mod/clipboard_actions.hpp"

#include <algorithm>
#include <utility>

#include "terminal/absolute_line.hpp"
#include "terminal/graphics/placeholders.hpp"
#include "terminal/mod/pane_images.hpp"
#include "unicode/white_space.hpp"
#include "vt/selection.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

void write_clipboard(ui::Context<TerminalPane>& cx, std::string text) {
  cx.app().write_clipboard(ui::ClipboardItem::text(std::move(text)));
}

// Moves the view to `offset` through the core's scroll, which keeps a vi
// cursor in view and stretches a vi selection.
void scroll_to_offset(vt::Term& t, std::size_t offset) {
  // The scroll is relative and positive means further up, so the difference is taken in signed
  // arithmetic: history 100, view at 30 and offset 120 give min(120, 100) - 30 = 70 lines up.
  const long long delta = static_cast<long long>(std::min(offset, t.history_size())) -
                          static_cast<long long>(t.display_offset());
  t.scroll_display({vt::Scroll::Kind::Lines, static_cast<int>(delta)});
}

// Cuts only the end, since leading indentation belongs to the output: for "  ab \n" the trimmed
// view starts at byte 2 and is 2 long, so 4 bytes stay. Blank text is handled apart, so no length
// is computed from where an empty view points.
void remove_trailing_white_space(std::string& text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  text.resize(trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

}  // namespace

std::optional<vt::CutText> selection_text(vt::Locked<vt::Term>& term) {
  std::optional<vt::CutText> text = term.with_lock([](vt::Term& t) -> std::optional<vt::CutText> {
    if (!t.selection_range()) return std::nullopt;
    return vt::selection_to_string(t, max_copy_bytes);
  });
  if (text) text->text = strip_image_placeholders(std::move(text->text));
  return text;
}

std::optional<vt::CutText> text_of_lines(const PtyHandle& pty, const CommandRecord& record, std::size_t max_bytes) {
  // A command without output has equal start and end lines, and clearing the scrollback removes
  // the start line; neither leaves a range to read.
  if (!record.start_line || *record.start_line >= record.end_line) return std::nullopt;
  vt::CutText text = pty.term().with_lock([&](vt::Term& t) -> vt::CutText {
    const std::uint64_t dropped = t.dropped_lines();
    const auto history = static_cast<std::int64_t>(t.history_size());
    // Lines the scrollback dropped are gone; what is left of the range is
    // what can be copied.
    const std::optional<std::int64_t> end = grid_line_of(record.end_line - 1, dropped, history);
    // The end line is exclusive, so its predecessor decides: once that has been dropped, the whole
    // output has. The empty text returned here becomes nullopt below.
    if (!end) return {};
    const std::int64_t last = std::min<std::int64_t>(t.lines() - 1, *end);
    // A dropped start falls back to the oldest kept line. With 100 lines dropped and 50 in
    // history, a record from 90 to 160 is read from grid line -50 to 9, if the screen reaches that
    // far.
    const std::int64_t first =
        std::max(grid_line_of(*record.start_line, dropped, history).value_or(-history), -history);
    if (last < first) return {};
    return vt::bounds_to_string(t, {static_cast<int>(first), 0}, {static_cast<int>(last), t.cols() - 1},
                                max_bytes);
  });
  text.text = strip_image_placeholders(std::move(text.text));
  remove_trailing_white_space(text.text);
  if (text.text.empty()) return std::nullopt;
  return text;
}

// Walks from the newest record and passes over one still running. The pointer leads into the log's
// deque, so it must not be kept after the log changes.
const CommandRecord* last_finished(const CommandLog& log) {
  for (auto it = log.records.rbegin(); it != log.records.rend(); ++it)
    if (it->finished) return &*it;
  return nullptr;
}

std::optional<std::size_t> offset_showing(std::uint64_t line, std::uint64_t dropped, std::size_t history) {
  const std::optional<std::int64_t> grid_line = grid_line_of(line, dropped, history);
  if (!grid_line) return std::nullopt;
  // Grid lines in the history are negative, so line -30 needs offset 30; a line already on the
  // screen, such as 5, gives 0, the bottom.
  return static_cast<std::size_t>(std::max<std::int64_t>(-*grid_line, 0));
}

// Going from newest to oldest, the first offset above `current` is the nearest older prompt. The
// comparison is strict so that repeated jumps advance: with prompts at 80, 40 and 10, a view at 10
// goes to 40, then 80.
std::optional<std::size_t> prompt_up_offset(const std::vector<std::uint64_t>& prompts, std::uint64_t dropped,
                                            std::size_t history, std::size_t current) {
  for (auto it = prompts.rbegin(); it != prompts.rend(); ++it) {
    const std::optional<std::size_t> candidate = offset_showing(*it, dropped, history);
    if (candidate && *candidate > current) return std::min(history, *candidate);
  }
  return std::nullopt;
}

std::size_t prompt_down_offset(const std::vector<std::uint64_t>& prompts, std::uint64_t dropped,
                               std::size_t history, std::size_t current) {
  // Oldest first here, so offsets fall along the walk and the first one below `current` is the
  // nearest: from 40 to 10, then to 0 when no prompt is left.
  for (std::uint64_t line : prompts) {
    const std::optional<std::size_t> candidate = offset_showing(line, dropped, history);
    if (candidate && *candidate < current) return std::min(history, *candidate);
  }
  return 0;
}

std::optional<float> gutter_ratio(std::uint64_t line, std::uint64_t dropped, std::size_t total) {
  if (line < dropped || total == 0) return std::nullopt;
  return std::min(static_cast<float>(line - dropped) / static_cast<float>(total), 1.0f);
}

std::vector<std::size_t> shown_gutter_marks(const std::deque<CommandRecord>& records, std::uint64_t dropped,
                                            std::size_t total, std::size_t rows) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // At least one row, or `rows - 1` below would wrap.
  rows = std::max<std::size_t>(rows, 1);
  std::vector<std::size_t> newest(rows + 1, none);  // the last slot: below the strip
  // Every record is looked at on each frame, so this loop only reads a line
  // and writes a slot (by iterator: a deque's index costs a division).
  std::size_t i = 0;
  for (auto record = records.begin(); record != records.end(); ++record, ++i) {
    const std::optional<std::uint64_t>& line = record->prompt_line;
    if (!line || *line < dropped) continue;
    const std::optional<float> ratio = gutter_ratio(*line, dropped, total);
    if (!ratio) continue;
    // A ratio of 0.25 on 200 rows gives row 50. The cap at the last row keeps a ratio just under 1
    // out of the extra slot should the float product round up to `rows`.
    const std::size_t row =
        *ratio >= 1.0f ? rows : std::min(static_cast<std::size_t>(*ratio * static_cast<float>(rows)), rows - 1);
    // Records come oldest first, so a later one overwrites the slot and the newest remains.
    newest[row] = i;
  }
  // Prompt lines usually rise through the log, but not always (a prompt
  // drawn after the screen was cleared sits above older ones): the marks go
  // out in log order, so the newer of two overlapping ones stays on top.
  std::erase(newest, none);
  std::sort(newest.begin(), newest.end());
  return newest;
}

void copy_selection(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  // Also from the screen an ended child left: often its last words are
  // what is worth copying.
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (term == nullptr) return;
  std::optional<vt::CutText> text = selection_text(*term);
  if (!text || text->text.empty()) return;
  write_clipboard(cx, std::move(text->text));
  // Only the string was moved out, so `cut` still holds its value.
  if (text->cut) cx.emit(TerminalEvent{terminal_event::Notice{std::string(copy_cut_notice)}});
}

void select_all(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (term == nullptr) return;
  term->with_lock([](vt::Term& t) {
    // Grid line -history_size is the oldest kept line; the two sides make the first and last cells
    // count in full.
    vt::Selection all(vt::SelectionKind::Lines, {-static_cast<int>(t.history_size()), 0}, vt::Side::Left);
    all.update({t.lines() - 1, t.cols() - 1}, vt::Side::Right);
    t.set_selection(all);
  });
  cx.notify();
}

void clear_scrollback(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.pty) return;
  pane.pty->term().with_lock([](vt::Term& t) { t.clear_history(); });
  pane.prompt_lines.clear();
  // The records stay for their command lines, which can still be copied. Without a start line
  // text_of_lines returns nothing, and without a prompt line no gutter mark is drawn, even for a
  // prompt still on the screen.
  for (CommandRecord& record : pane.command_log.records) {
    record.prompt_line.reset();
    record.start_line.reset();
  }
  pane.command_log.pending_prompt_line.reset();
  // Pictures whose cells went with the history go now, even under the limit.
  enforce_image_memory(pane, true, cx);
  cx.notify();
}

void prompt_up(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.pty) return;
  const bool moved = pane.pty->term().with_lock([&](vt::Term& t) {
    const std::optional<std::size_t> target =
        prompt_up_offset(pane.prompt_lines, t.dropped_lines(), t.history_size(), t.display_offset());
    if (target) scroll_to_offset(t, *target);
    return target.has_value();
  });
  if (moved) cx.notify();
}

void prompt_down(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.pty) return;
  const bool moved = pane.pty->term().with_lock([&](vt::Term& t) {
    // At the bottom there is nothing newer to show, so the redraw is skipped too.
    if (t.display_offset() == 0) return false;
    scroll_to_offset(t, prompt_down_offset(pane.prompt_lines, t.dropped_lines(), t.history_size(), t.display_offset()));
    return true;
  });
  if (moved) cx.notify();
}

void copy_last_output(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  const CommandRecord* record = last_finished(pane.command_log);
  if (record == nullptr || !pane.pty) return;
  std::optional<vt::CutText> text = text_of_lines(*pane.pty, *record);
  if (!text) return;
  write_clipboard(cx, std::move(text->text));
  if (text->cut) cx.emit(TerminalEvent{terminal_event::Notice{std::string(output_cut_notice)}});
}

void copy_last_command(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  const CommandRecord* record = last_finished(pane.command_log);
  // A record that carries a label instead of a command line copies nothing; no older command is
  // tried in its place.
  if (record == nullptr || !record->command_line) return;
  write_clipboard(cx, *record->command_line);
}

// Joins what is left of the command and its output, and either may be absent. For "$ ls\n" the
// output gets the cap less 6 bytes; a command line over the cap leaves room 0 instead of wrapping,
// and is itself copied whole.
void copy_last_block(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  const CommandRecord* record = last_finished(pane.command_log);
  if (record == nullptr) return;
  std::string text;
  if (record->command_line) text += "$ " + *record->command_line + "\n";
  bool cut = false;
  // The command line and the output's final "\n" count against the cap too.
  const std::size_t room = max_copy_bytes - std::min(text.size() + 1, max_copy_bytes);
  if (pane.pty)
    if (std::optional<vt::CutText> output = text_of_lines(*pane.pty, *record, room)) {
      text += output->text + "\n";
      cut = output->cut;
    }
  if (text.empty()) return;
  write_clipboard(cx, std::move(text));
  if (cut) cx.emit(TerminalEvent{terminal_event::Notice{std::string(output_cut_notice)}});
}

void on_gutter_mark_click(TerminalPane& pane, std::uint64_t line, ui::Context<TerminalPane>& cx) {
  // Comes before the check for a terminal, so the press is consumed even when no jump follows.
  cx.app().stop_propagation();
  if (!pane.pty) return;
  const bool moved = pane.pty->term().with_lock([line](vt::Term& t) {
    const std::optional<std::size_t> target = offset_showing(line, t.dropped_lines(), t.history_size());
    if (target) scroll_to_offset(t, *target);
    return target.has_value();
  });
  if (moved) cx.notify();
}

}  // namespace zelta::terminal
