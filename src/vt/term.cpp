// Term's public calls: construction, options, size, and the direct state
// access the pane uses.

#include "vt/term.hpp"

#include <algorithm>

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
  st.display_offset = std::min(st.display_offset, st.grid().history_size());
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

void Term::resize(Size size) {
  detail::TermState& st = *state_;
  const int cols = std::max(size.cols, 1);
  const int lines = std::max(size.lines, 1);
  if (cols == st.cols() && lines == st.lines()) return;
  // The saved cursor of the primary screen moves with its content too.
  const int primary_line = st.alt_active ? st.saved_primary.cursor.line : st.cursor.line;
  const int moved = st.primary.resize(cols, lines, primary_line);
  const int alt_line = st.alt_active ? st.cursor.line : st.saved_alt.cursor.line;
  const int alt_moved = st.alt.resize(cols, lines, alt_line);
  auto fix = [&](detail::Cursor& c, int delta) {
    c.line = std::clamp(c.line + delta, 0, lines - 1);
    c.col = std::clamp(c.col, 0, cols - 1);
    if (c.col < cols - 1) c.pending_wrap = false;
  };
  if (st.alt_active) {
    fix(st.cursor, alt_moved);
    fix(st.saved_primary.cursor, moved);
    fix(st.saved_alt.cursor, alt_moved);
  } else {
    fix(st.cursor, moved);
    fix(st.saved_primary.cursor, moved);
    fix(st.saved_alt.cursor, alt_moved);
  }
  if (st.selection && !st.alt_active) st.selection->shift_lines(moved);
  st.region_top = 0;
  st.region_bottom = lines;
  const std::size_t old_cols = st.tabs.size();
  st.tabs.resize(static_cast<std::size_t>(cols));
  for (std::size_t c = old_cols; c < st.tabs.size(); ++c) st.tabs[c] = c % 8 == 0;
  st.display_offset = std::min(st.display_offset, st.grid().history_size());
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
  state_->primary.clear_history();
  state_->display_offset = 0;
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
  return state_->program_cursor_style.value_or(state_->options.cursor_style);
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

void Term::exit() { state_->emit(Exit{}); }

}  // namespace vt
