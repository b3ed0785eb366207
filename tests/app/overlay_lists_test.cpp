// What the palette and the history list: which registry rows the palette
// admits, how both rank, the window's recent actions and the history's
// order of entries.

#include "app/overlay_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "palette/fuzzy_matcher.hpp"

namespace zelta::app::overlays {
namespace {

// Resolved once from an empty configuration and kept in a function-local static, so the returned
// reference stays valid for the whole run and the tests share one keymap that none of them can
// change.
const keymap::ResolvedKeymap& defaults() {
  static const keymap::ResolvedKeymap keymap = keymap::resolve_keymap({});
  return keymap;
}

// The position of an id in the registry, used as the yardstick for registry order. An id that is
// not there gives the number of rows, which is past the end, so a caller that subscripts with the
// result must pass a registered id.
std::size_t registry_index(std::string_view id) {
  const auto rows = keymap::action_registry();
  return static_cast<std::size_t>(
      std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; }) - rows.begin());
}

bool lists(const std::vector<PaletteItem>& items, std::string_view id) {
  return std::any_of(items.begin(), items.end(), [&](const PaletteItem& i) { return i.id == id; });
}

TEST(PaletteItems, EmptyQueryListsRecentActionsFirstThenTheRegistryInOrder) {
  const std::deque<std::string_view> recent = {"tab::new", "app::quit"};
  // All three queries have to count as empty: U+3000 is the ideographic space, so trimming ASCII
  // blanks alone would leave the last one as a real query.
  for (const std::string_view query : {"", "   ", "\u3000\t"}) {
    SCOPED_TRACE(query);
    const std::vector<PaletteItem> items = palette_items(query, true, defaults(), recent);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].id, "tab::new");
    EXPECT_EQ(items[1].id, "app::quit");
    // Starts after the two recent rows, which stand outside registry order. The strict comparison
    // also rules out the same row twice in a row.
    for (std::size_t i = 2; i + 1 < items.size(); ++i)
      EXPECT_LT(registry_index(items[i].id), registry_index(items[i + 1].id)) << items[i].id;
    for (const PaletteItem& item : items) {
      EXPECT_EQ(item.score, 0);
      EXPECT_TRUE(item.positions.empty());
    }
  }
}

TEST(PaletteItems, ThePaletteOverlayRowsAndTreeRowsWithoutTheDrawerAreLeftOut) {
  std::size_t overlay_rows = 0, tree_rows = 0;
  for (const auto& row : keymap::action_registry()) {
    // The comparison adds 1 for a matching row and 0 for the rest.
    overlay_rows += row.scope == keymap::ActionScope::Overlay;
    tree_rows += row.scope == keymap::ActionScope::FileTree;
  }
  // A fixed count, so adding or removing a file-tree action in the registry means changing this
  // number too.
  EXPECT_EQ(tree_rows, 26u);
  const auto open = palette_items("", true, defaults(), {});
  const auto hidden = palette_items("", false, defaults(), {});
  // The 1 is the palette's own row. It is subtracted separately because its scope is not Overlay,
  // so overlay_rows does not include it.
  EXPECT_EQ(open.size(), keymap::action_count - 1 - overlay_rows);
  EXPECT_EQ(hidden.size(), open.size() - tree_rows);
  for (const auto& items : {open, hidden}) {
    EXPECT_FALSE(lists(items, "app::palette"));
    EXPECT_FALSE(lists(items, "overlay::confirm"));
    EXPECT_TRUE(lists(items, "workspace::rename"));  // the panel's rows stay
  }
  EXPECT_TRUE(lists(open, "tree::down"));
  EXPECT_FALSE(lists(hidden, "tree::down"));
  // The palette's row stays out even when the query spells its name, so the exclusion does not
  // depend on the query being empty.
  EXPECT_FALSE(lists(palette_items("palette", true, defaults(), {}), "app::palette"));
}

