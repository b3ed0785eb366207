/*
 * Checks how the keymap section becomes one set of bindings per context plus the replace_defaults
 * flag. Most tests call the section parser through parse_keymap, which exposes its plain string
 * error. The others read a whole configuration, to show that absent, empty and inline forms agree.
 * Keys are walked in sorted order, and that decides both which duplicate binding wins and which
 * error is reported.
 */
#include "config/schema/keymap_section.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace config {
namespace {

using Bindings = KeymapConfig::Bindings;

// Runs only the TOML parser and the section parser, so no other section's rules can interfere.
Result<KeymapConfig, std::string> parse_keymap(std::string_view text) {
  const toml::Parsed parsed = toml::parse(text);
  if (!parsed.ok()) {
    // A non-fatal failure, because gtest's fatal ones cannot be used in a function that returns a
    // value. The default that follows merely lets the caller carry on in a test already marked
    // failed.
    ADD_FAILURE() << parsed.error().message;
    return KeymapConfig{};
  }
  const toml::Value* keymap = parsed->find("keymap");
  if (keymap == nullptr) return KeymapConfig{};
  return parse_keymap_section(*keymap);
}

TEST(KeymapSection, AbsentOrEmptyIsTheDefault) {
  EXPECT_EQ(test::read_ok("").keymap, KeymapConfig{});
  EXPECT_EQ(test::read_ok("[keymap]").keymap, KeymapConfig{});
}

TEST(KeymapSection, EveryContextAndDirectPairs) {
  // Pairs written straight under [keymap] go to root, while each named table fills the context of
  // the same name. The empty action of "ctrl-x" is kept as an entry and not dropped, since it
  // means unbind.
  auto keymap = parse_keymap(
      "[keymap]\n"
      "replace_defaults = true\n"
      "\"ctrl-shift-t\" = \"workspace::new_tab\"\n"
      "\"ctrl-x\" = \"\"\n"
      "[keymap.terminal]\n\"ctrl-c\" = \" terminal::copy \"\n"
      "[keymap.terminal_vi]\ny = \"vi::yank\"\n"
      "[keymap.file_tree]\nd = \"tree::delete\"\n"
      "[keymap.workspaces]\nr = \"workspaces::rename\"\n"
      "[keymap.overlay]\nescape = \"overlay::dismiss\"\n");
  ASSERT_TRUE(keymap.ok()) << keymap.error();
  EXPECT_TRUE(keymap->replace_defaults);
  EXPECT_EQ(keymap->root, (Bindings{{"ctrl-shift-t", "workspace::new_tab"}, {"ctrl-x", ""}}));
  EXPECT_EQ(keymap->terminal, (Bindings{{"ctrl-c", " terminal::copy "}}));  // as written
  EXPECT_EQ(keymap->terminal_vi, (Bindings{{"y", "vi::yank"}}));
  EXPECT_EQ(keymap->file_tree, (Bindings{{"d", "tree::delete"}}));
  EXPECT_EQ(keymap->workspaces, (Bindings{{"r", "workspaces::rename"}}));
  EXPECT_EQ(keymap->overlay, (Bindings{{"escape", "overlay::dismiss"}}));
}

TEST(KeymapSection, KeysAreWalkedInByteOrderNotFileOrder) {
  // "ctrl-a" sorts before "root": the [keymap.root] value is read later and
  // wins. "shift-a" sorts after "root": the direct pair wins, although the
  // file writes it first.
  auto keymap = parse_keymap(
      "[keymap]\n"
      "\"shift-a\" = \"direct::shift\"\n"
      "\"ctrl-a\" = \"direct::ctrl\"\n"
      "[keymap.root]\n"
      "\"ctrl-a\" = \"table::ctrl\"\n"
      "\"shift-a\" = \"table::shift\"\n");
  ASSERT_TRUE(keymap.ok()) << keymap.error();
  EXPECT_EQ(keymap->root, (Bindings{{"ctrl-a", "table::ctrl"}, {"shift-a", "direct::shift"}}));
}

TEST(KeymapSection, Refusals) {
  struct Case {
    std::string text, message;
  };
  // This order is part of the expected message, so a new context must be added here in the place
  // where the parser lists it.
  const std::string contexts = "root, terminal, terminal_vi, file_tree, workspaces, overlay";
  // A key's value decides how it is taken: a table must name a known context, anything else must
  // be an action string. The key replace_defaults is held back from both, so even a table under it
  // gets the true-or-false message. Context names match whole and by case, which rules out
  // "overlay_list" and "Terminal". A datetime here is neither table nor string and is refused.
  const Case cases[] = {
      {"[keymap]\nreplace_defaults = \"yes\"", "keymap.replace_defaults must be true or false"},
      {"[keymap]\nreplace_defaults = 1", "keymap.replace_defaults must be true or false"},
      {"[keymap.replace_defaults]\nx = \"y\"", "keymap.replace_defaults must be true or false"},
      {"[keymap.termnal]\nx = \"y\"", "unknown keymap context [keymap.termnal] — expected one of " + contexts},
      {"[keymap.overlay_list]", "unknown keymap context [keymap.overlay_list] — expected one of " + contexts},
      {"[keymap.Terminal]", "unknown keymap context [keymap.Terminal] — expected one of " + contexts},
      {"[keymap.terminal]\n\"ctrl-a\" = 1",
       "keymap.terminal.\"ctrl-a\" must be an action id string (use \"\" to unbind)"},
      {"[keymap]\n\"ctrl-a\" = 1", "keymap.\"ctrl-a\" must be an action id string (use \"\" to unbind)"},
      {"[keymap]\n\"ctrl-a\" = [\"x\"]", "keymap.\"ctrl-a\" must be an action id string (use \"\" to unbind)"},
      {"[keymap]\n\"ctrl-a\" = 1979-05-27", "keymap.\"ctrl-a\" must be an action id string (use \"\" to unbind)"},
      // The first failure in byte order is reported: "a" before "b".
      {"[keymap]\nb = 1\na = 2", "keymap.\"a\" must be an action id string (use \"\" to unbind)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto keymap = parse_keymap(c.text);
    // Text that is not valid TOML comes back from parse_keymap as an ok default, so a mistyped row
    // stops here too.
    ASSERT_FALSE(keymap.ok());
    EXPECT_EQ(keymap.error(), c.message);
  }
}

TEST(KeymapSection, InlineTableReadsLikeTheSection) {
  // The flag stands after the table on one side and before it on the other; the order must not
  // matter.
  EXPECT_EQ(test::read_ok("keymap = { terminal = { \"ctrl-a\" = \"x\" }, replace_defaults = true }").keymap,
            test::read_ok("[keymap]\nreplace_defaults = true\n[keymap.terminal]\n\"ctrl-a\" = \"x\"\n").keymap);
}

}  // namespace
}  // namespace config
