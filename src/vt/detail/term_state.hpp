#pragma once
// The whole state of one terminal, shared by the files that implement Term's
// behaviour (print, control functions, CSI, OSC, modes). Not part of the
// public interface: use vt::Term.

#include <array>
#include <cstdint>
#include <cstring>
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
#include "vt/point.hpp"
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

// What the SGR lists read straight from a sequence's bytes (see
// select_graphic_rendition_list) do to the cursor template, by those bytes.
// Every such list turns the template's three words w into (w & keep) | set,
// whatever they were, so an entry holds for any template (those lists never
// touch the underline colour, and are applied only to templates without
// one). Output repeats a handful of lists ("1;31", "38;5;n", "0"), and a
// list found here is neither read nor applied attribute by attribute again.
// A key has two slots in one cache line: a new list takes the first and
// moves the one there to the second. 1,024 entries (32 KB) hold the usual
// few dozen lists and most of the 256 colours of 38;5 and 48;5 besides.
struct SgrMemo {
  // Lists of at most this many bytes are kept: the key is their bytes.
  static constexpr unsigned key_bytes = 8;
  static constexpr int slot_bits = 10;
  struct Entry {
    // No list has this key: a list's bytes are digits and ';'.
    std::uint64_t key = ~std::uint64_t{0};
    std::array<std::uint32_t, 3> keep{};
    std::array<std::uint32_t, 3> set{};
  };
  // The key of the list of `size` bytes (at most key_bytes) at `list`: its
  // bytes as they lie in memory, zero bytes above them. Eight bytes are
  // read.
  static std::uint64_t key(const std::uint8_t* list, unsigned size) {
    std::uint64_t bytes;
    std::memcpy(&bytes, list, 8);
    return size == 0 ? 0 : bytes & (~std::uint64_t{0} >> (64 - 8 * size));
  }
  // The two slots a key may take, in one cache line.
  Entry* pair(std::uint64_t key) { return &entries[((key * 0x9E3779B97F4A7C15u) >> (65 - slot_bits)) * 2]; }
  alignas(64) std::array<Entry, std::size_t{1} << slot_bits> entries;
};

// The modes a terminal starts with and a hard reset brings back. Alternate
// scroll is among them: no pager asks for it, and without it the wheel did
// nothing in less or man; a program that wants the wheel otherwise turns
// it off or asks for mouse reports, which take precedence.
inline constexpr std::uint32_t default_modes = ShowCursor | LineWrap | AlternateScroll;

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
  std::uint32_t modes = default_modes;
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
  // Primary-screen lines programs erased whole, not yet taken
  // (Term::take_erased_lines).
  std::optional<LineSpan> erased_lines;
  // Last, away from the fields the parser's loops read together.
  SgrMemo sgr_memo;
};

}  // namespace detail
}  // namespace vt
