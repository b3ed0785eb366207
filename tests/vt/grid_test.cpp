#include "vt/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

using Rng = std::mt19937;

int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Rows compared cell for cell, with their used length, wrap flag and side
// table; the message says where they first differ.
std::string difference(const Row& a, const Row& b) {
  if (a.cols() != b.cols()) return "cols " + std::to_string(a.cols()) + " vs " + std::to_string(b.cols());
  if (a.used() != b.used()) return "used " + std::to_string(a.used()) + " vs " + std::to_string(b.used());
  if (a.wrapped() != b.wrapped()) return "wrap flag";
  for (int x = 0; x < a.cols(); ++x)
    if (!(a[x] == b[x])) return "cell " + std::to_string(x);
  std::vector<std::pair<int, const CellExtra*>> ea, eb;
  a.for_each_extra([&](int col, const CellExtra& e) { ea.emplace_back(col, &e); });
  b.for_each_extra([&](int col, const CellExtra& e) { eb.emplace_back(col, &e); });
  if (ea.size() != eb.size()) return "extra count";
  for (std::size_t i = 0; i < ea.size(); ++i) {
    const CellExtra& x = *ea[i].second;
    const CellExtra& y = *eb[i].second;
    if (ea[i].first != eb[i].first || x.zerowidth != y.zerowidth || x.underline_color != y.underline_color ||
        x.hyperlink != y.hyperlink)
      return "extra at " + std::to_string(ea[i].first);
  }
  return {};
}

Color random_color(Rng& rng) {
  switch (pick(rng, 0, 3)) {
    case 0: return Color::make_named(static_cast<std::uint16_t>(pick(rng, 0, 268)));
    case 1: return Color::make_indexed(static_cast<std::uint8_t>(pick(rng, 0, 255)));
    case 2: return Color::make_rgb({static_cast<std::uint8_t>(pick(rng, 0, 255)), 7, 200});
    default: return default_fg;
  }
}

// A few styles, so runs of equal attributes form as they do in real output.
Cell random_style(Rng& rng) {
  Cell c;
  if (pick(rng, 0, 2) == 0) return c;
  c.set_fg(random_color(rng));
  if (pick(rng, 0, 1)) c.set_bg(random_color(rng));
  c.set_flags(static_cast<std::uint16_t>(pick(rng, 0, 0x3F) | (pick(rng, 0, 3) << 8)));
  c.set_underline(static_cast<Underline>(pick(rng, 0, 5)));
  return c;
}

char32_t random_char(Rng& rng) {
  switch (pick(rng, 0, 9)) {
    case 0: return static_cast<char32_t>(pick(rng, 0x80, 0x7FF));
    case 1: return static_cast<char32_t>(pick(rng, 0x800, 0xFFFF));
    case 2: return static_cast<char32_t>(pick(rng, 0x10000, 0x1FFFFF));  // any 21 bits a cell holds
    case 3: return static_cast<char32_t>(pick(rng, 0, 0x1F));
    default: return static_cast<char32_t>(pick(rng, 0x20, 0x7E));
  }
}

