// Elements in a headless window: layout, painting into the scene, and mouse
// dispatch.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"

namespace {

using namespace ui;
using Log = std::vector<std::string>;

// A view whose render is whatever the test puts in `build`.
using test::Scratch;

// The application, one window on a Scratch view, and a log for listeners to write to. Members are
// initialised in declaration order, so t has to stay above window, which is opened through it.
struct Fixture {
  test::TestApp t;
  WindowHandle<Scratch> window;
  Log log;

  explicit Fixture(Scratch::Build build, Size size = {400, 300})
      : window(test::open_scratch(t, std::move(build), size)) {}
  WindowId id() const { return window.id(); }
  void rebuild(std::function<AnyElement(Window&, Context<Scratch>&)> build) {
    window.update(t, [&](Scratch& s, Window&, Context<Scratch>& cx) {
      s.build = std::move(build);
      cx.notify();
    });
    t.run_until_idle();
  }
  // Hands over the log and leaves it empty, so each check sees just the events since the one
  // before.
  Log take() { return std::exchange(log, {}); }
};

TEST(Elements, LaidOutBoundsAreReadBackById) {
  Fixture f([](Window&, Context<Scratch>&) -> AnyElement {
    return div().id("root").size_full().flex_col().p(px(10)).gap(px(5)).children(
        div().id("header").h(px(30)),
        div().id("body").grow().flex_row().children(
            div().id("left").w(px(100)),
            div().id("right").grow()));
  });
  // An id can be given alone or as a path through its ancestors' ids, as in the table's
  // "root/body/left".
  struct Case {
    const char* id;
    Bounds bounds;
  };
  // The root's 10 px padding leaves 400 - 20 = 380 px of width. The body starts at 10 + 30 + 5 =
  // 45, below the header and the gap, and grows to 300 - 10 - 45 = 245 px. The right box takes the
  // 380 - 100 = 280 px beside the left one.
  const Case cases[] = {
      {"root", {{0, 0}, {400, 300}}},
      {"header", {{10, 10}, {380, 30}}},
      {"body", {{10, 45}, {380, 245}}},
      {"root/body/left", {{10, 45}, {100, 245}}},
      {"right", {{110, 45}, {280, 245}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(f.t.element(f.id(), c.id).bounds, c.bounds);
  }
}

TEST(Elements, PaintsQuadsClippedAndFaded) {
  Fixture f([](Window&, Context<Scratch>&) -> AnyElement {
    // shrink(0) holds the child at 300 px inside a parent of 100 px, so it overflows and there is
    // something to clip.
    return div().size_full().child(
        div().w(px(100)).h(px(50)).overflow_hidden().bg(rgb(0xff0000)).border(2).border_color(rgb(0x00ff00))
            .rounded(4).opacity(0.5f)
            .child(div().w(px(300)).h(px(20)).shrink(0).bg(rgba(0x0000ff80))));
  });
  const Scene& scene = f.t.scene(f.id());
  // The full-size root has neither background nor border and adds no quad, so index 0 is the
  // clipping box and index 1 its child.
  ASSERT_EQ(scene.quads.size(), 2u);
  const Quad& outer = scene.quads[0];
  EXPECT_EQ(outer.bounds, (Bounds{{0, 0}, {100, 50}}));
  EXPECT_FLOAT_EQ(outer.background.a, 0.5f);
  EXPECT_EQ(outer.border_widths, (Edges{2, 2, 2, 2}));
  EXPECT_EQ(outer.corner_radii.top_left, 4);
  const Quad& inner = scene.quads[1];
  EXPECT_EQ(inner.bounds.size.width, 300) << "the child keeps its size";
  EXPECT_EQ(inner.mask.bounds, (Bounds{{0, 0}, {100, 50}})) << "but is clipped by its parent";
  // The child's own alpha is 0x80, or 128 / 255, and the parent's 0.5 multiplies it to about
  // 0.251.
  EXPECT_NEAR(inner.background.a, 0.5f * 128 / 255, 1e-3) << "opacity applies to the subtree";
  EXPECT_LT(outer.order, inner.order);
}

TEST(Elements, MouseDownBubblesFromTheTopmostBoxUntilStopped) {
  // The build closure is handed to the constructor of f and so cannot name f itself. Listeners go
  // through fp instead, which must be set before the first event that reaches them.
  Fixture* fp = nullptr;
  bool inner_stops = false;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    auto logger = [&](const char* what) {
      // The listener outlives this call of logger, so it copies the parameter what. The pointer
      // and the flag are locals of the test and are captured by reference, which lets the flag
      // change later without a rebuild.
      return [&, what](const MouseDownEvent&, Window&, App& app) {
        fp->log.push_back(what);
        if (inner_stops && std::string(what) == "inner") app.stop_propagation();
      };
    };
    return div().size_full().on_mouse_down(MouseButton::Left, logger("outer")).child(
        div().w(px(100)).h(px(100)).on_mouse_down(MouseButton::Left, logger("middle")).child(
            div().w(px(50)).h(px(50)).on_mouse_down(MouseButton::Left, logger("inner"))
                .on_mouse_down(MouseButton::Right, logger("inner right"))));
  });
  fp = &f;
  f.t.simulate_click(f.id(), {10, 10});
  EXPECT_EQ(f.take(), (Log{"inner", "middle", "outer"}));
  // 75, 75 is inside the 100 px box but past the inner 50 px one.
  f.t.simulate_click(f.id(), {75, 75});
  EXPECT_EQ(f.take(), (Log{"middle", "outer"}));
  // The middle and outer boxes listen for the left button, so a right press finds one listener on
  // its way up.
  f.t.simulate_click(f.id(), {10, 10}, MouseButton::Right);
  EXPECT_EQ(f.take(), (Log{"inner right"}));
  inner_stops = true;
  f.t.simulate_click(f.id(), {10, 10});
  EXPECT_EQ(f.take(), (Log{"inner"}));
}

TEST(Elements, ClickNeedsPressAndReleaseOnTheSameBox) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().children(
        div().id("button").w(px(100)).h(px(40)).on_click([&](const ClickEvent& e, Window&, App&) {
          fp->log.push_back("click x" + std::to_string(e.up.click_count));
        }).on_mouse_up_out(MouseButton::Left, [&](const MouseUpEvent&, Window&, App&) {
          fp->log.push_back("up outside");
        }),
        div().id("label").w(px(100)).h(px(40)));
  });
  fp = &f;
  f.t.click_on(f.id(), "button");
  // One call with a click count of 2 yields a single click event that carries the count, hence one
  // "click x2" entry.
  f.t.click_on(f.id(), "button", {}, 2);
  EXPECT_EQ(f.take(), (Log{"click x1", "click x2"}));
  // Pressed on the button, released elsewhere: no click.
  f.t.simulate_mouse_down(f.id(), {50, 20});
  f.t.simulate_mouse_move(f.id(), {300, 200}, MouseButton::Left);
  f.t.simulate_mouse_up(f.id(), {300, 200});
  EXPECT_EQ(f.take(), (Log{"up outside"}));
  // Pressed elsewhere, released on the button: no click either.
  f.t.simulate_mouse_down(f.id(), {300, 200});
  f.t.simulate_mouse_up(f.id(), {50, 20});
  // An empty log also shows that the up-outside listener stayed quiet, as this release was inside
  // the button.
  EXPECT_EQ(f.take(), Log{});
}

