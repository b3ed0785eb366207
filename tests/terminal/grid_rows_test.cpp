// Rows of the grid as the scene shows them: backgrounds, selection,
// glyph colours, trimming, runs and the line cache.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "ui/system_text_shaper.hpp"
#include "ui/text/text_fixture.hpp"
#include "unicode/utf8.hpp"

#include "terminal/element/cell_colors.hpp"
#include "terminal/element/grid_rows.hpp"
#include "terminal/grid_test_support.hpp"

namespace zelta::terminal {
namespace {

using test::cells;
using test::Fill;
using test::fills;
using test::Glyph;
using test::glyphs;
using test::GridWindow;
using test::PaneState;
using test::rgba;

// The frame of the pane's current content, built without a window.
GridFrame frame_of(PaneState& pane) {
  test::SpriteShaper shaper;
  GridFrame frame;
  const GridSnapshot snap = take_snapshot(pane.term, static_cast<std::size_t>(pane.term.lines()));
  const GridMetrics metrics{{0, 0}, test::cell_w, test::cell_h, 14.0f};
  pane.cache.turn();
  build_rows(snap, metrics, {pane.theme, pane.config.font}, pane.cache, shaper, frame);
  return frame;
}

vt::Selection selection(vt::SelectionKind kind, vt::Point from, vt::Point to) {
  vt::Selection s(kind, from, vt::Side::Left);
  s.update(to, vt::Side::Right);
  return s;
}

class GridRows : public ::testing::Test {
 protected:
  GridRows() { pane.feed("\x1b[?25l"); }  // the cursor has tests of its own
  PaneState pane{10, 5};
  GridWindow window{pane, 10, 5};
};

TEST_F(GridRows, BlankScreenDrawsNoQuadAndShapesNothing) {
  pane.feed("     \r\n   \x1b[m  ");
  const ui::Scene& scene = window.draw();
  EXPECT_TRUE(scene.quads.empty());
  EXPECT_TRUE(scene.monochrome_sprites.empty());
  EXPECT_EQ(pane.cache.shaped(), 0u);
}

TEST_F(GridRows, BackgroundsMergeByColourAndSkipTheThemeBackground) {
  pane.feed("\x1b[41mab\x1b[42mc\x1b[mdd\x1b[48;2;1;2;3me\x1b[m\r\n");
  pane.feed("\x1b[44m\x1b[K\x1b[m");  // erased in blue: the whole row
  const auto& theme = pane.theme;
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{
                                      {cells(0, 0, 2), rgba(theme.ansi[1])},
                                      {cells(2, 0, 1), rgba(theme.ansi[2])},
                                      {cells(5, 0, 1), rgba(resolve_cell_color(vt::Color::make_rgb({1, 2, 3}), theme))},
                                      {cells(0, 1, 10), rgba(theme.ansi[4])},
                                  }));
}

TEST_F(GridRows, GlyphsSitInTheirCellsInTheForeground) {
  pane.feed("ab\r\n  c");
  const std::uint32_t fg = rgba(pane.theme.foreground);
  EXPECT_EQ(glyphs(window.draw()), (std::vector<Glyph>{{0, 0, fg}, {1, 0, fg}, {2, 1, fg}}));
}

TEST(GridRowColours, GlyphColourFollowsTheAttributes) {
  struct Case {
    const char* name;
    const char* sgr;
    ui::Hsla (*expected)(const config::Theme&);
  };
  const Case cases[] = {
      {"BoldRedIsBrightRed", "1;31", [](const config::Theme& t) { return t.ansi[9]; }},
      {"BoldIndexedRedIsBrightRed", "1;38;5;1", [](const config::Theme& t) { return t.ansi[9]; }},
      {"BoldBrightRedStays", "1;91", [](const config::Theme& t) { return t.ansi[9]; }},
      {"BoldTrueColourKeepsIt", "1;38;2;200;10;10",
       [](const config::Theme& t) { return resolve_cell_color(vt::Color::make_rgb({200, 10, 10}), t); }},
      {"BoldDefaultKeepsTheForeground", "1", [](const config::Theme& t) { return t.foreground; }},
      {"DimGreenIsSixtyPercentGreen", "2;32", [](const config::Theme& t) { return mix(t.ansi[2], t.background, 0.4f); }},
      {"HiddenTakesTheBackground", "8;31", [](const config::Theme& t) { return t.background; }},
      {"InverseTakesTheCellBackground", "7;31;43", [](const config::Theme& t) { return t.ansi[3]; }},
      {"InverseBoldRedTakesTheStoredBackground", "1;7;31", [](const config::Theme& t) { return t.background; }},
      {"DimInverseMixesTowardsTheForeground", "2;7", [](const config::Theme& t) { return mix(t.background, t.foreground, 0.4f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneState pane(4, 2);
    pane.feed("\x1b[?25l\x1b[" + std::string(c.sgr) + "mX");
    GridWindow window(pane, 4, 2);
    const auto drawn = glyphs(window.draw());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, rgba(c.expected(pane.theme)));
  }
}

TEST_F(GridRows, InverseBoldRedFillsWithPlainRed) {
  pane.feed("\x1b[1;7;31mX");
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(0, 0, 1), rgba(pane.theme.ansi[1])}}));
}

