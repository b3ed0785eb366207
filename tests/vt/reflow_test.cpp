#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// Cells a caller keeps across a resize (the search bar's match) kept their
// old line and column, which a re-wrap had given to other text: stepping on
// from the match skipped dozens of matches or went back over visited ones.
TEST(Reflow, CarriedPointsStayOnTheirCharacters) {
  struct Case {
    std::string_view name;
    Size after;
    std::string_view alt;  // alternate screen content, fed last
  };
  const Case cases[] = {
      {"Narrower", {7, 4}, ""},
      {"Wider", {23, 4}, ""},
      {"FewerLines", {10, 2}, ""},
      {"MoreLines", {10, 7}, ""},
      {"AlternateScreenCut", {8, 3}, "\x1b[?1049h\x1b[2;1Hhello\r\nwonderful"},
  };
  const auto find = [](const Term& t, char32_t ch) {
    for (int line = -static_cast<int>(t.history_size()); line < t.lines(); ++line)
      for (int col = 0; col < t.cols(); ++col)
        if (t.row(line)[col].ch() == ch) return Point{line, col};
    return Point{1 << 20, 0};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Options options;
    options.scrollback = 100;
    Fixture f({10, 4}, options);
    // Each character once: the letters wrap onto three rows each.
    f.feed("abcdefghijklmnopqrstuvwxyz\r\n0123\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n$ ");
    f.feed(c.alt);
    const std::u32string chars = c.alt.empty() ? U"aq2DMZ$" : U"hewf";
    std::vector<Point> carried;
    for (const char32_t ch : chars) carried.push_back(find(f.term, ch));
    f.term.resize(c.after, carried);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      SCOPED_TRACE(static_cast<char>(chars[i]));
      ASSERT_GE(carried[i].line, -static_cast<int>(f.term.history_size()));
      ASSERT_LT(carried[i].line, f.term.lines());
      EXPECT_EQ(f.term.row(carried[i].line)[carried[i].col].ch(), chars[i]);
    }
  }
}

// A carried cell whose line the resize dropped past the scrollback limit, or
// that named no line to begin with, ends above the oldest line rather than
// on some other text.
TEST(Reflow, CarriedPointsWithoutTheirTextEndAboveTheHistory) {
  for (const Size after : {Size{4, 2}, Size{8, 1}}) {
    Options options;
    options.scrollback = 1;
    Fixture f({8, 2}, options);
    f.feed("abcdefgh12345678\r\nxy");
    std::vector<Point> carried = {{-1, 0}, {-5, 3}, {9, 0}};  // "a", and two off the buffer
    f.term.resize(after, carried);
    for (const Point& p : carried) EXPECT_LT(p.line, -static_cast<int>(f.term.history_size()));
  }
}

// A shell at its prompt redraws it after a resize as its line editor saw it
// before: it moves up as many rows as the prompt and command line took at
// the old width, erases from there down and prints the prompt again. The
// prompt's rows re-wrapped to the new width took fewer rows once it was
// widened again, so the shell went up past the prompt's start and erased the
// output above it: "MARK", the last line before the prompt, was gone. The
// redraws below are the bytes bash 5.2 and zsh 5.9 wrote on SIGWINCH; the
// prompt's OSC 133 mark, which the core never sees, stands as
// set_prompt_start. bash draws again only the last line of its prompt, so an
// earlier line must re-wrap like output (kept as it was, it stayed cut).
struct PromptRedrawCase {
  std::string_view name;
  PromptRedraw redraw;
  std::string_view first_line;  // printed once, before the lines redrawn
  std::string_view prompt;      // what the shell prints again
  int narrow;                   // columns of the shrunk screen
  std::string_view to_narrow;   // what the shell wrote on shrinking, before the prompt
  std::string_view after_narrow_prompt;
  std::string_view to_wide;     // and on widening again
  bool marks_each_redraw;       // the prompt holds the mark (Zelta's); else it was set once
};

