#pragma once
// vt::Term: the state of one terminal (screens, scrollback, cursor, modes,
// palette, title) that vt::Parser drives. No threads of its own: the PTY
// thread parses into it and the UI thread reads it, both under FairLock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vt/cell_template.hpp"
#include "vt/event.hpp"
#include "vt/grid.hpp"
#include "vt/mode.hpp"
#include "vt/options.hpp"
#include "vt/point.hpp"
#include "vt/selection.hpp"
#include "vt/vi_mode.hpp"

namespace vt {

namespace detail {
struct TermState;
}

// Scroll region of the screen: lines [top, bottom).
struct Region {
  int top = 0;
  int bottom = 0;
};

struct Scroll {
  enum class Kind : std::uint8_t { Lines, PageUp, PageDown, Top, Bottom };
  Kind kind = Kind::Lines;
  int lines = 0;  // for Lines: positive scrolls back into history
};

// The title stack (CSI 22 t pushes, CSI 23 t pops) holds at most this many
// bytes of titles, so no title longer than this is ever pushed or popped.
inline constexpr std::size_t max_title_stack_bytes = 1 << 20;
// Pushing or popping a title copies it, for a few bytes of output; a copy
// counts one unit of work per this many bytes (a cell written one by one
// costs about as much as copying a cell's 12 bytes and a few more), so a
// program pushing and popping a long title in a loop does bounded work per
// lock hold.
inline constexpr std::size_t title_bytes_per_work = 16;

// The most work one sequence or character does on a screen of this size (a
// repeat is cut at a screen of cells; a title copy is at most a stack's
// worth, whatever the screen); a budgeted parse passes its budget by at
// most this much.
constexpr std::uint64_t max_sequence_work(Size size) {
  const std::uint64_t cells =
      8 * static_cast<std::uint64_t>(size.cols) * (static_cast<std::uint64_t>(size.lines) + 2);
  const std::uint64_t title = max_title_stack_bytes / title_bytes_per_work;
  return cells > title ? cells : title;
}

// OSC 8 hyperlinks: equal links (same id and URI) are kept once. A terminal
// keeps at most this many distinct links and this much of their text; a
// link no cell shows any more is forgotten when a program next opens a link
// (until then hyperlink_count still counts it), and past the cap a new link
// is dropped: its text is printed without it.
inline constexpr std::size_t max_hyperlinks = 32'768;
inline constexpr std::size_t max_hyperlink_table_bytes = 8 * 1024 * 1024;

class Term {
 public:
  Term(Size size, Options options, Listener listener);
  ~Term();
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  // Options. Setting them also announces the title again (TitleSet, or
  // TitleReset when no program has set one).
  void set_options(const Options& options);
  const Options& options() const;

  // Size. A new width re-wraps the primary screen and its history (the
  // alternate screen is cut or padded); the cursor stays on its text. The
  // result maps each old line of the primary screen, counted from the oldest
  // (history size + screen line), to its new number counted the same way, or
  // -1 when the line is gone. A reflowing resize clears the selection.
  // `carried` are cells of the active screen the caller keeps (grid lines
  // and columns): each moves to where its text went, as the cursor does; one
  // whose line is gone (dropped now, or off the buffer to begin with) ends
  // above the history's oldest line.
  Size size() const;
  int cols() const;
  int lines() const;
  std::vector<int> resize(Size size, std::span<Point> carried = {});

  // Cells. The active screen's rows; line in [-history_size(), lines()).
  const Row& row(int line) const;
  const Grid& grid() const;
  std::size_t history_size() const;
  // Lines dropped from the top of the primary screen's buffer since creation.
  std::uint64_t dropped_lines() const;
  // Empties the primary screen's history, with a selection that has an end
  // in it (as CSI 3 J does).
  void clear_history();

  // Cursor and what printed output takes.
  Point cursor() const;
  void set_cursor(Point p);  // clamped to the screen; clears a pending wrap
  bool pending_wrap() const;
  void set_pending_wrap(bool pending);
  const CellTemplate& cursor_template() const;
  void set_cursor_template(CellTemplate tmpl);
  // The style in force: in vi mode the configured vi style when there is one,
  // else the one a program set, else the configured one.
  CursorStyle cursor_style() const;

