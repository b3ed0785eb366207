// Key bindings and actions dispatched through a window of the headless back
// end: context precedence, multi-keystroke sequences, replay of unbound
// keys, bubbling and the application fallback.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"

namespace {

using namespace std::chrono_literals;
using ui::AnyElement;
using ui::Context;
using ui::Window;

struct SplitRightTest final : ui::UnitAction<SplitRightTest> {
  static constexpr std::string_view action_name = "test::SplitRight";
};
struct FocusLeft final : ui::UnitAction<FocusLeft> {
  static constexpr std::string_view action_name = "test::FocusLeft";
};
struct Copy final : ui::UnitAction<Copy> {
  static constexpr std::string_view action_name = "test::Copy";
};
struct CopyPath final : ui::UnitAction<CopyPath> {
  static constexpr std::string_view action_name = "test::CopyPath";
};
struct Top final : ui::UnitAction<Top> {
  static constexpr std::string_view action_name = "test::Top";
};
// No view listens for this action and its binding has no context, so the handler that one test
// registers on the application is what takes it.
struct Quit final : ui::UnitAction<Quit> {
  static constexpr std::string_view action_name = "test::Quit";
};
// Bound to ctrl-u by the fixture, but neither the views nor the application listen for it, which
// makes it the matched binding that nobody takes.
struct Unhandled final : ui::UnitAction<Unhandled> {
  static constexpr std::string_view action_name = "test::Unhandled";
};

// Root (context "Root") > pane (context "Terminal", focusable) > optional
// inner tree (context "FileTree", focusable). Every listener logs.
struct Pane {
  ui::FocusHandle focus;
  ui::FocusHandle tree_focus;
  // Decides whether the tree is attached on the next render. Tests set it in the same update that
  // focuses tree_focus, so the focused element exists once the window is drawn again.
  bool with_tree = false;
  bool pane_propagates_copy = false;
  // Borrowed from the fixture and shared with Root. One log for both views is what lets the tests
  // check the order of entries between them.
  std::vector<std::string>* log;

  AnyElement render(Window&, Context<Pane>& cx) {
    auto tree = ui::div()
                    .key_context("FileTree")
                    .track_focus(tree_focus)
                    .on_action<CopyPath>(cx.listener([](Pane& p, const CopyPath&, Window&, Context<Pane>&) {
                      p.log->push_back("tree: copy path");
                    }))
                    .on_action<Top>(cx.listener([](Pane& p, const Top&, Window&, Context<Pane>&) {
                      p.log->push_back("tree: top");
                    }))
                    .on_key_down(cx.listener([](Pane& p, const ui::KeyDownEvent& e, Window&, Context<Pane>& cx) {
                      p.log->push_back("tree key: " + e.keystroke.to_string());
                      // Key events go on bubbling unless they are stopped. Without this call the
                      // pane around the tree would log the same key a second time.
                      cx.app().stop_propagation();
                    }));
    auto pane = ui::div()
                    .key_context("Terminal")
                    .track_focus(focus)
                    .on_action<Copy>(cx.listener([](Pane& p, const Copy&, Window&, Context<Pane>& cx) {
                      p.log->push_back("pane: copy");
                      // Actions work the other way round from key events: the first listener ends
                      // the dispatch unless it calls propagate, and only then does the root's Copy
                      // listener run.
                      if (p.pane_propagates_copy) cx.app().propagate();
                    }))
                    .on_key_down(cx.listener([](Pane& p, const ui::KeyDownEvent& e, Window&, Context<Pane>& cx) {
                      p.log->push_back("pane key: " + e.keystroke.to_string() + " text '" + e.keystroke.text + "'");
                      cx.app().stop_propagation();
                    }));
    // As a child of the pane, a focused tree gives the context stack Root, Terminal, FileTree, so
    // bindings for FileTree are the deepest ones.
    if (with_tree) pane = std::move(pane).child(std::move(tree));
    return pane;
  }
};

struct Root {
  ui::Entity<Pane> pane;
  std::vector<std::string>* log;
  // With a value, the root holds the keyboard and passes on these keys.
  std::optional<std::vector<std::string>> grab_passes;