TEST(Elements, HoverListenersAndHoverStyleFollowThePointer) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().child(
        div().id("item").w(px(100)).h(px(40)).bg(rgb(0x000000))
            .hover([](VisualStyle& s) { s.background = rgb(0xffffff); })
            .cursor(CursorStyle::PointingHand)
            .on_hover([&](bool hovered, Window&, App&) { fp->log.push_back(hovered ? "enter" : "leave"); }));
  });
  fp = &f;
  f.t.simulate_mouse_move(f.id(), {10, 10});
  // The root paints no quad, so index 0 is the item. The scene read here already has the hover
  // style, with no draw asked for by the test.
  EXPECT_EQ(f.t.scene(f.id()).quads[0].background, rgb(0xffffff));
  EXPECT_EQ(f.t.window(f.id()).cursor_style(), CursorStyle::PointingHand);
  EXPECT_EQ(f.t.platform_window(f.id()).cursor_style(), CursorStyle::PointingHand);
  // A second move within the item must not log another "enter"; the next move leaves it.
  f.t.simulate_mouse_move(f.id(), {20, 10});
  f.t.simulate_mouse_move(f.id(), {200, 100});
  EXPECT_EQ(f.take(), (Log{"enter", "leave"}));
  EXPECT_EQ(f.t.scene(f.id()).quads[0].background, rgb(0x000000));
  EXPECT_EQ(f.t.window(f.id()).cursor_style(), CursorStyle::Arrow);
  EXPECT_EQ(f.t.platform_window(f.id()).cursor_style(), CursorStyle::Arrow);
}

// A box that listens for clicks and for hover keeps two kinds of state
// under one id; keying state by id alone used to abort here.
TEST(Elements, OneBoxKeepsClickAndHoverStateTogether) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().child(
        div().id("item").w(px(100)).h(px(40))
            .on_click([&](const ClickEvent& e, Window&, App&) {
              fp->log.push_back("click x" + std::to_string(e.up.click_count));
            })
            .on_hover([&](bool hovered, Window&, App&) { fp->log.push_back(hovered ? "enter" : "leave"); }));
  });
  fp = &f;
  f.t.simulate_mouse_move(f.id(), {10, 10});
  // The click lands while the pointer is already over the item, so no second "enter" appears
  // between the entries.
  f.t.click_on(f.id(), "item");
  f.t.simulate_mouse_move(f.id(), {200, 100});
  EXPECT_EQ(f.take(), (Log{"enter", "click x1", "leave"}));
}

