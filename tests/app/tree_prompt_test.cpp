// The tree's name prompts through the root view's overlay: the typed text,
// trimmed, reaches the tree's operation once the overlay is confirmed.

#include "keymap/resolve/key_bindings.hpp"
#include "root_fixture.hpp"
#include "tree/mod/operations.hpp"

namespace zelta::app::test {
namespace {

class TreePromptTest : public RootViewTest {
 protected:
  void open_keyed() {
    config::Config config;
    keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
    open(std::move(config));
  }
  // The tree asks for a name in `dir` and the user types `text`, then Enter.
  void add_in(const fs::path& dir, std::string_view text) {
    root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
      tree::prompt_add(t, t.root(), dir.string(), cx);
    });
    t_.run_until_idle();
    ASSERT_TRUE(root().overlay().has_value());
    t_.simulate_input(window_.id(), text);
    t_.simulate_keystrokes(window_.id(), "enter");
    t_.run_until_idle();
    EXPECT_FALSE(root().overlay().has_value());
  }
};

TEST_F(TreePromptTest, ConfirmingAnAddPromptCreatesTheTrimmedName) {
  open_keyed();
  fs::create_directories(home() / "src");
  add_in(home() / "src", "  notes/  ");
  EXPECT_TRUE(fs::is_directory(home() / "src/notes"));
  add_in(home() / "src", "   ");  // blank: nothing to do
  EXPECT_EQ(std::distance(fs::directory_iterator(home() / "src"), {}), 1);
}

// Issue 30's testers: the title of a prompt about a name with a line
// break in it broke over two lines; it shows the break's picture, as the
// entry's row does.
TEST_F(TreePromptTest, ATitleShowsControlCharactersOfTheNameAsPictures) {
  open_keyed();
  const fs::path odd = home() / "ctl\nname";
  fs::create_directories(odd);
  root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
    tree::prompt_add(t, t.root(), odd.string(), cx);
  });
  t_.run_until_idle();
  ASSERT_TRUE(root().overlay().has_value());
  const auto* prompt = std::get_if<overlays::Prompt>(&*root().overlay());
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title, "New file or directory in ctl\u240aname/");
}

}  // namespace
}  // namespace zelta::app::test