// A grid kept as plain rows, oldest first, with the behaviour the compact
// history must reproduce: rows leave the top of the screen into the history,
// the oldest go past the limit, resizes cut, pad, push and pull rows.
struct Model {
  Model(int cols, int lines, std::size_t max) : cols(cols), lines(lines), max(max) {
    for (int i = 0; i < lines; ++i) rows.emplace_back(cols);
  }
  Row& screen(int y) { return rows[history + static_cast<std::size_t>(y)]; }
  void drop_oldest(std::size_t n) {
    n = std::min(n, history);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    history -= n;
    dropped += n;
  }
  void scroll_up(int top, int bottom, int n, Cell blank) {
    n = std::min(n, bottom - top);
    if (n <= 0) return;
    if (top == 0 && bottom == lines) {
      for (int i = 0; i < n; ++i) {
        ++history;
        rows.emplace_back(cols);
        rows.back().reset(blank);
        if (history > max) drop_oldest(history - max);
      }
      return;
    }
    auto first = rows.begin() + static_cast<std::ptrdiff_t>(history) + top;
    std::rotate(first, first + n, first + (bottom - top));
    for (int y = bottom - n; y < bottom; ++y) screen(y).reset(blank);
  }
  void scroll_down(int top, int bottom, int n, Cell blank) {
    n = std::min(n, bottom - top);
    if (n <= 0) return;
    auto first = rows.begin() + static_cast<std::ptrdiff_t>(history) + top;
    std::rotate(first, first + (bottom - top - n), first + (bottom - top));
    for (int y = top; y < top + n; ++y) screen(y).reset(blank);
  }
  int resize(int new_cols, int new_lines, int cursor_line) {
    if (new_cols != cols)
      for (Row& r : rows) r.resize(new_cols);
    cols = new_cols;
    int moved = 0;
    if (new_lines < lines) {
      const int shrink = lines - new_lines;
      const int push = std::clamp(cursor_line - (new_lines - 1), 0, shrink);
      rows.erase(rows.end() - (shrink - push), rows.end());
      history += static_cast<std::size_t>(push);
      if (history > max) drop_oldest(history - max);
      moved = -push;
    } else if (new_lines > lines) {
      const int grow = new_lines - lines;
      const int pull = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(grow), history));
      history -= static_cast<std::size_t>(pull);
      for (int i = pull; i < grow; ++i) rows.emplace_back(cols);
      moved = pull;
    }
    lines = new_lines;
    return moved;
  }

  int cols, lines;
  std::size_t max;
  std::size_t history = 0;
  std::uint64_t dropped = 0;
  std::vector<Row> rows;
};

// Writes a random piece of output at a random place of screen row y, into
// both rows alike: text in a style, wide characters with their spacers,
// lone halves of wide characters, combining marks, hyperlinks, underline
// colours, and the wrap flag.
void scribble(Rng& rng, Row& a, Row& b, const std::shared_ptr<const Hyperlink>& link) {
  const int cols = a.cols();
  int x = pick(rng, 0, cols - 1);
  const Cell style = random_style(rng);
  const int n = pick(rng, 1, cols);
  for (int i = 0; i < n && x < cols; ++i) {
    Cell c = style;
    const int kind = pick(rng, 0, 19);
    if (kind == 0 && x + 1 < cols) {
      c.set_ch(static_cast<char32_t>(pick(rng, 0x4E00, 0x9FFF)));
      c.add_flags(WideChar);
      Cell spacer = style;
      spacer.add_flags(WideCharSpacer);
      if (pick(rng, 0, 5) == 0) spacer.set_ch(U'x');  // not the usual spacer
      a[x] = b[x] = c;
      a[x + 1] = b[x + 1] = spacer;
      a.mark_used(x + 2);
      b.mark_used(x + 2);
      x += 2;
      continue;
    }
    c.set_ch(random_char(rng));
    if (kind == 1) c.add_flags(WideChar);
    if (kind == 2) c.add_flags(WideCharSpacer);
    if (kind == 3) c.add_flags(WideChar | WideCharSpacer);
    a[x] = b[x] = c;
    a.mark_used(x + 1);
    b.mark_used(x + 1);
    if (kind == 4 || kind == 5 || kind == 6) {
      for (Row* r : {&a, &b}) {
        CellExtra& e = r->extra_for(x);
        if (kind == 4) e.zerowidth.push_back(U'\u0301');
        if (kind == 5) e.hyperlink = link;
        if (kind == 6) e.underline_color = Color::make_indexed(3);
      }
    }
    ++x;
  }
  const bool wrap = pick(rng, 0, 2) == 0;
  a.set_wrapped(wrap);
  b.set_wrapped(wrap);
}

