// The grid element's frame steps: cell metrics, grid fitting, change
// reports to the pane, the layout record, padding, and a pane without a
// terminal.

#include <gtest/gtest.h>

#include "terminal/element/terminal_element.hpp"
#include "terminal/grid_test_support.hpp"

namespace zelta::terminal {
namespace {

using test::fills;
using test::glyphs;
using test::GridWindow;
using test::PaneState;

// A font with no glyph for anything.
class EmptyShaper final : public ui::TextShaper {
 public:
  // The line keeps its text and font size but has no glyph runs filled in, so a caller that
  // measures it finds no advance to use.
  std::shared_ptr<const ui::ShapedLine> shape_line(std::string_view text, float font_size,
                                                   std::span<const ui::TextRun>) override {
    auto line = std::make_shared<ui::ShapedLine>();
    line->text = std::string(text);
    line->font_size = font_size;
    return line;
  }
  void paint_glyphs(const ui::ShapedLine&, std::size_t, std::size_t, ui::Point, float, const ui::ContentMask&,
                    float, ui::Scene&) override {}
};

// The zoom delta is added to the configured size and the sum is held at 6 or more; the line height
// factor is held at 1 or more. Size 4 gives 6, and 6 * 1.25 = 7.5 rounds to a height of 8; 10 with
// a zoom of -10 would be 0 and also ends at 6.
TEST(GridMetricsTest, CellFollowsTheFontSizeZoomAndLineHeight) {
  struct Case {
    const char* name;
    float size, line_height, delta;
    CellSize want;
  };
  // The fixed shaper advances half an em.
  const Case cases[] = {
      {"Defaults", 14, 1.25f, 0, {14, 7, 18}},  // round(17.5)
      {"SizeBelowSixIsSix", 4, 1.25f, 0, {6, 3, 8}},
      {"LineHeightBelowOneIsOne", 14, 0.8f, 0, {14, 7, 14}},
      {"ZoomAdds", 14, 1.25f, 2, {16, 8, 20}},
      {"ZoomNeverBelowSix", 10, 1.0f, -10, {6, 3, 6}},
  };
  ui::FixedTextShaper shaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::FontConfig font;
    font.size = c.size;
    font.line_height = c.line_height;
    const CellSize cell = measure_cell(font, c.delta, shaper);
    EXPECT_EQ(cell.font_size, c.want.font_size);
    EXPECT_EQ(cell.width, c.want.width);
    EXPECT_EQ(cell.height, c.want.height);
  }
  EmptyShaper no_glyphs;
  // With no glyph to take an advance from, the width falls back to 8 px, so that later divisions
  // by the cell width never see zero.
  EXPECT_EQ(measure_cell({}, 0, no_glyphs).width, 8.0f);
}

// Padding comes off both sides before the division, which rounds down: (100 - 24) / 7 gives 10
// columns and (60 - 16) / 18 gives 2 rows. A width of 20 leaves -4, which must end at the minimum
// and not wrap in the unsigned counts.
TEST(GridMetricsTest, GridFitsInsideThePaddingWithAtLeastTwoColumnsAndOneRow) {
  struct Case {
    const char* name;
    ui::Size size;
    std::uint64_t cols, rows;
  };
  // Padding 12 x 8, cells 7 x 18.
  const Case cases[] = {
      {"Fits", {100, 60}, 10, 2},
      {"NarrowerThanThePadding", {20, 60}, 2, 2},
      {"OneColumnBecomesTwo", {24 + 7, 60}, 2, 2},
      {"ThreeColumnsStay", {24 + 21, 60}, 3, 2},
      {"LowerThanACell", {100, 16 + 17}, 10, 1},
      {"Nothing", {0, 0}, 2, 1},
  };
  const config::Padding padding{12, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_grid(c.size, padding, 7, 18), std::make_pair(c.cols, c.rows));
  }
}