// Reverse screen (a program's visual bell flashes with it) drew nothing: the
// pane looked the same with the mode set. The pane is drawn on the
// foreground, and each cell's inverse attribute is flipped.
TEST_F(GridRows, ReverseScreenDrawsThePaneInReverseVideo) {
  pane.feed("a\x1b[7mb\x1b[m\x1b[41mc\x1b[m");
  const auto& theme = pane.theme;
  const std::uint32_t fg = rgba(theme.foreground), bg = rgba(theme.background);
  pane.feed("\x1b[?5h");
  const ui::Scene& scene = window.draw();
  // Blank cells, and those that become foreground, show the backdrop.
  EXPECT_EQ(fills(scene), (std::vector<Fill>{{cells(0, 0, 10, 5), fg}, {cells(1, 0, 1), bg}}));
  EXPECT_EQ(glyphs(scene), (std::vector<Glyph>{{0, 0, bg}, {1, 0, fg}, {2, 0, rgba(theme.ansi[1])}}));
  pane.feed("\x1b[?5l");
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(1, 0, 1), fg}, {cells(2, 0, 1), rgba(theme.ansi[1])}}));
}

TEST(GridRowText, TrailingBlanksAreTrimmedUnlessSomethingShows) {
  struct Case {
    const char* name;
    const char* input;
    const char* text;  // nullptr: the row is not shaped
  };
  const Case cases[] = {
      {"PlainTrailingSpaces", "ab   ", "ab"},
      {"InverseSpacesStay", "ab\x1b[7m  ", "ab  "},
      {"UnderlinedSpacesStay", "ab\x1b[4m  ", "ab  "},
      {"UndercurledSpacesStay", "\x1b[4:3m  ", "  "},
      {"StruckSpacesAreShaped", "\x1b[9m  ", "  "},
      {"DottedUnderlineIsNotDrawn", "\x1b[4:4m  ", nullptr},
      {"ColouredSpacesAreOnlyBackground", "\x1b[41m   ", nullptr},
      {"InnerBlanksKept", "a  b", "a  b"},
      {"CombiningMarkKeepsItsCell", "e\xcc\x81 ", "e\xcc\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneState pane(10, 1);
    pane.feed(c.input);
    const GridFrame frame = frame_of(pane);
    if (!c.text) {
      EXPECT_TRUE(frame.text_rows.empty());
      continue;
    }
    ASSERT_EQ(frame.text_rows.size(), 1u);
    EXPECT_EQ(frame.text_rows[0].line->text, c.text);
  }
}

TEST(GridRowText, RunsSplitOnColourWeightAndDecoration) {
  PaneState pane(10, 1);
  pane.feed("ab\x1b[1mc\x1b[31md\x1b[22;4:3me\x1b[24;9mf\x1b[29mg");
  const GridFrame frame = frame_of(pane);
  ASSERT_EQ(frame.text_rows.size(), 1u);
  const auto& runs = frame.text_rows[0].line->runs;
  ASSERT_EQ(runs.size(), 6u);
  const auto& t = pane.theme;
  struct Want {
    std::size_t length;
    std::uint16_t weight;
    std::uint32_t color;
    bool underline, wavy, strike;
  };
  const Want want[] = {
      {2, 400, rgba(t.foreground), false, false, false},  // "ab"
      {1, 700, rgba(t.foreground), false, false, false},  // bold "c"
      {1, 700, rgba(t.ansi[9]), false, false, false},     // bold red: bright red
      {1, 400, rgba(t.ansi[1]), true, true, false},       // undercurl
      {1, 400, rgba(t.ansi[1]), false, false, true},      // struck
      {1, 400, rgba(t.ansi[1]), false, false, false},
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].length, want[i].length);
    EXPECT_EQ(runs[i].font.weight, want[i].weight);
    EXPECT_EQ(rgba(runs[i].color), want[i].color);
    EXPECT_EQ(runs[i].underline.has_value(), want[i].underline);
    if (runs[i].underline) {
      EXPECT_EQ(runs[i].underline->wavy, want[i].wavy);
      EXPECT_EQ(rgba(runs[i].underline->color), want[i].color);
    }
    EXPECT_EQ(runs[i].strikethrough.has_value(), want[i].strike);
  }
}

