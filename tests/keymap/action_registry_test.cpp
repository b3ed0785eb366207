/*
 * Pins the action registry to a table file and checks the ways to reach a row: by id, by an action
 * value and by type name through the UI framework. A row's build() makes a new boxed action, and
 * the type of that action ties the row to its handlers and its lookups. The last test resolves the
 * built-in keymap and looks for each row in the README, so adding an action also means updating
 * the table file, the scope counts and the README.
 */
#include "keymap/registry/action_registry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "keymap/actions.hpp"
#include "keymap/resolve/keystroke_text.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "table_file.hpp"

namespace zelta::keymap {
namespace {

// Has no registry row, which gives the lookup by action something to miss.
struct Foreign final : ui::UnitAction<Foreign> {
  static constexpr std::string_view action_name = "test::Foreign";
};

// An action without keywords gives "", so its table line still needs a sixth, empty field.
std::string join_keywords(std::span<const std::string_view> keywords) {
  std::string out;
  for (std::string_view k : keywords) {
    if (!out.empty()) out += '|';
    out += k;
  }
  return out;
}

// data/action_registry.tsv: id, title, type name, category, scope, keywords
// joined by "|", in table order.
TEST(ActionRegistry, RowsMatchTheTableInOrder) {
  const auto expected = keymap_test::read_table("action_registry.tsv");
  // Stops the test on a mismatch, because the loop indexes expected by registry row number.
  ASSERT_EQ(expected.size(), action_count);
  const auto rows = action_registry();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ActionEntry& row = rows[i];
    const auto& want = expected[i];
    ASSERT_EQ(want.size(), 6u) << "bad line " << i + 1;
    SCOPED_TRACE(want[0]);
    EXPECT_EQ(row.id, want[0]);
    EXPECT_EQ(row.title, want[1]);
    EXPECT_EQ(row.build()->name(), want[2]);
    EXPECT_EQ(row.category, want[3]);
    // The table holds the scope as its enumerator's number, so reordering ActionScope changes this
    // column.
    EXPECT_EQ(std::to_string(static_cast<int>(row.scope)), want[4]);
    EXPECT_EQ(join_keywords(row.keywords), want[5]);
  }
}

TEST(ActionRegistry, IdsAndTypesAreDistinctAndScopesCountAsDesigned) {
  std::set<std::string_view> ids;
  std::set<ui::ActionTypeId> types;
  // One slot per scope, indexed by enumerator value 0 to 3; a fifth ActionScope would need a
  // larger array.
  std::array<int, 4> scopes{};
  for (const ActionEntry& row : action_registry()) {
    ids.insert(row.id);
    types.insert(row.build()->type_id());
    ++scopes[static_cast<std::size_t>(row.scope)];
  }
  EXPECT_EQ(ids.size(), action_count);
  EXPECT_EQ(types.size(), action_count);
  // The counts add up to 131 rows, and a new action raises exactly one of them.
  EXPECT_EQ(scopes, (std::array<int, 4>{90, 26, 9, 6}));
}

TEST(ActionRegistry, LookupByIdIsExact) {
  // Compares addresses: the lookup must return the registry's own row, not an equal copy.
  for (const ActionEntry& row : action_registry()) EXPECT_EQ(find_action(row.id), &row);
  EXPECT_EQ(find_action("app::quit"), &action_registry()[0]);
  for (std::string_view miss : {"App::quit", " app::quit", "app::quit ", "app::qui", "", "app::"})
    EXPECT_EQ(find_action(miss), nullptr) << '"' << miss << '"';
}

TEST(ActionRegistry, LookupByActionFindsTheRowOfItsType) {
  EXPECT_EQ(find_action(CloseWindow{})->id, "window::close");
  EXPECT_EQ(find_action(PickerNext{})->id, "overlay::next");
  EXPECT_EQ(find_action(Foreign{}), nullptr);
}

TEST(ActionRegistry, BuildsAreSeparateBoxesEqualByType) {
  const ActionEntry* row = find_action("pane::split_right");
  ASSERT_NE(row, nullptr);
  const ui::BoxedAction a = row->build();
  const ui::BoxedAction b = row->build();
  // The boxes differ as pointers, while == on the boxes compares the actions inside them.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a, b);
  EXPECT_TRUE(*a == SplitRight{});
  EXPECT_FALSE(*a == SplitLeft{});
  EXPECT_EQ(a->clone()->type_id(), a->type_id());
}

TEST(ActionRegistry, EveryTypeIsBuiltByNameThroughTheFramework) {
  register_actions();
  register_actions();  // a second start-up call must not duplicate anything
  for (const ActionEntry& row : action_registry()) {
    const ui::BoxedAction own = row.build();
    const auto built = ui::action_registry().build(own->name());
    ASSERT_TRUE(built.has_value()) << own->name();
    EXPECT_EQ(*built, own);
    EXPECT_EQ(ui::action_registry().find(own->name())->type, own->type_id());
  }
  // Counting by prefix leaves out other actions' records; a duplicate from the second
  // register_actions() call would push the count above action_count.
  std::size_t zelta_records = 0;
  for (const ui::ActionRecord& record : ui::action_registry().records())
    if (record.name.starts_with("zelta::")) ++zelta_records;
  EXPECT_EQ(zelta_records, action_count);
}

// A built-in key bound outside the part of the window the action works on
// (Tab moves from the workspaces panel to the tree) says where it works.
std::optional<std::string> where_note(ActionScope scope, KeymapContext context) {
  // The note depends on both arguments: a file tree action bound in Workspaces gives "in the
  // workspaces panel", the same action bound in FileTree gives none.
  switch (context) {
    case KeymapContext::Root:
    case KeymapContext::Terminal:
    case KeymapContext::TerminalVi:
      if (scope == ActionScope::Global) return std::nullopt;
      return "anywhere";
    case KeymapContext::FileTree:
      if (scope == ActionScope::FileTree) return std::nullopt;
      return "in the file tree";
    case KeymapContext::Workspaces:
      if (scope == ActionScope::WorkspacesPanel) return std::nullopt;
      return "in the workspaces panel";
    case KeymapContext::Overlay:
      if (scope == ActionScope::Overlay) return std::nullopt;
      return "in overlays";
    case KeymapContext::OverlayList:
      // No scope stands for the theme list alone, so this context is noted whatever the scope.
      return "in the theme list";
  }
  return std::nullopt;
}

// The README's row for an action: id, palette title, built-in keys as the
// palette shows them.
std::string readme_row(const ActionEntry& row, const ResolvedKeymap& defaults) {
  std::string keys;
  if (const auto it = defaults.by_action.find(row.id); it != defaults.by_action.end()) {
    for (const ResolvedBinding& b : it->second) {
      if (!keys.empty()) keys += ", ";
      keys += format_keystrokes(b.keystrokes);
      if (const auto note = where_note(row.scope, b.context)) keys += " (" + *note + ")";
    }
  }
  // Without keys the last cell holds a single space and the row ends in "| |"; the README line
  // must match to the character.
  return "| `" + std::string(row.id) + "` | " + std::string(row.title) + " |" +
         (keys.empty() ? "" : " " + keys) + " |";
}

// The README lists every action id for [keymap] entries; the palette shows
// titles only, so a missing row leaves the user guessing ids. A failure
// prints the row the README should hold.
TEST(ActionRegistry, EveryActionHasItsRowInTheReadme) {
  // Three steps up lead from the data directory to the one holding the README. A trailing slash in
  // the macro would use up one step, since parent_path() would then drop only the slash.
  const auto readme_path =
      std::filesystem::path(ZELTA_TEST_DATA_DIR).parent_path().parent_path().parent_path() /
      "README.md";
  std::ifstream in(readme_path);
  ASSERT_TRUE(in) << readme_path;
  // Whole lines go into a set, so the README may list its rows in any order.
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  const ResolvedKeymap defaults = resolve_keymap({});
  for (const ActionEntry& row : action_registry()) {
    const std::string want = readme_row(row, defaults);
    EXPECT_TRUE(lines.contains(want)) << want;
  }
}

}  // namespace
}  // namespace zelta::keymap