void expect_same(const Grid& grid, const Model& model) {
  ASSERT_EQ(grid.history_size(), model.history);
  ASSERT_EQ(grid.dropped_lines(), model.dropped);
  ASSERT_EQ(grid.lines(), model.lines);
  ASSERT_EQ(grid.cols(), model.cols);
  const int history = static_cast<int>(model.history);
  // Newest history first, then oldest first: both directions through the cache.
  for (int line = -1; line >= -history; --line)
    ASSERT_EQ(difference(grid.row(line), model.rows[static_cast<std::size_t>(history + line)]), "")
        << "history line " << line;
  for (int line = -history; line < model.lines; ++line)
    ASSERT_EQ(difference(grid.row(line), model.rows[static_cast<std::size_t>(history + line)]), "")
        << "line " << line;
  // What search reads off the stored lines, against the same rows' cells.
  for (int line = -history; line < model.lines; ++line) {
    const Row& row = model.rows[static_cast<std::size_t>(history + line)];
    ASSERT_EQ(grid.wrapped(line), row.wrapped()) << "line " << line;
    if (line >= 0) continue;
    std::string stored, cells;
    grid.history_line(line).append_text(stored);
    for (int x = 0; x < row.used(); ++x) row.append_text(cells, x);
    ASSERT_EQ(stored, cells) << "history line " << line;
  }
}

// The ways of coding stored lines this CPU runs: each test of the fixture
// runs once with each, the one in use switched for the whole process.
std::vector<LineCoder> supported_line_coders() {
  std::vector<LineCoder> out;
  for (const LineCoder c : {LineCoder::Portable, LineCoder::Avx2, LineCoder::Avx512})
    if (line_coder_supported(c)) out.push_back(c);
  return out;
}

class CompactHistoryEachCoder : public testing::TestWithParam<LineCoder> {
 protected:
  void SetUp() override { before_ = use_line_coder(GetParam()); }
  void TearDown() override { use_line_coder(before_); }

 private:
  LineCoder before_ = LineCoder::Portable;
};

INSTANTIATE_TEST_SUITE_P(Coders, CompactHistoryEachCoder, testing::ValuesIn(supported_line_coders()),
                         [](const testing::TestParamInfo<LineCoder>& info) {
                           switch (info.param) {
                             case LineCoder::Avx2: return std::string("Avx2");
                             case LineCoder::Avx512: return std::string("Avx512");
                             default: return std::string("Portable");
                           }
                         });

// The compact history against plain rows over random output, scrolls of the
// screen and of regions, resizes, limit changes and cleared history.
TEST_P(CompactHistoryEachCoder, MatchesPlainRowsOverRandomOutput) {
  const auto link = std::make_shared<const Hyperlink>(Hyperlink{"id", "https://example.com/"});
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rng rng(seed);
    // Some grids are wider than 64 columns: storing a line keeps a bit per
    // cell in 64-bit words, and runs cross them there.
    const int widest = seed % 4 == 0 ? 150 : 30;
    const int cols = pick(rng, 1, widest), lines = pick(rng, 1, 8);
    const std::size_t max = static_cast<std::size_t>(pick(rng, 0, 60));
    Grid grid(cols, lines, max);
    Model model(cols, lines, max);
    for (int step = 0; step < 400; ++step) {
      const int op = pick(rng, 0, 99);
      const int top = pick(rng, 0, model.lines - 1);
      const int bottom = pick(rng, top + 1, model.lines);
      Cell blank;
      if (pick(rng, 0, 4) == 0) blank.set_bg(random_color(rng));
      if (op < 45) {
        const int y = pick(rng, 0, model.lines - 1);
        scribble(rng, grid.screen_row(y), model.screen(y), link);
      } else if (op < 75) {
        const int n = pick(rng, 1, 3);
        grid.scroll_up(0, model.lines, n, blank);
        model.scroll_up(0, model.lines, n, blank);
      } else if (op < 82) {
        const int n = pick(rng, 1, 3);
        grid.scroll_up(top, bottom, n, blank);
        model.scroll_up(top, bottom, n, blank);
      } else if (op < 87) {
        const int n = pick(rng, 1, 3);
        grid.scroll_down(top, bottom, n, blank);
        model.scroll_down(top, bottom, n, blank);
      } else if (op < 94) {
        const int c = pick(rng, 1, widest), l = pick(rng, 1, 8), cursor = pick(rng, 0, model.lines - 1);
        ASSERT_EQ(grid.resize(c, l, cursor), model.resize(c, l, cursor));
      } else if (op < 97) {
        const std::size_t m = static_cast<std::size_t>(pick(rng, 0, 60));
        grid.set_max_scrollback(m);
        model.max = m;
        if (model.history > m) model.drop_oldest(model.history - m);
      } else if (op < 98) {
        grid.clear_history();
        model.drop_oldest(model.history);
      } else {
        // A reader holding a history row keeps it while it reads on.
        if (model.history < 2) continue;
        const int line = -pick(rng, 2, static_cast<int>(model.history));
        const Row& held = grid.row(line);
        const int further = std::min(-line - 1, static_cast<int>(history_cache_rows) - 1);
        for (int k = 1; k <= further; ++k) (void)grid.row(line + k);
        ASSERT_EQ(difference(held, model.rows[model.history + static_cast<std::size_t>(line)]), "");
      }
      expect_same(grid, model);
    }
  }
}