TEST_F(GridRows, DecorationsSpanTheirCells) {
  pane.feed("\x1b[4mab\x1b[24m \x1b[21mc\x1b[24m \x1b[4:3mde\x1b[24m \x1b[9mf");
  const ui::Scene& scene = window.draw();
  ASSERT_EQ(scene.underlines.size(), 3u);
  struct Want {
    int col, cols;
    bool wavy;
  };
  const Want want[] = {{0, 2, false}, {3, 1, false}, {5, 2, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ui::Underline& u = scene.underlines[i];
    EXPECT_FLOAT_EQ(u.bounds.origin.x, test::cell_w * static_cast<float>(want[i].col));
    EXPECT_FLOAT_EQ(u.bounds.size.width, test::cell_w * static_cast<float>(want[i].cols));
    EXPECT_EQ(u.wavy, want[i].wavy);
    EXPECT_GE(u.bounds.origin.y, 0.0f);
    EXPECT_LE(u.bounds.origin.y + u.bounds.size.height, test::cell_h);
    EXPECT_EQ(rgba(u.color), rgba(pane.theme.foreground));
  }
  // The strikeout is a 1 px quad across its cell, inside the row.
  const auto drawn = fills(scene);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FLOAT_EQ(drawn[0].bounds.origin.x, 8 * test::cell_w);
  EXPECT_FLOAT_EQ(drawn[0].bounds.size.width, test::cell_w);
  EXPECT_FLOAT_EQ(drawn[0].bounds.size.height, 1.0f);
  EXPECT_GT(drawn[0].bounds.origin.y, 0.0f);
  EXPECT_LT(drawn[0].bounds.origin.y, test::cell_h);
}

TEST_F(GridRows, SimpleSelectionCoversWholeInnerLinesAndKeepsGlyphColours) {
  pane.feed("0123456789\r\nabc\r\n\x1b[31mxyzw");
  pane.term.set_selection(selection(vt::SelectionKind::Simple, {0, 2}, {2, 3}));
  ASSERT_EQ(pane.term.selection_range(), (vt::SelectionRange{{0, 2}, {2, 3}, false}));
  const ui::Scene& scene = window.draw();
  const std::uint32_t sel = rgba(pane.theme.selection_bg);
  EXPECT_EQ(fills(scene), (std::vector<Fill>{{cells(2, 0, 8), sel}, {cells(0, 1, 10), sel}, {cells(0, 2, 4), sel}}));
  // Without a selection foreground the glyphs keep their own colours.
  for (const Glyph& g : glyphs(scene)) {
    EXPECT_EQ(g.color, rgba(g.row == 2 ? pane.theme.ansi[1] : pane.theme.foreground));
  }
}

TEST_F(GridRows, SelectionForegroundRecoloursOnlySelectedGlyphs) {
  pane.theme.selection_fg = ui::rgb(0x123456);
  pane.feed("abcd");
  pane.term.set_selection(selection(vt::SelectionKind::Simple, {0, 1}, {0, 2}));
  const std::uint32_t fg = rgba(pane.theme.foreground), sel = rgba(*pane.theme.selection_fg);
  EXPECT_EQ(glyphs(window.draw()), (std::vector<Glyph>{{0, 0, fg}, {1, 0, sel}, {2, 0, sel}, {3, 0, fg}}));
}

TEST(GridSelection, BlockSelectionKeepsItsColumnsOnEveryLine) {
  PaneState pane(12, 4);
  pane.feed("\x1b[?25l");
  pane.term.set_selection(selection(vt::SelectionKind::Block, {0, 5}, {2, 10}));
  GridWindow window(pane, 12, 4);
  const std::uint32_t sel = rgba(pane.theme.selection_bg);
  EXPECT_EQ(fills(window.draw()),
            (std::vector<Fill>{{cells(5, 0, 6), sel}, {cells(5, 1, 6), sel}, {cells(5, 2, 6), sel}}));
}

TEST_F(GridRows, SelectionInTheScrollbackIsDrawnWhereItsLineIs) {
  pane.feed("h0\r\nh1\r\nl0\r\nl1\r\nl2\r\nl3\r\nl4");  // two lines into the history
  pane.term.set_selection(selection(vt::SelectionKind::Simple, {-1, 0}, {-1, 1}));
  pane.term.scroll_display({vt::Scroll::Kind::Lines, 2});
  const ui::Scene& scene = window.draw();
  EXPECT_EQ(fills(scene), (std::vector<Fill>{{cells(0, 1, 2), rgba(pane.theme.selection_bg)}}));
  ASSERT_TRUE(pane.layout.has_value());
  EXPECT_EQ(pane.layout->display_offset, 2u);
}

TEST_F(GridRows, WideCharacterTakesTwoColumns) {
  pane.feed("\x1b[41ma\xe4\xb8\xad" "b\x1b[m\r\n\xe4\xb8\xad\x1b[42mx");
  pane.term.set_selection(selection(vt::SelectionKind::Simple, {1, 0}, {1, 0}));
  const ui::Scene& scene = window.draw();
  const auto& t = pane.theme;
  EXPECT_EQ(fills(scene), (std::vector<Fill>{{cells(0, 0, 4), rgba(t.ansi[1])},
                                              {cells(2, 1, 1), rgba(t.ansi[2])},
                                              {cells(0, 1, 2), rgba(t.selection_bg)}}));
  // One glyph per character; the spacer adds no text.
  const GridFrame frame = frame_of(pane);
  ASSERT_EQ(frame.text_rows.size(), 2u);
  EXPECT_EQ(frame.text_rows[0].line->text, "a\xe4\xb8\xad" "b");
  // The wide glyph advances one cell here, as fallback faces do not advance
  // by whole cells; what follows it still starts in its own column.
  const std::uint32_t fg = rgba(t.foreground);
  EXPECT_EQ(glyphs(scene), (std::vector<Glyph>{{0, 0, fg}, {1, 0, fg}, {3, 0, fg}, {0, 1, fg}, {2, 1, fg}}));
}

TEST(GridSelection, SelectedPictureCellsKeepThePictureVisible) {
  // Three cells, the middle one part of a picture; all selected.
  GridSnapshot snap;
  snap.rows.resize(1);
  snap.rows[0].cells.resize(3);
  snap.rows[0].placeholders.push_back({1, ImagePlaceholder{7, 1, 0, 0}});
  snap.selection = vt::SelectionRange{{0, 0}, {0, 2}, false};
  PaneState pane(3, 1);
  test::SpriteShaper shaper;
  GridFrame frame;
  build_rows(snap, {{0, 0}, test::cell_w, test::cell_h, 14.0f}, {pane.theme, pane.config.font}, pane.cache,
             shaper, frame);
  const ui::Hsla sel = pane.theme.selection_bg;
  ASSERT_EQ(frame.highlights.size(), 3u);
  EXPECT_EQ(frame.highlights[0].bounds, cells(0, 0, 1));
  EXPECT_EQ(frame.highlights[1].bounds, cells(1, 0, 1));
  EXPECT_EQ(frame.highlights[1].color, sel.with_alpha(sel.a * 0.4f));
  EXPECT_EQ(frame.highlights[2].color, sel);
}

TEST_F(GridRows, IdenticalRowsAreShapedOnceAndReusedNextFrame) {
  pane.feed("same\r\nsame\r\nother");
  window.draw();
  EXPECT_EQ(pane.cache.shaped(), 2u);
  window.draw();
  EXPECT_EQ(pane.cache.shaped(), 2u);
  pane.feed("\r\n\x1b[1msame");  // bold: another key
  window.draw();
  EXPECT_EQ(pane.cache.shaped(), 3u);
}

// A cursor blink redraws the window with nothing in the grid changed: the
// rows are taken from the last frame, not built again (issue 30: every blink
// built all rows, a whole-grid cost for one cell). Any input of the rows
// builds them again.
TEST_F(GridRows, FrameWithTheSameRowsBuildsNothingAndAnyChangeRebuilds) {
  pane.feed("\x1b[?25h\x1b[?12hab\x1b[41mcd\x1b[m\u2580");  // a block element is a fill too
  const ui::Scene first = window.draw();
  const std::size_t builds = pane.cache.builds();
  EXPECT_EQ(fills(window.draw()), fills(first));
  EXPECT_EQ(glyphs(window.draw()), glyphs(first));
  EXPECT_EQ(pane.cache.builds(), builds);
  pane.blink_visible = false;
  const ui::Scene blinked = window.draw();
  EXPECT_EQ(pane.cache.builds(), builds);
  EXPECT_EQ(glyphs(blinked), glyphs(first));
  EXPECT_LT(fills(blinked).size(), fills(first).size());  // the block cursor is gone

  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"Cell", [&] { pane.feed("x"); }},
      {"Selection", [&] { pane.term.set_selection(selection(vt::SelectionKind::Simple, {0, 0}, {0, 1})); }},
      {"Theme", [&] { pane.theme.ansi[1] = ui::rgb(0x123456); }},
      {"Font", [&] { pane.config.font.line_height = 2.0f; }},
  };
  auto drawn = [&] {
    const ui::Scene& scene = window.draw();
    return std::make_pair(fills(scene), glyphs(scene));
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const std::size_t before = pane.cache.builds();
    const auto was = drawn();
    EXPECT_EQ(pane.cache.builds(), before);
    c.apply();
    EXPECT_NE(drawn(), was);
    EXPECT_EQ(pane.cache.builds(), before + 1);
  }
}

