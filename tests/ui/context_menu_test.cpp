// Context menus: the box's width rule and placement as tables, then a box
// in the top layer on the headless back end: as wide as its longest label
// needs, in its own font whatever its opener's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/family_shaper.hpp"
#include "ui/app.hpp"
#include "ui/context_menu.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"

namespace {

using namespace ui;

float characters(std::string_view utf8) {
  float n = 0;
  for (const char b : utf8) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(ContextMenuWidth, GrowsPastTheMinimumOnlyWhenTheLongestLabelWouldWrap) {
  // Around the label: 0.75 rem of row padding and 0.25 rem of box padding
  // on each side, and the 1 px border on each side.
  struct Case {
    std::string_view name;
    float label, rem, width;
  };
  const Case cases[] = {
      {"NoLabel", 0, 16, context_menu_min_width_px},
      {"FitsExactly", context_menu_min_width_px - 34, 16, context_menu_min_width_px},
      {"JustPastTheMinimum", context_menu_min_width_px - 33.5f, 16, context_menu_min_width_px + 1},
      {"RoundedUpToAPixel", 171.6f, 16, 206},
      {"LargerRem", 171.6f, 20, 214},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context_menu_width(c.label, c.rem), c.width);
  }
}

TEST(ContextMenuPlacement, KeptInsideTheRightAndBottomEdgesOnly) {
  struct Case {
    std::string_view name;
    Point click;
    Size viewport, box;
    Point origin;
  };
  const Case cases[] = {
      {"RoomEnough", {100, 100}, {1000, 800}, {200, 220}, {100, 100}},
      {"NearTheRightEdge", {950, 100}, {1000, 800}, {200, 220}, {792, 100}},
      {"WiderBoxNearTheRightEdge", {950, 100}, {1000, 800}, {240, 220}, {752, 100}},
      {"NearTheBottom", {10, 790}, {1000, 800}, {200, 220}, {10, 572}},
      {"PastBothEdges", {1000, 40}, {800, 600}, {200, 130}, {592, 40}},
      {"PastTheBottomEdge", {20, 590}, {800, 600}, {200, 130}, {20, 462}},
      {"NarrowWindowGoesNegative", {50, 10}, {150, 800}, {200, 220}, {-58, 10}},
      {"ShortWindowGoesNegative", {10, 50}, {1000, 100}, {200, 220}, {10, -128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point at = context_menu_origin(c.click, c.viewport, c.box);
    EXPECT_EQ(at.x, c.origin.x);
    EXPECT_EQ(at.y, c.origin.y);
  }
}

// A label of 22 characters wrapped in the 200 px box in a monospace font of
// 0.6 em (171.6 px at 13 px, where 166 px are left for it); and the box, drawn
// in the top layer, took its font from the window's base text style while its
// width was measured in the opener's.
TEST(ContextMenuBox, FitsItsLongestLabelOnOneLineInItsOwnFont) {
  test::TestApp t;
  t.app().set_text_shaper(std::make_unique<zelta::test::FamilyShaper>("Wide Mono"));
  struct Case {
    std::string_view name;
    std::vector<std::string_view> labels;
    float width;
  };
  const Case cases[] = {
      {"ShortLabelsKeepTheMinimum", {"Rename", "Pin", "Delete"}, context_menu_min_width_px},
      {"LongLabelWidensTheBox", {"Rename", "Edit Startup Commands\u2026"}, 206},
      {"LongerLabel", {"Reveal in File Manager and More"}, 276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = test::open_scratch(
        t,
        [&c](Window& w, Context<test::Scratch>&) -> AnyElement {
          ContextMenuLook look;
          look.font.family = "Wide Mono";
          auto box = context_menu_box(w, look, c.labels, {390, 12}, 100).id("menu");
          for (std::size_t i = 0; i < c.labels.size(); ++i)
            box = std::move(box).child(
                context_menu_row(look.hover, "row#" + std::to_string(i), std::string(c.labels[i])));
          // The opener's font is another one; the layer does not inherit it.
          auto layer = div().w(px(400)).h(px(300)).relative().child(std::move(box));
          return div().size_full().font_family("Narrow Sans").child(deferred(std::move(layer), Point{0, 0}));
        },
        {400, 300});
    const ElementRecord box = t.element(window.id(), "menu");
    EXPECT_EQ(box.bounds.size.width, c.width);
    EXPECT_EQ(box.bounds.origin.x + box.bounds.size.width, 400 - context_menu_edge_px);
    const float line = context_menu_text_px * TextStyle{}.line_height_factor;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      SCOPED_TRACE(c.labels[i]);
      const Bounds row = t.element(window.id(), "row#" + std::to_string(i)).bounds;
      bool seen = false;
      for (const ElementRecord& e : t.elements(window.id())) {
        if (!e.id.empty() || e.text != c.labels[i]) continue;
        seen = true;
        // Drawn in the box's font, 0.6 em a character; laid-out text widths
        // are rounded up to 1/64 px.
        EXPECT_NEAR(e.bounds.size.width, 0.6f * context_menu_text_px * characters(c.labels[i]), 1.0f / 64);
        EXPECT_FLOAT_EQ(e.bounds.size.height, line);
        EXPECT_LE(e.bounds.origin.x + e.bounds.size.width, row.origin.x + row.size.width);
      }
      EXPECT_TRUE(seen);
    }
  }
}

}  // namespace
