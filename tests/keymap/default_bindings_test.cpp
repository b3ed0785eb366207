/*
 * Checks the built-in key table, which comes as a common part followed by a Linux part. A helper
 * joins both into one labelled list; one test compares that list with a table file row by row,
 * another parses each row and holds it to the rules the keymap depends on. The last test pins the
 * names by which key contexts appear in predicates, user tables and labels.
 */
#include "keymap/registry/default_bindings.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/keystroke_text.hpp"
#include "table_file.hpp"

namespace zelta::keymap {
namespace {

// The pointers are used after these loops end, so both functions must give access to rows that
// outlive the call.
std::vector<std::pair<std::string, const DefaultBinding*>> all_rows() {
  std::vector<std::pair<std::string, const DefaultBinding*>> rows;
  for (const DefaultBinding& b : common_default_bindings()) rows.emplace_back("common", &b);
  for (const DefaultBinding& b : linux_default_bindings()) rows.emplace_back("linux", &b);
  return rows;
}

// data/default_bindings.tsv: part, context, keystrokes, action id, in
// reading order (common part first).
TEST(DefaultBindings, RowsMatchTheTableInReadingOrder) {
  const auto expected = keymap_test::read_table("default_bindings.tsv");
  const auto rows = all_rows();
  // 77 common rows and 51 Linux rows; a new binding changes this total and its line in the table
  // file.
  ASSERT_EQ(rows.size(), 128u);
  ASSERT_EQ(expected.size(), rows.size());
  EXPECT_EQ(common_default_bindings().size(), 77u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [part, row] = rows[i];
    const auto& want = expected[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(part, want[0]);
    EXPECT_EQ(key_context_name(row->context), want[1]);
    EXPECT_EQ(row->keystrokes, want[2]);
    EXPECT_EQ(row->action, want[3]);
  }
}

// What the rest of the keymap relies on: every row parses and names a
// registry id; no keystroke text repeats within a context; no super; nothing
// in the terminal contexts; Root rows never take a bare key.
TEST(DefaultBindings, TableKeepsItsInvariants) {
  std::set<std::pair<KeymapContext, std::string>> seen;
  std::set<std::string_view> bound_actions;
  for (const auto& [part, row] : all_rows()) {
    SCOPED_TRACE(std::string(row->keystrokes));
    auto parsed = parse_keystrokes(row->keystrokes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_NE(find_action(row->action), nullptr);
    // The key is the context plus the parser's text, so the same keystrokes may occur again in
    // another context, where they can mean another action.
    EXPECT_TRUE(seen.insert({row->context, parsed.value().text}).second);
    bound_actions.insert(row->action);
    for (const ui::Keystroke& k : parsed.value().keystrokes) EXPECT_FALSE(k.modifiers.platform);
    EXPECT_NE(row->context, KeymapContext::Terminal);
    EXPECT_NE(row->context, KeymapContext::TerminalVi);
    if (row->context == KeymapContext::Root) {
      // Only the first keystroke counts: in "ctrl-w h" the h is bare, but it comes after a stroke
      // with control. A bare first key would be taken away from typing in the terminal.
      const ui::Modifiers& first = parsed.value().keystrokes.front().modifiers;
      EXPECT_TRUE(first.control || first.alt);
    }
  }
  // Fewer than the 128 rows, because some actions have more than one binding.
  EXPECT_EQ(bound_actions.size(), 110u);
}

TEST(KeymapContext, NamesTablesAndLabels) {
  struct Case {
    KeymapContext context;
    std::string_view name;
    // Empty for OverlayList, which has no table for user entries.
    std::optional<std::string_view> table;
  };
  const Case cases[] = {
      {KeymapContext::Root, "Root", "root"},
      {KeymapContext::Terminal, "Terminal", "terminal"},
      {KeymapContext::TerminalVi, "TerminalVi", "terminal_vi"},
      {KeymapContext::FileTree, "FileTree", "file_tree"},
      {KeymapContext::Workspaces, "Workspaces", "workspaces"},
      {KeymapContext::Overlay, "Overlay", "overlay"},
      {KeymapContext::OverlayList, "OverlayList", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(key_context_name(c.context), c.name);
    EXPECT_EQ(user_table_name(c.context), c.table);
  }
  EXPECT_EQ(context_label(KeymapContext::Root), "[keymap]");
  EXPECT_EQ(context_label(KeymapContext::TerminalVi), "[keymap.terminal_vi]");
  EXPECT_EQ(context_label(KeymapContext::Overlay), "[keymap.overlay]");
}

}  // namespace
}  // namespace zelta::keymap