// Rows shaped by the real text system come out the same through the
// grid's own path (uncached shaping, spans of plain ASCII from the face's
// table) as through the text system's cached line shaped span by span
// with HarfBuzz: words with their own colours, bold, italic and underline
// switching, ligature sequences, a grave accent, non-ASCII and wide text.
TEST(GridRowText, RealTextRowsMatchHarfBuzzShaping) {
  PaneState pane(80, 24);
  std::mt19937 rng(11);
  const char* words[] = {"ls", "->", "===", "`Q", "www", "0x1f", "a/b", "caf\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87",
                         "<!--", "1/2", "x"};
  std::uniform_int_distribution<int> word(0, 11), colour(0, 255), coin(0, 3);
  std::string bytes;
  for (int row = 0; row < 24; ++row) {
    bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int w = 0; w < 14; ++w) {
      bytes += "\x1b[0;38;5;" + std::to_string(colour(rng));
      if (coin(rng) == 0) bytes += ";1";
      if (coin(rng) == 0) bytes += ";3";
      if (coin(rng) == 0) bytes += ";4";
      bytes += std::string("m") + words[word(rng)] + " ";
    }
  }
  pane.feed(bytes);
  const GridSnapshot snap = take_snapshot(pane.term, 24);
  const GridMetrics metrics{{0, 0}, 8.4f, 17.0f, 14.0f};
  for (const bool ligatures : {false, true}) {
    pane.config.font.ligatures = ligatures;
    ui::TextSystemOptions old_path;
    old_path.ascii_table = false;
    std::vector<std::shared_ptr<const ui::ShapedLine>> shaped[2];
    for (int fast = 0; fast < 2; ++fast) {
      ui::SystemTextShaper shaper(ui::text_test::make_text_system(false, fast ? ui::TextSystemOptions{} : old_path));
      LineCache cache;
      GridFrame frame;
      build_rows(snap, metrics, {pane.theme, pane.config.font}, cache, shaper, frame);
      for (const TextRow& row : frame.text_rows) shaped[fast].push_back(row.line);
    }
    ASSERT_EQ(shaped[0].size(), 24u);
    ASSERT_EQ(shaped[1].size(), 24u);
    for (std::size_t r = 0; r < 24; ++r) {
      const ui::ShapedLine& a = *shaped[0][r];
      const ui::ShapedLine& b = *shaped[1][r];
      SCOPED_TRACE(a.text);
      ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
      for (std::size_t g = 0; g < a.glyphs.size(); ++g) {
        const ui::ShapedGlyph& x = a.glyphs[g];
        const ui::ShapedGlyph& y = b.glyphs[g];
        EXPECT_TRUE(x.id == y.id && x.font == y.font && x.x == y.x && x.y == y.y && x.index == y.index &&
                    x.run == y.run)
            << "glyph " << g;
      }
      EXPECT_EQ(a.runs, b.runs);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.ascent, b.ascent);
    }
  }
}

