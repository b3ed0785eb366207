/*
 * Drives drag and drop with simulated mouse events over a row of three tabs. A press and a long
 * enough move turn a tab's index into a TabDrag payload, which the tabs' listeners then receive
 * while a Preview entity is drawn at the pointer. A drop reorders the titles in the Tabs entity,
 * and the tests read the result back from there and from the window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text_element.hpp"

namespace {

using namespace ui;

struct TabDrag {
  std::size_t index;
};

struct Preview {
  std::string title;
  AnyElement render(Window&, Context<Preview>&) { return div().id("preview").w(px(40)).h(px(20)).child(text(title)); }
};

// A row of 50 px tabs that can be reordered by dragging one onto another.
struct Tabs {
  std::vector<std::string> titles{"a", "b", "c"};
  std::vector<std::string> moves;

  AnyElement render(Window&, Context<Tabs>& cx) {
    auto row = div().flex_row().h(px(30));
    for (std::size_t i = 0; i < titles.size(); ++i) {
      row = std::move(row).child(
          div()
              .id("tab", i)
              .w(px(50))
              .bg(rgb(0x333333))
              .drag_over<TabDrag>([](VisualStyle& s) { s.background = rgb(0x0000ff); })
              .on_drag(TabDrag{i},
                       [title = titles[i]](const TabDrag&, Point, Window&, App& app) {
                         // The title was copied into the closure when the row was rendered, so the
                         // preview does not look into Tabs.
                         return app.new_entity<Preview>([&](Context<Preview>&) { return Preview{title}; });
                       })
              .on_drop<TabDrag>(cx.listener([i](Tabs& t, const TabDrag& d, Window&, Context<Tabs>& cx) {
                // The title is copied out before erase removes it. The index i is the target's
                // place before the removal: dragging 0 onto 2 turns a, b, c into b, c, and
                // inserting at 2 gives b, c, a.
                auto title = t.titles[d.index];
                t.titles.erase(t.titles.begin() + static_cast<std::ptrdiff_t>(d.index));
                t.titles.insert(t.titles.begin() + static_cast<std::ptrdiff_t>(i), title);
                cx.notify();
              }))
              .on_drag_move<TabDrag>(cx.listener([i](Tabs& t, const DragMoveEvent<TabDrag>& e, Window&, Context<Tabs>&) {
                // One tab does the recording, so each move is noted once. Its entry for x 125,
                // which lies over the third tab, shows that the listener also hears moves outside
                // its own box.
                if (i == 0) t.moves.push_back(std::to_string(static_cast<int>(e.position.x)));
              }))
              .child(text(titles[i])));
    }
    return row;
  }
};

TEST(DragAndDrop, DraggingATabOntoAnotherReordersThem) {
  test::TestApp t;
  auto w = t.open_window<Tabs>([](Window&, App& app) {
    return app.new_entity<Tabs>([](Context<Tabs>&) { return Tabs{}; });
  });
  const WindowId id = w.id();
  // Press on "a" 10 px into it, move in steps with the button held.
  t.simulate_mouse_move(id, {10, 15});
  // The press is 10, 15 into the tab at the origin. That is the grab offset: with the pointer at
  // 125, 15 the preview's corner lies at 115, 0.
  t.simulate_mouse_down(id, {10, 15});
  t.simulate_mouse_move(id, {11, 15}, MouseButton::Left);
  EXPECT_FALSE(t.window(id).has_active_drag()) << "a one-pixel move is still a click";
  t.simulate_mouse_move(id, {60, 15}, MouseButton::Left);
  t.simulate_mouse_move(id, {125, 15}, MouseButton::Left);
  ASSERT_NE(t.window(id).active_drag<TabDrag>(), nullptr);
  EXPECT_EQ(t.window(id).active_drag<TabDrag>()->index, 0u);
  // The preview follows the pointer less the grab offset; the tab under the
  // pointer shows the drop style.
  EXPECT_EQ(t.element(id, "preview").bounds.origin, (Point{115, 0}));
  const auto& quads = t.scene(id).quads;
  // The tabs' backgrounds come first in paint order, so quads[2] is the tab from x 100 to 150,
  // where the pointer is.
  ASSERT_GE(quads.size(), 3u);
  EXPECT_EQ(quads[2].background, rgb(0x0000ff));
  EXPECT_EQ(quads[1].background, rgb(0x333333));
  t.simulate_mouse_up(id, {125, 15});
  EXPECT_FALSE(t.window(id).has_active_drag());
  EXPECT_EQ(w.root(t)->read(t).titles, (std::vector<std::string>{"b", "c", "a"}));
  // The move to 60 started the drag and is not reported as a drag move; the next one, to 125, is.
  EXPECT_EQ(w.root(t)->read(t).moves, (std::vector<std::string>{"125"}));
  EXPECT_EQ(t.texts(id), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(DragAndDrop, ReleaseOverNothingDropsNothing) {
  test::TestApp t;
  auto w = t.open_window<Tabs>([](Window&, App& app) {
    return app.new_entity<Tabs>([](Context<Tabs>&) { return Tabs{}; });
  });
  // The press lands on "b" (x 50 to 100) and the release lies outside the 150 by 30 px the tabs
  // cover.
  t.simulate_drag(w.id(), {75, 15}, {400, 300});
  EXPECT_FALSE(t.window(w.id()).has_active_drag());
  EXPECT_EQ(w.root(t)->read(t).titles, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
