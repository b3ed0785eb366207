#include "vt/vi_mode.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

using test::Fixture;

// 20x5: "." is no separator, "(" and ")" are.
constexpr std::string_view vi_content = "foo.bar baz(qux)\r\n\r\n  indented words\r\nlast line\r\n((a) b) <a<b>>";

TEST(ViMode, Motions) {
  struct Case {
    std::string_view name;
    ViMotion motion;
    Point from;
    Point to;
  };
  constexpr Case cases[] = {
      {"Right", ViMotion::Right, {0, 0}, {0, 1}},
      {"LeftStopsAtTheEdge", ViMotion::Left, {0, 0}, {0, 0}},
      {"UpStopsAtTheTop", ViMotion::Up, {0, 4}, {0, 4}},
      {"Down", ViMotion::Down, {0, 3}, {1, 3}},
      {"First", ViMotion::First, {0, 5}, {0, 0}},
      {"Last", ViMotion::Last, {0, 5}, {0, 19}},
      {"FirstOccupied", ViMotion::FirstOccupied, {2, 10}, {2, 2}},
      {"High", ViMotion::High, {3, 3}, {0, 0}},
      {"Middle", ViMotion::Middle, {0, 3}, {2, 2}},
      {"Low", ViMotion::Low, {0, 3}, {4, 0}},
      {"SemanticRightSkipsTheDot", ViMotion::SemanticRight, {0, 0}, {0, 8}},
      {"SemanticRightStopsAtASeparator", ViMotion::SemanticRight, {0, 8}, {0, 11}},
      {"SemanticRightAcrossEmptyLines", ViMotion::SemanticRight, {0, 15}, {2, 2}},
      {"SemanticRightEnd", ViMotion::SemanticRightEnd, {0, 0}, {0, 6}},
      {"SemanticRightEndOfTheNextWord", ViMotion::SemanticRightEnd, {0, 6}, {0, 10}},
      {"SemanticLeftToTheWordStart", ViMotion::SemanticLeft, {0, 10}, {0, 8}},
      {"SemanticLeftToThePreviousWord", ViMotion::SemanticLeft, {0, 8}, {0, 0}},
      {"SemanticLeftEnd", ViMotion::SemanticLeftEnd, {0, 12}, {0, 11}},
      {"WordRightIgnoresSeparators", ViMotion::WordRight, {0, 0}, {0, 8}},
      {"WordRightEnd", ViMotion::WordRightEnd, {0, 8}, {0, 15}},
      {"WordLeft", ViMotion::WordLeft, {0, 15}, {0, 8}},
      {"WordLeftEnd", ViMotion::WordLeftEnd, {2, 2}, {0, 15}},
      {"BracketForward", ViMotion::Bracket, {0, 11}, {0, 15}},
      {"BracketBackward", ViMotion::Bracket, {0, 15}, {0, 11}},
      {"BracketOnPlainTextStays", ViMotion::Bracket, {0, 1}, {0, 1}},
      {"BracketSkipsNestedPairs", ViMotion::Bracket, {4, 0}, {4, 6}},
      {"BracketPairsAngleBrackets", ViMotion::Bracket, {4, 8}, {4, 13}},
      {"ParagraphDown", ViMotion::ParagraphDown, {0, 5}, {1, 0}},
      {"ParagraphUp", ViMotion::ParagraphUp, {3, 4}, {1, 0}},
  };
  Fixture f({20, 5});
  f.feed(vi_content);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(apply_vi_motion(f.term, c.from, c.motion), c.to);
  }
}

TEST(ViMode, EnteringPlacesTheCursorAndLeavingTellsTheBlink) {
  Fixture f({20, 5});
  f.feed(vi_content);
  f.term.set_vi_mode(true);
  EXPECT_TRUE(f.term.mode(ViMode));
  EXPECT_EQ(f.term.vi_cursor(), (Point{4, 14}));
  f.term.set_vi_mode(false);
  EXPECT_EQ(f.events_of<CursorBlinkingChange>().size(), 2u);

  Options options;
  options.vi_cursor_style = CursorStyle{CursorShape::Block, false};
  options.cursor_style = CursorStyle{CursorShape::Beam, true};
  Fixture g({10, 2}, options);
  for (int i = 0; i < 6; ++i) g.feed("line\r\n");
  g.term.scroll_display({Scroll::Kind::Lines, 4});
  g.term.set_vi_mode(true);
  // The terminal cursor is below the view: the top visible line, column 0.
  EXPECT_EQ(g.term.vi_cursor(), (Point{-4, 0}));
  EXPECT_EQ(g.term.cursor_style(), (CursorStyle{CursorShape::Block, false}));
}

