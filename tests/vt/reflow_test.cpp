#include <gtest/gtest.h>

#include "support.hpp"
#include "vt/selection.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

using test::Fixture;

struct ReflowCase {
  std::string_view name;
  Size before;
  std::string_view input;
  Size after;
  std::string_view text;  // history and screen
  Point cursor;
};

constexpr ReflowCase reflow_cases[] = {
    {"ShrinkWrapsALongLine", {10, 3}, "abcdefgh\r\nxy", {4, 3}, "abcd\nefgh\nxy", {2, 2}},
    {"GrowJoinsWrappedRows", {4, 3}, "abcdefgh", {10, 3}, "abcdefgh", {0, 8}},
    {"GrowToExactlyTheLineKeepsThePendingWrap", {4, 3}, "abcdefgh", {8, 3}, "abcdefgh", {0, 7}},
    {"HardLineBreaksStay", {6, 3}, "ab\r\ncd", {3, 3}, "ab\ncd", {1, 2}},
    {"ShrinkPushesTheTopIntoHistory", {6, 2}, "abcdef\r\nxy", {3, 2}, "abc\ndef\nxy", {1, 2}},
    {"WideCharacterMovesWholeToTheNextRow", {10, 2}, "abc\u4e2d", {4, 2}, "abc\n\u4e2d", {1, 2}},
    {"LeadingSpacerIsDroppedOnGrow", {4, 2}, "abc\u4e2d", {10, 2}, "abc\u4e2d", {0, 5}},
    {"CursorAfterThePromptKeepsItsDistance", {10, 2}, "$ \x1b[5G", {6, 2}, "$", {0, 4}},
    {"CombiningCharactersMoveWithTheirCell", {6, 2}, "abcde\u0301f", {3, 2}, "abc\nde\u0301f", {1, 2}},
    // The screen keeps its top: blank rows are not refilled from the history.
    {"ClearedScreenKeepsThePromptAtTheTop", {10, 3}, "a\r\nb\r\nc\r\nd\r\n$ \x1b[H\x1b[2J$ ", {8, 3},
     "a\nb\n$", {0, 2}},
    {"TallerScreenPullsBackOnlyTheRowsItGained", {10, 3}, "a\r\nb\r\nc\r\nd\r\n$ \x1b[H\x1b[2J$ ", {8, 4},
     "a\nb\n$", {1, 2}},
    {"JoinedRowsPullTheHistoryDown", {4, 3}, "x\r\ny\r\nabcdefgh\r\n$ ", {10, 3}, "x\ny\nabcdefgh\n$", {2, 2}},
};

TEST(Reflow, ShrinkAndGrow) {
  for (const auto& c : reflow_cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f(c.before);
    f.feed(c.input);
    f.term.resize(c.after);
    EXPECT_EQ(f.text({.scrollback = true}), c.text);
    EXPECT_EQ(f.term.cursor(), c.cursor);
    // Typing goes on after the text.
    if (c.name == "GrowJoinsWrappedRows") {
      f.feed("Z");
      EXPECT_EQ(f.text(), "abcdefghZ");
    }
    if (c.name == "GrowToExactlyTheLineKeepsThePendingWrap") {
      EXPECT_TRUE(f.term.pending_wrap());
      f.feed("Z");
      EXPECT_EQ(f.text(), "abcdefgh\nZ");
    }
  }
}

TEST(Reflow, LineMapFollowsTheText) {
  Options options;
  options.scrollback = 100;
  Fixture f({4, 2}, options);
  f.feed("one\r\nabcdefgh\r\nend");
  // Old lines: 0 "one", 1 "abcd" (wraps), 2 "efgh", 3 "end".
  ASSERT_EQ(f.term.history_size() + 2, 4u);
  const auto map = f.term.resize({10, 2});
  EXPECT_EQ(f.text({.scrollback = true}), "one\nabcdefgh\nend");
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 1) << "the second half joined its first row";
  EXPECT_EQ(map[3], 2);
}

TEST(Reflow, HistoryPastTheLimitIsDroppedAndCounted) {
  Options options;
  options.scrollback = 1;
  Fixture f({8, 2}, options);
  f.feed("abcdefgh12345678\r\nxy");
  const std::uint64_t before = f.term.dropped_lines();
  const auto map = f.term.resize({4, 2});
  EXPECT_EQ(f.term.history_size(), 1u);
  EXPECT_EQ(f.term.dropped_lines() - before, 2u);
  // "abcdefgh12345678" becomes four rows; the oldest two no longer fit.
  EXPECT_EQ(f.text({.scrollback = true}), "1234\n5678\nxy");
  EXPECT_EQ(map.front(), -1);
  EXPECT_EQ(map.back(), 2);
}

// Narrowing must mark the rows a line continues onto as wrapped: without
// that, widening again left the line cut into short lines, and a copy across
// the new wrap held a line break.
TEST(Reflow, NarrowThenWidenGivesBackTheLinesAndWrapFlags) {
  Fixture f({6, 4});
  f.feed("abcdefghij\r\nxy");
  auto wrap_flags = [&] {
    std::vector<bool> flags;
    for (int line = 0; line < f.term.lines(); ++line) flags.push_back(f.term.row(line).wrapped());
    return flags;
  };
  const std::string text = f.text({.scrollback = true});
  const std::vector<bool> flags = wrap_flags();
  ASSERT_TRUE(flags[0]);

  f.term.resize({4, 4});
  Selection s(SelectionKind::Simple, {0, 0}, Side::Left);
  s.update({2, 1}, Side::Right);
  f.term.set_selection(s);
  EXPECT_EQ(selection_to_string(f.term), "abcdefghij");

  f.term.resize({6, 4});
  EXPECT_EQ(f.text({.scrollback = true}), text);
  EXPECT_EQ(wrap_flags(), flags);
}

// Found by fuzzing: a wide character at the end of a logical line, re-wrapped
// to one column, read past the end of the line's cells.
TEST(Reflow, WideCharacterOnAOneColumnScreenBecomesABlank) {
  Fixture f({4, 2});
  f.feed("a\u4e2d");
  f.term.resize({1, 2});
  EXPECT_EQ(f.text({.scrollback = true}), "a");
  f.term.resize({4, 2});
  EXPECT_EQ(f.text({.scrollback = true}), "a");
}

TEST(Reflow, AltScreenIsCutNotReflowed) {
  Fixture f({6, 2});
  f.feed("abcdef\x1b[?1049h\x1b[Hxyzuvw");
  f.term.resize({3, 2});
  EXPECT_EQ(f.text(), "xyz");
  f.feed("\x1b[?1049l");
  EXPECT_EQ(f.text(), "abc\ndef");
}

}  // namespace
}  // namespace vt