// A long history of wide lines spans many blocks of bytes, which the oldest
// lines free as they go and the newest fill: after thousands of lines
// through a full scrollback, screens that pull lines back and push them out
// again, cut widths and a shrunk limit, every line still reads back as it
// was written.
TEST(CompactHistory, ManyBlocksTurnOverAndKeepEveryLine) {
  const auto link = std::make_shared<const Hyperlink>(Hyperlink{"", "https://example.com/"});
  Rng rng(11);
  int cols = 200, lines = 4;
  std::size_t max = 3000;
  Grid grid(cols, lines, max);
  Model model(cols, lines, max);
  for (int step = 1; step <= 12000; ++step) {
    const int op = pick(rng, 0, 999);
    if (op < 940) {
      for (int k = pick(rng, 0, 2); k >= 0; --k) {
        const int y = pick(rng, 0, lines - 1);
        scribble(rng, grid.screen_row(y), model.screen(y), link);
      }
      grid.scroll_up(0, lines, 1, Cell{});
      model.scroll_up(0, lines, 1, Cell{});
    } else if (op < 990) {
      // Taller pulls the newest lines back, shorter pushes them out again.
      const int l = pick(rng, 1, 40), cursor = pick(rng, 0, lines - 1);
      ASSERT_EQ(grid.resize(cols, l, cursor), model.resize(cols, l, cursor));
      lines = l;
    } else if (op < 995) {
      const int c = pick(rng, 120, 200);
      ASSERT_EQ(grid.resize(c, lines, 0), model.resize(c, lines, 0));
      cols = c;
    } else {
      max = static_cast<std::size_t>(pick(rng, 1000, 3000));
      grid.set_max_scrollback(max);
      model.max = max;
      if (model.history > max) model.drop_oldest(model.history - max);
    }
    if (step % 1500 == 0) {
      SCOPED_TRACE("step " + std::to_string(step));
      expect_same(grid, model);
    }
  }
}

// Reflow reads the compact history back, re-wraps and stores it again: the
// text must survive a round of widths and come back to the same rows.
TEST(CompactHistory, ReflowThereAndBackKeepsTheRows) {
  Rng rng(7);
  const auto link = std::make_shared<const Hyperlink>(Hyperlink{"", "https://example.com/a"});
  Grid grid(20, 4, 100);
  Model model(20, 4, 100);
  for (int i = 0; i < 60; ++i) {
    // Only what reflow keeps as it was: text without wrap flags and lone
    // halves, rows that fit the narrower width.
    Row& a = grid.screen_row(3);
    Row& b = model.screen(3);
    const Cell style = random_style(rng);
    const int n = pick(rng, 0, 9);
    for (int x = 0; x < n; ++x) {
      Cell c = style;
      c.remove_flags(WideChar | WideCharSpacer);
      c.set_ch(static_cast<char32_t>(pick(rng, 'a', 'z')));
      a[x] = b[x] = c;
    }
    a.mark_used(n);
    b.mark_used(n);
    if (n > 0 && pick(rng, 0, 3) == 0) {
      a.extra_for(0).hyperlink = link;
      b.extra_for(0).hyperlink = link;
    }
    grid.scroll_up(0, 4, 1, Cell{});
    model.scroll_up(0, 4, 1, Cell{});
  }
  Point cursor[1] = {{3, 0}};
  grid.reflow(10, 4, cursor);
  grid.reflow(20, 4, cursor);
  ASSERT_EQ(grid.history_size(), model.history);
  for (int line = -static_cast<int>(model.history); line < 0; ++line)
    EXPECT_EQ(difference(grid.row(line), model.rows[model.history + static_cast<std::size_t>(line)]), "")
        << "line " << line;
}

