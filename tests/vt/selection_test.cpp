#include "vt/selection.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

using test::Fixture;

struct SelectionCase {
  std::string_view name;
  SelectionKind kind;
  Anchor start;
  Anchor end;
  std::string_view text;
};

// A 10x4 screen: "foo bar.baz" wraps after ten columns; the third line has a
// wide character and a separator; the last is plain.
constexpr std::string_view selection_content = "foo bar.baz\r\nx(ab\u4e2dc)y\r\n  end  ";

constexpr SelectionCase selection_cases[] = {
    {"SimpleWithinALine", SelectionKind::Simple, {{0, 1}, Side::Left}, {{0, 5}, Side::Right}, "oo ba"},
    {"SimpleBackwardsIsTheSame", SelectionKind::Simple, {{0, 5}, Side::Right}, {{0, 1}, Side::Left}, "oo ba"},
    {"SimpleOneCellLeftToRight", SelectionKind::Simple, {{0, 2}, Side::Left}, {{0, 2}, Side::Right}, "o"},
    {"SimpleAcrossAWrapHasNoNewline", SelectionKind::Simple, {{0, 8}, Side::Left}, {{1, 0}, Side::Right}, "baz"},
    {"SimpleAcrossLinesJoinsWithNewline", SelectionKind::Simple, {{1, 0}, Side::Left}, {{2, 4}, Side::Right},
     "z\nx(ab\u4e2d"},
    {"SimpleTrimsTrailingBlanks", SelectionKind::Simple, {{3, 0}, Side::Left}, {{3, 9}, Side::Right}, "  end"},
    {"WordStopsAtSeparators", SelectionKind::Semantic, {{0, 9}, Side::Left}, {{0, 9}, Side::Right}, "bar.baz"},
    {"WordSpansTheWrap", SelectionKind::Semantic, {{1, 0}, Side::Left}, {{1, 0}, Side::Right}, "bar.baz"},
    {"WordInsideBrackets", SelectionKind::Semantic, {{2, 3}, Side::Left}, {{2, 3}, Side::Right}, "ab\u4e2dc"},
    {"WordOnTheSpacerOfAWideCharacter", SelectionKind::Semantic, {{2, 5}, Side::Left}, {{2, 5}, Side::Right},
     "ab\u4e2dc"},
    {"SeparatorIsAWordAlone", SelectionKind::Semantic, {{2, 1}, Side::Left}, {{2, 1}, Side::Right}, "("},
    {"LinesTakeTheWholeLogicalLine", SelectionKind::Lines, {{1, 2}, Side::Left}, {{1, 2}, Side::Right},
     "foo bar.baz\n"},
    {"LinesFromTheFirstRowTakeTheRowsItWrapsOnto", SelectionKind::Lines, {{0, 2}, Side::Left},
     {{0, 2}, Side::Right}, "foo bar.baz\n"},
    {"BlockTakesColumnsOfEachLine", SelectionKind::Block, {{2, 1}, Side::Left}, {{3, 3}, Side::Right},
     "(ab\n en"},
};

TEST(Selection, KindsAndTheirText) {
  for (const auto& c : selection_cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 4});
    f.feed(selection_content);
    Selection s(c.kind, c.start.point, c.start.side);
    s.update(c.end.point, c.end.side);
    f.term.set_selection(s);
    EXPECT_FALSE(s.is_empty());
    EXPECT_EQ(selection_to_string(f.term), c.text);
    // Copying a whole long history built all of it, hundreds of megabytes
    // with the lock held; under a cap the text stops there, at a character
    // boundary, and says whether there was more.
    for (std::size_t cap = 0; cap <= c.text.size(); ++cap) {
      const CutText cut = selection_to_string(f.term, cap);
      EXPECT_EQ(cut.cut, c.text.size() > cap) << cap;
      // At most the cap, and short of it by less than one character.
      EXPECT_LE(cut.text.size(), cap);
      EXPECT_GT(cut.text.size() + 3, cap) << cap;
      EXPECT_EQ(cut.text, c.text.substr(0, cut.text.size())) << cap;
    }
  }
}

// The blank a wide character leaves in the last column when it wraps whole
// is no text: copying the line or a word across the wrap, on the screen or
// from the history, gives the text as it was written.
TEST(Selection, WideCharacterWrappedWholeLeavesNoBlank) {
  Fixture f({10, 3});
  f.feed("abcdefghi\u4e2dx y");
  const auto text = [&f](SelectionKind kind, Point start, Point end) {
    Selection s(kind, start, Side::Left);
    s.update(end, Side::Right);
    f.term.set_selection(s);
    return selection_to_string(f.term);
  };
  EXPECT_EQ(text(SelectionKind::Simple, {0, 7}, {1, 2}), "hi\u4e2dx");
  EXPECT_EQ(text(SelectionKind::Semantic, {0, 0}, {0, 0}), "abcdefghi\u4e2dx");
  EXPECT_EQ(text(SelectionKind::Semantic, {1, 2}, {1, 2}), "abcdefghi\u4e2dx");
  f.feed("\r\n\r\n\r\n");
  ASSERT_EQ(f.term.history_size(), 2u);
  EXPECT_EQ(text(SelectionKind::Lines, {-2, 0}, {-2, 0}), "abcdefghi\u4e2dx y\n");
}

