/*
 * Tests the step from resolved keymap rows to live bindings in the UI framework. The first test
 * builds bindings and inspects them directly; the others install them in a test app, whose window
 * shows a small view with a terminal and a file tree, and then type keys. Action handlers and key
 * listeners write to one shared record, which the fixture hands back and empties after each round
 * of typing, so a result holds only what that round caused.
 */
#include "keymap/resolve/key_bindings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keymap/actions.hpp"
#include "ui/app.hpp"
#include "ui/test/test_app.hpp"

namespace zelta::keymap {
namespace {

TEST(BuildKeyBindings, KeepsOrderSharesOnePredicatePerContextAndSkipsWhatCannotBind) {
  const std::vector<ResolvedBinding> resolved = {
      {"ctrl-w h", "pane::focus_left", false, KeymapContext::Root},
      {"j", "tree::down", false, KeymapContext::FileTree},
      {"ctrl-q", "no::such_id", true, KeymapContext::Root},        // no registry row
      {"ctrl-w bogus-h", "app::quit", true, KeymapContext::Root},  // does not parse
      {"ctrl-shift-p", "app::palette", true, KeymapContext::Root},
  };
  const auto bindings = build_key_bindings(resolved);
  // Five rows go in and three come out: the two that cannot bind are dropped without stopping the
  // rest, so app::palette moves from index 4 to index 2.
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_TRUE(*bindings[0].action == FocusPaneLeft{});
  EXPECT_TRUE(*bindings[1].action == TreeDown{});
  EXPECT_TRUE(*bindings[2].action == CommandPalette{});
  ASSERT_EQ(bindings[0].keystrokes.size(), 2u);
  EXPECT_EQ(bindings[0].keystrokes[1].key, "h");
  EXPECT_TRUE(bindings[2].keystrokes[0].modifiers.shift);
  // Compares the pointers, not the predicates' meaning, so two equal but separate objects would
  // fail.
  EXPECT_EQ(bindings[0].predicate, bindings[2].predicate);  // one object for Root
  EXPECT_NE(bindings[0].predicate, bindings[1].predicate);
  ASSERT_NE(bindings[1].predicate, nullptr);
  EXPECT_TRUE(bindings[1].predicate->eval(std::vector{ui::KeyContext::parse("FileTree")}));
  EXPECT_FALSE(bindings[1].predicate->eval(std::vector{ui::KeyContext::parse("Root")}));
}

// What reached the window: action names and the keys of unbound key presses.
struct Seen {
  std::vector<std::string> actions;
  std::vector<std::string> keys;
};

template <class A>
auto record(std::shared_ptr<Seen> seen) {
  // Holds the shared pointer by value, so the handler can still write to the record after record()
  // has returned.
  return [seen](const A&, ui::Window&, ui::App&) { seen->actions.emplace_back(A::action_name); };
}

// A root view around a terminal and a file tree, each focusable, with the
// key contexts Zelta's views declare.
class Shell {
 public:
  Shell(std::shared_ptr<Seen> seen, ui::FocusHandle terminal, ui::FocusHandle tree)
      : seen_(std::move(seen)), terminal_(std::move(terminal)), tree_(std::move(tree)) {}

  ui::AnyElement render(ui::Window&, ui::Context<Shell>&) {
    // Sees a key press only when no binding has used it up; the tests read an empty keys list as
    // proof that a binding took the keys.
    auto keys = [seen = seen_](const ui::KeyDownEvent& e, ui::Window&, ui::App&) {
      seen->keys.push_back(e.keystroke.key);
    };
    // The handlers sit on the root element, so an action reaches them whichever child has focus.
    // The context of the focused child then decides which binding applies, and with it which
    // action arrives.
    return ui::div()
        .key_context("Root")
        .on_action<SplitRight>(record<SplitRight>(seen_))
        .on_action<FocusPaneLeft>(record<FocusPaneLeft>(seen_))
        .on_action<Copy>(record<Copy>(seen_))
        .on_action<TreeCopyPath>(record<TreeCopyPath>(seen_))
        .on_action<TreeDown>(record<TreeDown>(seen_))
        .child(ui::div().key_context("Terminal").track_focus(terminal_).on_key_down(keys))
        .child(ui::div().key_context("FileTree").track_focus(tree_).on_key_down(keys));
  }

