#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tree/mod/git_status.hpp"
#include "tree/mod/git_summary.hpp"

namespace zelta::tree {
namespace {

std::string records(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& r : list) out += r + '\0';
  return out;
}

std::optional<GitStatus> status_of(const GitStatusMap& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

TEST(GitPorcelain, StatusLettersClassify) {
  struct Case {
    std::string_view xy;
    std::optional<GitStatus> status;
  };
  const Case cases[] = {
      {"MM", GitStatus::Modified},  {" M", GitStatus::Modified}, {"AM", GitStatus::Added},
      {"AD", GitStatus::Deleted},   {" T", GitStatus::Modified}, {" A", std::nullopt},
      {"UU", GitStatus::Conflicted}, {"AU", GitStatus::Conflicted}, {"UA", GitStatus::Conflicted},
      {"DU", GitStatus::Conflicted}, {"UD", GitStatus::Conflicted}, {"AA", GitStatus::Conflicted},
      {"DD", GitStatus::Conflicted}, {"??", GitStatus::Untracked}, {"!!", std::nullopt},
      {"D ", GitStatus::Deleted},   {" D", GitStatus::Deleted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xy));
    const auto map = parse_git_porcelain(records({std::string(c.xy) + " f.txt"}), {"/w", "", "/w"});
    ASSERT_TRUE(map);
    EXPECT_EQ(status_of(*map, "/w/f.txt"), c.status);
  }
}

TEST(GitPorcelain, RenameSourcesAreConsumedNotKeyed) {
  // Issue 32: an intent-to-add rename (" R") or copy (" C") names its source
  // in the next record too; only X was checked, so the source "Makefile"
  // was read as a record of its own, "Ma" as the letters, and ".../efile"
  // came out Modified. A source that looks like a record ("?? x") is not one.
  for (const char* xy : {"RM", " R", " C", "C "}) {
    SCOPED_TRACE(xy);
    const auto map =
        parse_git_porcelain(records({std::string(xy) + " new.txt", "Makefile", " M other", std::string(xy) + " y", "?? x"}),
                            {"/w", "", "/w"});
    ASSERT_TRUE(map);
    EXPECT_EQ(status_of(*map, "/w/new.txt"), GitStatus::Renamed);
    EXPECT_EQ(status_of(*map, "/w/y"), GitStatus::Renamed);
    EXPECT_EQ(status_of(*map, "/w/other"), GitStatus::Modified);
    EXPECT_EQ(map->size(), 3u);
  }
}

TEST(GitPorcelain, LaterRecordWinsAndDirectoriesTakeTheStrongest) {
  const auto map = parse_git_porcelain(
      records({"D  a.txt", "?? a.txt", " M d/m.txt", "?? d/u.txt", "UU x/y/z/c.txt", "", "ab"}), {"/w", "", "/w"});
  ASSERT_TRUE(map);
  EXPECT_EQ(status_of(*map, "/w/a.txt"), GitStatus::Untracked);
  EXPECT_EQ(status_of(*map, "/w/d"), GitStatus::Modified);
  EXPECT_EQ(status_of(*map, "/w/x"), GitStatus::Conflicted);
  EXPECT_EQ(status_of(*map, "/w/x/y/z"), GitStatus::Conflicted);
  EXPECT_FALSE(status_of(*map, "/w"));
}

TEST(GitPorcelain, RootBelowTheTopLevelColoursNothingAboveIt) {
  const auto map = parse_git_porcelain(records({"?? README.md", "?? src/new.rs"}), {"/w/src", "src/", "/w"});
  ASSERT_TRUE(map);
  EXPECT_EQ(status_of(*map, "/w/README.md"), GitStatus::Untracked);
  EXPECT_EQ(status_of(*map, "/w/src/new.rs"), GitStatus::Untracked);
  EXPECT_FALSE(status_of(*map, "/w/src"));
  EXPECT_FALSE(status_of(*map, "/w"));
}

// With the root reached through a link (/home/u/docs ->
// /w/sub), the keys were made under the root less one name per level of
// the prefix ("/home/u"), so no key lay below the root and no row had a
// colour. Paths below the prefix land below the root whatever it is named;
// the others below git's top level, where no row of the root is.
TEST(GitPorcelain, PathsBelowThePrefixLandBelowTheRootWhateverItsName) {
  const auto map = parse_git_porcelain(
      records({" M sub/deep/file.c", " D sub/other/o.txt", "?? subway.txt", "?? docs/x"}),
      {"/home/u/docs", "sub/", "/w"});
  ASSERT_TRUE(map);
  EXPECT_EQ(status_of(*map, "/home/u/docs/deep/file.c"), GitStatus::Modified);
  EXPECT_EQ(status_of(*map, "/home/u/docs/deep"), GitStatus::Modified);
  EXPECT_EQ(status_of(*map, "/home/u/docs/other"), GitStatus::Deleted);
  EXPECT_EQ(status_of(*map, "/w/subway.txt"), GitStatus::Untracked);
  // A top-level folder named like the root is not the root.
  EXPECT_EQ(status_of(*map, "/w/docs/x"), GitStatus::Untracked);
  EXPECT_FALSE(status_of(*map, "/home/u/docs/x"));
  EXPECT_EQ(map->size(), 6u);  // the four reported and two folders
}

TEST(GitPorcelain, MoreThanTheLimitOfPathsGivesNoMap) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < max_git_paths; ++i) list.push_back("?? d/f" + std::to_string(i));
  list.push_back("?? d/f0");  // counted once
  list.push_back("R  d/g");
  list.push_back("d/source");  // a source does not count
  list.pop_back(), list.pop_back();
  EXPECT_TRUE(parse_git_porcelain(records(list), {"/w", "", "/w"}));
  list.push_back("?? d/one-more");
  EXPECT_FALSE(parse_git_porcelain(records(list), {"/w", "", "/w"}));
}

TEST(GitSummaryCounts, AheadAndBehindParseOrFallToZero) {
  struct Case {
    std::string_view text;
    AheadBehind want;
  };
  const Case cases[] = {
      {"2\t3", {2, 3}},         {"+2\t3", {2, 3}},   {"2", {0, 0}},          {"4294967295\t0", {4294967295u, 0}},
      {"4294967296\t1", {0, 0}}, {"\t1", {0, 0}},     {"1\t-1", {0, 0}},      {"1\t2\t3", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_ahead_behind(c.text), c.want);
  }
}

TEST(GitSummaryText, BranchDirtyAheadBehind) {
  EXPECT_EQ(git_summary_text({"main", 0, 3, true}), "\xEE\x82\xA0 main \xE2\x97\x8F \xE2\x87\xA3" "3");
  EXPECT_EQ(git_summary_text({"dev", 2, 0, false}), "\xEE\x82\xA0 dev \xE2\x87\xA1" "2");
}

TEST(GitSummaryGate, OneReadInFlightAndOneMoreAfterIt) {
  // Issue 32: every refresh started a read, so a git slower than the 3 s
  // poll piled up processes.
  SummaryReadGate gate;
  EXPECT_TRUE(gate.begin());
  EXPECT_FALSE(gate.begin());
  EXPECT_FALSE(gate.begin());
  EXPECT_TRUE(gate.finish());  // refreshes came in: exactly one more
  EXPECT_TRUE(gate.begin());
  EXPECT_FALSE(gate.finish());
  EXPECT_FALSE(gate.in_flight());
}

}  // namespace
}  // namespace zelta::tree