TEST(PaletteItems, AQueryRanksByKindOfMatchThenScoreThenShorterTitleThenRegistryOrder) {
  for (const std::string_view query : {"s", "ta", "split", "wo", "p", "full screen", "pane split"}) {
    SCOPED_TRACE(query);
    // app::quit is passed as recent, yet the order checked below makes no exception for it: with a
    // query typed, a recent run does not lift its row.
    const std::vector<PaletteItem> items = palette_items(query, true, defaults(), {"app::quit"});
    ASSERT_GE(items.size(), 2u);
    // Comparing neighbours is enough, because each key only decides when all the keys before it
    // are equal, and registry order leaves no ties.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      const PaletteItem& a = items[i];
      const PaletteItem& b = items[i + 1];
      ASSERT_LE(a.match, b.match) << a.id << " " << b.id;
      // Scores count only within one kind of match; across kinds a lower score may rightly come
      // first.
      if (a.match != b.match) continue;
      ASSERT_GE(a.score, b.score) << a.id << " " << b.id;
      if (a.score == b.score) {
        ASSERT_LE(a.title.size(), b.title.size()) << a.id << " " << b.id;
        if (a.title.size() == b.title.size()) {
          EXPECT_LT(registry_index(a.id), registry_index(b.id));
        }
      }
    }
  }
}

// "full screen" listed Toggle Pane Zoom, which matches only through its
// keyword "fullscreen pane", above Toggle Full Screen: a keyword's score
// less 2 beat the title's, split by the blank.
// Titles rank first, then the category form, then keywords.
TEST(PaletteItems, ATitleMatchRanksAboveEveryKeywordMatch) {
  struct Case {
    std::string_view query, first, later;
  };
  const Case cases[] = {
      {"full screen", "window::toggle_fullscreen", "pane::zoom"},
      {"fullscreen", "window::toggle_fullscreen", "pane::zoom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<PaletteItem> items = palette_items(c.query, true, defaults(), {});
    // A missing id gives items.size(), which would let the final comparison pass for a row that
    // was never listed. That is why the later row is asserted to be present first.
    const auto at = [&](std::string_view id) {
      return std::find_if(items.begin(), items.end(), [&](const PaletteItem& i) { return i.id == id; }) - items.begin();
    };
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().id, c.first);
    ASSERT_TRUE(lists(items, c.later));
    EXPECT_LT(at(c.first), at(c.later));
  }
}

TEST(PaletteItems, EachRowScoresItsFirstMatchingFormAndOnlyTheTitleHighlights) {
  // Scores a single registry row with the drawer open; the result is empty when no form of the row
  // matches.
  auto entry = [](std::string_view id, std::string_view query) {
    return score_palette_entry(query, true, defaults(), keymap::action_registry()[registry_index(id)]);
  };
  // The matcher's own result for one text, to compare the row's score with. It is dereferenced
  // unchecked below, so the text given must match the query.
  auto raw = [](std::string_view query, std::string_view text) {
    return palette::FuzzyMatcher(query).score(text);
  };
  // Only a keyword matches: its score, nothing highlighted.
  const auto keyword = entry("pane::set_startup_command", "tmuxinator");
  ASSERT_TRUE(keyword);
  EXPECT_EQ(keyword->match, PaletteMatch::Keyword);
  // The keyword's score is passed on without a deduction; the kind of match alone places it below
  // titles.
  EXPECT_EQ(keyword->score, raw("tmuxinator", "tmuxinator")->score);
  EXPECT_TRUE(keyword->positions.empty());
  // Only the category form matches.
  const auto category = entry("pane::split_right", "pane split");
  ASSERT_TRUE(category);
  EXPECT_EQ(category->match, PaletteMatch::Category);
  // The category form is the category, a blank and the title: "Pane" and "Split Right" make "Pane
  // Split Right".
  EXPECT_EQ(category->score, raw("pane split", "Pane Split Right")->score);
  EXPECT_TRUE(category->positions.empty());
  // The title keeps its highlights against the other forms.
  const auto title = entry("pane::split_right", "split right");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->match, PaletteMatch::Title);
  EXPECT_EQ(title->score, raw("split right", "Split Right")->score);
  EXPECT_EQ(title->positions, raw("split right", "Split Right")->positions);
  EXPECT_EQ(title->key_hint, defaults().key_hint("pane::split_right"));
  EXPECT_EQ(title->category, "Pane");
  EXPECT_FALSE(entry("pane::split_right", "zzz"));
}

TEST(RecentActions, ARunMovesToTheFrontOnceAndTheTwentyFirstPushesTheOldestOut) {
  // The deque holds views, so the text of an id must outlive it; the ids here come from the
  // registry.
  std::deque<std::string_view> recent;
  const auto rows = keymap::action_registry();
  // Leaves rows[19] at the front and rows[0] at the back.
  for (std::size_t i = 0; i < 20; ++i) record_recent_action(recent, rows[i].id);
  EXPECT_EQ(recent.size(), 20u);
  // rows[5] is already in the list, so it moves and nothing is pushed out.
  record_recent_action(recent, rows[5].id);
  EXPECT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front(), rows[5].id);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), rows[5].id), 1);
  record_recent_action(recent, rows[20].id);
  EXPECT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front(), rows[20].id);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), rows[0].id), 0);
  // rows[0] was the oldest and made room for rows[20], which leaves rows[1] as the oldest.
  EXPECT_EQ(recent.back(), rows[1].id);
}

