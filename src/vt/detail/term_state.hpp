#pragma once
// The whole state of one terminal, shared by the files that implement Term's
// behaviour (print, control functions, CSI, OSC, modes). Not part of the
// public interface: use vt::Term.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vt/detail/hyperlink_table.hpp"
#include "vt/event.hpp"
#include "vt/grid.hpp"
#include "vt/cell_template.hpp"
#include "vt/mode.hpp"
#include "vt/options.hpp"
#include "vt/selection.hpp"

namespace vt {

enum class Charset : std::uint8_t { Ascii, DecSpecialGraphics, Uk };


namespace detail {

struct Charsets {
  std::array<Charset, 4> g{Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
  std::uint8_t gl = 0;                      // G0..G3 invoked into GL
  std::optional<std::uint8_t> single_shift;  // SS2/SS3 for the next character
  bool ascii() const { return g[gl] == Charset::Ascii && !single_shift; }
};

struct Cursor {
  int line = 0;
  int col = 0;
  bool pending_wrap = false;  // at the right margin, the next character wraps first
  CellTemplate tmpl;
};

struct SavedCursor {
  Cursor cursor;
  Charsets charsets;
  bool origin = false;
};

struct TermState {
  TermState(int cols, int lines, Options opts, Listener l);

  Grid& grid() { return alt_active ? alt : primary; }
  const Grid& grid() const { return alt_active ? alt : primary; }
  int cols() const { return primary.cols(); }
  int lines() const { return primary.lines(); }
  bool has(Mode m) const { return (modes & m) != 0; }
  void set(Mode m, bool on) { modes = on ? (modes | m) : (modes & ~m); }
  void emit(Event&& e) {
    if (listener) listener(std::move(e));
  }
  void reply(std::string bytes) { emit(PtyWrite{std::move(bytes)}); }
  void count_rows_worked(int rows) {
    work += static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols());
  }

  Options options;
  Listener listener;
  Grid primary;
  Grid alt;
  bool alt_active = false;
  Cursor cursor;
  SavedCursor saved_primary;
  SavedCursor saved_alt;
  // The primary screen's cursor while the alternate screen is shown, taken
  // on every switch to it. A resize of the primary screen keeps the lines
  // around it; the DECSC slot cannot stand in, as 47 and 1047 do not fill it
  // and a soft reset clears it.
  Cursor primary_under_alt;
  Charsets charsets;
  std::uint32_t modes = ShowCursor | LineWrap;
  int region_top = 0;     // scroll region [region_top, region_bottom)
  int region_bottom = 0;
  // A tab stop flag for every column the screen has had, so stops survive
  // narrowing; only columns below cols() are live.
  std::vector<bool> tabs;
  std::string title;
  // A deque: a full stack drops its oldest title on every push.
  std::deque<std::string> title_stack;
  std::size_t title_stack_bytes = 0;  // the titles' sizes summed
  std::array<std::optional<Rgb>, 259> colors;  // set by programs (OSC 4/10/11/12)
  HyperlinkTable links;  // OSC 8 links, shared by the cells that show them
  std::optional<CursorStyle> program_cursor_style;  // DECSCUSR; absent: the option
  std::size_t display_offset = 0;
  char32_t last_char = 0;  // for REP
  // Work since creation, in cells written one by one or the like (erasing,
  // moving, scrolling, searching the side table; see count_scroll). The
  // parser stops between sequences once it reaches a budget, so the work of
  // one lock hold is bounded whatever the bytes (see max_sequence_work).
  std::uint64_t work = 0;
  std::optional<Selection> selection;
  Point vi_cursor;
  // Where the shell's prompt starts (Term::set_prompt_start), as an absolute
  // line of the primary screen: dropped lines + history size + screen line,
  // which scrolling and a dropped history leave alone; a reflow moves it.
  std::optional<std::uint64_t> prompt_start;
  bool prompt_redraws_last_line = false;  // PromptRedraw::LastLine
};

}  // namespace detail
}  // namespace vt
