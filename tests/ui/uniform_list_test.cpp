/*
 * Drives a virtual list that builds rows only for the part in view, then checks how a deferred
 * element is painted and clicked. In the list tests the test and the list share one ScrollHandle:
 * the test sends a wheel event or asks for a row, a draw lays the list out, and the offset and
 * range are read back from the handle. Scroll requests are settled in that layout, so a draw has
 * to come between a request and the check of its offset. The expected offsets follow from row
 * height, row count and viewport height.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"

namespace {

using namespace ui;

using test::Scratch;

// 100 rows of 20 px in a 100 px viewport.
struct ListFixture : ::testing::Test {
  // The window is opened in the body, when every member is already initialised, because the row
  // builder uses `scroll` and `renders` through `this` and may run as soon as there is a window.
  ListFixture() {
    window = test::open_scratch(t, [this](Window&, Context<Scratch>&) -> AnyElement {
      return div().flex_col().child(div().h(px(100)).flex_col().child(
          uniform_list("rows", 100,
                       [this](std::size_t begin, std::size_t end, Window&, App&) {
                         ++renders;
                         std::vector<AnyElement> rows;
                         for (std::size_t i = begin; i < end; ++i)
                           rows.push_back(div().id("row", i).h(px(20)).child(text("row " + std::to_string(i))));
                         return rows;
                       })
              .track_scroll(scroll)
              .grow()));
    });
  }
  // Draws first, so that the range belongs to the current offset and requests. The range is
  // half-open: {3, 8} means rows 3 to 7.
  std::pair<std::size_t, std::size_t> visible() {
    t.draw(window.id());
    return scroll.visible_range();
  }
  test::TestApp t;
  ScrollHandle scroll;
  WindowHandle<Scratch> window;
  int renders = 0;
};

using Range = std::pair<std::size_t, std::size_t>;

TEST_F(ListFixture, BuildsOnlyTheVisibleRows) {
  EXPECT_EQ(visible(), (Range{0, 5}));
  EXPECT_EQ(scroll.item_height(), 20);
  EXPECT_EQ(scroll.viewport_height(), 100);
  // Row 4 spans 80 to 100 px and so is the last to fit; the five texts show that the other 95 rows
  // were not built.
  EXPECT_EQ(t.element(window.id(), "row#4").bounds, (Bounds{{0, 80}, {1280, 20}}));
  EXPECT_EQ(t.texts(window.id()).size(), 5u);
}

TEST_F(ListFixture, WheelScrollsByLinesAndStopsAtTheEnds) {
  // A negative delta moves towards the end. Three lines give 60 px, so a line here is one 20 px
  // row.
  t.simulate_scroll(window.id(), {10, 50}, {ScrollDelta::Unit::Lines, {0, -3}});
  EXPECT_EQ(scroll.offset(), 60);
  EXPECT_EQ(visible(), (Range{3, 8}));
  EXPECT_EQ(t.element(window.id(), "row#3").bounds.origin.y, 0);
  t.simulate_scroll(window.id(), {10, 50}, {ScrollDelta::Unit::Pixels, {0, 500}});
  EXPECT_EQ(scroll.offset(), 0) << "not above the first row";
  // The largest offset is the content less the viewport: 100 * 20 - 100 = 1900.
  t.simulate_scroll(window.id(), {10, 50}, {ScrollDelta::Unit::Pixels, {0, -5000}});
  EXPECT_EQ(scroll.offset(), 1900) << "not past the last row";
  EXPECT_EQ(visible(), (Range{95, 100}));
}

TEST_F(ListFixture, ScrollToItemMovesOnlyWhenOutOfViewAsFarAsNeededOrCentred) {
  struct Case {
    std::size_t item;
    bool centered;
    float offset;
  };
  // The order matters: each case starts from the offset the one before it left. Row 52 spans 1040
  // to 1060 and just fits the view of 960 to 1060, while row 53 ends at 1080 and does not.
  // Centring row 99 would give 1990 - 50 = 1940, which is cut to 1900.
  const Case cases[] = {
      {2, false, 0},      // already visible
      {50, false, 920},   // bottom edge: 51 * 20 - 100
      {40, false, 800},   // above: its top
      {50, true, 960},    // centre: 50 * 20 + 10 - 50
      {52, true, 960},    // already visible: no move, centred or not
      {53, true, 1020},   // its bottom just out of view: centred
      {99, true, 1900},   // clamped at the end
      {0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    scroll.scroll_to_item(c.item, c.centered);
    // Called for its draw, which applies the request; the range is not needed here.
    visible();
    EXPECT_EQ(scroll.offset(), c.offset);
  }
}

// The request waits for the layout, which knows the rows added since the
// last frame.
TEST(UniformList, ScrollRequestedAsTheListGrowsReachesANewRow) {
  test::TestApp t;
  ScrollHandle scroll;
  // Captured by reference, so the next draw builds the list with whatever count is set by then.
  std::size_t rows = 10;
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().flex_col().child(div().h(px(50)).flex_col().child(
        uniform_list("l", rows, [](std::size_t b, std::size_t e, Window&, App&) {
          std::vector<AnyElement> out;
          for (std::size_t i = b; i < e; ++i) out.push_back(div().h(px(10)));
          return out;
        }).track_scroll(scroll).grow()));
  });
  t.draw(w.id());
  rows = 100;
  // The last layout knew 10 rows, with a largest offset of 10 * 10 - 50 = 50. A request clamped
  // against that would stop far short of row 80.
  scroll.scroll_to_item(80, true);
  t.draw(w.id());
  EXPECT_EQ(scroll.offset(), 780);  // 80 * 10 + 5 - 25
}

TEST(UniformList, ScrollRequestedBeforeTheFirstLayoutWaitsForIt) {
  test::TestApp t;
  ScrollHandle scroll;
  // No list has been laid out with this handle yet, so there is no row height or viewport to work
  // out an offset from.
  scroll.scroll_to_item(30);
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().flex_col().child(div().h(px(50)).flex_col().child(
        uniform_list("l", 40, [](std::size_t b, std::size_t e, Window&, App&) {
          std::vector<AnyElement> rows;
          for (std::size_t i = b; i < e; ++i) rows.push_back(div().h(px(10)));
          return rows;
        }).track_scroll(scroll).grow()));
  });
  t.draw(w.id());
  EXPECT_EQ(scroll.offset(), 260);  // 31 * 10 - 50
  EXPECT_EQ(scroll.visible_range(), (Range{26, 31}));
}

TEST(TopLayer, DeferredElementPaintsLastAndTakesTheClick) {
  test::TestApp t;
  std::vector<std::string> log;
  // The deferred menu is the first child, yet it takes no room in the row: the page starts at the
  // left edge and the canvas follows it at x = 200.
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().children(
        deferred(div().id("menu").w(px(80)).h(px(40)).bg(rgb(0x222222)).occlude().on_mouse_down(
                     MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("menu"); }),
                 Point{20, 20}),
        div().w(px(200)).h(px(200)).bg(rgb(0xffffff)).on_mouse_down(
            MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("page"); }),
        canvas(nullptr, [&](Bounds b, Window& win, App&) {
          Quad q;
          q.bounds = b;
          q.background = rgb(0x00ff00);
          win.paint_quad(q);
        }).size(px(10), px(10)));
  });
  EXPECT_EQ(t.element(w.id(), "menu").bounds, (Bounds{{20, 20}, {80, 40}}));
  const Scene& scene = t.scene(w.id());
  // Page, canvas, menu. An assertion, since the indexing below needs all three.
  ASSERT_EQ(scene.quads.size(), 3u);
  EXPECT_EQ(scene.quads[1].bounds, (Bounds{{200, 0}, {10, 10}})) << "the canvas, in layout order";
  EXPECT_EQ(scene.quads[2].background, rgb(0x222222)) << "the top layer comes last";
  // This point lies in both the menu and the page, and only the menu may log it; the second click
  // lies in the page alone.
  t.simulate_click(w.id(), {30, 30});
  t.simulate_click(w.id(), {150, 150});
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "page"}));
}

}  // namespace
