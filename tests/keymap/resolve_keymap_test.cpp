/*
 * Resolves small user configs against the built-in key tables and checks the bindings, errors and
 * warnings that come out. resolve_keymap yields a flat binding list, surviving built-ins first and
 * user entries after them, and a by_action map that puts the user's bindings first so that key
 * hints prefer them. Errors stand for entries that do not bind, warnings for entries that bind but
 * get in the way or never run. The last tests check edit_distance and suggest_action_id, which
 * deal with mistyped ids. Sizes such as 128 bindings are tied to the default tables and change
 * with them.
 */
#include "keymap/resolve/resolve_keymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/keystroke_text.hpp"

namespace zelta::keymap {
namespace {

using config::KeymapConfig;

const std::string dash = "\u2014";

// The keystrokes of an action's bindings as key hints see them, in order.
std::vector<std::string> hints(const ResolvedKeymap& keymap, std::string_view id) {
  // An id without bindings gives an empty list, so a comparison fails with readable output where
  // by_action.at would throw. The first element is the one key_hint shows.
  std::vector<std::string> out;
  const auto it = keymap.by_action.find(id);
  if (it == keymap.by_action.end()) return out;
  for (const ResolvedBinding& b : it->second) out.push_back(b.keystrokes);
  return out;
}

// The context is part of the match because the same keys may be bound in several, as ctrl-d is
// below in Root and FileTree. The pointer goes into keymap.bindings and is valid only as long as
// that keymap lives unchanged.
const ResolvedBinding* find_binding(const ResolvedKeymap& keymap, std::string_view keys,
                                    KeymapContext context) {
  for (const ResolvedBinding& b : keymap.bindings)
    if (b.keystrokes == keys && b.context == context) return &b;
  return nullptr;
}

std::size_t count_from_user(const ResolvedKeymap& keymap) {
  std::size_t n = 0;
  for (const ResolvedBinding& b : keymap.bindings) n += b.from_user;
  return n;
}

TEST(ResolveKeymap, EmptyConfigGivesTheBuiltInBindingsInReadingOrder) {
  const ResolvedKeymap keymap = resolve_keymap(KeymapConfig{});
  EXPECT_TRUE(keymap.errors.empty());
  ASSERT_EQ(keymap.bindings.size(), 128u);
  // One index runs on through both tables, so the common rows must come before the Linux rows,
  // with none dropped or reordered.
  std::size_t i = 0;
  for (auto part : {common_default_bindings(), linux_default_bindings()}) {
    for (const DefaultBinding& row : part) {
      const ResolvedBinding& b = keymap.bindings[i++];
      // Table rows may spell modifiers in another order, so they are normalised before the
      // comparison.
      EXPECT_EQ(b.keystrokes, parse_keystrokes(row.keystrokes).value().text);
      EXPECT_EQ(b.action, row.action);
      EXPECT_EQ(b.context, row.context);
      EXPECT_FALSE(b.from_user);
      // Bindings point at the registry's own text.
      EXPECT_EQ(b.action.data(), find_action(row.action)->id.data());
    }
  }
  EXPECT_EQ(keymap.bindings.front(),
            (ResolvedBinding{"ctrl-w h", "pane::focus_left", false, KeymapContext::Root}));
  EXPECT_EQ(keymap.bindings.back(), (ResolvedBinding{"ctrl-shift-o", "tree::reveal_in_finder",
                                                     false, KeymapContext::FileTree}));
  // Stored normalised: a user entry naming these modifiers in any order meets it.
  EXPECT_NE(find_binding(keymap, "ctrl-alt-shift-c", KeymapContext::Root), nullptr);
  // Fewer than the 128 bindings, because several keys can run one action; tab::next alone has two.
  EXPECT_EQ(keymap.by_action.size(), 110u);

  EXPECT_EQ(hints(keymap, "tab::next"), (std::vector<std::string>{"ctrl-tab", "ctrl-pagedown"}));
  EXPECT_EQ(hints(keymap, "overlay::next"), (std::vector<std::string>{"down", "ctrl-n", "j"}));
  EXPECT_EQ(hints(keymap, "drawer::focus_tree"),
            (std::vector<std::string>{"ctrl-w t", "tab", "ctrl-shift-e"}));
  EXPECT_EQ(keymap.hint_binding("terminal::font_increase")->keystrokes, "ctrl-+");
  EXPECT_EQ(keymap.key_hint("window::close"), "Ctrl+Shift+W");
  EXPECT_EQ(keymap.key_hint("app::about"), std::nullopt);
}

TEST(ResolveKeymap, ReplaceDefaultsStartsFromNothing) {
  KeymapConfig config;
  config.replace_defaults = true;
  EXPECT_TRUE(resolve_keymap(config).bindings.empty());
  EXPECT_TRUE(resolve_keymap(config).by_action.empty());

  config.terminal_vi["j"] = "terminal::prompt_down";
  const ResolvedKeymap keymap = resolve_keymap(config);
  ASSERT_EQ(keymap.bindings.size(), 1u);
  EXPECT_EQ(keymap.bindings[0],
            (ResolvedBinding{"j", "terminal::prompt_down", true, KeymapContext::TerminalVi}));
}

TEST(ResolveKeymap, BlankActionUnbindsTheKeyInItsContextOnly) {
  // A blank action is one that is empty after trimming, and trimming covers the ideographic space
  // as well.
  for (std::string_view blank : {"", "   ", "\t\u3000"}) {
    SCOPED_TRACE(std::string(blank));
    KeymapConfig config;
    config.root["ctrl-shift-k"] = blank;
    config.root["ctrl-tab"] = blank;
    const ResolvedKeymap keymap = resolve_keymap(config);
    EXPECT_TRUE(keymap.errors.empty());
    // 128 built-ins less the two unbound keys; the blank entries add no binding of their own.
    EXPECT_EQ(keymap.bindings.size(), 126u);
    EXPECT_EQ(count_from_user(keymap), 0u);
    // An action that loses its last key leaves the map, so no empty list stays behind for it.
    EXPECT_EQ(keymap.by_action.count("terminal::clear_scrollback"), 0u);
    EXPECT_EQ(hints(keymap, "tab::next"), (std::vector<std::string>{"ctrl-pagedown"}));
  }
}

TEST(ResolveKeymap, UserEntriesReplaceBuiltInsOfTheSameKeysAndContext) {
  KeymapConfig config;
  config.root["shift-alt-ctrl-c"] = "app::quit";  // built-in ctrl-shift-alt-c, spelled otherwise
  config.root["ctrl-d"] = "app::about";           // built-in only in FileTree
  config.file_tree["j"] = "tree::up";
  const ResolvedKeymap keymap = resolve_keymap(config);
  EXPECT_TRUE(keymap.errors.empty());

  EXPECT_EQ(keymap.by_action.count("terminal::copy_last_output"), 0u);
  EXPECT_EQ(hints(keymap, "app::quit"),
            (std::vector<std::string>{"ctrl-alt-shift-c", "ctrl-shift-q"}));
  // The root entry for ctrl-d leaves the FileTree one alone, since replacing needs both the same
  // keys and the same context.
  const ResolvedBinding* tree_d = find_binding(keymap, "ctrl-d", KeymapContext::FileTree);
  ASSERT_NE(tree_d, nullptr);
  EXPECT_EQ(tree_d->action, "tree::half_page_down");
  EXPECT_EQ(hints(keymap, "tree::down"), (std::vector<std::string>{"down"}));
  EXPECT_EQ(hints(keymap, "tree::up"), (std::vector<std::string>{"j", "k", "up"}));

  // Survivors keep their order; the user's bindings follow them.
  ASSERT_EQ(keymap.bindings.size(), 128u - 2 + 3);
  // Two built-ins are gone, ctrl-alt-shift-c in Root and j in FileTree, while the user's ctrl-d in
  // Root replaced nothing. The 126 survivors sit at 0 to 125 and the three user bindings at 126 to
  // 128.
  EXPECT_EQ(keymap.bindings[0].keystrokes, "ctrl-w h");
  EXPECT_FALSE(keymap.bindings[125].from_user);
  // User entries are ordered by their text as written, not as normalised: "ctrl-d" sorts before
  // "shift-alt-ctrl-c", though the normalised "ctrl-alt-shift-c" would sort ahead of it.
  EXPECT_EQ(keymap.bindings[126].keystrokes, "ctrl-d");  // root, byte order of key text
  EXPECT_EQ(keymap.bindings[127].keystrokes, "ctrl-alt-shift-c");
  EXPECT_EQ(keymap.bindings[128].context, KeymapContext::FileTree);
}

TEST(ResolveKeymap, UserBindingsComeFirstInKeyHints) {
  KeymapConfig config;
  config.root["ctrl-alt-p"] = "app::palette";
  config.root["alt-n"] = "tab::next";
  const ResolvedKeymap keymap = resolve_keymap(config);
  // The user's key leads here although its binding stands after the built-ins in keymap.bindings.
  // The order in by_action decides the hint, the order in bindings decides which of two equal keys
  // runs.
  EXPECT_EQ(hints(keymap, "app::palette"),
            (std::vector<std::string>{"ctrl-alt-p", "ctrl-shift-p"}));
  EXPECT_EQ(keymap.key_hint("app::palette"), "Ctrl+Alt+P");
  EXPECT_EQ(hints(keymap, "tab::next"),
            (std::vector<std::string>{"alt-n", "ctrl-tab", "ctrl-pagedown"}));
}

TEST(ResolveKeymap, TwoSpellingsOfOneKeyBothBindAndTheLoserIsNamed) {
  // The key matcher runs the binding bound last, so the palette's hint for
  // app::quit names a key that opens About; the message says so.
  KeymapConfig config;
  config.root["ctrl-shift-x"] = "app::quit";
  // In byte order "ctrl-shift-x" comes before "shift-ctrl-x", so app::about is bound last and
  // wins.
  config.root["shift-ctrl-x"] = "app::about";
  config.terminal["ctrl-alt-x"] = "app::quit";
  config.terminal["alt-ctrl-x"] = "app::quit";  // the same action twice: harmless, no message
  const ResolvedKeymap keymap = resolve_keymap(config);
  EXPECT_EQ(keymap.warnings, std::vector<std::string>{
                                 "\"ctrl-shift-x\" in [keymap] never runs: \"shift-ctrl-x\" names "
                                 "the same keys and runs app::about instead"});
  EXPECT_TRUE(keymap.errors.empty());
  // Neither spelling pushes the other out: replacing applies to built-ins, so two entries in
  // [keymap] and two in [keymap.terminal] give four.
  EXPECT_EQ(count_from_user(keymap), 4u);
  EXPECT_EQ(hints(keymap, "app::quit").front(), "ctrl-shift-x");
  EXPECT_EQ(hints(keymap, "app::about").front(), "ctrl-shift-x");
}

// A binding runs as soon as its keys are typed, even when longer sequences
// of its context start with them; a context's own bindings come before
// Root's. A user entry "ctrl-w" therefore silently took every Ctrl+W chord
// away (the second key went to the shell), and "ctrl-shift-t x" opened a
// tab and typed an x. Both still bind; each such entry gets one line.
TEST(ResolveKeymap, EntriesThatHideSequencesOrNeverRunAreNamed) {
  struct Entry {
    KeymapConfig::Bindings KeymapConfig::*table;
    std::string keys, action;
  };
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
  };
  const auto root = &KeymapConfig::root;
  const auto tree = &KeymapConfig::file_tree;
  // A long list is cut after three sequences and the rest counted, so 3 + 22 = 25 built-in
  // sequences start with ctrl-w.
  const std::string root_ctrl_w = "\"ctrl-w h\", \"ctrl-w j\", \"ctrl-w k\" and 22 more";
  // Warnings come in byte order of the keys within a table, not as the entries are listed:
  // "ctrl-shift-t x", then "ctrl-w", then "ctrl-w g g". A hidden user sequence gets its own line,
  // so "x" has none in the three-entry case. Both "x y" and "x y z" name "x" as the cause, because
  // the shortest bound prefix runs first and "x y" is never reached.
  const Case cases[] = {
      {"PrefixHidesBuiltInsAndUserSequences",
       {{root, "ctrl-w", "tab::new"},
        {root, "ctrl-w g g", "pane::split_down"},
        {root, "ctrl-shift-t x", "app::about"}},
       {"\"ctrl-shift-t x\" in [keymap] never runs: \"ctrl-shift-t\" runs tab::new as soon "
        "as it is typed",
        "\"ctrl-w\" in [keymap] runs as soon as it is typed, so the sequences that start with "
        "it never run: " + root_ctrl_w,
        "\"ctrl-w g g\" in [keymap] never runs: \"ctrl-w\" runs tab::new as soon as it is "
        "typed"}},
      {"InnerContextHidesRootSequencesThere",
       {{&KeymapConfig::terminal, "ctrl-w", "pane::close"}},
       {"\"ctrl-w\" in [keymap.terminal] runs as soon as it is typed, so in a terminal pane "
        "the sequences that start with it never run: " + root_ctrl_w}},
      {"OneHiddenSequenceIsNamedAlone",
       {{tree, "g", "tree::top"}},
       {"\"g\" in [keymap.file_tree] runs as soon as it is typed, so in the file tree the "
        "sequences that start with it never run: \"g g\""}},
      {"ShortestBoundPrefixIsTheOneNamed",
       {{tree, "x", "tree::add"}, {tree, "x y", "tree::move"}, {tree, "x y z", "tree::move"}},
       {"\"x y\" in [keymap.file_tree] never runs: \"x\" runs tree::add as soon as it is typed",
        "\"x y z\" in [keymap.file_tree] never runs: \"x\" runs tree::add as soon as it is "
        "typed"}},
      {"ABareCharacterInTheOverlaysTableCannotBeTypedThere",
       {{&KeymapConfig::overlay, "j", "overlay::next"}, {&KeymapConfig::overlay, "shift-space", "overlay::next"}},
       {"\"j\" in [keymap.overlay] runs as soon as it is typed, so it can no longer be typed into the "
        "palette, the finder, the history or a prompt",
        "\"shift-space\" in [keymap.overlay] runs as soon as it is typed, so it can no longer be typed "
        "into the palette, the finder, the history or a prompt"}},
      // In a pane the terminal table is tried first and waits for the key
      // after Ctrl+Shift+B, so the drawer's toggle never ran there.
      {"AnInnerSequenceKeepsTheRootKeyItStartsWithFromRunningThere",
       {{&KeymapConfig::terminal, "ctrl-shift-b x", "app::about"}},
       {"\"ctrl-shift-b x\" in [keymap.terminal] keeps \"ctrl-shift-b\" (drawer::toggle) from running in "
        "a terminal pane: it waits for the next key"}},
      // Not conflicts: a key of another context, a replaced key, an unbound
      // prefix, a prefix nobody binds.
      {"NoMessage",
       {{root, "ctrl-d", "app::about"},
        {root, "ctrl-w h", "app::about"},
        {root, "ctrl-shift-t", ""},
        {root, "ctrl-shift-t x", "app::about"},
        {root, "ctrl-g ctrl-h", "app::about"},
        {&KeymapConfig::overlay, "f2", "overlay::next"},
        {&KeymapConfig::overlay, "alt-j", "overlay::next"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeymapConfig config;
    // Counts the entries that should bind. A blank action only unbinds, so the last case has seven
    // entries but expects six; with ctrl-shift-t unbound, "ctrl-shift-t x" has no prefix in its
    // way.
    std::size_t bound = 0;
    for (const Entry& e : c.entries) {
      (config.*e.table)[e.keys] = e.action;
      bound += !e.action.empty();
    }
    const ResolvedKeymap keymap = resolve_keymap(config);
    EXPECT_EQ(keymap.warnings, c.warnings);
    EXPECT_TRUE(keymap.errors.empty()) << "they bind: warnings, not errors";
    EXPECT_EQ(count_from_user(keymap), bound);  // every entry still binds
  }
}

TEST(ResolveKeymap, BareKeysAreRefusedOnlyWhereTheShellWouldLoseThem) {
  const std::string rest = " would hide that key from your shell " + dash +
                           " {} bindings need a modifier "
                           "(ctrl/alt/cmd) or a ctrl-w prefix";
  auto bare = [&](std::string quoted, std::string label, std::string table) {
    // Works on a copy, since rest is captured by reference and shared by the rows. The 2 is the
    // length of {}; if rest lost that mark, find would return npos and replace would throw
    // std::out_of_range.
    std::string tail = rest;
    tail.replace(tail.find("{}"), 2, table);
    return "\"" + quoted + "\" in " + label + tail;
  };
  struct Case {
    KeymapConfig::Bindings KeymapConfig::*table;
    std::string keys;
    std::string error;  // empty: accepted
  };
  // The first keystroke decides: "g ctrl-x" is refused in root for its g, while "ctrl-w x" passes
  // with a bare x after the prefix. Shift does not count as a modifier here, because shift-a still
  // types a letter. terminal_vi, file_tree and workspaces take bare keys.
  const Case cases[] = {
      {&KeymapConfig::root, "j", bare("j", "[keymap]", "root")},
      {&KeymapConfig::root, "  shift-j", bare("  shift-j", "[keymap]", "root")},
      {&KeymapConfig::root, "g ctrl-x", bare("g ctrl-x", "[keymap]", "root")},
      {&KeymapConfig::terminal, "shift-a", bare("shift-a", "[keymap.terminal]", "terminal")},
      {&KeymapConfig::terminal, "enter", bare("enter", "[keymap.terminal]", "terminal")},
      {&KeymapConfig::root, "ctrl-w x", ""},
      {&KeymapConfig::root, "alt-x", ""},
      {&KeymapConfig::root, "super-x", ""},
      {&KeymapConfig::terminal, "fn-f1", ""},
      {&KeymapConfig::terminal_vi, "k", ""},
      {&KeymapConfig::file_tree, "j", ""},
      {&KeymapConfig::workspaces, "x", ""},
      {&KeymapConfig::overlay, "shift-tab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    KeymapConfig config;
    (config.*c.table)[c.keys] = "app::quit";
    const ResolvedKeymap keymap = resolve_keymap(config);
    if (c.error.empty()) {
      EXPECT_TRUE(keymap.errors.empty());
      EXPECT_EQ(count_from_user(keymap), 1u);
    } else {
      EXPECT_EQ(keymap.errors, std::vector<std::string>{c.error});
      EXPECT_EQ(count_from_user(keymap), 0u);
      EXPECT_EQ(keymap.bindings.size(), 128u);  // nothing removed either
    }
  }
}

TEST(ResolveKeymap, UnknownIdsAreReportedWithTheNearestId) {
  struct Case {
    std::string action;
    std::string error;
  };
  const std::string in = "\" for \"ctrl-shift-k\" in [keymap]";
  // The nearest id is found by edits alone: "tree::yank" is 3 from tree::add (drop y, turn n and k
  // into d) but 5 from tree::yank_path, although it is the start of the latter. "copy" has no id
  // near enough, so its message ends without a question.
  const Case cases[] = {
      {"terminal::clear_scrollbak", "unknown action \"terminal::clear_scrollbak" + in + " " + dash +
                                        " did you mean \"terminal::clear_scrollback\"?"},
      {"quit", "unknown action \"quit" + in + " " + dash + " did you mean \"app::quit\"?"},
      {"pane::split",
       "unknown action \"pane::split" + in + " " + dash + " did you mean \"pane::split_up\"?"},
      {"tree::yank",
       "unknown action \"tree::yank" + in + " " + dash + " did you mean \"tree::add\"?"},
      {"copy", "unknown action \"copy" + in},
      {"  copy \t", "unknown action \"copy" + in},  // the id is quoted trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    KeymapConfig config;
    config.root["ctrl-shift-k"] = c.action;
    const ResolvedKeymap keymap = resolve_keymap(config);
    EXPECT_EQ(keymap.errors, std::vector<std::string>{c.error});
    // The entry meant to replace the built-in key, so that stays removed.
    EXPECT_EQ(keymap.bindings.size(), 127u);
    EXPECT_EQ(keymap.by_action.count("terminal::clear_scrollback"), 0u);
  }
}

TEST(ResolveKeymap, ActionTextIsTrimmedAndKeyTextQuotedAsWritten) {
  KeymapConfig config;
  config.root["ctrl-alt-p"] = " \tapp::palette\u3000";
  config.overlay[""] = "overlay::next";
  config.overlay[" ctrl-x bogus-y"] = "overlay::next";
  // Ids are case-sensitive, so App::quit is unknown, one edit away from app::quit.
  config.terminal["ctrl-q"] = "App::quit";
  const ResolvedKeymap keymap = resolve_keymap(config);
  ASSERT_EQ(keymap.by_action.at("app::palette").front().keystrokes, "ctrl-alt-p");
  EXPECT_EQ(keymap.errors, (std::vector<std::string>{
                               // Reading order: root, terminal, ..., overlay; keys in byte order.
                               "unknown action \"App::quit\" for \"ctrl-q\" in [keymap.terminal] " +
                                   dash + " did you mean \"app::quit\"?",
                               "empty keystroke in [keymap.overlay]",
                               "can't parse keystroke \" ctrl-x bogus-y\" in [keymap.overlay]",
                           }));
  // The "keymap: " prefix stands once, before the first error, and the others follow on lines of
  // their own. Without errors there is no text at all.
  EXPECT_EQ(keymap_error_text(keymap),
            "keymap: " + keymap.errors[0] + "\n" + keymap.errors[1] + "\n" + keymap.errors[2]);
  EXPECT_EQ(keymap_error_text(resolve_keymap({})), std::nullopt);
}

TEST(EditDistance, CountsScalarValuesNotBytes) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"tab::next", "tab::new", 2},
      {"kitten", "sitting", 3},
      {"", "", 0},
      {"abc", "", 3},
      {"", "ab", 2},
      {"\u00E9", "e", 1},
      {"e", "\u00E9", 1},
      {"\u65E5\u672C", "\u65E5\u672C\u8A9E", 1},
      {"\U0001F600x", "x", 1},
      {"quit", "app::quit", 5},
      {"tree::yank", "tree::yank_path", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
  }
}

TEST(SuggestActionId, PrefersTheNearestThenTheEarliestRow) {
  EXPECT_EQ(suggest_action_id("pane::split"), "pane::split_up");
  EXPECT_EQ(suggest_action_id("tree::yank"), "tree::add");
  // The limit is five edits: "quit" is exactly five from app::quit and still gets it.
  EXPECT_EQ(suggest_action_id("quit"), "app::quit");
  // Distance 1 from both tab::select_1 and tab::select_2: the earlier row.
  EXPECT_EQ(suggest_action_id("tab::select_"), "tab::select_1");
  EXPECT_EQ(suggest_action_id("copy"), std::nullopt);
  EXPECT_EQ(suggest_action_id("close"), std::nullopt);  // six edits from pane::close, one too many
  EXPECT_EQ(suggest_action_id("something::else_entirely"), std::nullopt);
}

}  // namespace
}  // namespace zelta::keymap