  AnyElement render(Window&, Context<Root>& cx) {
    auto root = ui::div();
    // The grab is chosen at render time, so setting or resetting grab_passes takes effect only
    // after the root has been notified and drawn again.
    if (grab_passes)
      root = std::move(root).grab_keys(
          cx.listener([](Root& r, const ui::KeyDownEvent& e, Window&, Context<Root>& cx) {
            const std::string key = e.keystroke.to_string();
            r.log->push_back("grab: " + key);
            // A key that is not listed ends here. With the list {"ctrl-w", "h"}, pressing v logs
            // "grab: v" and reaches neither the bindings nor the pane.
            if (std::find(r.grab_passes->begin(), r.grab_passes->end(), key) != r.grab_passes->end())
              cx.app().propagate();
          }));
    return std::move(root)
        .key_context("Root")
        .on_action<SplitRightTest>(cx.listener([](Root& r, const SplitRightTest&, Window&, Context<Root>&) {
          r.log->push_back("root: split right");
        }))
        .on_action<FocusLeft>(cx.listener([](Root& r, const FocusLeft&, Window&, Context<Root>&) {
          r.log->push_back("root: focus left");
        }))
        .on_action<Copy>(cx.listener([](Root& r, const Copy&, Window&, Context<Root>&) {
          r.log->push_back("root: copy");
        }))
        .capture_key_down([log = log](const ui::KeyDownEvent& e, Window&, ui::App&) {
          // Capture runs from the root inwards, before the bubbling listeners of the pane and the
          // tree. Keys used up by a binding do not get here, so this entry in a log shows that a
          // key was delivered as typing.
          log->push_back("root capture: " + e.keystroke.to_string());
        })
        .child(pane);
  }
};

std::shared_ptr<const ui::KeyContextPredicate> context(std::string_view name) {
  return ui::KeyContextPredicate::parse(name);
}

// The result of make is dereferenced at once, so the keys must parse. An empty ctx becomes a null
// predicate, which leaves the binding free of any context.
ui::KeyBinding bind(std::string_view keys, ui::BoxedAction action, std::string_view ctx) {
  return *ui::KeyBinding::make(keys, std::move(action), ctx.empty() ? nullptr : context(ctx));
}

class KeyDispatch : public ::testing::Test {
 protected:
  KeyDispatch() {
    window = t.open_window<Root>([this](Window& w, ui::App& app) {
      // The braces fill the fields of Pane by position, so a field added to Pane must be added
      // here in the same place.
      auto pane = app.new_entity<Pane>([this](Context<Pane>&) { return Pane{{}, {}, false, false, &log}; });
      // Gives the pane the focus from the start, so each test begins with the path Root, Terminal
      // and the pane's listeners hear the typed keys.
      pane.read(app).focus.focus(w);
      return app.new_entity<Root>([&](Context<Root>&) { return Root{pane, &log, std::nullopt}; });
    });
    // The overlaps are deliberate: ctrl-w is a prefix of two bindings and bound to nothing by
    // itself, ctrl-shift-c means Copy under Root but CopyPath in the tree, and g is a prefix only
    // inside the tree.
    t.app().bind_keys({
        bind("ctrl-w v", SplitRightTest{}, "Root"),
        bind("ctrl-w h", FocusLeft{}, "Root"),
        bind("ctrl-shift-c", Copy{}, "Root"),
        bind("ctrl-shift-c", CopyPath{}, "FileTree"),
        bind("g g", Top{}, "FileTree"),
        bind("ctrl-q", Quit{}, ""),
        bind("ctrl-u", Unhandled{}, "Root"),
    });
  }
  void press(std::string_view keys) { t.simulate_keystrokes(window.id(), keys); }
  // Empties the log as it reads it, so each expectation covers just the entries made since the
  // previous call.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }
  // Changes the root and then draws the window again. The notify marks the view as changed and
  // run_until_idle lets the new frame be made, so the next press meets the new listeners.
  void with_root(auto f) {
    window.update(t, [&](Root& r, Window&, Context<Root>& cx) {
      f(r);
      cx.notify();
    });
    t.run_until_idle();
  }
  // The window handle leads to Root, so the pane is reached by a nested update. The pane's own
  // context is notified, as it is the pane whose state has changed.
  void with_pane(auto f) {
    window.update(t, [&](Root& r, Window& w, Context<Root>& cx) {
      r.pane.update(cx, [&](Pane& p, Context<Pane>& pcx) {
        f(p, w, pcx);
        pcx.notify();
      });
    });
    t.run_until_idle();
  }