// Reflow takes history lines that fit the new width over in their stored
// form: rows in the history must come out as the same rows on a screen tall
// enough to hold them all, which are always re-wrapped cell by cell.
TEST_P(CompactHistoryEachCoder, ReflowTreatsHistoryLinesAsTheSameRowsOnTheScreen) {
  const auto link = std::make_shared<const Hyperlink>(Hyperlink{"", "https://example.com/a"});
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rng rng(seed);
    const int cols = pick(rng, 1, 40), lines = pick(rng, 1, 5), count = pick(rng, 1, 40);
    const int total = count + lines;
    Grid a(cols, lines, 1000);  // `count` rows in its history, `lines` on its screen
    Grid b(cols, total, 1000);  // all of them on its screen
    for (int i = 0; i < total; ++i) {
      Row& in_a = a.screen_row(i < count ? 0 : i - count);
      for (int k = pick(rng, 0, 3); k > 0; --k) scribble(rng, in_a, b.screen_row(i), link);
      // Rows ending in a wide character's first half alone, which moves on
      // to a row of its own where it meets the new width's last column.
      if (pick(rng, 0, 3) == 0) {
        const int x = pick(rng, 0, cols - 1);
        Cell lone;
        lone.set_ch(U'\u4e2d');
        lone.add_flags(WideChar);
        for (Row* row : {&in_a, &b.screen_row(i)}) {
          row->erase(x, cols, Cell{});
          (*row)[x] = lone;
          row->mark_used(x + 1);
        }
      }
      // Cells are overwritten above without their side-table entries, which
      // the terminal never does; those entries go, as they would have.
      std::vector<int> stale;
      in_a.for_each_extra([&](int x, const CellExtra&) {
        if (!in_a[x].has_extra()) stale.push_back(x);
      });
      for (const int x : stale)
        for (Row* row : {&in_a, &b.screen_row(i)}) row->drop_extras(x, x + 1);
      if (i < count) a.scroll_up(0, lines, 1, Cell{});
    }
    ASSERT_EQ(a.history_size(), static_cast<std::size_t>(count));
    const int new_cols = pick(rng, 1, 45), col = pick(rng, 0, cols - 1);
    Point cursor_a[1] = {{lines - 1, col}}, cursor_b[1] = {{total - 1, col}};
    ASSERT_EQ(a.reflow(new_cols, lines, cursor_a), b.reflow(new_cols, total, cursor_b));
    const int history_a = static_cast<int>(a.history_size()), history_b = static_cast<int>(b.history_size());
    // (Where the cursor's own line grew past a's screen, its row went into
    // the history and the cursor stays on the top line.)
    if (cursor_a[0].line > 0) {
      EXPECT_EQ(cursor_a[0].line + history_a, cursor_b[0].line + history_b);
      EXPECT_EQ(cursor_a[0].col, cursor_b[0].col);
    }
    for (int i = 0; i < std::min(history_a + lines, history_b + total); ++i)
      ASSERT_EQ(difference(a.row(i - history_a), b.row(i - history_b)), "") << "row " << i;
  }
}