TEST(ViMode, MotionsScrollIntoViewAndExtendTheSelection) {
  Fixture f({10, 2});
  for (int i = 0; i < 6; ++i) f.feed("l" + std::to_string(i) + "\r\n");
  // History l0..l4, screen l5 and an empty line: line -2 is l3.
  f.term.set_vi_mode(true);
  f.term.set_vi_cursor({-2, 0});
  EXPECT_EQ(f.term.display_offset(), 2u);
  f.term.set_selection(Selection(SelectionKind::Simple, {-2, 0}, Side::Left));
  ASSERT_TRUE(f.term.selection()->is_empty());
  f.term.vi_motion(ViMotion::Right);
  EXPECT_EQ(selection_to_string(f.term), "") << "an empty selection does not follow";
  f.term.set_selection(Selection(SelectionKind::Simple, {-2, 0}, Side::Left));
  Selection s = *f.term.selection();
  s.update({-2, 1}, Side::Right);
  f.term.set_selection(s);
  f.term.vi_motion(ViMotion::Down);
  EXPECT_EQ(selection_to_string(f.term), "l3\nl4");
  // Output pushing lines into the history moves the vi cursor with its text.
  const Point before = f.term.vi_cursor();
  f.feed("x\r\n");
  EXPECT_EQ(f.term.vi_cursor(), (Point{before.line - 1, before.col}));
  EXPECT_EQ(selection_to_string(f.term), "l3\nl4");
  // Scrolling the display keeps the vi cursor in view; the selection follows.
  f.term.scroll_display({Scroll::Kind::Bottom});
  EXPECT_EQ(f.term.vi_cursor(), (Point{0, 1}));
  EXPECT_EQ(selection_to_string(f.term), "l3\nl4\nl5\nx");
}

// A block followed the vi cursor by reading order: with the cursor above and
// to the right of the start, or below and to the left, it left out the
// columns of both corners.
TEST(ViMode, BlockSelectionKeepsBothCornersColumns) {
  struct Case {
    std::string_view name;
    Point start;
    Point cursor;
    std::string_view text;
  };
  constexpr Case cases[] = {
      {"DownRight", {0, 1}, {1, 3}, "bcd\nBCD"},
      {"UpRight", {1, 1}, {0, 3}, "bcd\nBCD"},
      {"DownLeft", {0, 3}, {1, 1}, "bcd\nBCD"},
      {"UpLeft", {1, 3}, {0, 1}, "bcd\nBCD"},
      {"OneColumn", {1, 2}, {0, 2}, "c\nC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f({10, 3});
    f.feed("abcdef\r\nABCDEF");
    f.term.set_vi_mode(true);
    f.term.set_vi_cursor(c.start);
    Selection s(SelectionKind::Block, c.start, Side::Left);
    s.update(c.start, Side::Right);
    f.term.set_selection(s);
    f.term.set_vi_cursor(c.cursor);
    EXPECT_EQ(selection_to_string(f.term), c.text);
  }
}

// Whatever shrinks or clears the buffer under the vi cursor brings it back
// inside, so the next motion reads rows that exist (it read past the
// history and aborted, or crashed, before), and leaves vi mode on.
TEST(ViMode, TheCursorStaysInsideTheBufferWhenItShrinks) {
  struct Case {
    const char* name;
    Point at;
    void (*shrink)(Fixture&);
    Point expected;
  };
  const Case cases[] = {
      {"erase saved lines", {-26, 3}, [](Fixture& f) { f.feed("\x1b[3J"); }, {0, 3}},
      {"clear the history", {-26, 3}, [](Fixture& f) { f.term.clear_history(); }, {0, 3}},
      {"fewer rows", {4, 2}, [](Fixture& f) { f.term.resize({20, 2}); }, {1, 2}},
      // On the character it was on: the last "t" of "line 0 text", which
      // wraps to the row after its line's first at ten columns.
      {"fewer columns", {-26, 10}, [](Fixture& f) { f.term.resize({10, 5}); }, {-55, 0}},
      {"the alternate screen", {-10, 0}, [](Fixture& f) { f.feed("\x1b[?1049h"); }, {0, 0}},
      // A hard reset turned vi mode off under copy mode, whose keys then
      // moved nothing.
      {"a hard reset", {-26, 3}, [](Fixture& f) { f.feed("\x1b" "c"); }, {-26, 3}},
      {"a lower scrollback limit", {-26, 0},
       [](Fixture& f) {
         Options o = f.term.options();
         o.scrollback = 3;
         f.term.set_options(o);
       },
       {-3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({20, 5});
    for (int i = 0; i < 30; ++i) f.feed("line " + std::to_string(i) + " text\r\n");
    ASSERT_EQ(f.term.history_size(), 26u);
    f.term.set_vi_mode(true);
    f.term.set_vi_cursor(c.at);
    c.shrink(f);
    EXPECT_EQ(f.term.vi_cursor(), c.expected);
    EXPECT_TRUE(f.term.mode(Mode::ViMode));
    for (const ViMotion m : {ViMotion::SemanticRight, ViMotion::Last, ViMotion::FirstOccupied, ViMotion::Up})
      f.term.vi_motion(m);
  }
}

}  // namespace
}  // namespace vt