TEST(GridElement, ReportsChangesOfTheGridToThePane) {
  // The pane starts with a size the window cannot hold, so the first draw has a change to report.
  PaneState pane(80, 24);
  GridWindow window(pane, 10, 5);
  window.draw();
  // The stored 80 x 24 of 8 x 17 px gave way to what the window holds.
  EXPECT_EQ(pane.measured, (MeasuredGrid{10, 5, 7, 18, 1}));
  EXPECT_EQ(pane.term.size(), (vt::Size{10, 5}));
  EXPECT_EQ(pane.column_changes, (std::vector<std::uint64_t>{10}));
  // Taken as a baseline, so the checks below count only the reports that follow the first draw.
  const int changes = pane.grid_changes;
  EXPECT_GE(changes, 1);

  window.draw();
  EXPECT_EQ(pane.grid_changes, changes);  // nothing changed

  // 70 / 7 keeps 10 columns while 54 / 18 gives 3 rows, so the pane hears of a new grid but
  // column_changes gains no entry.
  window.resize({70, 3 * test::cell_h});  // rows only: no re-flow
  window.draw();
  EXPECT_EQ(pane.grid_changes, changes + 1);
  EXPECT_EQ(pane.term.size(), (vt::Size{10, 3}));
  EXPECT_EQ(pane.column_changes.size(), 1u);

  window.resize({70, 3 * test::cell_h}, 2);  // another screen: same cells, new scale
  window.draw();
  EXPECT_EQ(pane.grid_changes, changes + 2);
  EXPECT_EQ(pane.measured.scale, 2.0f);

  // The font goes from 14 to 16, so the same window holds 70 / 8 = 8 columns and 54 / 20 = 2 rows.
  // The column count differs this time and is recorded.
  pane.font_size_delta = 2;  // 8 x 20 px cells
  window.draw();
  EXPECT_EQ(pane.measured, (MeasuredGrid{8, 2, 8, 20, 2}));
  EXPECT_EQ(pane.column_changes, (std::vector<std::uint64_t>{10, 8}));
}

TEST(GridElement, TerminalIsResizedOnlyWhenItsCellCountChanges) {
  vt::Locked<vt::Term> term(vt::Size{10, 5}, vt::Options{}, [](vt::Event&&) {});
  // A zoom step that keeps the cell count: the PTY thread hears of it, the
  // terminal does not.
  EXPECT_FALSE(resize_terminal(term, {10, 5, 9, 20, 1}).has_value());
  EXPECT_TRUE(resize_terminal(term, {12, 4, 9, 20, 1}).has_value());
  EXPECT_EQ(term.with_lock([](vt::Term& t) { return t.size(); }), (vt::Size{12, 4}));
  // The locked snapshot is the plain one, taken under the lock.
  term.with_lock([](vt::Term& t) { vt::Parser().advance(t, "hi"); });
  const GridSnapshot snap = take_snapshot(term, 4);
  ASSERT_EQ(snap.rows.size(), 4u);
  EXPECT_EQ(snap.rows[0].cells[1].ch(), U'i');
  EXPECT_EQ(snap.cursor, (vt::Point{0, 2}));
}

TEST(GridElement, PaddingMovesTheGridAndTheLayoutKeepsTheBounds) {
  PaneState pane(10, 3);
  pane.config.window.padding = {12, 8};
  // Hiding the cursor keeps its quad out of the scene, so the one fill left is the red background
  // of the x.
  pane.feed("\x1b[?25l\x1b[41mx");
  GridWindow window(pane, 10, 3);
  const ui::Scene& scene = window.draw();
  const auto drawn = fills(scene);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].bounds, (ui::Bounds{{12, 8}, {test::cell_w, test::cell_h}}));
  ASSERT_EQ(scene.monochrome_sprites.size(), 1u);
  EXPECT_EQ(scene.monochrome_sprites[0].bounds.origin.x, 12.0f);
  ASSERT_TRUE(pane.layout.has_value());
  // The recorded bounds are the element's outer ones, with the padding still inside; code that
  // maps a position to a cell has to take the padding off itself.
  EXPECT_EQ(pane.layout->bounds, (ui::Bounds{{0, 0}, {10 * test::cell_w, 3 * test::cell_h}}));
  EXPECT_EQ(pane.layout->cell_width, test::cell_w);
  EXPECT_EQ(pane.layout->cell_height, test::cell_h);
}

TEST(GridElement, PaneWithoutATerminalDrawsNothingButKeepsItsLayout) {
  PaneState pane(10, 5);
  pane.feed("\x1b[41mtext");
  pane.term.scroll_display({vt::Scroll::Kind::Lines, 3});
  // Cleared only after text and a scroll went in, so the empty scene comes from this flag and not
  // from a blank grid.
  pane.terminal = false;
  GridWindow window(pane, 10, 5);
  const ui::Scene& scene = window.draw();
  EXPECT_TRUE(scene.empty());
  EXPECT_EQ(pane.grid_changes, 0);
  ASSERT_TRUE(pane.layout.has_value());
  EXPECT_EQ(pane.layout->display_offset, 0u);
  // The cell size comes from the font, so it is known without a terminal.
  EXPECT_EQ(pane.layout->cell_height, test::cell_h);
  EXPECT_EQ(pane.measured.cols, 10u);
}

}  // namespace
}  // namespace zelta::terminal
