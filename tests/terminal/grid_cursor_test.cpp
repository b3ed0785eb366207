// The cursor as the scene shows it: shapes, focus, blinking, copy mode,
// visibility and wide characters.

#include <gtest/gtest.h>

#include "terminal/element/grid_cursor.hpp"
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

class GridCursor : public ::testing::Test {
 protected:
  PaneState pane{10, 5};
  GridWindow window{pane, 10, 5};
  std::uint32_t cursor_color() const { return rgba(pane.theme.cursor); }
};

TEST_F(GridCursor, FocusedShapesFollowTheTerminal) {
  struct Case {
    const char* name;
    const char* style;
    ui::Bounds bounds;
  };
  // Cell (2, 0) is 14..21 x 0..18; 0.15 of a 7 px cell rounds to 1 px.
  const Case cases[] = {
      {"Block", "\x1b[2 q", cells(2, 0, 1)},
      {"Underline", "\x1b[4 q", {{14, 17}, {7, 1}}},
      {"Beam", "\x1b[6 q", {{14, 0}, {1, 18}}},
  };
  pane.feed("ab");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane.feed(c.style);
    EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{c.bounds, cursor_color()}}));
  }
}

TEST_F(GridCursor, UnfocusedFollowsTheSetting) {
  pane.feed("ab\x1b[6 q");  // a beam while focused
  window.set_focused(false);

  pane.config.cursor.unfocused = config::UnfocusedCursor::Hollow;
  const ui::Scene& hollow = window.draw();
  ASSERT_EQ(hollow.quads.size(), 1u);
  const ui::Quad& q = hollow.quads[0];
  EXPECT_EQ(q.bounds, cells(2, 0, 1));
  EXPECT_EQ(q.background.a, 0.0f);
  EXPECT_EQ(rgba(q.border_color), cursor_color());
  EXPECT_EQ(q.border_widths, (ui::Edges{1, 1, 1, 1}));

  pane.config.cursor.unfocused = config::UnfocusedCursor::Solid;
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{{{14, 0}, {1, 18}}, cursor_color()}}));

  pane.config.cursor.unfocused = config::UnfocusedCursor::Hidden;
  EXPECT_TRUE(window.draw().quads.empty());
}

TEST_F(GridCursor, BlinkingCursorIsHiddenOnlyInTheFocusedOffPhase) {
  pane.blink_visible = false;
  pane.feed("\x1b[2 q");  // a steady block ignores the phase
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(0, 0, 1), cursor_color()}}));
  pane.feed("\x1b[1 q");  // blinking block
  EXPECT_TRUE(window.draw().quads.empty());
  pane.blink_visible = true;
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(0, 0, 1), cursor_color()}}));

  // Unfocused, the cursor never blinks off.
  pane.blink_visible = false;
  window.set_focused(false);
  pane.config.cursor.unfocused = config::UnfocusedCursor::Solid;
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(0, 0, 1), cursor_color()}}));
}

// A blink must cost one cell, not a frame of the whole grid: the window's
// damage after a blink is the cursor's cell, and a frame like the last one
// damages nothing (nothing is drawn or presented for it).
TEST_F(GridCursor, ABlinkDamagesOnlyTheCursorCell) {
  pane.feed("hello\r\nworld\x1b[1 q");  // a blinking block after text on two rows
  window.draw();
  EXPECT_TRUE(window.take_damage().full());  // the first frame is all new
  window.draw();
  EXPECT_TRUE(window.take_damage().empty());
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible);
    pane.blink_visible = visible;
    window.draw();
    EXPECT_EQ(window.take_damage().rects(), (std::vector<ui::Bounds>{cells(5, 1, 1)}));
  }
}

TEST_F(GridCursor, CopyModeIsAYellowBlockThatDoesNotBlink) {
  pane.feed("\x1b[5 q\x1b[?25l");  // a blinking beam a program then hid
  pane.term.set_vi_mode(true);
  pane.blink_visible = false;
  const std::vector<Fill> yellow_block{{cells(0, 0, 1), rgba(pane.theme.ansi[3])}};
  EXPECT_EQ(fills(window.draw()), yellow_block);
  window.set_focused(false);
  EXPECT_EQ(fills(window.draw()), yellow_block);
  pane.config.cursor.unfocused = config::UnfocusedCursor::Hidden;
  EXPECT_TRUE(window.draw().quads.empty());
}