// Storing a line of one style reads its cells in blocks, the last block
// overlapping the one before: one cell that breaks the block (another
// style, a character past ASCII, a wide character, a spacer) at every place
// of lines around the block sizes must come back as it was.
TEST_P(CompactHistoryEachCoder, OneOddCellAnywhereInALineOfOneStyle) {
  struct Odd {
    const char* name;
    Cell cell;
    bool pair;  // followed by its usual spacer
  };
  auto with = [](Cell c, char32_t ch, std::uint16_t flags) {
    c.set_ch(ch);
    c.add_flags(flags);
    return c;
  };
  Cell styled;
  styled.set_fg(Color::make_indexed(3));
  styled.add_flags(Bold);
  for (const Cell style : {Cell{}, styled}) {
    Cell other_style = style;
    other_style.set_bg(Color::make_rgb({1, 2, 3}));
    const Odd odds[] = {
        {"none", with(style, U'q', 0), false},
        {"other style", with(other_style, U'q', 0), false},
        {"past ASCII", with(style, U'\u00e9', 0), false},
        {"top of the byte", with(style, U'\u007f', 0), false},
        {"wide pair", with(style, U'\u4e2d', WideChar), true},
        {"lone spacer", with(style, U' ', WideCharSpacer), false},
    };
    for (const Odd& odd : odds) {
      for (int used = 1; used <= 50; ++used) {
        for (int at = 0; at < used; ++at) {
          SCOPED_TRACE(std::string(odd.name) + " at " + std::to_string(at) + " of " + std::to_string(used));
          Grid grid(64, 1, 4);
          Row& row = grid.screen_row(0);
          for (int x = 0; x < used; ++x) row[x] = with(style, static_cast<char32_t>('!' + (x * 7) % 94), 0);
          row[at] = odd.cell;
          if (odd.pair && at + 1 < used) row[at + 1] = with(style, U' ', WideCharSpacer);
          row.mark_used(used);
          const Row expected = row;
          grid.scroll_up(0, 1, 1, Cell{});
          ASSERT_EQ(difference(grid.row(-1), expected), "");
        }
      }
    }
  }
}

// Text in colours that change every few cells, as dense colour output
// leaves it: plain cells in many short runs, at every line length up to
// past two of the 64-cell words the run starts are kept in, so that runs
// start at every place against the coder's steps and the words' ends.
TEST_P(CompactHistoryEachCoder, LinesOfManyShortRunsComeBackAsTheyWere) {
  Rng rng(7);
  Grid grid(150, 1, 4);
  for (int used = 1; used <= 150; ++used) {
    for (int longest = 1; longest <= 5; ++longest) {
      SCOPED_TRACE("runs of up to " + std::to_string(longest) + " in " + std::to_string(used));
      Row& row = grid.screen_row(0);
      Cell style = random_style(rng);
      for (int x = 0, left = 0; x < used; ++x, --left) {
        if (left == 0) {
          style = random_style(rng);
          left = pick(rng, 1, longest);
        }
        Cell c = style;
        c.set_ch(static_cast<char32_t>(pick(rng, 0x20, 0x7E)));
        row[x] = c;
      }
      row.mark_used(used);
      const Row expected = row;
      grid.scroll_up(0, 1, 1, Cell{});
      ASSERT_EQ(difference(grid.row(-1), expected), "");
    }
  }
}

// The coders find the same runs: a run split where it need not be still
// reads back as written, but costs a header, so each coder must store the
// same lines of many short runs in the same bytes.
TEST(CompactHistory, EveryCoderStoresLinesOfManyRunsInTheSameBytes) {
  // A line's bytes: lines are stored one after another in their blocks, so
  // the line stored again right after it starts where its bytes end.
  auto coded = [](LineCoder coder, const Row& row) {
    const LineCoder before = use_line_coder(coder);
    std::vector<std::uint8_t> scratch;
    LineBytes bytes;
    CompactLine first, second;
    Row a = row, b = row;
    first.store(a, scratch, bytes);
    second.store(b, scratch, bytes);
    use_line_coder(before);
    return std::vector<std::uint8_t>(first.bytes(), second.bytes());
  };
  const std::vector<LineCoder> coders = supported_line_coders();
  Rng rng(9);
  for (int line = 0; line < 2000; ++line) {
    Row row(150);
    const int used = pick(rng, 1, 150);
    Cell style;
    for (int x = 0, left = 0; x < used; ++x, --left) {
      if (left == 0) {
        style = random_style(rng);
        left = pick(rng, 1, 6);
      }
      Cell c = style;
      c.set_ch(static_cast<char32_t>(pick(rng, 0x20, 0x7E)));
      row[x] = c;
    }
    row.mark_used(used);
    const std::vector<std::uint8_t> expected = coded(coders.front(), row);
    for (const LineCoder coder : coders) ASSERT_EQ(coded(coder, row), expected) << "line " << line;
  }
}