  // Declared before the application so that it is destroyed after it: the views and their
  // listeners keep pointers to this vector.
  std::vector<std::string> log;
  ui::test::TestApp t;
  ui::WindowHandle<Root> window;
};

using Log = std::vector<std::string>;

TEST_F(KeyDispatch, TwoKeystrokeBindingWaitsForTheSecondKey) {
  press("ctrl-w");
  EXPECT_EQ(take_log(), Log{}) << "the prefix is held back";
  EXPECT_EQ(t.window(window.id()).pending_keystrokes().size(), 1u);
  press("v");
  EXPECT_EQ(take_log(), Log{"root: split right"});
  EXPECT_TRUE(t.window(window.id()).pending_keystrokes().empty());
}

TEST_F(KeyDispatch, PrefixFollowedByAnUnboundKeyReplaysBothAsTyping) {
  // ctrl-w waits, and x completes neither "ctrl-w v" nor "ctrl-w h". Both keys are then delivered
  // in the order typed, the chord with empty text.
  press("ctrl-w x");
  EXPECT_EQ(take_log(), (Log{"root capture: ctrl-w", "pane key: ctrl-w text ''", "root capture: x",
                             "pane key: x text 'x'"}));
}

TEST_F(KeyDispatch, RepeatedPrefixReplaysTheFirstAndWaitsAgain) {
  // The second ctrl-w completes nothing, so the first is typed, but the second is itself a prefix
  // and starts a new wait. That is why only one pair of entries appears and h still completes
  // "ctrl-w h".
  press("ctrl-w ctrl-w");
  EXPECT_EQ(take_log(), (Log{"root capture: ctrl-w", "pane key: ctrl-w text ''"}));
  press("h");
  EXPECT_EQ(take_log(), Log{"root: focus left"});
}

TEST_F(KeyDispatch, PendingPrefixGivesUpAfterOneSecond) {
  press("ctrl-w");
  // One millisecond short of the limit nothing has been replayed; the next millisecond reaches the
  // full second and the prefix is typed.
  t.advance_clock(999ms);
  EXPECT_EQ(take_log(), Log{});
  t.advance_clock(1ms);
  EXPECT_EQ(take_log(), (Log{"root capture: ctrl-w", "pane key: ctrl-w text ''"}));
  press("v");
  EXPECT_EQ(take_log(), (Log{"root capture: v", "pane key: v text 'v'"})) << "matched from scratch";
}

TEST_F(KeyDispatch, FocusChangeDropsPendingKeystrokes) {
  press("ctrl-w");
  // The pane regains the focus for a moment, but the update ends with nothing focused. The next
  // update restores it, so v is pressed with the same focus as ctrl-w was and yet finds no prefix
  // waiting.
  with_pane([](Pane& p, Window& w, Context<Pane>&) { w.blur(); p.focus.focus(w); w.blur(); });
  with_pane([](Pane& p, Window& w, Context<Pane>&) { p.focus.focus(w); });
  EXPECT_TRUE(t.window(window.id()).pending_keystrokes().empty());
  press("v");
  EXPECT_EQ(take_log(), (Log{"root capture: v", "pane key: v text 'v'"}));
  t.advance_clock(2s);
  EXPECT_EQ(take_log(), Log{}) << "the dropped prefix is not replayed later";
}

TEST_F(KeyDispatch, DeeperContextBindingWinsOverTheOuterOne) {
  with_pane([](Pane& p, Window& w, Context<Pane>&) {
    p.with_tree = true;
    p.tree_focus.focus(w);
  });
  // Both bindings of this chord hold here, Copy through Root and CopyPath through FileTree, and
  // the deeper context decides.
  press("ctrl-shift-c");
  EXPECT_EQ(take_log(), Log{"tree: copy path"});
  // The tree stays in the window, since with_tree is still true. Only the focus moves, which shows
  // that contexts come from the focus path and not from everything drawn.
  with_pane([](Pane& p, Window& w, Context<Pane>&) { p.focus.focus(w); });
  press("ctrl-shift-c");
  EXPECT_EQ(take_log(), Log{"pane: copy"}) << "outside the tree the Root binding applies";
}

TEST_F(KeyDispatch, BareKeySequenceOnlyInsideItsContext) {
  with_pane([](Pane& p, Window& w, Context<Pane>&) {
    p.with_tree = true;
    p.tree_focus.focus(w);
  });
  press("g g");
  EXPECT_EQ(take_log(), Log{"tree: top"});
  // The first g waits for a second one, x breaks the sequence, and both are replayed to the tree,
  // whose listener keeps them from the pane.
  press("g x");
  EXPECT_EQ(take_log(), (Log{"root capture: g", "tree key: g", "root capture: x", "tree key: x"}));
  with_pane([](Pane& p, Window& w, Context<Pane>&) { p.focus.focus(w); });
  // With FileTree off the path g starts no binding, so it is typed at once, without the one second
  // wait.
  press("g");
  EXPECT_EQ(take_log(), (Log{"root capture: g", "pane key: g text 'g'"}));
}

TEST_F(KeyDispatch, ActionBubblesToTheNearestListenerUnlessItPropagates) {
  press("ctrl-shift-c");
  EXPECT_EQ(take_log(), Log{"pane: copy"});
  with_pane([](Pane& p, Window&, Context<Pane>&) { p.pane_propagates_copy = true; });
  press("ctrl-shift-c");
  EXPECT_EQ(take_log(), (Log{"pane: copy", "root: copy"}));
}

TEST_F(KeyDispatch, ApplicationHandlerRunsWhenNoViewTakesTheAction) {
  int quits = 0;
  t.app().on_action<Quit>([&](const Quit&, ui::App&) { ++quits; });
  press("ctrl-q");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(take_log(), Log{});
  // A view listener on the path comes first.
  t.app().on_action<Copy>([&](const Copy&, ui::App&) { log.push_back("app: copy"); });
  press("ctrl-shift-c");
  // The pane's Copy listener does not propagate, so the application handler adds no "app: copy"
  // entry.
  EXPECT_EQ(take_log(), Log{"pane: copy"});
}

// Issue 16: a matched binding whose action had no listener was handed on as
// an unbound key, so a terminal pane sent Ctrl+Shift+C (copy, no handler
// yet) to its shell as ^C and killed the running command.
TEST_F(KeyDispatch, BoundActionThatNobodyTakesEndsTheKeysThere) {
  // The log is not read until after the next press, so the expectation there also proves that this
  // key left no entry.
  press("ctrl-u");
  // Behind a prefix it does not complete, the prefix is typed and the
  // bound key still is not.
  press("ctrl-w ctrl-u");
  EXPECT_EQ(take_log(), (Log{"root capture: ctrl-w", "pane key: ctrl-w text ''"}));
  // The untaken ctrl-u leaves nothing pending behind it, so x is matched afresh and typed.
  press("ctrl-u x");
  EXPECT_EQ(take_log(), (Log{"root capture: x", "pane key: x text 'x'"}));
}

TEST_F(KeyDispatch, DispatchFromCodeGoesAlongTheFocusPathAfterTheEvent) {
  // The call is made while the pane is being updated, and the action ends up in that same pane's
  // listener. with_pane runs the application until idle, so the log can be read straight after it.
  with_pane([](Pane&, Window& w, Context<Pane>&) { w.dispatch_action(Copy{}); });
  EXPECT_EQ(take_log(), Log{"pane: copy"});
}

TEST_F(KeyDispatch, LaterBindingOfTheSameKeysAndContextWins) {
  t.app().bind_keys({bind("ctrl-w v", FocusLeft{}, "Root")});
  press("ctrl-w v");
  EXPECT_EQ(take_log(), Log{"root: focus left"});
  t.app().clear_key_bindings();
  // With the bindings gone ctrl-w is no prefix any more and is typed immediately, with no need to
  // advance the clock.
  press("ctrl-w");
  EXPECT_EQ(take_log(), (Log{"root capture: ctrl-w", "pane key: ctrl-w text ''"}));
}

TEST_F(KeyDispatch, TypedTextReachesTheFocusedView) {
  // The text is turned into the keystrokes of a US layout: "A" arrives as shift-a and "+" as
  // shift-=, each carrying the character it types.
  t.simulate_input(window.id(), "A+");
  EXPECT_EQ(take_log(), (Log{"root capture: shift-a", "pane key: shift-a text 'A'", "root capture: shift-=",
                             "pane key: shift-= text '+'"}));
}

// An open menu holds the keyboard. Before grabs, bound chords went past it
// to the bindings and acted behind the menu, and unbound keys reached the
// focused view as typing.
TEST_F(KeyDispatch, AGrabHearsEveryKeyFirstAndPassesOnlyWhatItChoosesToTheBindings) {
  with_root([](Root& r) { r.grab_passes = std::vector<std::string>{"ctrl-w", "h"}; });
  // The first two chords are bound and x is not. None is on the list, so no action runs and
  // nothing is typed.
  press("ctrl-shift-c ctrl-q x");
  EXPECT_EQ(take_log(), (Log{"grab: ctrl-shift-c", "grab: ctrl-q", "grab: x"}));
  press("ctrl-w h");
  EXPECT_EQ(take_log(), (Log{"grab: ctrl-w", "grab: h", "root: focus left"}));
  // A prefix it passed is dropped, not typed, when the next key is held
  // back, when that key completes nothing, or when the wait ends.
  press("ctrl-w v");
  EXPECT_TRUE(t.window(window.id()).pending_keystrokes().empty());
  press("ctrl-w");
  t.advance_clock(2s);
  // By now the wait for ctrl-w has ended, so h is passed on but completes nothing. It is not typed
  // into the pane either, and its only trace is "grab: h".
  press("h");
  EXPECT_EQ(take_log(), (Log{"grab: ctrl-w", "grab: v", "grab: ctrl-w", "grab: h"}));

  // Clearing the list takes the grab away, after which bindings and typing work as before.
  with_root([](Root& r) { r.grab_passes.reset(); });
  press("ctrl-w v x");
  EXPECT_EQ(take_log(), (Log{"root: split right", "root capture: x", "pane key: x text 'x'"}));
}

}  // namespace