constexpr PromptRedrawCase prompt_redraw_cases[] = {
    // The prompt fills the narrow row exactly: readline prints a space and a
    // carriage return to move to the next row, and counts that row.
    {"BashPromptFillingTheNarrowRow", PromptRedraw::LastLine, "", "[/tmp]> ", 8, "\r\x1b[K\r", " \r",
     "\r\x1b[K\r\x1b[A\x1b[K\r", true},
    {"BashPromptWrappingOntoThreeRows", PromptRedraw::LastLine, "", "user@host:/tmp/x$ ", 8, "\r\x1b[K\r", "",
     "\r\x1b[K\r\x1b[A\x1b[K\r\x1b[A\x1b[K\r", true},
    {"BashTwoLinePromptKeepsItsFirstLine", PromptRedraw::LastLine, "line-one-of-the-prompt\r\r\n",
     "user@host:/tmp/x$ ", 8, "\r\x1b[K\r", "", "\r\x1b[K\r\x1b[A\x1b[K\r\x1b[A\x1b[K\r", false},
    {"ZshPromptWrappingOntoThreeRows", PromptRedraw::Whole, "", "user@host:/tmp/x$ ", 8, "\r\r\x1b[0m\x1b[J", "",
     "\r\r\x1b[A\x1b[A\x1b[0m\x1b[J", true},
    {"ZshTwoLinePrompt", PromptRedraw::Whole, "", "line-one-of-the-prompt\r\nuser@host:/tmp/x$ ", 8,
     "\r\r\x1b[A\x1b[0m\x1b[J", "", "\r\r\x1b[5A\x1b[0m\x1b[J", true},
    {"PromptMarkedOnceFollowsTheReflowAbove", PromptRedraw::Whole, "", "user@host:/tmp/x$ ", 8,
     "\r\r\x1b[0m\x1b[J", "", "\r\r\x1b[A\x1b[A\x1b[0m\x1b[J", false},
};

TEST(Reflow, ShellPromptRedrawnAfterAResizeKeepsTheOutputAbove) {
  for (const auto& c : prompt_redraw_cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({40, 10});
    // A long line above re-wraps onto more rows when narrowed, so a prompt
    // start the core keeps must move with it.
    f.feed("clear\r\n1\r\nthis line is long enough to wrap\r\nMARK\r\n");
    f.term.set_prompt_start(c.redraw);
    f.feed(c.first_line);
    f.feed(c.prompt);
    const std::string wide_screen = f.text();
    ASSERT_NE(wide_screen.find("MARK\n"), std::string::npos) << wide_screen;
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      f.term.resize({c.narrow, 10});
      f.feed(c.to_narrow);
      if (c.marks_each_redraw) f.term.set_prompt_start(c.redraw);
      f.feed(c.prompt);
      f.feed(c.after_narrow_prompt);
      EXPECT_NE(f.text({.scrollback = true}).find("MARK\n"), std::string::npos) << f.text({.scrollback = true});
      f.term.resize({40, 10});
      f.feed(c.to_wide);
      if (c.marks_each_redraw) f.term.set_prompt_start(c.redraw);
      f.feed(c.prompt);
      EXPECT_EQ(f.text(), wide_screen);
    }
  }
}

// Without marks (no integration, `bash --norc`), a shell edits its line with
// bracketed paste on, and the cursor's line stands for its prompt: widened,
// its rows were re-joined and the shell's redraw erased "MARK". Narrowed,
// they re-wrap as text (they might be a program's), which leaves a stale
// copy of the prompt's first rows above the redraw, but nothing is lost. The
// earlier line of a two-line prompt is output to the core, so those cases
// are left out.
TEST(Reflow, UnmarkedLineEditorRedrawAfterAResizeKeepsTheOutputAbove) {
  for (const auto& c : prompt_redraw_cases) {
    if (!c.first_line.empty() || c.prompt.find('\n') != std::string_view::npos) continue;
    SCOPED_TRACE(std::string(c.name));
    Fixture f({40, 10});
    f.feed("clear\r\n1\r\nthis line is long enough to wrap\r\nMARK\r\n\x1b[?2004h");
    f.feed(c.prompt);
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      f.term.resize({c.narrow, 10});
      f.feed(c.to_narrow);
      f.feed(c.prompt);
      f.feed(c.after_narrow_prompt);
      EXPECT_NE(f.text({.scrollback = true}).find("MARK\n"), std::string::npos) << f.text({.scrollback = true});
      f.term.resize({40, 10});
      f.feed(c.to_wide);
      f.feed(c.prompt);
      const std::string text = f.text({.scrollback = true});
      EXPECT_NE(text.find("MARK\n"), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with("\n" + std::string(c.prompt.substr(0, c.prompt.size() - 1)))) << text;
    }
  }
}

// The rows a line editor draws again keep their count above the cursor
// when re-joined: the blank rows go at their top, where the editor's move up
// ends, and that is where the line's first row now maps. A program's line
// (no bracketed paste, or once the editor turned it off to run the command)
// re-joins without them.
TEST(Reflow, WidenedEditorRowsGetBlankRowsAboveTheirText) {
  struct Case {
    std::string_view name;
    std::string_view before;  // ahead of "$ abcdefghijklm"
    std::string_view text;
    Point cursor;
    int first_row_moved_to;
  };
  constexpr Case cases[] = {
      {"LineEditor", "\x1b[?2004h", "out\n\n$ abcdefghijklm", {2, 15}, 1},
      {"Program", "", "out\n$ abcdefghijklm", {1, 15}, 1},
      {"EditorDone", "\x1b[?2004h\x1b[?2004l", "out\n$ abcdefghijklm", {1, 15}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 4});
    f.feed("out\r\n");
    f.feed(c.before);
    f.feed("$ abcdefghijklm");
    const std::vector<int> map = f.term.resize({20, 4});
    EXPECT_EQ(f.text({.scrollback = true}), c.text);
    EXPECT_EQ(f.term.cursor(), c.cursor);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[1], c.first_row_moved_to);
    EXPECT_EQ(map[2], c.cursor.line);
  }
}