// Lines dense in wide characters, as output in CJK and emoji leaves them:
// pairs of a wide character and its usual spacer at every alignment against
// the coder's steps, among narrow characters past ASCII, lone halves and
// wide characters followed by something other than their usual spacer; in
// lines of one style and in runs that end anywhere, a pair sometimes split
// between two runs, and lines cut in the middle of a pair.
TEST_P(CompactHistoryEachCoder, LinesDenseInWideCharactersComeBackAsTheyWere) {
  Rng rng(5);
  Cell styles[3];
  styles[1].set_fg(Color::make_indexed(3));
  styles[2].set_bg(Color::make_rgb({1, 2, 3}));
  styles[2].add_flags(Bold);
  auto with = [](Cell c, char32_t ch, std::uint16_t flags) {
    c.set_ch(ch);
    c.add_flags(flags);
    return c;
  };
  for (int line = 0; line < 4000; ++line) {
    Grid grid(48, 1, 4);
    Row& row = grid.screen_row(0);
    const int used = pick(rng, 1, 48);
    // One style for the line, or a new one every few cells on average.
    const int change = pick(rng, 0, 1) == 0 ? 0 : pick(rng, 1, 12);
    Cell style = styles[pick(rng, 0, 2)];
    auto next_style = [&] {
      if (change != 0 && pick(rng, 0, change) == 0) style = styles[pick(rng, 0, 2)];
      return style;
    };
    for (int x = 0; x < used;) {
      const Cell here = next_style();
      const char32_t wide = pick(rng, 0, 2) == 0 ? static_cast<char32_t>(pick(rng, 0x1F600, 0x1F64F))
                                                 : static_cast<char32_t>(pick(rng, 0x4E00, 0x9FFF));
      switch (pick(rng, 0, 9)) {
        case 0: row[x++] = with(here, static_cast<char32_t>(pick(rng, 0x21, 0x7E)), 0); break;
        case 1: row[x++] = with(here, static_cast<char32_t>(pick(rng, 0xA0, 0x7FF)), 0); break;
        case 2: row[x++] = with(here, U' ', WideCharSpacer); break;  // a lone usual spacer
        case 3: row[x++] = with(here, wide, WideChar); break;        // a lone wide character
        case 4: row[x++] = with(here, U'y', WideCharSpacer); break;
        default:
          row[x++] = with(here, wide, WideChar);
          // The spacer: usual, but not always in the same run or line.
          if (x < used) row[x++] = with(pick(rng, 0, 7) == 0 ? next_style() : here, U' ', WideCharSpacer);
          break;
      }
    }
    row.mark_used(used);
    const Row expected = row;
    grid.scroll_up(0, 1, 1, Cell{});
    ASSERT_EQ(difference(grid.row(-1), expected), "") << "line " << line;
  }
}

// A wide character and its usual spacer are stored in four bytes wherever
// the pair falls against the coder's steps, a step's last cell included:
// lines of wide pairs after zero to seven narrow characters cost what their
// codes do, plus what the history spends on any line (found from lines of
// narrow characters alone).
TEST_P(CompactHistoryEachCoder, AWidePairCostsFourBytesWhereverItFalls) {
  constexpr int lines = 10'000;
  // The history's bytes beyond the lines' codes (a run header, then a byte
  // per narrow character and four per pair).
  auto overhead = [&](bool pairs) {
    Grid grid(200, 1, lines);
    std::size_t coded = 0;
    for (int i = 0; i < lines; ++i) {
      Row& row = grid.screen_row(0);
      const int narrow = pairs ? i % 8 : 200;
      for (int x = 0; x < narrow; ++x) row[x].set_ch(U'a');
      int x = narrow;
      for (; x + 1 < 200; x += 2) {
        row[x].set_ch(static_cast<char32_t>(0x4E00 + (i + x) % 5000));
        row[x].add_flags(WideChar);
        row[x + 1].add_flags(WideCharSpacer);
      }
      row.mark_used(x);
      coded += 4 + static_cast<std::size_t>(narrow) + 2 * static_cast<std::size_t>(x - narrow);
      grid.scroll_up(0, 1, 1, Cell{});
    }
    return static_cast<double>(grid.history_bytes() - coded) / lines;
  };
  // A pair missed at each step's end would cost some 50 bytes a line more.
  EXPECT_LT(overhead(true), overhead(false) + 4.0);
}