TEST(Selection, EmptySelectionsCoverNothing) {
  Fixture f({10, 4});
  f.feed(selection_content);
  Selection right_to_left(SelectionKind::Simple, {0, 2}, Side::Right);
  right_to_left.update({0, 3}, Side::Left);
  EXPECT_TRUE(right_to_left.is_empty());
  EXPECT_FALSE(right_to_left.to_range(f.term).has_value());
  Selection same_side(SelectionKind::Simple, {0, 2}, Side::Left);
  EXPECT_TRUE(same_side.is_empty());
  // Both anchors on the boundary between columns 4 and 5.
  Selection block(SelectionKind::Block, {0, 4}, Side::Right);
  block.update({3, 5}, Side::Left);
  EXPECT_TRUE(block.is_empty());
  f.term.set_selection(block);
  EXPECT_EQ(selection_to_string(f.term), "");
}

TEST(Selection, RangeContainsFollowsTheKind) {
  const SelectionRange simple{{0, 5}, {2, 3}, false};
  EXPECT_TRUE(simple.contains({1, 0}));
  EXPECT_TRUE(simple.contains({1, 9}));
  EXPECT_FALSE(simple.contains({0, 4}));
  EXPECT_FALSE(simple.contains({2, 4}));
  const SelectionRange block{{0, 5}, {2, 7}, true};
  EXPECT_FALSE(block.contains({1, 0}));
  EXPECT_TRUE(block.contains({1, 6}));
}

TEST(Selection, MovesWithContentScrollingIntoHistory) {
  Fixture f({10, 3});
  f.feed("a\r\nb\r\nc");
  Selection s(SelectionKind::Simple, {1, 0}, Side::Left);
  s.update({1, 0}, Side::Right);
  f.term.set_selection(s);
  f.feed("\r\nd\r\ne");
  const auto range = f.term.selection_range();
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->start, (Point{-1, 0}));
  EXPECT_EQ(selection_to_string(f.term), "b");
}

// A selection whose lines had all left a full history selected nothing, yet
// copy mode went on showing it as a visual selection and its copy copied
// nothing. Part of it still there keeps it.
TEST(Selection, GoesOnceAllItHeldHasLeftTheHistory) {
  Options options;
  options.scrollback = 2;
  Fixture f({10, 3}, options);
  f.feed("a\r\nb\r\nc");
  Selection s(SelectionKind::Lines, {0, 0}, Side::Left);
  s.update({1, 0}, Side::Right);
  f.term.set_selection(s);
  f.feed("\r\nd\r\ne\r\nf");  // "a" dropped, "b" the history's top line
  EXPECT_EQ(selection_to_string(f.term), "b\n");
  f.feed("\r\ng");
  EXPECT_FALSE(f.term.selection().has_value());
  EXPECT_EQ(selection_to_string(f.term), "");
}