// Builds an entry from a finish time in whole seconds. Without one the time stays unset, which is
// how a command still running is told apart.
HistoryEntry entry(std::string command, std::optional<std::string> cwd, std::optional<std::int64_t> finished) {
  HistoryEntry e;
  e.command = std::move(command);
  e.cwd = std::move(cwd);
  if (finished) e.time = Timestamp{*finished, 0};
  return e;
}

std::vector<std::string> commands(std::span<const HistoryEntry> entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.command);
  return out;
}

TEST(HistoryOrder, NewestFinishFirstRunningLastEachCommandOnceAtItsNewest) {
  std::vector<HistoryEntry> gathered = {
      entry("make", "/a", 10), entry("vim", std::nullopt, std::nullopt), entry("ls", "/a", 30),
      entry("make", "/b", 40),  // another pane ran it later
      entry("top", std::nullopt, std::nullopt), entry("ls", "/b", 20),
  };
  // Puts this ls 5 nanoseconds after the pwd added next, so only the nanoseconds can order the
  // two.
  gathered[2].time->nanoseconds = 5;
  gathered.push_back(entry("pwd", "/a", 30));  // same second, fewer nanoseconds
  const std::vector<HistoryEntry> ordered = order_history(gathered);
  // make at 40, ls at 30 s and 5 ns, pwd at 30, then the two running commands in the order they
  // were gathered. The make at 10 and the ls at 20 are dropped as older runs.
  EXPECT_EQ(commands(ordered), (std::vector<std::string>{"make", "ls", "pwd", "vim", "top"}));
  // The entry kept is the newest run as a whole, so its directory comes along: /b from the make at
  // 40, not /a from the one at 10.
  EXPECT_EQ(ordered[0].cwd, "/b");
  EXPECT_EQ(ordered[1].cwd, "/a");
}

TEST(HistoryRank, TheCurrentDirectoryBreaksTiesOnly) {
  // Listed newest first, as order_history would leave them, since ties fall back to list order.
  // Entry 2 has a trailing slash to check that it still counts as /src/app.
  const std::vector<HistoryEntry> entries = {
      entry("make test", "/src/other", 3), entry("make tests", "/src/app", 2), entry("make", "/src/app/", 1),
      entry("cargo", std::nullopt, std::nullopt)};
  struct Case {
    const char* name;
    std::string_view query;
    std::optional<std::string> cwd;
    // Expected indices into entries, best first.
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      // Equal matcher scores: the older one run here comes first.
      {"EmptyQueryHereFirstEachGroupNewestFirst", "", "/src/app", {1, 2, 0, 3}},
      {"TrailingSlashIsTheSameDirectory", " ", "/src/app/", {1, 2, 0, 3}},
      {"UnknownDirectoryKeepsListOrder", "", std::nullopt, {0, 1, 2, 3}},
      {"NoMatchLeftOut", "cgo", "/src/app", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the first case entries 1 and 2 ran in /src/app and move ahead of the newer entry 0,
    // giving 1, 2, 0, 3. "cgo" finds its letters in order only in "cargo".
    const std::vector<HistoryResult> results = rank_history(entries, c.query, c.cwd);
    std::vector<std::size_t> order;
    for (const auto& r : results) order.push_back(r.index);
    EXPECT_EQ(order, c.order);
  }
  // A better match still beats the directory bonus.
  const auto ranked = rank_history(entries, "make te", "/src/app");
  // "make" has no t and "cargo" no m, so only the two test commands remain.
  ASSERT_EQ(ranked.size(), 2u);
  const std::int32_t plain = palette::FuzzyMatcher("make te").score("make test")->score;
  // Entry 0 may be in either slot, so it is looked up by index. It ran in /src/other and gets no
  // bonus, which shows the plain scale: twice the matcher's score. Different matcher scores thus
  // lie at least 2 apart, and a smaller bonus can only settle ties.
  EXPECT_EQ(ranked[0].index == 0 ? ranked[0].score : ranked[1].score, 2 * plain);
  EXPECT_FALSE(ranked[0].positions.empty());
}

}  // namespace
}  // namespace zelta::app::overlays
