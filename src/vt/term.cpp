// Term's public calls: construction, options, size, and the direct state
// access the pane uses.

#include "vt/term.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "base/check.hpp"
#include "vt/detail/ops.hpp"

namespace vt {

Term::Term(Size size, Options options, Listener listener)
    : state_(std::make_unique<detail::TermState>(std::max(size.cols, 1), std::max(size.lines, 1),
                                                 std::move(options), std::move(listener))) {}

Term::~Term() = default;

void Term::set_options(const Options& options) {
  detail::TermState& st = *state_;
  const bool was_blinking = cursor_style().blinking;
  st.options = options;
  st.primary.set_max_scrollback(options.scrollback);
  // A lower limit drops the oldest lines as output pushing them out would:
  // a selection that had all its lines there goes, one partly kept stays.
  if (st.selection && !st.alt_active && st.selection->above(-static_cast<int>(st.primary.history_size())))
    st.selection.reset();
  st.display_offset = std::min(st.display_offset, st.grid().history_size());
  detail::clamp_vi_cursor(st);
  if (st.title.empty()) {
    st.emit(TitleReset{});
  } else {
    st.emit(TitleSet{st.title});
  }
  if (cursor_style().blinking != was_blinking) st.emit(CursorBlinkingChange{});
}

const Options& Term::options() const { return state_->options; }

Size Term::size() const { return {state_->cols(), state_->lines()}; }
int Term::cols() const { return state_->cols(); }
int Term::lines() const { return state_->lines(); }

namespace {

// The lines a line editor draws again after a resize, to the end of the
// cursor's line, on the primary screen: those of the shell's prompt while it
// reports one; otherwise those of the cursor's own line while a program
// asks for bracketed paste, as line editors do while they read a line (a
// shell that marks no prompt, a REPL); none while a program prints.
std::optional<Grid::RedrawnRows> redrawn_rows(const detail::TermState& st) {
  if (st.alt_active || (!st.prompt_start && !st.has(BracketedPaste))) return std::nullopt;
  const Grid& g = st.primary;
  int last = st.cursor.line;
  while (last + 1 < g.lines() && g.wrapped(last)) ++last;
  // From the history too: a line longer than the screen re-wraps whole.
  int line_start = st.cursor.line;
  while (line_start > -static_cast<int>(g.history_size()) && g.wrapped(line_start - 1)) --line_start;
  const std::uint64_t top = g.dropped_lines() + g.history_size();  // screen line 0
  const std::uint64_t cursor = top + static_cast<std::uint64_t>(st.cursor.line);
  // A prompt start below the cursor was erased (a cleared screen) and the
  // prompt drawn again without a mark: the cursor's line stands for it.
  if (!st.prompt_start || *st.prompt_start > cursor) return Grid::RedrawnRows{line_start, last, false};
  // A start scrolled above the screen may have output after it (a
  // background job's): cut from the screen's top, its long lines lost their
  // tails for good. Such rows re-wrap, and only those the editor's move up
  // can reach, on the screen, count for the blank rows.
  const std::uint64_t start = std::max(*st.prompt_start, g.dropped_lines());
  int first = static_cast<int>(static_cast<std::int64_t>(start) - static_cast<std::int64_t>(top));
  if (st.prompt_redraws_last_line) first = std::max(first, line_start);
  return Grid::RedrawnRows{first, last, first >= 0};
}

}  // namespace

void Term::set_prompt_start(PromptRedraw redraw) {
  detail::TermState& st = *state_;
  if (st.alt_active) return;
  // Output that ended at the right margin leaves the cursor waiting to
  // wrap: the prompt's first character goes to the next row, and the row
  // the output ended on must re-wrap as output.
  const int line = std::max(st.cursor.line, 0) + (st.cursor.pending_wrap ? 1 : 0);
  st.prompt_start = st.primary.dropped_lines() + st.primary.history_size() + static_cast<std::uint64_t>(line);
  st.prompt_redraws_last_line = redraw == PromptRedraw::LastLine;
}

void Term::clear_prompt_start() { state_->prompt_start.reset(); }

std::optional<LineSpan> Term::take_erased_lines() { return std::exchange(state_->erased_lines, std::nullopt); }

std::vector<int> Term::resize(Size size, std::span<Point> carried) {
  detail::TermState& st = *state_;
  const int cols = std::max(size.cols, 1);
  const int lines = std::max(size.lines, 1);
  const int old_cols = st.cols();
  const int old_history = static_cast<int>(st.primary.history_size());
  const int old_total = old_history + st.lines();
  std::vector<int> map;
  if (cols == st.cols() && lines == st.lines()) {
    map.resize(static_cast<std::size_t>(old_total));
    for (int i = 0; i < old_total; ++i) map[static_cast<std::size_t>(i)] = i;
    return map;
  }
  auto fix = [&](detail::Cursor& c, int delta) {
    c.line = std::clamp(c.line + delta, 0, lines - 1);
    c.col = std::clamp(c.col, 0, cols - 1);
    if (c.col < cols - 1) c.pending_wrap = false;
  };
  // Carried points off the active screen's lines name no text: they are
  // left alone until the end, then put above the oldest line.
  constexpr int gone = std::numeric_limits<int>::min();
  const int old_top = -static_cast<int>(st.grid().history_size());
  for (Point& p : carried)
    if (p.line < old_top || p.line >= st.lines()) p.line = gone;
  detail::Cursor& primary_cursor = st.alt_active ? st.primary_under_alt : st.cursor;
  if (cols != st.cols()) {
    // The cursor of the primary screen and its saved cursor ride along.
    // A pending wrap means the cursor is past its cell: track the position
    // after it, so a wider screen puts the cursor after the text.
    const bool pending = primary_cursor.pending_wrap;
    detail::Cursor& saved = st.saved_primary.cursor;
    const bool saved_pending = saved.pending_wrap;
    // Copy mode's cursor rides along too, into the history as well, and so
    // do the caller's points on the primary screen. The cursor comes first:
    // the reflow places the screen by it.
    const bool vi = st.has(ViMode) && !st.alt_active;
    std::vector<Point> points = {{primary_cursor.line, primary_cursor.col + (pending ? 1 : 0)},
                                 {saved.line, saved.col + (saved_pending ? 1 : 0)}};
    if (vi) points.push_back(st.vi_cursor);
    const std::size_t first_carried = points.size();
    if (!st.alt_active) {
      for (const Point& p : carried)
        if (p.line != gone) points.push_back(p);
    }
    const std::uint64_t dropped_before = st.primary.dropped_lines();
    map = st.primary.reflow(cols, lines, points, redrawn_rows(st));
    if (st.prompt_start) {
      // Counted from the oldest line kept, before and after.
      const std::uint64_t from_oldest = *st.prompt_start - dropped_before;
      const int moved = from_oldest < map.size() ? map[static_cast<std::size_t>(from_oldest)] : -1;
      if (moved >= 0) {
        st.prompt_start = st.primary.dropped_lines() + static_cast<std::uint64_t>(moved);
      } else {
        st.prompt_start.reset();
      }
    }
    // The cursors stay on the screen: a line pushed into the history leaves
    // them on the top line.
    for (Point& p : std::span(points.data(), 2)) p.line = std::max(p.line, 0);
    if (vi) st.vi_cursor = points[2];
    if (!st.alt_active) {
      auto moved_to = points.begin() + static_cast<std::ptrdiff_t>(first_carried);
      for (Point& p : carried)
        if (p.line != gone) p = *moved_to++;
    }
    primary_cursor.line = points[0].line;
    primary_cursor.col = points[0].col;
    primary_cursor.pending_wrap = pending && points[0].col == cols - 1;
    saved.line = points[1].line;
    saved.col = points[1].col;
    saved.pending_wrap = saved_pending && points[1].col == cols - 1;
    st.selection.reset();
  } else {
    const std::uint64_t dropped_before = st.primary.dropped_lines();
    const int moved = st.primary.resize(cols, lines, primary_cursor.line);
    fix(primary_cursor, moved);
    fix(st.saved_primary.cursor, moved);
    const auto dropped = static_cast<int>(st.primary.dropped_lines() - dropped_before);
    map.resize(static_cast<std::size_t>(old_total));
    for (int i = 0; i < old_total; ++i) map[static_cast<std::size_t>(i)] = i - dropped >= 0 ? i - dropped : -1;
    if (st.selection && !st.alt_active) {
      st.selection->shift_lines(moved);
      if (st.selection->above(-static_cast<int>(st.primary.history_size()))) st.selection.reset();
    }
    if (!st.alt_active) {
      st.vi_cursor.line += moved;
      for (Point& p : carried)
        if (p.line != gone) p.line += moved;
    }
  }
  detail::Cursor& alt_cursor = st.alt_active ? st.cursor : st.saved_alt.cursor;
  const int alt_moved = st.alt.resize(cols, lines, alt_cursor.line);
  // The alternate screen is cut, not reflowed: a wide character whose right
  // half fell off the edge goes, or it would be drawn and selected as a
  // whole character in a column of one.
  if (cols < old_cols) {
    for (int y = 0; y < lines; ++y) detail::fix_wide_pair_at(st.alt.screen_row(y), cols - 1);
  }
  fix(alt_cursor, alt_moved);
  if (&alt_cursor != &st.saved_alt.cursor) fix(st.saved_alt.cursor, alt_moved);
  if (st.alt_active) {
    st.selection.reset();
    for (Point& p : carried)
      if (p.line != gone) p = {p.line + alt_moved, std::min(p.col, cols - 1)};
  }
  for (Point& p : carried) {
    if (p.line == gone) p.line = -static_cast<int>(st.grid().history_size()) - 1;
  }
  st.region_top = 0;
  st.region_bottom = lines;
  // Tab stops are kept for every column the screen ever had, so narrowing
  // and widening again gives back the program's stops; only columns never
  // seen get the default stops. Columns from cols on are not live.
  const std::size_t seen_cols = st.tabs.size();
  if (static_cast<std::size_t>(cols) > seen_cols) {
    st.tabs.resize(static_cast<std::size_t>(cols));
    for (std::size_t c = seen_cols; c < st.tabs.size(); ++c) st.tabs[c] = c % 8 == 0;
  }
  st.display_offset = std::min(st.display_offset, st.grid().history_size());
  detail::clamp_vi_cursor(st);
  return map;
}

const Row& Term::row(int line) const {
  const Grid& g = state_->grid();
  base::check(line >= -static_cast<int>(g.history_size()) && line < g.lines(), "row out of range");
  return g.row(line);
}

const Grid& Term::grid() const { return state_->grid(); }
std::size_t Term::history_size() const { return state_->grid().history_size(); }
std::uint64_t Term::dropped_lines() const { return state_->primary.dropped_lines(); }

void Term::clear_history() {
  detail::TermState& st = *state_;
  // As when a program erases the history: a selection reaching into it
  // would be clamped onto lines it never held (in copy mode a visual
  // selection of nothing, which the next motion stretches from the top).
  if (!st.alt_active) detail::drop_selection_where(st, [](int line) { return line < 0; });
  st.primary.clear_history();
  st.display_offset = 0;
  detail::clamp_vi_cursor(st);
}

Point Term::cursor() const { return {state_->cursor.line, state_->cursor.col}; }

void Term::set_cursor(Point p) { detail::goto_pos(*state_, p.line, p.col); }

bool Term::pending_wrap() const { return state_->cursor.pending_wrap; }

void Term::set_pending_wrap(bool pending) { state_->cursor.pending_wrap = pending; }

const CellTemplate& Term::cursor_template() const { return state_->cursor.tmpl; }

void Term::set_cursor_template(CellTemplate tmpl) {
  tmpl.cell.set_has_extra(false);
  state_->cursor.tmpl = std::move(tmpl);
}

CursorStyle Term::cursor_style() const {
  const detail::TermState& st = *state_;
  if (st.has(ViMode) && st.options.vi_cursor_style) return *st.options.vi_cursor_style;
  return st.program_cursor_style.value_or(st.options.cursor_style);
}

std::uint32_t Term::mode() const { return state_->modes; }

void Term::set_insert_mode(bool on) { state_->set(Insert, on); }

Region Term::scroll_region() const { return {state_->region_top, state_->region_bottom}; }

void Term::input(char32_t c) { detail::print(*state_, c); }

void Term::linefeed() { detail::index(*state_); }

void Term::carriage_return() { detail::carriage_return(*state_); }

std::size_t Term::display_offset() const { return state_->display_offset; }

void Term::scroll_display(Scroll scroll) {
  detail::TermState& st = *state_;
  const auto history = static_cast<long long>(st.grid().history_size());
  long long offset = static_cast<long long>(st.display_offset);
  switch (scroll.kind) {
    case Scroll::Kind::Lines:
      offset += scroll.lines;
      break;
    case Scroll::Kind::PageUp:
      offset += st.lines();
      break;
    case Scroll::Kind::PageDown:
      offset -= st.lines();
      break;
    case Scroll::Kind::Top:
      offset = history;
      break;
    case Scroll::Kind::Bottom:
      offset = 0;
      break;
  }
  st.display_offset = static_cast<std::size_t>(std::clamp(offset, 0LL, history));
  if (st.has(ViMode)) {
    // The vi cursor stays in view, and a selection being made follows it.
    const int view_top = -static_cast<int>(st.display_offset);
    const Point p{std::clamp(st.vi_cursor.line, view_top, view_top + st.lines() - 1), st.vi_cursor.col};
    if (!(p == st.vi_cursor)) set_vi_cursor(p);
  }
}

void Term::set_vi_mode(bool on) {
  detail::TermState& st = *state_;
  if (on == st.has(ViMode)) return;
  st.set(ViMode, on);
  if (on) {
    const int view_bottom = st.lines() - 1 - static_cast<int>(st.display_offset);
    st.vi_cursor = st.cursor.line > view_bottom
                       ? Point{-static_cast<int>(st.display_offset), 0}
                       : Point{st.cursor.line, st.cursor.col};
  }
  st.emit(CursorBlinkingChange{});
}

Point Term::vi_cursor() const { return state_->vi_cursor; }

void Term::vi_motion(ViMotion motion) { set_vi_cursor(apply_vi_motion(*this, state_->vi_cursor, motion)); }

void Term::set_vi_cursor(Point p) {
  detail::TermState& st = *state_;
  const int top = -static_cast<int>(st.grid().history_size());
  p.line = std::clamp(p.line, top, st.lines() - 1);
  p.col = std::clamp(p.col, 0, st.cols() - 1);
  st.vi_cursor = p;
  // Scroll just enough to show it.
  const int view_top = -static_cast<int>(st.display_offset);
  if (p.line < view_top) st.display_offset = static_cast<std::size_t>(-p.line);
  if (p.line > view_top + st.lines() - 1)
    st.display_offset = static_cast<std::size_t>(std::max(st.lines() - 1 - p.line, 0));
  if (st.selection && !st.selection->is_empty()) {
    const Anchor& start = st.selection->start();
    // A block's sides bound columns, so only the columns say which side of
    // the start the cursor is on; reading order would leave out the start's
    // and the cursor's columns whenever the cursor is above and to the right
    // of the start, or below and to the left.
    const bool before = st.selection->kind() == SelectionKind::Block
                            ? p.col < start.point.col
                            : p.line < start.point.line || (p.line == start.point.line && p.col < start.point.col);
    st.selection->set_start({start.point, before ? Side::Right : Side::Left});
    st.selection->update(p, before ? Side::Left : Side::Right);
  }
}

const std::string& Term::title() const { return state_->title; }

std::optional<Rgb> Term::color(std::size_t index) const {
  return index < state_->colors.size() ? state_->colors[index] : std::nullopt;
}

const std::optional<Selection>& Term::selection() const { return state_->selection; }

void Term::set_selection(std::optional<Selection> selection) { state_->selection = std::move(selection); }

std::optional<SelectionRange> Term::selection_range() const {
  if (!state_->selection) return std::nullopt;
  return state_->selection->to_range(*this);
}

std::uint64_t Term::work_done() const { return state_->work; }

std::size_t Term::hyperlink_count() const { return state_->links.size(); }

void Term::exit() { state_->emit(Exit{}); }

}  // namespace vt