  // Modes and regions.
  std::uint32_t mode() const;
  bool mode(Mode m) const { return (mode() & m) != 0; }
  void set_insert_mode(bool on);
  Region scroll_region() const;
  bool alt_screen() const { return mode(Mode::AltScreen); }

  // Writing as printed output does: the character goes through the charset,
  // wraps, honours insert mode; combining characters join the previous cell.
  void input(char32_t c);
  void linefeed();  // on the region's last line the region scrolls up
  void carriage_return();

  // The shell's prompt, as a shell that reports it (OSC 133) marks it. A
  // line editor redraws its prompt and command line after a resize by moving
  // up as many rows as they took at the old width, then erasing downwards;
  // rows re-wrapped into fewer would take it up into the output above, which
  // it erased. So a new width never gives the rows it draws again, up to the
  // cursor, fewer rows than they had: re-joined by a wider screen, they get
  // blank rows at their top instead, as many as the editor's move up, which
  // ends at the screen's top, can need. Those rows run from the prompt start
  // (or its last line's) to the end of the cursor's line while a start is
  // set, and a narrower screen cuts them while they start on the screen: the
  // shell draws them again whole. Scrolled above it, they may hold output
  // printed after the prompt, and re-wrap.
  // Without a start, while a program asks for bracketed paste (a line
  // editor reading a line: a shell that marks nothing, a REPL), they are
  // the cursor's own line, which a narrower screen re-wraps as text. Set at
  // the cursor, on the primary screen; cleared once a command runs, whose
  // output re-wraps as usual.
  void set_prompt_start(PromptRedraw redraw);
  void clear_prompt_start();

  // The lines of the primary screen programs erased whole since the last
  // call (the screen by CSI 2 J or a hard reset; by CSI 3 J the history and
  // every line the scrollback dropped before), as one span over them all;
  // nullopt when none. Whoever keeps positions of those lines (the shell's
  // prompt marks) forgets them. Taken before each new position is read and
  // before the lock is let go (a resize renumbers lines), the span's lines
  // between two erasures were written after the first, so no position read
  // before it lies there. Erasing costs two comparisons here, however many
  // lines or times.
  std::optional<LineSpan> take_erased_lines();

  // Viewing history: lines scrolled back from the bottom, clamped.
  std::size_t display_offset() const;
  void scroll_display(Scroll scroll);

  // Title and colours programs set.
  const std::string& title() const;
  // 0..255 palette, 256 foreground, 257 background, 258 cursor; absent when no
  // program set it (the theme applies).
  std::optional<Rgb> color(std::size_t index) const;

  // Selection, in grid lines; it moves with the content as lines scroll into
  // the history.
  const std::optional<Selection>& selection() const;
  void set_selection(std::optional<Selection> selection);
  std::optional<SelectionRange> selection_range() const;

  // Vi mode (copy mode): a cursor of its own. Entering puts it on the
  // terminal cursor, or on column 0 of the top visible line when the cursor
  // is below the view; entering and leaving raise CursorBlinkingChange.
  // Moving it scrolls the view just enough to show it and extends a
  // non-empty selection to it; scrolling the display keeps it in view.
  void set_vi_mode(bool on);
  Point vi_cursor() const;
  void vi_motion(ViMotion motion);
  void set_vi_cursor(Point p);

  // Distinct hyperlinks the terminal keeps (see max_hyperlinks).
  std::size_t hyperlink_count() const;

  // Work done since creation, in cells written one by one, or the like
  // (erasing, moving, scrolling, searching the side table). Parser's
  // budgeted advance stops on it, so one lock hold does bounded work
  // whatever the bytes.
  std::uint64_t work_done() const;

  // The child is gone: raises Exit.
  void exit();

 private:
  friend class Parser;
  std::unique_ptr<detail::TermState> state_;
};

}  // namespace vt