// Terminals store their lines on their own PTY threads, all through the one
// coder in use, which the first line stored picks: lines of wide and narrow
// characters stored on several threads at once, while the coder in use
// switches under them, all read back as they were written.
TEST(CompactHistory, LinesStoredOnManyThreadsWhileTheCoderSwitches) {
  constexpr int threads = 4;
  const std::vector<LineCoder> coders = supported_line_coders();
  const LineCoder before = use_line_coder(coders.front());
  std::atomic<int> finished{0};
  std::vector<std::string> failures(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Rng rng(static_cast<unsigned>(100 + t));
      Grid grid(64, 1, 8);
      for (int line = 0; line < 2000 && failures[static_cast<std::size_t>(t)].empty(); ++line) {
        Row& row = grid.screen_row(0);
        const int used = pick(rng, 1, 64);
        for (int x = 0; x < used; ++x) {
          if (x + 1 < used && pick(rng, 0, 2) != 0) {
            row[x].set_ch(static_cast<char32_t>(pick(rng, 0x4E00, 0x9FFF)));
            row[x].add_flags(WideChar);
            row[++x].add_flags(WideCharSpacer);
          } else {
            row[x].set_ch(static_cast<char32_t>(pick(rng, 0x21, 0x7E)));
          }
        }
        row.mark_used(used);
        const Row expected = row;
        grid.scroll_up(0, 1, 1, Cell{});
        const std::string d = difference(grid.row(-1), expected);
        if (!d.empty()) failures[static_cast<std::size_t>(t)] = "line " + std::to_string(line) + ": " + d;
      }
      ++finished;
    });
  }
  for (std::size_t i = 0; finished.load() < threads; ++i) {
    use_line_coder(coders[i % coders.size()]);
    std::this_thread::yield();
  }
  for (std::thread& thread : pool) thread.join();
  use_line_coder(before);
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
}

// The point of the compact form: a line of one style costs its text and a
// few bytes, not a row of cells as wide as the grid; shorter lines cost less.
TEST(CompactHistory, LinesCostTheirTextNotTheGridWidth) {
  auto bytes_per_line = [](int text) {
    Grid grid(200, 10, 1000);
    for (int i = 0; i < 1000 + 10; ++i) {
      Row& row = grid.screen_row(9);
      for (int x = 0; x < text; ++x) row[x].set_ch(static_cast<char32_t>('0' + (x + i) % 10));
      row.mark_used(text);
      grid.scroll_up(0, 10, 1, Cell{});
    }
    return static_cast<double>(grid.history_bytes()) / 1000.0;
  };
  const double full = bytes_per_line(200);
  const double short_line = bytes_per_line(20);
  EXPECT_LT(full, 400.0);  // 2,400 bytes as cells
  EXPECT_LT(short_line, 150.0);
}

// Lines leave a full scrollback as new ones come, and the memory their
// bytes held is used again: after many times the limit in lines, the
// history costs what it cost when it first filled, give or take a block.
TEST(CompactHistory, AFullScrollbackTurningOverKeepsItsMemory) {
  Grid grid(200, 1, 500);
  auto print = [&](int i) {
    Row& row = grid.screen_row(0);
    const int n = 20 + (i * 37) % 181;  // lines of many lengths
    for (int x = 0; x < n; ++x) row[x].set_ch(static_cast<char32_t>('a' + (x + i) % 26));
    row.mark_used(n);
    grid.scroll_up(0, 1, 1, Cell{});
  };
  int i = 0;
  for (; i < 500; ++i) print(i);
  const std::size_t full = grid.history_bytes();
  for (; i < 40'000; ++i) print(i);
  EXPECT_EQ(grid.history_size(), 500u);
  EXPECT_LE(grid.history_bytes(), full + 2 * 64 * 1024);
  grid.clear_history();
  EXPECT_LT(grid.history_bytes(), 1024u);
}

}  // namespace
}  // namespace vt