TEST(Elements, OccludingOverlayHidesWhatIsUnderneath) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    auto logger = [&](const char* what) {
      return [&, what](const MouseDownEvent&, Window&, App&) { fp->log.push_back(what); };
    };
    return div().size_full().relative().children(
        div().w(px(200)).h(px(200)).on_mouse_down(MouseButton::Left, logger("under")),
        div().absolute().left(px(0)).top(px(0)).w(px(100)).h(px(100)).occlude()
            .on_mouse_down(MouseButton::Left, logger("overlay")));
  });
  fp = &f;
  // 50, 50 lies in both boxes and must reach the overlay alone. 150, 150 is past the overlay's 100
  // px but still in the 200 px box below it.
  f.t.simulate_click(f.id(), {50, 50});
  f.t.simulate_click(f.id(), {150, 150});
  EXPECT_EQ(f.take(), (Log{"overlay", "under"}));
}

TEST(Elements, ClippedChildIsNotHitOutsideItsParent) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().child(div().w(px(100)).h(px(100)).overflow_hidden().child(
        div().w(px(300)).h(px(50)).shrink(0).on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) {
          fp->log.push_back("hit");
        })));
  });
  fp = &f;
  // x 250 is within the child's own 300 px but beyond the parent's 100 px clip, so of these two
  // clicks just the second may log a hit.
  f.t.simulate_click(f.id(), {250, 20});
  f.t.simulate_click(f.id(), {50, 20});
  EXPECT_EQ(f.take(), (Log{"hit"}));
}

TEST(Elements, ScrollWheelAndWindowLevelMoveListeners) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full()
        .capture_any_mouse_move([&](const MouseMoveEvent& e, Window&, App&) {
          fp->log.push_back("move " + std::to_string(static_cast<int>(e.position.x)));
        })
        .child(div().w(px(100)).h(px(100)).on_scroll_wheel([&](const ScrollWheelEvent& e, Window&, App&) {
          // A delta in lines is turned into pixels with the line height passed here: -3 lines at
          // 20 px give -60.
          fp->log.push_back("scroll " + std::to_string(static_cast<int>(e.delta.pixels(20).y)));
        }));
  });
  fp = &f;
  f.t.simulate_scroll(f.id(), {50, 50}, {ScrollDelta::Unit::Lines, {0, -3}});
  // x 150 is outside the 100 px box, so its wheel listener stays silent, while the root's capture
  // listener still sees the pointer move that comes with the scroll.
  f.t.simulate_scroll(f.id(), {150, 50}, {ScrollDelta::Unit::Pixels, {0, 5}});
  EXPECT_EQ(f.take(), (Log{"move 50", "scroll -60", "move 150"}));
}

TEST(Elements, DroppedPathsReachTheBoxUnderThePointer) {
  Fixture* fp = nullptr;
  Fixture f([&](Window&, Context<Scratch>&) -> AnyElement {
    return div().size_full().child(div().w(px(100)).h(px(100)).on_drop_paths(
        [&](const FileDropEvent& e, Window&, App&) {
          for (const auto& p : e.paths) fp->log.push_back(p);
        }));
  });
  fp = &f;
  // This drop misses the 100 px box, and its path must not turn up in the log.
  f.t.simulate_file_drop(f.id(), {200, 200}, {"/tmp/missed"});
  f.t.simulate_file_drop(f.id(), {50, 50}, {"/tmp/a b", "/tmp/c"});
  EXPECT_EQ(f.take(), (Log{"/tmp/a b", "/tmp/c"}));
}

struct Count {
  int frames = 0;
};

TEST(Elements, ElementStateLivesWhileTheIdIsRendered) {
  std::vector<int> seen;
  bool show = true;
  auto build = [&](Window& w, Context<Scratch>&) -> AnyElement {
    if (show) {
      w.push_element_id("counter");
      // The state belongs to the id pushed just before, so the lookup has to sit between push and
      // pop. A first lookup creates a Count with frames at 0, which makes the first value seen 1.
      seen.push_back(++w.element_state<Count>()->frames);
      w.pop_element_id();
    }
    return div();
  };
  // Opening the window already renders once, so the two draws that follow bring the count to 3.
  Fixture f(build);
  f.t.draw(f.id());
  f.t.draw(f.id());
  show = false;
  // One frame that does not ask for the id is enough to drop its state; the next frame with it
  // starts again at 1.
  f.t.draw(f.id());
  show = true;
  f.t.draw(f.id());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 1}));
}

TEST(ElementsDeathTest, ClickOnAnElementWithoutAHitboxFailsTheTest) {
  // In this style the child process runs the test binary afresh up to the death statement instead
  // of continuing from a plain fork, which matters if threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fixture is built inside the statement, so the window belongs to the child process that is
  // expected to die. The div has an id but no listeners, and the pattern is matched against what
  // the child writes to stderr.
  EXPECT_DEATH(
      {
        Fixture f([](Window&, Context<Scratch>&) -> AnyElement { return div().id("plain").size_full(); });
        f.t.click_on(f.id(), "plain");
      },
      "no hitbox");
}

}  // namespace
