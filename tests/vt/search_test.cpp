#include "vt/search.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "support.hpp"

namespace vt {

// Found, NotFound, Pending or Outdated by name in failures.
void PrintTo(Search::Status status, std::ostream* os) {
  constexpr std::string_view names[] = {"Found", "NotFound", "Pending", "Outdated"};
  *os << names[static_cast<int>(status)];
}

namespace {

using test::Fixture;

// 10 columns, 3 screen lines, history above: "alpha" "beta gamma"+"delta"
// (wrapped) "alpha" "\u4e2dalpha".
constexpr std::string_view content = "alpha\r\nbeta gammadelta\r\nalpha\r\n\u4e2dalpha";

// The search in one go; the same search a line or chunk at a time must
// come to the same answer.
std::optional<Match> find(const Fixture& f, std::string_view pattern, Point origin, Direction d) {
  auto p = SearchPattern::compile(pattern);
  EXPECT_TRUE(p.ok()) << pattern;
  if (!p) return std::nullopt;
  const std::optional<Match> whole = search(f.term, *p, origin, d);
  Search steps(f.term, *p, origin, d);
  Search::Status status = Search::Status::Pending;
  for (int i = 0; i < 100'000 && status == Search::Status::Pending; ++i) status = steps.step(f.term, {.bytes = 1});
  EXPECT_NE(status, Search::Status::Pending) << "no end in sight";
  EXPECT_EQ(status == Search::Status::Found ? steps.match() : std::nullopt, whole) << "in steps";
  return whole;
}

TEST(Search, ForwardAndBackwardWithWrapping) {
  Fixture f({10, 3});
  f.feed(content);
  ASSERT_EQ(f.term.history_size(), 2u);  // lines -2 and -1 hold "alpha" and "beta gamma"
  struct Case {
    std::string_view name;
    std::string_view pattern;
    Point origin;
    Direction direction;
    std::optional<Match> match;
  };
  const Case cases[] = {
      {"ForwardFromTheFirstCell", "alpha", {-2, 0}, Direction::Forward, Match{{-2, 0}, {-2, 4}}},
      {"ForwardPastAMatchFindsTheNext", "alpha", {-2, 1}, Direction::Forward, Match{{1, 0}, {1, 4}}},
      {"ForwardWrapsToTheTop", "alpha", {2, 3}, Direction::Forward, Match{{-2, 0}, {-2, 4}}},
      {"BackwardFromTheLastCell", "alpha", {2, 9}, Direction::Backward, Match{{2, 2}, {2, 6}}},
      {"BackwardTakesTheLastBeforeTheOrigin", "alpha", {2, 1}, Direction::Backward, Match{{1, 0}, {1, 4}}},
      {"BackwardWrapsToTheBottom", "alpha", {-2, 0}, Direction::Backward, Match{{-2, 0}, {-2, 4}}},
      {"BackwardWrapsPastTheFirstMatch", "pha", {-2, 1}, Direction::Backward, Match{{2, 4}, {2, 6}}},
      {"MatchAcrossAWrappedRow", "gammadelta", {-2, 0}, Direction::Forward, Match{{-1, 5}, {0, 4}}},
      {"NoMatchAcrossAHardLineBreak", "alphabeta", {-2, 0}, Direction::Forward, std::nullopt},
      {"WideCharacterCountsTwoColumns", "\u4e2da", {0, 0}, Direction::Forward, Match{{2, 0}, {2, 2}}},
      {"CaseInsensitiveFlag", "(?i)ALPHA", {0, 0}, Direction::Forward, Match{{1, 0}, {1, 4}}},
      {"CaseSensitiveFlag", "(?-i)ALPHA", {0, 0}, Direction::Forward, std::nullopt},
      {"GroupAndAsciiWordBoundary", "(?-i)(?-u:\\b)(?:beta)(?-u:\\b)", {-2, 0}, Direction::Forward,
       Match{{-1, 0}, {-1, 3}}},
      {"WordBoundaryNeedsTheWholeWord", "(?-u:\\b)(?:delta)(?-u:\\b)", {-2, 0}, Direction::Forward,
       std::nullopt},
      {"WordBoundaryRejectsInsideAWord", "(?-u:\\b)(?:lph)(?-u:\\b)", {-2, 0}, Direction::Forward, std::nullopt},
      {"EmptyMatchesAreSkipped", "x*", {-2, 0}, Direction::Forward, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(find(f, c.pattern, c.origin, c.direction), c.match);
  }
}

// A scrollback far larger than one chunk of the quick miss check: a match
// in any chunk, the first or the last, must still be found, and a miss is
// a miss.
TEST(Search, MatchesInAnyChunkOfALargeScrollback) {
  Fixture f({80, 5});
  std::string text = "first needle\r\n";
  const std::string filler(79, 'x');
  for (int i = 0; i < 3000; ++i) text += filler + "\r\n";
  text += "last pin";
  f.feed(text);
  ASSERT_GT(f.term.history_size() * 80, 200'000u);
  const int top = -static_cast<int>(f.term.history_size());
  EXPECT_EQ(find(f, "needle", {4, 79}, Direction::Backward), (Match{{top, 6}, {top, 11}}));
  EXPECT_EQ(find(f, "pin", {top, 0}, Direction::Forward), (Match{{4, 5}, {4, 7}}));
  EXPECT_EQ(find(f, "absent", {4, 0}, Direction::Backward), std::nullopt);
}

// History lines are searched in their stored form: a combining mark and a
// wide character before a match must still map it to its own cells.
TEST(Search, MatchInHistoryAfterCombiningAndWideCharacters) {
  Fixture f({10, 2});
  f.feed("e\u0301\u4e2dab\r\nx\r\ny");
  ASSERT_EQ(f.term.history_size(), 1u);
  EXPECT_EQ(find(f, "ab", {1, 9}, Direction::Backward), (Match{{-1, 3}, {-1, 4}}));
  EXPECT_EQ(find(f, "e\u0301\u4e2d", {1, 9}, Direction::Backward), (Match{{-1, 0}, {-1, 1}}));
}

// A wide character that does not fit the last column wraps whole, leaving
// that column blank: the text goes on in the next row without a space, on
// the screen and once the rows are in the history.
TEST(Search, WideCharacterWrappedWholeJoinsTheRows) {
  Fixture f({10, 3});
  f.feed("abcdefghi\u4e2dx");
  EXPECT_EQ(find(f, "i\u4e2dx", {0, 0}, Direction::Forward), (Match{{0, 8}, {1, 2}}));
  EXPECT_EQ(find(f, "i ", {0, 0}, Direction::Forward), std::nullopt);
  f.feed("\r\n\r\n\r\n");
  ASSERT_EQ(f.term.history_size(), 2u);
  EXPECT_EQ(find(f, "i\u4e2dx", {2, 9}, Direction::Backward), (Match{{-2, 8}, {-1, 2}}));
  EXPECT_EQ(find(f, "i ", {2, 9}, Direction::Backward), std::nullopt);
}

// Many matches on one logical line wrapped over the history and the screen,
// past wide characters and combining marks: each is mapped to its own cells
// by a walk on from the last one (a walk from the line's start for each
// match made a search of a long line cost its length times its matches).
TEST(Search, ManyMatchesOnALongWrappedLine) {
  Fixture f({10, 5});
  std::string line;
  for (int i = 0; i < 20; ++i) line += "x\u4e2de\u0301a";  // five columns, two a row
  f.feed(line);
  ASSERT_EQ(f.term.history_size(), 5u);  // rows -5 … 4 hold the line
  struct Case {
    std::string_view pattern;
    Point origin;
    Direction direction;
    Match match;
  };
  const Case cases[] = {
      {"a", {4, 9}, Direction::Backward, {{4, 9}, {4, 9}}},
      {"a", {4, 8}, Direction::Backward, {{4, 4}, {4, 4}}},
      {"a", {-2, 5}, Direction::Backward, {{-2, 4}, {-2, 4}}},
      {"a", {-2, 5}, Direction::Forward, {{-2, 9}, {-2, 9}}},
      {"a", {4, 9}, Direction::Forward, {{4, 9}, {4, 9}}},
      {"a", {-5, 0}, Direction::Forward, {{-5, 4}, {-5, 4}}},
      {"\u4e2de\u0301", {1, 0}, Direction::Forward, {{1, 1}, {1, 3}}},
      {"\u4e2de\u0301", {1, 0}, Direction::Backward, {{0, 6}, {0, 8}}},
      {"ax", {-1, 9}, Direction::Forward, {{-1, 9}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.origin) + " " + std::string(c.pattern));
    EXPECT_EQ(find(f, c.pattern, c.origin, c.direction), c.match);
  }
}

// A costly pattern over a long history held the terminal's lock, and the
// window, for seconds: the search went through every line in one call.
// Done in steps, the lock can be let go between them while output goes
// on scrolling the lines (and dropping the oldest); each step goes on
// from the same text, wherever it went.
TEST(SearchSteps, OutputBetweenStepsMovesNothingUnderTheSearch) {
  Options options;
  options.scrollback = 40;
  const auto run = [](Fixture& f, Search& s, std::string_view output_between) {
    int steps = 0;
    Search::Status status = Search::Status::Pending;
    while (status == Search::Status::Pending && steps < 1000) {
      status = s.step(f.term, {.bytes = 1});
      if (++steps == 3) f.feed(output_between);
    }
    EXPECT_GT(steps, 3) << "the budget did not cut the search short";
    return status;
  };
  const std::string lines = "needle\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9";
  auto pattern = SearchPattern::compile("needle");
  ASSERT_TRUE(pattern.ok());
  struct Case {
    std::string_view name;
    int scrolled;  // lines of output between the steps
    bool found;
  };
  // The "Scrolled" output holds a needle of its own: a search that kept
  // screen-relative numbers would read on among the new lines and find it
  // before the old one.
  for (const Case c : {Case{"Scrolled", 12, true}, Case{"DroppedFromTheHistory", 60, false}}) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 3}, options);
    f.feed(lines);
    Search s(f.term, *pattern, {2, 9}, Direction::Backward);
    std::string output;
    for (int i = 0; i < c.scrolled; ++i) output += i == 4 ? "\r\nneedle" : "\r\nout";
    const Search::Status status = run(f, s, output);
    if (!c.found) {
      EXPECT_EQ(status, Search::Status::NotFound);
      continue;
    }
    ASSERT_EQ(status, Search::Status::Found);
    const int oldest = -static_cast<int>(f.term.history_size());
    ASSERT_EQ(row_text(f.term, oldest, 0, 5), "needle");
    EXPECT_EQ(*s.match(), (Match{{oldest, 0}, {oldest, 5}})) << "not the needle that was there first";
  }
  // A resize or reflow renumbers the lines, even one that ends at the width
  // the search began with, and the other screen has lines of its own: the
  // search says so rather than read on from whatever text lies there now.
  struct Change {
    std::string_view name;
    std::function<void(Fixture&)> apply;
  };
  const Change changes[] = {
      {"Wider", [](Fixture& f) { f.term.resize({12, 3}); }},
      {"NarrowerAndBack",
       [](Fixture& f) {
         f.term.resize({6, 3});
         f.term.resize({10, 3});
       }},
      {"OtherScreen", [](Fixture& f) { f.feed("\x1b[?1049h"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 3}, options);
    f.feed(lines);
    Search s(f.term, *pattern, {2, 9}, Direction::Backward);
    ASSERT_EQ(s.step(f.term, {.bytes = 1}), Search::Status::Pending);
    c.apply(f);
    EXPECT_EQ(s.step(f.term, {.bytes = 1}), Search::Status::Outdated);
  }
}

// A program printing faster than a costly pattern reads (one step a chunk
// or a line here) kept the search from ever ending, each step holding the
// lock: every step worked out the last line afresh, so the output kept
// moving the end away. The search reads the lines there were when it
// began; a forward search wraps to the top at the last of them, and what
// was printed since is left to the next search.
TEST(SearchSteps, OutputFasterThanTheStepsStillEnds) {
  Options options;
  options.scrollback = 10'000;
  struct Case {
    std::string_view name;
    std::string_view pattern;
    Point origin;
    Direction direction;
    int filler;             // "y" lines between "needle" and "last"
    std::string_view line;  // printed between every two steps
    int lines_printed;
    std::optional<std::int64_t> found;  // counted from the first line written
  };
  // A step of the whole-buffer pass reads a chunk of 4 KB, so two thousand
  // "y" lines at a time, fewer than are printed; a step of the line-wise
  // search reads one line, and two are printed.
  const Case cases[] = {
      {"WholeBufferPass", "absent", {2, 9}, Direction::Forward, 3000, "\r\ny", 3000, std::nullopt},
      {"ForwardWrapsToTheTop", "needle", {2, 9}, Direction::Forward, 10, "\r\ny", 2, 0},
      {"BackwardWrapsToTheLastLineThereWas", "last", {0, 0}, Direction::Backward, 10, "\r\nlast", 2, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 3}, options);
    std::string text = "needle";
    for (int i = 0; i < c.filler; ++i) text += "\r\ny";
    f.feed(text + "\r\nlast");
    auto pattern = SearchPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok());
    Search s(f.term, *pattern, c.origin, c.direction);
    std::string printed;
    for (int i = 0; i < c.lines_printed; ++i) printed += c.line;
    Search::Status status = Search::Status::Pending;
    for (int steps = 0; steps < 200 && status == Search::Status::Pending; ++steps) {
      status = s.step(f.term, {.bytes = 1});
      if (status == Search::Status::Pending) f.feed(printed);
    }
    if (status == Search::Status::Pending) {
      ADD_FAILURE() << "no end in sight";
      continue;
    }
    ASSERT_EQ(status == Search::Status::Found, c.found.has_value());
    if (!c.found) continue;
    const auto base = static_cast<std::int64_t>(f.term.dropped_lines() + f.term.history_size());
    EXPECT_EQ(base + s.match()->start.line, *c.found);
  }
}

TEST(Search, InvalidPatternIsAnErrorValue) {
  auto unclosed = SearchPattern::compile("(");
  ASSERT_FALSE(unclosed.ok());
  EXPECT_FALSE(unclosed.error().empty());
  EXPECT_FALSE(SearchPattern::compile("a{1000}{1000}").ok()) << "too large";
  EXPECT_TRUE(SearchPattern::compile("(?i)(?:a|b)").ok());
}

}  // namespace
}  // namespace vt