// An emoji made colourful by VS16 (a heart, a check mark) keeps the one
// column its base character has, but its colour glyph was drawn two columns
// wide over the next character. It is scaled into its cell; a wide emoji
// keeps its size.
TEST(GridRowText, ColourGlyphsStayInsideTheirCells) {
  struct Case {
    const char* name;
    const char* text;  // an emoji, then "x"
    int cols;          // the emoji's
  };
  const Case cases[] = {{"HeartWithVs16", "\xe2\x9d\xa4\xef\xb8\x8fx", 1},
                        {"CheckMarkWithVs16", "\xe2\x9c\x94\xef\xb8\x8fx", 1},
                        {"WideGrinningFace", "\xf0\x9f\x98\x80x", 2},
                        // Two regional indicators of one column each: the flag spans both.
                        {"FlagOfTwoCells", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5x", 2}};
  const GridMetrics metrics{{0, 0}, 8.4f, 17.0f, 14.0f};
  ui::SystemTextShaper shaper(ui::text_test::make_text_system(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneState pane(10, 1);
    pane.feed(c.text);
    const GridSnapshot snap = take_snapshot(pane.term, 1);
    LineCache cache;
    GridFrame frame;
    build_rows(snap, metrics, {pane.theme, pane.config.font}, cache, shaper, frame);
    ASSERT_EQ(frame.text_rows.size(), 1u);
    const ui::ShapedLine& line = *frame.text_rows[0].line;
    ui::Scene scene;
    shaper.paint_glyphs(line, 0, line.len(), {0, 20}, 1.0f, {{{0, 0}, {1000, 100}}}, 1.0f, scene);
    ASSERT_EQ(scene.polychrome_sprites.size(), 1u) << "the emoji font is missing";
    const ui::Bounds b = scene.polychrome_sprites[0].bounds;
    const float room = metrics.cell_width * static_cast<float>(c.cols);
    EXPECT_GE(b.left(), -0.5f);
    EXPECT_LE(b.right(), room + 0.5f);
    EXPECT_GT(b.size.width, room * 0.75f) << "drawn no smaller than its cell needs";
  }
}

TEST(GridLineCache, KeepsARowForOneFrameWithoutUse) {
  LineCache cache;
  auto line = std::make_shared<const ui::ShapedLine>();
  cache.insert(1, line);
  cache.turn();
  EXPECT_EQ(cache.find(1), line);  // moved into the current generation
  cache.turn();
  EXPECT_EQ(cache.find(1), line);
  cache.turn();
  cache.turn();  // a whole frame without it
  EXPECT_EQ(cache.find(1), nullptr);
  cache.insert(2, line);
  cache.clear();
  EXPECT_EQ(cache.find(2), nullptr);
}

TEST_F(GridRows, HoveredLinkIsUnderlinedInTheForeground) {
  struct Case {
    const char* name;
    LinkSpan link;
    std::vector<Fill> want;
  };
  const std::uint32_t fg = rgba(pane.theme.foreground);
  const std::vector<Case> cases = {
      {"Underline", {1, 2, 5}, {{{{14, 2 * test::cell_h - 1.5f}, {21, 1}}, fg}}},
      {"EmptyRange", {1, 3, 3}, {}},
      {"RowPastTheGrid", {5, 0, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane.link = c.link;
    EXPECT_EQ(fills(window.draw()), c.want);
  }
}

// Block elements are rectangles of their cell, not glyphs: drawn by the
// font at a fractional cell width, a row of full blocks showed a darker
// line at every cell boundary, where the anti-aliased edges of two glyphs
// shared a pixel. The cell here is 8 x 16 px, so eighths are whole pixels;
// each shape is compared as the eighths of the cell it covers, and how many
// times, whatever rectangles make it.
TEST(GridBlockElements, EachCoversItsPartOfTheCellAndIsNoGlyph) {
  struct Rect {
    int x0, y0, x1, y1;  // eighths of the cell
  };
  struct Case {
    const char* ch;
    std::vector<Rect> covered;
  };
  const Rect upper_left{0, 0, 4, 4}, upper_right{4, 0, 8, 4}, lower_left{0, 4, 4, 8}, lower_right{4, 4, 8, 8};
  const std::vector<Case> cases = {
      {"\u2580", {{0, 0, 8, 4}}},  // upper half
      {"\u2581", {{0, 7, 8, 8}}},  // lower one eighth
      {"\u2582", {{0, 6, 8, 8}}},
      {"\u2583", {{0, 5, 8, 8}}},
      {"\u2584", {{0, 4, 8, 8}}},  // lower half
      {"\u2585", {{0, 3, 8, 8}}},
      {"\u2586", {{0, 2, 8, 8}}},
      {"\u2587", {{0, 1, 8, 8}}},  // lower seven eighths
      {"\u2588", {{0, 0, 8, 8}}},  // full block
      {"\u2589", {{0, 0, 7, 8}}},  // left seven eighths
      {"\u258a", {{0, 0, 6, 8}}},
      {"\u258b", {{0, 0, 5, 8}}},
      {"\u258c", {{0, 0, 4, 8}}},  // left half
      {"\u258d", {{0, 0, 3, 8}}},
      {"\u258e", {{0, 0, 2, 8}}},
      {"\u258f", {{0, 0, 1, 8}}},  // left one eighth
      {"\u2590", {{4, 0, 8, 8}}},  // right half
      {"\u2591", {{0, 0, 8, 8}}},  // shades: the whole cell (their alpha is a colour's)
      {"\u2592", {{0, 0, 8, 8}}},
      {"\u2593", {{0, 0, 8, 8}}},
      {"\u2594", {{0, 0, 8, 1}}},  // upper one eighth
      {"\u2595", {{7, 0, 8, 8}}},  // right one eighth
      {"\u2596", {lower_left}},
      {"\u2597", {lower_right}},
      {"\u2598", {upper_left}},
      {"\u2599", {upper_left, lower_left, lower_right}},
      {"\u259a", {upper_left, lower_right}},
      {"\u259b", {upper_left, upper_right, lower_left}},
      {"\u259c", {upper_left, upper_right, lower_right}},
      {"\u259d", {upper_right}},
      {"\u259e", {upper_right, lower_left}},
      {"\u259f", {upper_right, lower_left, lower_right}},
  };
  using Coverage = std::array<int, 64>;  // times each eighth x eighth of the cell is drawn
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ch);
    PaneState pane(4, 1);
    pane.config.font.size = 16;  // the fixed shaper's cell: 8 px wide
    pane.config.font.line_height = 1.0f;
    GridWindow window(pane, 4, 1);
    window.resize({32, 16});
    pane.feed(std::string("\x1b[?25l ") + c.ch + "a");  // in column 1, text after it
    const ui::Scene& scene = window.draw();
    Coverage want{}, drawn{};
    for (const Rect& r : c.covered)
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) ++want[y * 8 + x];
    for (const Fill& f : fills(scene)) {
      EXPECT_EQ(f.color >> 8, rgba(pane.theme.foreground) >> 8);  // shades differ in alpha only
      const int x0 = static_cast<int>(f.bounds.origin.x) - 8, y0 = static_cast<int>(f.bounds.origin.y) / 2;
      const int x1 = x0 + static_cast<int>(f.bounds.size.width), y1 = y0 + static_cast<int>(f.bounds.size.height) / 2;
      ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= 8 && y1 <= 8) << "outside the cell";
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++drawn[y * 8 + x];
    }
    EXPECT_EQ(drawn, want);
    EXPECT_EQ(glyphs(scene).size(), 1u);  // the a
  }
}

// The scan lines of the DEC special graphics set (o, p, r and s), which the
// built-in font lacks, showed as missing-glyph boxes: they are lines at the
// 1st, 3rd, 7th and 9th ninth of the cell.
TEST(GridBlockElements, ScanLinesAreDrawnAtTheirNinthOfTheCell) {
  const std::pair<char, float> cases[] = {{'o', 0}, {'p', 4}, {'r', 12}, {'s', 16}};  // the top, px
  for (const auto& [ch, top] : cases) {
    SCOPED_TRACE(ch);
    PaneState pane(4, 1);
    pane.config.font.size = 16;  // the fixed shaper's cell: 8 px wide
    pane.config.font.line_height = 1.125f;  // 18 px high: a ninth is 2 px
    GridWindow window(pane, 4, 1);
    window.resize({32, 18});
    pane.feed(std::string("\x1b[?25l \x1b(0") + ch + "\x1b(Ba");
    const ui::Scene& scene = window.draw();
    EXPECT_EQ(fills(scene), (std::vector<Fill>{{{{8, top}, {8, 2}}, rgba(pane.theme.foreground)}}));
    EXPECT_EQ(glyphs(scene).size(), 1u);  // the a
  }
}

// They are drawn in the colour the cell's text would take, shades at a
// quarter, half and three quarters of it; concealed, not at all.
TEST(GridBlockElements, TakeTheColourOfTheCellsText) {
  struct Case {
    const char* name;
    const char* input;
    bool selected;
    std::optional<ui::Hsla> (*expected)(const config::Theme&);
  };
  using Theme = config::Theme;
  const Case cases[] = {
      {"BoldRedIsBrightRed", "\x1b[1;31m\u2588", false, [](const Theme& t) { return std::optional(t.ansi[9]); }},
      {"DimGreenMovesToTheBackground", "\x1b[2;32m\u2588", false,
       [](const Theme& t) { return std::optional(mix(t.ansi[2], t.background, 0.4f)); }},
      {"InverseTakesTheCellBackground", "\x1b[7;31;43m\u2588", false,
       [](const Theme& t) { return std::optional(t.ansi[3]); }},
      {"SelectedTakesTheSelectionForeground", "\x1b[31m\u2588", true, [](const Theme& t) { return t.selection_fg; }},
      {"LightShade", "\x1b[33m\u2591", false,
       [](const Theme& t) { return std::optional(t.ansi[3].with_alpha(0.25f)); }},
      {"MediumShade", "\x1b[33m\u2592", false,
       [](const Theme& t) { return std::optional(t.ansi[3].with_alpha(0.5f)); }},
      {"DarkShade", "\x1b[33m\u2593", false,
       [](const Theme& t) { return std::optional(t.ansi[3].with_alpha(0.75f)); }},
      {"ConcealedDrawsNothing", "\x1b[8;31m\u2588", false, [](const Theme&) { return std::optional<ui::Hsla>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneState pane(4, 1);
    pane.theme.selection_fg = ui::rgb(0x123456);
    pane.feed(std::string("\x1b[?25l") + c.input);
    if (c.selected) pane.term.set_selection(selection(vt::SelectionKind::Simple, {0, 0}, {0, 0}));
    GridWindow window(pane, 4, 1);
    const ui::Scene& scene = window.draw();
    EXPECT_TRUE(glyphs(scene).empty());
    const std::optional<ui::Hsla> want = c.expected(pane.theme);
    const std::vector<Fill> drawn = fills(scene);
    if (!want) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    // Over the cell's fill or the selection, where there is one.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), (Fill{cells(0, 0, 1), rgba(*want)}));
  }
}

// At a fractional cell width and scale, every edge of a block or a fill
// lies on a device pixel and neighbours share their edges: no pixel is
// left for anti-aliasing to blend with whatever lies under both.
TEST(GridBlockElements, EdgesFallOnDevicePixelsAndNeighboursShareThem) {
  for (const float scale : {1.0f, 1.25f, 1.5f}) {
    SCOPED_TRACE(scale);
    PaneState pane(32, 3);
    pane.config.font.size = 16.8f;  // the fixed shaper's cell: 8.4 x 21 px
    GridWindow window(pane, 32, 3);
    window.resize({32 * 8.4f + 0.5f, 3 * 21.0f + 0.5f}, scale);
    pane.feed("\x1b[?25l\x1b[32m");
    for (int i = 0; i < 32; ++i) pane.feed("\u2588");
    for (int i = 0; i < 32; ++i) pane.feed(i % 2 ? "\x1b[41m " : "\x1b[44m ");
    pane.feed("\x1b[m");
    for (char32_t ch = 0x2580; ch <= 0x259f; ++ch) pane.feed(unicode::to_utf8(ch));
    const std::vector<Fill> drawn = fills(window.draw());
    for (const Fill& f : drawn) {
      const ui::Bounds& b = f.bounds;
      for (const float edge : {b.origin.x, b.origin.y, b.origin.x + b.size.width, b.origin.y + b.size.height})
        EXPECT_NEAR(edge * scale, std::round(edge * scale), 1e-3f);
    }
    // The fills of row 1 come first, then the full blocks of row 0: each
    // starts where the one before it ends.
    ASSERT_GE(drawn.size(), 64u);
    for (const std::size_t first : {std::size_t{0}, std::size_t{32}}) {
      float right = 0;
      for (std::size_t i = first; i < first + 32; ++i) {
        EXPECT_NEAR(drawn[i].bounds.origin.x, right, 1e-4f) << "a gap or an overlap before " << i;
        right = drawn[i].bounds.origin.x + drawn[i].bounds.size.width;
      }
      EXPECT_NEAR(right, std::round(32 * 8.4f * scale) / scale, 1e-4f);
    }
  }
}

}  // namespace
}  // namespace zelta::terminal