TEST(GridCursorHidden, NoCursorWhenItCannotBeSeen) {
  struct Case {
    const char* name;
    void (*setup)(PaneState&);
  };
  const Case cases[] = {
      {"ProgramHidIt", [](PaneState& p) { p.feed("\x1b[?25l"); }},
      {"ChildExited", [](PaneState& p) { p.running = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneState pane(10, 5);
    c.setup(pane);
    GridWindow window(pane, 10, 5);
    EXPECT_TRUE(window.draw().quads.empty());
  }
}

TEST_F(GridCursor, ScrolledBackFarEnoughTheCursorLineLeavesTheView) {
  pane.feed("\x1b[2 q1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");  // cursor on screen line 4
  pane.term.scroll_display({vt::Scroll::Kind::Lines, 1});
  // One line back, the cursor's line 4 would be screen row 5 of 0..4.
  EXPECT_TRUE(window.draw().quads.empty());
  pane.term.scroll_display({vt::Scroll::Kind::Bottom, 0});
  EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(1, 4, 1), cursor_color()}}));
}

TEST_F(GridCursor, BlockOverAWideCharacterCoversBothCellsAndRedrawsIt) {
  pane.feed("\xe4\xb8\xad \x1b[1G");
  const ui::Scene& scene = window.draw();
  EXPECT_EQ(fills(scene), (std::vector<Fill>{{cells(0, 0, 2), cursor_color()}}));
  const std::uint32_t fg = rgba(pane.theme.foreground), bg = rgba(pane.theme.background);
  EXPECT_EQ(glyphs(scene), (std::vector<Glyph>{{0, 0, fg}, {0, 0, bg}}));

  pane.feed("\x1b[3G");  // over the space: no glyph of its own
  const ui::Scene& over_space = window.draw();
  EXPECT_EQ(fills(over_space), (std::vector<Fill>{{cells(2, 0, 1), cursor_color()}}));
  EXPECT_EQ(glyphs(over_space), (std::vector<Glyph>{{0, 0, fg}}));

  // On the right half (a backspace onto it) the block started there, drew
  // the character one cell too far right and hid the cell after it; at the
  // last two columns it stuck out of the grid.
  for (const char* place : {"\x1b[2G", "\x1b[9G\xe4\xb8\xad\x1b[10G"}) {
    pane.feed(place);
    const int first = std::string_view(place).size() > 4 ? 8 : 0;
    EXPECT_EQ(fills(window.draw()), (std::vector<Fill>{{cells(first, 0, 2), cursor_color()}}));
  }
}

// What a block cursor redraws over itself in the background colour: a
// block element as the rectangles the row draws it with, not as a glyph;
// a concealed character not at all (its glyph showed under the cursor).
TEST_F(GridCursor, BlockRedrawsABlockElementAsRectanglesAndKeepsConcealedTextHidden) {
  pane.feed("\u258c\x1b[8mx\x1b[m\x1b[1G");
  const std::uint32_t fg = rgba(pane.theme.foreground), bg = rgba(pane.theme.background);
  const ui::Bounds left_half{{0, 0}, {4, test::cell_h}};  // 3.5 px rounds to 4
  const ui::Scene& on_block = window.draw();
  EXPECT_EQ(fills(on_block), (std::vector<Fill>{{left_half, fg}, {cells(0, 0, 1), cursor_color()}, {left_half, bg}}));
  const std::vector<Glyph> row_glyphs{{1, 0, bg}};  // the concealed x, in its fill
  EXPECT_EQ(glyphs(on_block), row_glyphs);

  pane.feed("\x1b[2G");
  const ui::Scene& on_concealed = window.draw();
  EXPECT_EQ(fills(on_concealed), (std::vector<Fill>{{left_half, fg}, {cells(1, 0, 1), cursor_color()}}));
  EXPECT_EQ(glyphs(on_concealed), row_glyphs);
}

TEST(GridCursorThickness, RoundsTheFractionOfTheCellWidth) {
  struct Case {
    float fraction;
    float cell_width;
    float thickness;
  };
  const Case cases[] = {
      {0.15f, 9, 1},   // 1.35
      {0.15f, 20, 3},  // 3.0
      {0.5f, 7, 4},    // 3.5: halves away from zero
      {0.0f, 7, 1},    // at least one pixel
  };
  PaneState pane(4, 2);
  pane.feed("\x1b[6 q");
  const GridSnapshot snap = take_snapshot(pane.term, 2);
  test::SpriteShaper shaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell_width * c.fraction);
    config::CursorConfig cursor;
    cursor.thickness = c.fraction;
    const GridMetrics metrics{{0, 0}, c.cell_width, 18, 14};
    const auto draw = build_cursor(snap, metrics, {}, cursor, pane.config.font, pane.theme, shaper);
    ASSERT_TRUE(draw.has_value());
    EXPECT_EQ(draw->shape, vt::CursorShape::Beam);
    EXPECT_EQ(draw->thickness, c.thickness);
  }
}

}  // namespace
}  // namespace zelta::terminal