// The rows a line editor draws again, at their edges. Without a mark the
// cursor's line can start far up in the history, past the screen's top where
// the editor's move up stops: widened, it got a blank row for every row it
// lost, kept in the scrollback between the output and its end. A prompt
// start scrolled above the screen cut every screen row to a narrower width
// for good, tails of output printed after the mark included. And the wrapped
// history row just above a prompt, kept as stored, still ran on into it, so
// a resize after the command ran joined the two. The move up also stops at
// the top of a screen made shorter by the same resize.
TEST(Reflow, EditorRowsBeyondTheScreenAndTheRowAboveThem) {
  struct Case {
    std::string_view name;
    Size before;
    std::string_view output;            // ahead of the mark, if any
    std::optional<PromptRedraw> mark;  // set after `output`
    std::string_view prompt;
    Size after;
    std::optional<Size> after_command;  // resized again once the mark is cleared
    std::string_view text;
  };
  const Case cases[] = {
      {"UnmarkedLineLongerThanTheScreen", {10, 3}, "\x1b[?2004h0123456789012345678901234567890123456789", {},
       "0123456789$ ", {20, 3}, {}, "01234567890123456789\n01234567890123456789\n0123456789$"},
      {"UnmarkedLineStartingAboveTheScreen", {10, 3}, "\x1b[?2004h012345678901234567890123456789", {}, "$ ",
       {40, 3}, {}, "\n\n012345678901234567890123456789$"},
      {"UnmarkedLineOnAShorterScreen", {10, 10}, "\x1b[?2004h", {},
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234$ ", {100, 3}, {},
       "\n\n0123456789012345678901234567890123456789012345678901234567890123456789012345678901234$"},
      {"PromptStartAboveTheScreen", {20, 4}, "", PromptRedraw::Whole,
       "$ \r\n0123456789012345678901234\r\nmore\r\n$ ", {10, 4}, {},
       "$\n0123456789\n0123456789\n01234\nmore\n$"},
      {"WrappedHistoryRowAboveThePrompt", {10, 2}, "x\r\nabcdefghijkl", PromptRedraw::Whole, "\r\n$ ", {20, 2},
       Size{30, 2}, "x\nabcdefghij\nkl\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f(c.before);
    f.feed(c.output);
    if (c.mark) f.term.set_prompt_start(*c.mark);
    f.feed(c.prompt);
    f.term.resize(c.after);
    if (c.after_command) {
      f.term.clear_prompt_start();
      f.term.resize(*c.after_command);
    }
    EXPECT_EQ(f.text({.scrollback = true}), c.text);
  }
}

// bash draws its prompt again over the first row it moved up to and erases
// only its old last row. Kept as laid out and padded, the widened first row
// still ran on into the next, so the command's output there became part of
// the command line: narrowed again, it re-wrapped as "i    hi".
TEST(Reflow, OutputAfterAPromptDrawnAgainOnAWiderScreenIsALineOfItsOwn) {
  Fixture f({10, 10});
  f.feed("out\r\n");
  f.term.set_prompt_start(PromptRedraw::LastLine);
  f.feed("user@host:/tmp/x$ ");
  f.term.resize({40, 10});
  f.feed("\r\x1b[K\r\x1b[A");
  f.term.set_prompt_start(PromptRedraw::LastLine);
  f.feed("user@host:/tmp/x$ echo hi\r\n");
  f.term.clear_prompt_start();
  f.feed("hi\r\n");
  f.term.set_prompt_start(PromptRedraw::LastLine);
  f.feed("user@host:/tmp/x$ ");
  f.term.resize({12, 10});
  EXPECT_EQ(f.text({.scrollback = true}), "out\nuser@host:/t\nmp/x$ echo h\ni\nhi\nuser@host:/t");
}

// Once a command runs, its output is no prompt: it re-wraps as any other.
TEST(Reflow, CommandOutputAfterThePromptReWraps) {
  Fixture f({10, 4});
  f.term.set_prompt_start(PromptRedraw::Whole);
  f.feed("$ cat\r\n");
  f.term.clear_prompt_start();
  f.feed("abcdefghij");
  f.term.resize({5, 4});
  EXPECT_EQ(f.text(), "$ cat\nabcde\nfghij");
  f.term.resize({10, 4});
  EXPECT_EQ(f.text(), "$ cat\nabcdefghij");
}

// Only the prompt's rows keep their layout, each cut to the new width: the
// output above re-wraps.
TEST(Reflow, OnlyThePromptRowsKeepTheirLayout) {
  Fixture f({10, 4});
  f.feed("abcdefghijklm\r\n");
  f.term.set_prompt_start(PromptRedraw::Whole);
  f.feed("$ abcdefghijkl");  // a command line typed past the row's end
  f.term.resize({5, 4});
  EXPECT_EQ(f.text({.scrollback = true}), "abcde\nfghij\nklm\n$ abc\nijkl");
  EXPECT_EQ(f.term.cursor(), (Point{3, 4}));
  EXPECT_TRUE(f.term.row(2).wrapped());
}

// Output that ends at the right margin leaves the cursor waiting to wrap
// when the prompt's mark comes: the prompt starts on the next row. Taking
// the output's row for the prompt's kept it as laid out, and a narrower
// screen cut its end off for good.
TEST(Reflow, OutputEndingAtTheMarginBeforeThePromptReWraps) {
  for (const PromptRedraw redraw : {PromptRedraw::LastLine, PromptRedraw::Whole}) {
    SCOPED_TRACE(redraw == PromptRedraw::LastLine ? "last line" : "whole");
    for (const int row : {0, 3}) {  // the mark on the bottom row scrolls the screen
      SCOPED_TRACE(row);
      Fixture f({10, 4});
      for (int i = 0; i < row; ++i) f.feed("x\r\n");
      f.feed("0123456789");
      f.term.set_prompt_start(redraw);
      f.feed("$ ");
      f.term.resize({5, 4});
      EXPECT_NE(f.text({.scrollback = true}).find("01234\n56789\n$"), std::string::npos)
          << f.text({.scrollback = true});
      f.term.resize({10, 4});
      EXPECT_NE(f.text({.scrollback = true}).find("0123456789\n$"), std::string::npos)
          << f.text({.scrollback = true});
    }
  }
}

// A long history is stored line by line as it re-wraps, and the rows sure
// to fall past the scrollback limit are never stored: the result must be
// the tail of the same re-wrap without a limit. Random lines (blank, short,
// several or dozens of rows long, wide characters at the wrap), a screen cleared with the
// cursor at the top or left above the text's end, resizes of every kind;
// the limit holds the whole history until the resize.
TEST(Reflow, ALimitedHistoryKeepsTheTailOfTheUnlimitedReWrap) {
  std::mt19937 rng(20261217);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    const Size before{pick(8, 40), pick(3, 12)};
    const Size after{pick(1, 60), pick(1, 14)};
    std::string input;
    const int lines = pick(20, 160);
    for (int i = 0; i < lines; ++i) {
      // Now and then a line of dozens of rows, whose first new rows fall
      // past the limit while its last ones are kept.
      const int length = pick(0, 3) == 0 ? 0 : pick(0, 15) == 0 ? pick(1, 40 * before.cols) : pick(1, 3 * before.cols);
      for (int j = 0; j < length; ++j)
        input += pick(0, 9) == 0 ? std::string("\u4e2d") : std::string(1, static_cast<char>('a' + pick(0, 25)));
      input += "\r\n";
    }
    if (pick(0, 2) == 0) input += "\x1b[H\x1b[2J$ ";
    if (pick(0, 2) == 0) input += "\x1b[" + std::to_string(pick(1, before.lines)) + ";1H";

    Options unlimited;
    unlimited.scrollback = 100000;
    Fixture b(before, unlimited);
    b.feed(input);
    Options limited;
    limited.scrollback = b.term.history_size() + static_cast<std::size_t>(pick(1, 30));
    Fixture a(before, limited);
    a.feed(input);
    ASSERT_EQ(a.text({.scrollback = true}), b.text({.scrollback = true}));
    const std::uint64_t dropped_before = a.term.dropped_lines();
    a.term.resize(after);
    b.term.resize(after);

    const std::size_t history = std::min(b.term.history_size(), limited.scrollback);
    EXPECT_EQ(a.term.history_size(), history);
    EXPECT_EQ(a.term.dropped_lines() - dropped_before, b.term.history_size() - history);
    // The dump trims blank rows at the end, the same on both sides.
    auto rows_of = [](const std::string& text) {
      std::vector<std::string> rows;
      std::size_t at = 0;
      for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(text.substr(at, end - at));
      rows.push_back(text.substr(at));
      return rows;
    };
    const std::vector<std::string> all = rows_of(b.text({.scrollback = true}));
    const std::vector<std::string> kept = rows_of(a.text({.scrollback = true}));
    ASSERT_LE(kept.size(), all.size());
    EXPECT_EQ(kept, std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(kept.size()), all.end()));
    EXPECT_EQ(a.term.cursor(), b.term.cursor());
  }
}

}  // namespace
}  // namespace vt