// After `clear` a selection on the screen selected whatever was printed
// there next, and a copy gave that.
TEST(Selection, GoesWithTheScreenOrHistoryErasedUnderIt) {
  struct Case {
    const char* name;
    Point from, to;
    const char* erase;
    bool kept;
    const char* before = "";  // fed ahead of the selection
    bool block = false;
    void (*call)(Term&) = nullptr;  // the erasure a user asks for, after `erase`
  };
  const auto clear_history = [](Term& t) { t.clear_history(); };
  const auto no_scrollback = [](Term& t) {
    Options options = t.options();
    options.scrollback = 0;
    t.set_options(options);
  };
  const Case cases[] = {
      {"ScreenCleared", {1, 0}, {1, 2}, "\x1b[2J", false},
      {"HistoryLeftByAScreenClear", {-2, 0}, {-1, 2}, "\x1b[2J", true},
      {"HistoryCleared", {-2, 0}, {-1, 2}, "\x1b[3J", false},
      {"ScreenLeftByAHistoryClear", {0, 0}, {1, 2}, "\x1b[3J", true},
      {"FromTheHistoryOntoTheScreen", {-1, 0}, {0, 2}, "\x1b[2J", false},
      {"HardReset", {-1, 0}, {-1, 2}, "\x1b" "c", false},
      // Copy mode's visual selection in the history outlived the user's
      // clear of it, and a motion then stretched it from the top of the
      // screen: "y" copied a character never selected.
      {"HistoryClearedByTheUser", {-2, 0}, {-1, 2}, "", false, "", false, clear_history},
      {"FromTheHistoryOntoTheScreenClearedByTheUser", {-1, 0}, {0, 2}, "", false, "", false, clear_history},
      {"ScreenLeftByTheUsersHistoryClear", {0, 0}, {1, 2}, "", true, "", false, clear_history},
      {"HistoryLimitLoweredUnderIt", {-2, 0}, {-1, 2}, "", false, "", false, no_scrollback},
      // Issue 30's testers: a selection made in vim lay over the shell's
      // lines after it quit, and copied them.
      {"ToTheAlternateScreen", {1, 0}, {1, 2}, "\x1b[?1049h", false},
      {"BackFromTheAlternateScreen", {1, 0}, {1, 2}, "\x1b[?1049l", false, "\x1b[?1049hs1 alt"},
      {"AlternateScreenAskedForAgain", {1, 0}, {1, 2}, "\x1b[?47h", true, "\x1b[?1049h\r\nalt"},
      // Output over the selected cells: the selection would copy text it
      // never held. Output beside them, or that scrolls them up, keeps it.
      {"OverwrittenByText", {1, 0}, {1, 2}, "\x1b[2;2Hx", false},
      {"ErasedToTheLineEnd", {1, 0}, {1, 2}, "\x1b[2;2H\x1b[K", false},
      {"MovedByARegionScroll", {1, 0}, {1, 2}, "\x1b[2;3r\x1b[S", false},
      {"CharactersInsertedBeforeIt", {1, 1}, {2, 2}, "\x1b[2;1H\x1b[@", false},
      {"BlockColumnOverwritten", {0, 1}, {1, 1}, "\x1b[1;2Hx", false, "", true},
      {"TextWrittenBesideIt", {1, 0}, {1, 2}, "\x1b[2;6Hxy\x1b[3;1Hz", true},
      {"BlockColumnsBesideIt", {0, 1}, {1, 1}, "\x1b[1;1Hx\x1b[2;4Hy", true, "", true},
      {"TheSameTextWrittenAgain", {1, 0}, {1, 2}, "\x1b[2;1Hs2", true},
      {"ScrolledIntoTheHistory", {1, 0}, {2, 2}, "\r\n\r\n", true},
      {"ScrolledUpAndOverwrittenAtOnce", {1, 0}, {1, 2}, "\r\n\x1b[1;1Hxx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({10, 3});
    f.feed("h1\r\nh2\r\ns1\r\ns2\r\ns3");
    f.feed(c.before);
    Selection s(c.block ? SelectionKind::Block : SelectionKind::Simple, c.from, Side::Left);
    s.update(c.to, Side::Right);
    f.term.set_selection(s);
    const std::string before = selection_to_string(f.term);
    f.feed(c.erase);
    if (c.call != nullptr) c.call(f.term);
    EXPECT_EQ(f.term.selection().has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(selection_to_string(f.term), before);
    }
  }
}

// The watch keeps its copy of the selected cells from one parse to the
// next: each parse must compare with the selection as it is then, not with
// the cells kept for an earlier one. One parser takes every step.
TEST(Selection, EachParseWatchesTheSelectionOfTheTime) {
  Fixture f({10, 4});
  f.feed("aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\ndddddddddd");
  auto select = [&](Point from, Point to) {
    Selection s(SelectionKind::Simple, from, Side::Left);
    s.update(to, Side::Right);
    f.term.set_selection(s);
  };
  struct Step {
    const char* name;
    Point from, to;  // selected before the output; none when `from` is {-1, -1}
    const char* output;
    bool kept;
  };
  const Step steps[] = {
      {"ThreeLinesKeptBesideOutput", {0, 0}, {2, 9}, "\x1b[4;1Hx", true},
      {"StillKeptAtTheNextParse", {-1, -1}, {-1, -1}, "\x1b[4;2Hy", true},
      {"AShorterOneKeptOverCellsOnlyTheFirstHad", {3, 4}, {3, 6}, "\x1b[1;1Hz\x1b[3;10Hz", true},
      {"AndDroppedOverItsLastCell", {-1, -1}, {-1, -1}, "\x1b[4;7Hz", false},
      {"NoneWhileOutputGoesOn", {-1, -1}, {-1, -1}, "\x1b[2;1Hq", false},
      {"ANewOneWatchedAgain", {1, 0}, {1, 1}, "\x1b[2;2Hr", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.from.line >= 0) select(step.from, step.to);
    f.feed(step.output);
    EXPECT_EQ(f.term.selection().has_value(), step.kept);
  }
}

TEST(Selection, SelectAllOverHistoryAndScreen) {
  Fixture f({5, 2});
  f.feed("1\r\n2\r\n3\r\n4");
  Selection all(SelectionKind::Lines, {-static_cast<int>(f.term.history_size()), 0}, Side::Left);
  all.update({1, 4}, Side::Right);
  f.term.set_selection(all);
  EXPECT_EQ(selection_to_string(f.term), "1\n2\n3\n4\n");
}

}  // namespace
}  // namespace vt