 private:
  std::shared_ptr<Seen> seen_;
  ui::FocusHandle terminal_;
  ui::FocusHandle tree_;
};

class InstalledKeymap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view gets the fixture's own focus handles and record, which is how type() can focus its
    // elements and read what they received.
    window_ = t_.open_window<Shell>([this](ui::Window&, ui::App& app) {
                  return app.new_entity<Shell>(
                      [this](ui::Context<Shell>&) { return Shell(seen_, terminal_, tree_); });
                }).id();
  }

  // Focuses `where`, types `keys` and returns what arrived, then forgets it.
  Seen type(const ui::FocusHandle& where, std::string_view keys) {
    t_.window(window_).focus(where);
    // Lets the app process the focus change before the keys arrive, as they go to the focused
    // element.
    t_.run_until_idle();
    t_.simulate_keystrokes(window_, keys);
    // Empties the record but keeps the object: the view's handlers hold the same pointer, and
    // giving seen_ a new object would cut them off.
    return std::exchange(*seen_, Seen{});
  }

  ui::test::TestApp t_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  ui::FocusHandle terminal_;
  ui::FocusHandle tree_;
  ui::WindowId window_ = 0;
};

using Names = std::vector<std::string>;

TEST_F(InstalledKeymap, UserChordDispatchesItsActionAndBareKeysReachTheListener) {
  config::KeymapConfig config;
  // Overrides a built-in chord, which otherwise runs FocusPaneLeft, so SplitRight can only come
  // from the user entry.
  config.root["ctrl-w h"] = "pane::split_right";
  install_key_bindings(t_.app(), resolve_keymap(config));

  Seen seen = type(terminal_, "ctrl-w h");
  EXPECT_EQ(seen.actions, Names{"zelta::SplitRight"});
  // Neither stroke of the chord may leak to the listener, not even the ctrl-w that only starts it.
  EXPECT_TRUE(seen.keys.empty());

  seen = type(terminal_, "j");
  EXPECT_TRUE(seen.actions.empty());
  EXPECT_EQ(seen.keys, Names{"j"});

  // The deeper context of the focused element wins over Root.
  EXPECT_EQ(type(terminal_, "ctrl-shift-c").actions, Names{"zelta::Copy"});
  EXPECT_EQ(type(tree_, "ctrl-shift-c").actions, Names{"zelta::TreeCopyPath"});
  seen = type(tree_, "j");
  EXPECT_EQ(seen.actions, Names{"zelta::TreeDown"});
  EXPECT_TRUE(seen.keys.empty());
  // Root bindings still apply with the tree focused.
  EXPECT_EQ(type(tree_, "ctrl-w h").actions, Names{"zelta::SplitRight"});
}

TEST_F(InstalledKeymap, InstallingAgainReplacesEveryBinding) {
  config::KeymapConfig config;
  config.root["ctrl-w h"] = "pane::split_right";
  install_key_bindings(t_.app(), resolve_keymap(config));
  install_key_bindings(t_.app(), resolve_keymap({}));
  // Exactly the number of built-in rows: bindings left over from the first install would make it
  // larger.
  EXPECT_EQ(t_.app().keymap().bindings().size(), 128u);
  EXPECT_EQ(type(terminal_, "ctrl-w h").actions, Names{"zelta::FocusPaneLeft"});

  config = {};
  // With the defaults replaced and no user entries nothing is bound, so ctrl-shift-c reaches the
  // listener, which records the key "c" without its modifiers.
  config.replace_defaults = true;
  install_key_bindings(t_.app(), resolve_keymap(config));
  const Seen seen = type(terminal_, "ctrl-shift-c");
  EXPECT_TRUE(seen.actions.empty());
  EXPECT_EQ(seen.keys, Names{"c"});
}

}  // namespace
}  // namespace zelta::keymap
