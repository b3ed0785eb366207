#include "vt/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace vt {
namespace {

using test::Fixture;

struct Case {
  std::string_view name;
  std::string_view input;
  std::string_view screen;
};

// Screens of a 10x4 terminal. Every case is also fed one byte at a time and
// split in two at every offset.
constexpr Case screen_cases[] = {
    {"PlainText", "hello", "hello"},
    {"AutowrapMovesToNextLine", "0123456789AB", "0123456789\nAB"},
    {"PendingWrapThenCarriageReturnStaysOnLine", "0123456789\rX", "X123456789"},
    {"LineFeedKeepsColumn", "ab\ncd", "ab\n  cd"},
    {"CrLf", "ab\r\ncd", "ab\ncd"},
    {"ScrollAtBottom", "1\r\n2\r\n3\r\n4\r\n5", "2\n3\n4\n5"},
    {"CursorPosition", "\x1b[2;3Hx", "\n  x"},
    {"CursorPositionClampedToScreen", "\x1b[99999;99999Hx", "\n\n\n         x"},
    {"CursorMovesRelative", "\x1b[3;5H\x1b[2A\x1b[3Dx\x1b[B\x1b[Cy", " x\n   y"},
    {"ColumnAndLineAbsolute", "\x1b[4Gx\x1b[3dy", "   x\n\n    y"},
    {"CanEndsCsi", "\x1b[3\x18x", "x"},
    {"SubEndsCsi", "\x1b[3\x1ax", "x"},
    {"EscRestartsSequence", "\x1b[3\x1b[2Cx", "  x"},
    {"ControlInsideCsiIsExecuted", "ab\x1b[\r2Cx", "abx"},
    {"UnknownCsiIsIgnored", "a\x1b[5;6~b", "ab"},
    {"PrivateMarkerMidParamsIgnoresSequence", "a\x1b[1?2Cb", "ab"},
    {"EraseToEndOfLine", "abcdef\x1b[4D\x1b[K", "ab"},
    {"EraseToStartOfLine", "abcdef\x1b[3D\x1b[1K", "    ef"},
    {"EraseDisplayBelow", "ab\r\ncd\r\nef\x1b[2;2H\x1b[J", "ab\nc"},
    {"EraseDisplayAbove", "ab\r\ncd\r\nef\x1b[2;1H\x1b[1J", "\n d\nef"},
    {"EraseWholeDisplay", "ab\r\ncd\x1b[2Jx", "\n  x"},
    {"InsertCharacters", "abcd\x1b[1;2H\x1b[2@", "a  bcd"},
    {"InsertCharactersMoveTheLastCell", "abcd\x1b[1;4H\x1b[2@", "abc  d"},
    {"InsertSixCharactersOverText", "0123456789\x1b[1;2H\x1b[6@", "0      123"},
    {"InsertCharactersPushOffTheEdge", "0123456789\x1b[1;1H\x1b[3@", "   0123456"},
    {"DeleteCharacters", "abcdef\x1b[1;2H\x1b[2P", "adef"},
    {"EraseCharacters", "abcdef\x1b[1;2H\x1b[2X", "a  def"},
    {"InsertLinesMoveToColumnOne", "a\r\nb\r\nc\x1b[2;3H\x1b[Lx", "a\nx\nb\nc"},
    {"DeleteLines", "a\r\nb\r\nc\r\nd\x1b[2;3H\x1b[Mx", "a\nx\nd"},
    {"ScrollRegionKeepsOutsideLines",
     "top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\x1b[r\x1b[4;1Hbot", "top\nb\nc\nbot"},
    // The lines leaving the top go into the history, which the split
    // comparison reads too.
    {"RegionAtTheTopScrollsIntoTheHistory", "a\r\nb\r\nc\r\nF\x1b[1;3r\x1b[3;1H\nd\ne\x1b[r", "c\nd\n e\nF"},
    {"ReverseIndexAtTopScrollsDown", "a\r\nb\x1b[H\x1bMx", "x\na\nb"},
    {"ScrollUpAndDown", "a\r\nb\r\nc\x1b[S", "b\nc"},
    {"ScrollDown", "a\r\nb\x1b[2T", "\n\na\nb"},
    {"RepeatLastCharacter", "a\x1b[3b", "aaaa"},
    // A sequence between the character and the repeat leaves nothing to
    // repeat, whichever way it is dispatched.
    {"RepeatAfterACursorMoveRepeatsNothing", "a\x1b[C\x1b[3b", "a"},
    {"RepeatAfterAPrivateSequenceRepeatsNothing", "a\x1b[?25h\x1b[3b", "a"},
    {"RepeatAfterAnIntermediateRepeatsNothing", "a\x1b[2 q\x1b[3b", "a"},
    {"TabStops", "a\tb", "a       b"},
    {"TabsKeepAPendingWrap", "\x1b[2Ix\x1b[Zy", "         x\ny"},
    {"TabClearAll", "\x1b[3g\tx", "         x"},
    {"SetTabStop", "\x1b[3G\x1bH\r\tx", "  x"},
    {"InsertMode", "abc\r\x1b[4hX\x1b[4lY", "XYbc"},
    {"AutowrapOff", "\x1b[?7l0123456789AB", "012345678B"},
    {"LineFeedNewLineMode", "\x1b[20hab\ncd", "ab\ncd"},
    {"SaveRestoreCursor", "ab\x1b" "7\x1b[3;3Hc\x1b" "8d", "abd\n\n  c"},
    {"SaveRestoreCursorCsi", "ab\x1b[s\x1b[3;3Hc\x1b[ud", "abd\n\n  c"},
    {"OriginModeIsRelativeToRegion", "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", "\nx\ny"},
    {"ScreenAlignment", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE"},
    {"DecSpecialGraphics", "\x1b(0qxl\x1b(Bq", "\u2500\u2502\u250cq"},
    {"ShiftOutUsesG1", "\x1b)0a\x0eq\x0fq", "a\u2500q"},
    {"UkCharset", "\x1b(A#", "\u00a3"},
    {"AltScreenRestoresPrimary", "abc\x1b[?1049hxyz\x1b[?1049l", "abc"},
    {"AltScreenIsCleared", "abc\x1b[?1049hx", "   x"},
    {"AltScreen47KeepsContent", "\x1b[?47hab\x1b[?47l\x1b[?47h", "ab"},
    {"SoftResetKeepsScreen", "ab\x1b[2;3r\x1b[!pc", "cb"},
    {"HardResetClearsScreen", "ab\x1b" "cx", "x"},
    {"WideCharacters", "a\u4e2d\u6587b", "a\u4e2d\u6587b"},
    {"WideCharacterAtLastColumnWraps", "123456789\u4e2d", "123456789\n\u4e2d"},
    {"OverwritingHalfAWideCharacterClearsIt", "\u4e2d\u6587\x1b[1;2Hx", " x\u6587"},
    {"InsertCharactersInsideAWideCharacterClearsBothHalves", "\u4e2d\u6587\x1b[1;2H\x1b[@", "   \u6587"},
    {"DeleteCharactersInsideAWideCharacterClearsBothHalves", "\u4e2d\u6587x\x1b[1;2H\x1b[P", " \u6587x"},
    {"InsertCharactersPushingAWideCharacterOffTheEdgeClearsIt", "12345678\u4e2d\x1b[1;1H\x1b[@", " 12345678"},
    {"CombiningCharacterJoinsPreviousCell", "e\u0301x", "e\u0301x"},
    {"CombiningAfterWideCharacter", "\u4e2d\u0301x", "\u4e2d\u0301x"},
    {"EmojiIsWide", "\U0001F600x", "\U0001F600x"},
    {"InvalidUtf8IsReplaced", "a\xffz", "a\uFFFDz"},
    {"TruncatedUtf8BeforeAsciiIsReplaced", "\xe4\xb8x", "\uFFFDx"},
    {"TruncatedUtf8BeforeEscapeIsReplaced", "\xe4\x1b[Cx", "\uFFFD x"},
    {"OverlongUtf8IsReplaced", "\xc0\xafx", "\uFFFD\uFFFDx"},
    {"SurrogateInUtf8IsReplaced", "\xed\xa0\x80x", "\uFFFD\uFFFD\uFFFDx"},
    {"C1ControlsInUtf8AreNotPrinted", "a\xc2\x9b" "b", "ab"},
    {"OscIsNotPrinted", "\x1b]0;title\x07x\x1b]2;t\x1b\\y", "xy"},
    {"OscCancelledByCan", "\x1b]0;ti\x18x", "x"},
    {"DcsIsNotPrinted", "\x1bPq#0;2;0;0;0~~\x1b\\x", "x"},
    {"ApcIsNotPrinted", "\x1b_Gabc\x1b\\x", "x"},
    {"PmAndSosAreNotPrinted", "\x1b^pm\x1b\\\x1bXsos\x1b\\x", "x"},
    {"DelIsIgnored", "a\x7f" "b", "ab"},
    {"BackspaceAtPendingWrap", "0123456789\bX", "01234567X9"},
    {"NextLineAndIndex", "ab\x1b" "Ec\x1b" "Dd", "ab\nc\n d"},
    {"ManyParametersPastTheCap",
     "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;"
     "33;34;35;36;37;38;39;40Hx",
     " x"},
    {"CsiWithThreeIntermediatesIsIgnored", "\x1b[1 !\"qx", "x"},
};

TEST(ParserScreens, EverySplitGivesTheSameScreen) {
  for (const auto& c : screen_cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto screens = test::screens_for_every_split(c.input, {10, 4});
    EXPECT_EQ(screens.front().text, c.screen);
    for (std::size_t i = 1; i < screens.size(); ++i)
      ASSERT_EQ(screens[i].exact, screens.front().exact) << screens[i].how;
  }
}

TEST(ParserLimits, ParamValuesPastTheCapAreClamped) {
  Fixture f({10, 4});
  f.feed("\x1b[4294967296999;2Hx");
  EXPECT_EQ(f.text(), "\n\n\n x");
}

TEST(ParserLimits, OscPastTheCapIsSkippedToItsTerminator) {
  Fixture f({10, 4});
  std::string big = "\x1b]2;";
  big.append(max_osc_bytes + 10, 'a');
  f.feed(big);
  f.feed("\x07ok");
  EXPECT_EQ(f.text(), "ok");
  EXPECT_TRUE(f.events_of<TitleSet>().empty());
  f.feed("\x1b]2;small\x07");
  ASSERT_EQ(f.events_of<TitleSet>().size(), 1u);
  EXPECT_EQ(f.events_of<TitleSet>()[0].title, "small");
}

TEST(ParserLimits, DcsPastTheCapIsNotAnswered) {
  Fixture f({10, 4});
  std::string big = "\x1bP$q";
  big.append(max_dcs_bytes + 1, 'm');
  f.feed(big + "\x1b\\");
  EXPECT_EQ(f.replies(), "");
  f.feed("\x1bP$qm\x1b\\");
  EXPECT_EQ(f.replies(), "\x1bP1$r0m\x1b\\");
}

TEST(ParserState, StateNamesForDiagnostics) {
  EXPECT_STREQ(detail::to_string(detail::State::CsiParam), "CsiParam");
  EXPECT_STREQ(detail::to_string(detail::State::SosPmApcString), "SosPmApcString");
}

// The fast paths (ASCII and UTF-8 runs, whole CSI sequences) take whole
// runs only when a call holds them; fed one byte at a time the terminal goes
// through the byte-wise machine. A random mix of text, controls and
// sequences must leave the same cells, attributes and history included,
// either way.
TEST(ParserFastPath, MatchesBytewiseFeeding) {
  std::mt19937 rng(1234);
  const std::string_view pieces[] = {"abc", "0123456789xyz", "\r", "\n", "\t", "\x1b[3;4H",
                                     "\x1b[1;31m", "\x1b[0m", "\x1b[4h", "\x1b[4l", "\x1b(0",
                                     "\x1b(B", "\u00e9", "\u4e2d", "\x1b[?7l", "\x1b[?7h",
                                     "\x1b[2@", "\x1b[K", "\b", "\x1b]8;;http://x\x1b\\",
                                     "\x1b]8;;\x1b\\", "\x1b[58;5;3m", "\x1b[59m", "e\u0301",
                                     "\x1b[?25l", "\x1b[4:3m", "\x1b[38:2::1:2:3m", "\x1b[48;2;9;8;7m",
                                     "\x1b[2 q", "\x1b[1?2C", "\x1b[3P", "\x1b[2;4r", "\x1b[r", "\x1b[S",
                                     "\x1b[2L", "\x1b[M", "\u6587\U0001F600\u4e2d", "\x1b[1;10H\u4e2d",
                                     // Parameters of every length the fast path reads
                                     // at once, and past it (eight digits and more).
                                     "\x1b[0000003;0000011H", "\x1b[00000002;12345678H",
                                     "\x1b[4;123456789H", "\x1b[;7H", "\x1b[5;m", "\x1b[;;1m",
                                     "\x1b[0004;00012H", "\x1b[00038;5;0200m", "\x1b[9999;99999H",
                                     // SGR lists the masks take and those they leave to the
                                     // attribute-by-attribute path: past 16 numbers, values
                                     // past the caps, cut and unknown extended colours,
                                     // colons, an intermediate, an underline colour set.
                                     "\x1b[1;2;3;4;5;7;8;9;21;22;23;24;25;27;28;29;31;42;95;104m",
                                     "\x1b[38;5;300;99999;1m", "\x1b[48;2;1;2m", "\x1b[38;9;31m", "\x1b[1;31:5m",
                                     "\x1b[1;31$m", "\x1b[58;5;2m", "\x1b[0;38;2;1;2;3;48;5;9m",
                                     // Regions with few rows outside, scrolled both ways.
                                     "\x1b[2;5r", "\x1b[1;4r", "\x1bM", "\x1b[2T",
                                     "\x1b[38;5;255;48;2;1;22;133m", "\x1b[4:0m", "\x1b[?5;?6h",
                                     // Sequences whose parameters are read sixteen bytes at
                                     // a time: the final byte last of the 32 looked at and
                                     // one past them, and a control inside.
                                     "\x1b[38;5;1;48;5;2;38;5;3;48;5;4;1;2m", "\x1b[38;5;1;48;5;2;38;5;3;48;5;4;1;22m",
                                     "\x1b[1;48;2;255;255;255m", "\x1b[2;3\r4H", "\x1b[0000007m",
                                     // Characters at the edges of each UTF-8 length,
                                     // C1 controls, and malformed or cut forms.
                                     // Relative moves from inside and outside a region,
                                     // the forms of erase in line, origin and newline
                                     // modes, which the ground loop handles in place.
                                     "\x1b[2A", "\x1b[A", "\x1b[9B", "\x1b[3C", "\x1b[12D", "\x1b[H",
                                     "\x1b[1K", "\x1b[2K", "\x1b[7K", "\x1b[?6h", "\x1b[?6l", "\x1b[20h",
                                     "\x1b[20l", "\x1b[5;7f",
                                     "\u00a0\u07ff\u0800\uffef\U00010000\U0010FFFD", "x\xc2\x85y",
                                     "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x8f\xbf\xbf",
                                     "\xe4\xb8", "\xf0\x9f\x98", "\x80\xbf", "\x7f", "\u4e2d\u0301\u6587"};
  for (int round = 0; round < 50; ++round) {
    std::string input;
    for (int i = 0; i < 80; ++i) input += pieces[rng() % std::size(pieces)];
    Fixture whole({12, 5});
    whole.feed(input);
    Fixture bytewise({12, 5});
    for (std::size_t i = 0; i < input.size(); ++i) bytewise.feed(std::string_view(input).substr(i, 1));
    ASSERT_EQ(whole.exact(), bytewise.exact()) << "round " << round;
  }
}

// The ground loop handles text, CR, LF and the usual CSI sequences in place
// and hands everything else back. It takes a sequence only with
// wide_csi_bytes of input after its ESC, so each case ends in NUL bytes,
// which change nothing: fed whole, the case runs through the loop, fed a
// byte at a time, through the state machine. Cells, cursor, pending wrap
// and wrap flags must agree.
TEST(ParserFastPath, GroundLoopMatchesBytewiseFeeding) {
  struct Case {
    std::string_view name;
    std::string_view input;
  };
  constexpr Case cases[] = {
      {"DownFromBelowARegionStopsAtTheScreenEnd", "\x1b[2;3r\x1b[4;1H\x1b[9Bx"},
      {"UpFromAboveARegionStopsAtTheTop", "\x1b[3;4r\x1b[2;1H\x1b[9Ax"},
      {"MovesInsideARegionStopAtItsEdges", "\x1b[2;3r\x1b[2;2H\x1b[9Bx\x1b[9Ay\x1b[9Cz\x1b[99Dw\x1b[Av"},
      {"InsertModeSetByASequenceInserts", "abcd\x1b[1;2H\x1b[4hXY\x1b[4lZ"},
      {"RepeatToTheMarginLeavesAPendingWrap", "abcdefghij\x1b[1;9Ha\x1b[1bc"},
      {"EraseInLineForms", "0123456789\r\n0123456789\r\n0123456789\x1b[1;5H\x1b[1Kx\x1b[2;5H\x1b[0Ky\x1b[3;5H\x1b[9Kz"},
      {"InsertCharactersThenText", "abcdef\x1b[1;2H\x1b[2@x\x1b[1;9H\x1b[5@y\x1b[@z"},
      {"EraseWholeLineEndsAWrap", "0123456789abc\x1b[1;5H\x1b[2K"},
      {"EraseToTheEndEndsAWrap", "0123456789abc\x1b[1;5H\x1b[K"},
      {"EraseToTheStartKeepsAWrap", "0123456789abc\x1b[1;5H\x1b[1K"},
      {"LineFeedInNewLineMode", "\x1b[20hab\ncd\x1b[20l\nef"},
      {"CursorPositionInOriginMode", "\x1b[2;3r\x1b[?6h\x1b[1;2Hx\x1b[?6l\x1b[1;2Hy"},
      {"UnderlineColourThenText", "a\x1b[58;5;2mbc\x1b[59md\x1b[31;42mef"},
      {"TextIntoARowWithCombiningCharacters", "e\u0301\x1b[1;3Hxy\x1b[1;1Hvw\x1b[2;1Hz"},
      {"WideAndAsciiTextToTheMargin", "ab\u4e2dcd\u6587\x1b[2;7H\u4e2d\u6587x\x1b[3;9H\u4e2d\u6587y"},
      {"CombiningAndZeroWidthAmongText", "a\u0301b\u200bc\u00e9\x1b[1;2Hd\xc2\x85" "e\xe4\xb8" "f"},
      {"RepeatAfterACarriageReturnRepeatsNothing", "ab\r\x1b[3bc"},
      {"TextReachesTheMarginThenWraps", "\x1b[1;8Habcdef\x1b[?7l\x1b[2;8Habcdef"},
      {"CarriageReturnAndLineFeedAtTheBottom", "abc\rX\x1b[4;1Hd\n\re\x1b[Cf"},
      // Inserting and erasing where a wide character or a side-table entry
      // is cut or moved, in a coloured background, and past the row's end.
      {"InsertCutsAWideCharacterAtTheCursor", "ab\u4e2dcdef\x1b[1;4H\x1b[2@x\x1b[2;3H\u4e2d\x1b[2;3H\x1b[@y"},
      {"InsertPushesAWideCharacterOverTheEdge", "abcdefgh\u6587\x1b[1;1H\x1b[@y\x1b[2;1Habcdefg\u6587\x1b[2;2H\x1b[2@z"},
      {"InsertMovesAWideCharacterWhole", "a\u4e2d\u6587\x1b[1;2H\x1b[3@x"},
      {"InsertMovesHyperlinkedCells", "\x1b]8;;http://x\x1b\\ab\x1b]8;;\x1b\\cd\x1b[1;1H\x1b[2@z"},
      {"InsertMovesCombiningCharacters", "ae\u0301bc\x1b[1;1H\x1b[2@z"},
      {"InsertInAColouredBackground", "abcdefgh\x1b[1;3H\x1b[44m\x1b[3@x\x1b[0my"},
      {"InsertAWholeRowAndMore", "abcdefghij\x1b[1;1H\x1b[99@z\x1b[2;1Habc\x1b[2;10H\x1b[5@w"},
      {"InsertIntoTheUnusedPartOfARow", "ab\x1b[1;6H\x1b[44m\x1b[3@\x1b[0m\x1b[1;1H\x1b[Kx\x1b[2;1H\x1b[@\x1b[@y"},
      {"EraseFromTheRightHalfOfAWideCharacter", "\u4e2d\u6587ab\x1b[1;2H\x1b[Kx"},
      {"EraseOverHyperlinkedCells", "\x1b]8;;http://x\x1b\\abcdef\x1b]8;;\x1b\\\x1b[1;3H\x1b[Kx"},
      {"EraseInAColouredBackground", "abcdef\x1b[1;3H\x1b[41m\x1b[K\x1b[0mx\x1b[2;4H\x1b[42m\x1b[K"},
  };
  const Size size{10, 4};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::string input = std::string(c.input) + std::string(64, '\0');
    Fixture whole(size);
    whole.feed(input);
    Fixture bytewise(size);
    for (const char b : input) bytewise.feed(std::string_view(&b, 1));
    EXPECT_EQ(whole.exact(), bytewise.exact());
    for (int y = 0; y < size.lines; ++y) {
      EXPECT_EQ(whole.term.row(y).wrapped(), bytewise.term.row(y).wrapped()) << y;
      // The used length decides what a row stores into history and how it
      // rewraps, though the cells past it show as blanks either way.
      EXPECT_EQ(whole.term.row(y).used(), bytewise.term.row(y).used()) << y;
    }
  }
}

// Text runs are written a few cells at a time, steps overlapping where the
// length is not a multiple of theirs. Runs of every length from 1 to 21,
// starting at several columns of rows already full of other text in another
// rendition, must change their own cells and no others: the cells after a
// run, and a second run placed right after the first, are as byte-wise
// feeding leaves them.
TEST(ParserFastPath, ShortRunsOverTextChangeOnlyTheirCells) {
  const Size size{30, 3};
  for (const int start : {1, 2, 5, 9}) {
    std::string input = "\x1b[1;33;44m";
    for (int y = 0; y < size.lines; ++y) input += "\x1b[" + std::to_string(y + 1) + ";1H" + std::string(30, '#');
    input += "\x1b[0;1;31m";
    for (int length = 1; length <= 21; ++length) {
      std::string run;
      for (int k = 0; k < length; ++k) run += static_cast<char>('a' + (length + k) % 26);
      // One run alone, then one run right after another of a different length.
      input += "\x1b[1;" + std::to_string(start) + "H" + run;
      input += "\x1b[2;" + std::to_string(start) + "H" + run + "\x1b[32m" + run.substr(0, 1 + length % 5) + "\x1b[31m";
      // A row refilled just before, so the cells after the run were written last.
      input += "\x1b[0;33;44m\x1b[3;1H" + std::string(30, '#') + "\x1b[0;1;31m\x1b[3;" + std::to_string(start) + "H" + run;
      SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(length));
      const std::string whole_input = input + std::string(64, '\0');
      Fixture whole(size);
      whole.feed(whole_input);
      Fixture bytewise(size);
      for (const char b : whole_input) bytewise.feed(std::string_view(&b, 1));
      ASSERT_EQ(whole.exact(), bytewise.exact());
    }
  }
}

// The ground loop inserts blanks (ICH) in place: blanks written a cell or a
// few cells at a time whatever the count, the rest of the row moved right.
// Every count from one past eight, at columns at the start, inside and near
// the end of a full row and of one used only in part, in the default and in
// a coloured background, then text over the blanks, must leave the cells
// and used lengths byte-wise feeding leaves, and the full row the text
// worked out here (the byte-wise path inserts with the same helper).
TEST(ParserFastPath, InsertsOfEveryCountMatchBytewiseFeeding) {
  const Size size{24, 3};
  const std::string letters = "abcdefghijklmnopqrstuvwx";
  for (const int count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
    for (const int col : {1, 2, 7, 16, 20, 24}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", column " + std::to_string(col));
      const std::string at = ";" + std::to_string(col) + "H";
      const std::string ich = "\x1b[" + std::to_string(count) + "@";
      std::string input = "\x1b[1;1H" + letters + "\x1b[2;1Habcdefghij";
      input += "\x1b[1" + at + ich + "x\x1b[2" + at + ich + "z";
      input += "\x1b[44m\x1b[3" + at + ich + "\x1b[1" + at + ich + "\x1b[0mw" + std::string(64, '\0');
      Fixture whole(size);
      whole.feed(input);
      Fixture bytewise(size);
      for (const char b : input) bytewise.feed(std::string_view(&b, 1));
      EXPECT_EQ(whole.exact(), bytewise.exact());
      for (int y = 0; y < size.lines; ++y) EXPECT_EQ(whole.term.row(y).used(), bytewise.term.row(y).used()) << y;
      // The first row after its first insert and the 'x' over it.
      const auto c = static_cast<std::size_t>(col - 1);
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), letters.size() - c);
      std::string row = letters.substr(0, c) + "x" + std::string(n - 1, ' ') + letters.substr(c, letters.size() - c - n);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      Fixture first(size);
      first.feed("\x1b[1;1H" + letters + "\x1b[1" + at + ich + "x" + std::string(64, '\0'));
      EXPECT_EQ(first.text().substr(0, first.text().find('\n')), row);
    }
  }
}

// After a sequence the ground loop finds a text run and the sequence after
// it with one look at the next 32 bytes, and takes that sequence from what
// it saw there. Runs of every length up to past those bytes, each followed
// by a sequence that ends inside them, on their last byte or past them, or
// is no CSI sequence the loop takes, and a run ending at the margin, must
// leave what byte-wise feeding leaves, cursor included.
TEST(ParserFastPath, TextThenSequenceInOneLookMatchesBytewiseFeeding) {
  const std::string_view sequences[] = {"\x1b[5;17H", "\x1b[K", "\x1b[3@", "\x1b[2A", "\x1b[C",
                                        "\x1b[1;31m", "\x1b[38;5;100;48;2;1;2;3m", "\x1b[00000000000004;000007H",
                                        "\x1b[0000000000000000000000000009D", "\x1b[?25l", "\x1b[2 q",
                                        "\x1b(0q\x1b(B", "\x1b[3;4\r5H", "\x1b]2;t\x07", "\r\n"};
  const Size size{40, 6};
  for (int length = 1; length <= 34; ++length) {
    std::string run;
    for (int k = 0; k < length; ++k) run += static_cast<char>('a' + (length + k) % 26);
    std::string input = "\x1b[0;33;44m";
    for (const std::string_view seq : sequences) input += "\x1b[2;3H" + run + std::string(seq) + run.substr(0, 3);
    // A run that reaches the margin right before a sequence.
    input += "\x1b[4;" + std::to_string(std::max(1, 41 - length)) + "H" + run + "\x1b[1;1H" + run + "\x1b[3;40H" + run;
    // A run cut at the margin with a sequence after it in the same look.
    for (const std::string_view seq : sequences) input += "\x1b[3;40H" + run + std::string(seq);
    input += std::string(80, '\0');
    SCOPED_TRACE("length " + std::to_string(length));
    Fixture whole(size);
    whole.feed(input);
    Fixture bytewise(size);
    for (const char b : input) bytewise.feed(std::string_view(&b, 1));
    ASSERT_EQ(whole.exact(), bytewise.exact());
    ASSERT_EQ(whole.term.cursor(), bytewise.term.cursor());
    ASSERT_EQ(whole.term.pending_wrap(), bytewise.term.pending_wrap());
  }
}

// The ground loop reads parameters of up to four digits straight from the
// bytes and leaves longer ones to a path that checks and clamps them. A
// parameter of each length from one to eight digits, moved by leading
// zeros in the parameter before it to every place in the 32 bytes read at
// once (the last parameter ending in the final byte, and one before a
// ';'), must give the cursor and colours the byte-wise machine gives.
TEST(ParserFastPath, ParametersOfEveryLengthAtEveryPlace) {
  const std::string_view numbers[] = {"7", "42", "205", "1234", "31337", "654321", "7654321", "87654321"};
  for (int zeros = 0; zeros < 30; ++zeros) {
    const std::string lead = std::string(static_cast<std::size_t>(zeros), '0');
    for (const std::string_view number : numbers) {
      SCOPED_TRACE(std::to_string(zeros) + " zeros, " + std::string(number));
      const std::string n(number);
      const std::string input = "\x1b[" + lead + "3;" + n + "Ha\x1b[" + lead + "38;5;" + n + "mb\x1b[" + lead +
                                "2;" + n + ";5Hc\x1b[" + lead + "48;5;" + n + ";1md" + std::string(64, '\0');
      Fixture whole({60, 8});
      whole.feed(input);
      Fixture bytewise({60, 8});
      for (const char b : input) bytewise.feed(std::string_view(&b, 1));
      EXPECT_EQ(whole.exact(), bytewise.exact());
    }
  }
}

// The ground loop reads SGR lists sixteen bytes at a time and applies the
// usual ones as masks on the template, without leaving the loop. Random
// lists of every count up to eleven (attributes, extended colours whole,
// cut short and of unknown kinds, empty parameters, underline colours after
// which the loop hands on), each before a few characters, fed whole through
// the loop, must leave the same cells as the same lists led by "10:1" (an
// attribute that does nothing, with a sub-parameter, which sends the list
// down the attribute-by-attribute path) fed a byte at a time. Cells are
// compared exactly: a wrong colour value or kind shows only there.
TEST(ParserFastPath, SgrListsOfEveryCountMatchTheGeneralPath) {
  std::mt19937 rng(77);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto parameter = [&]() -> std::string {
    switch (pick(0, 9)) {
      case 0: return (pick(0, 1) ? "38;5;" : "48;5;") + std::to_string(pick(0, 300));
      case 1:
        return (pick(0, 1) ? "38;2;" : "48;2;") + std::to_string(pick(0, 300)) + ";" + std::to_string(pick(0, 255)) +
               ";" + std::to_string(pick(0, 255));
      case 2: return pick(0, 1) ? "38" : "48;2;7";  // cut short
      case 3: return "38;" + std::to_string(pick(0, 9));
      case 4: return "";
      case 5: return pick(0, 3) == 0 ? "58;5;1" : "59";
      default: return std::to_string(pick(0, 110));
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::string input, general;
    for (int item = 0; item < 30; ++item) {
      const int count = pick(0, 11);
      std::string list;
      for (int k = 0; k < count; ++k) list += (k > 0 ? ";" : "") + parameter();
      std::string text;
      for (int c = pick(1, 6); c > 0; --c) text += static_cast<char>(pick('!', '~'));
      input += "\x1b[" + list + "m" + text;
      // The lead adds two parameters; where that would push the list's own
      // past the cap, the general path would see a shorter list (a colour
      // cut short, say) than the fast path, so such a list goes to the state
      // machine as it is, still a byte at a time.
      const auto numbers = static_cast<std::size_t>(std::count(list.begin(), list.end(), ';')) + 1;
      general += (numbers + 2 <= max_params ? "\x1b[10:1;" : "\x1b[") + list + "m" + text;
    }
    input += std::string(64, '\0');
    Fixture whole({40, 6});
    whole.feed(input);
    Fixture bytewise({40, 6});
    for (const char b : general) bytewise.feed(std::string_view(&b, 1));
    ASSERT_EQ(whole.exact(), bytewise.exact()) << "round " << round << ": " << input.substr(0, input.size() - 64);
  }
}

// Feeds `input` whole on a 200x50 screen, padded so the fast path reaches
// its last list, and `general` a byte at a time: the cells must be the
// same, compared exactly, with nothing scrolled into the history.
void expect_lists_match_the_general_path(std::string input, const std::string& general) {
  input += std::string(64, '\0');
  Fixture whole({200, 50});
  whole.feed(input);
  Fixture bytewise({200, 50});
  for (const char b : general) bytewise.feed(std::string_view(&b, 1));
  EXPECT_EQ(whole.term.history_size(), 0u);
  EXPECT_EQ(whole.exact(), bytewise.exact());
}

// Short SGR lists are kept in a memo by their bytes, as masks that hold for
// any rendition they meet. Lists from a pool (prefixes of one another,
// lists one byte apart, every 256-colour index, resets, attributes set and
// cleared), picked at random so that each meets renditions the others left
// and the memo's slots are taken over and over, fed whole through the loop,
// must leave the cells the general path leaves, compared exactly.
TEST(ParserFastPath, SgrListsSeenBeforeMatchTheGeneralPath) {
  std::vector<std::string> pool = {"",     "0",    "1",     "1;",    "3",     "31",   "31;4", "1;4;7",
                                   "22;24", "27",  "39;49", "0;1",   "5;9",   "21",   "2;3",  "107"};
  for (int n = 0; n < 256; ++n) {
    pool.push_back("38;5;" + std::to_string(n));
    pool.push_back("48;5;" + std::to_string(n));
  }
  for (int fg = 30; fg <= 37; ++fg)
    for (int bg = 40; bg <= 47; ++bg) pool.push_back(std::to_string(fg) + ";" + std::to_string(bg));
  std::mt19937 rng(91);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string input, general;
  // All the text stays on the screen: a wrong rendition anywhere shows.
  for (int item = 0; item < 3000; ++item) {
    const std::string& list = pool[static_cast<std::size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
    std::string text;
    for (int c = pick(1, 4); c > 0; --c) text += static_cast<char>(pick('!', '~'));
    input += "\x1b[" + list + "m" + text;
    general += "\x1b[10:1;" + list + "m" + text;
  }
  expect_lists_match_the_general_path(std::move(input), general);
}

// The list path tells a 38 or 48 and the kind after it from their bytes
// and catches other spellings of the same values by value. Every spelling
// (leading zeros included), whole or cut short or of an unknown kind, after
// a rendition with colours set, must leave the cells the general path
// leaves, colours compared exactly (screen dumps only mark a cell coloured).
TEST(ParserFastPath, ExtendedColoursInEverySpellingMatchTheGeneralPath) {
  constexpr std::string_view lists[] = {
      "38;5;200",   "038;5;200",   "48;05;17",     "0048;2;1;2;3", "38;002;9;8;7", "48;2;300;0;1",
      "1;38;5;9;48;2;1;2;3",       "38;5",         "48;2;1;2",     "38;7;1",       "38;;5",
      "48;25;1",    "384;5;1",     "3;8;5;1",      "38",           "4;48;5;0;24",  "38;5;9;1;0;48;5;3",
  };
  for (const std::string_view list : lists) {
    SCOPED_TRACE(list);
    const std::string start = "\x1b[1;31;44mab";
    Fixture whole({20, 3});
    whole.feed(start + "\x1b[" + std::string(list) + "mxy" + std::string(64, '\0'));
    Fixture general({20, 3});
    for (const char b : start + "\x1b[10:1;" + std::string(list) + "mxy") general.feed(std::string_view(&b, 1));
    EXPECT_EQ(whole.exact(), general.exact());
  }
}

// Truecolour lists in their usual shapes are read in one go, and the rest
// like them (other spellings, values past 255 or of five digits, empty,
// cut short or longer) by the list path or the general one. Every value
// 0-255 in each of red, green and blue, after each one-digit attribute,
// must leave the cells the general path leaves, colours compared exactly.
TEST(ParserFastPath, TruecolourListsMatchTheGeneralPath) {
  std::vector<std::string> lists = {
      "38;2;007;0255;00", "48;2;0000;0;0",   "38;2;256;300;9999", "48;2;99999;1;2", "38;2;1;99999;3",
      "1;38;2;;;",        "48;2;;7;",        "38;2;1;2;3;4",      "48;2;1;2;3;1",   "38;2;1;2",
      "0;48;2;1;2",       "10;38;2;1;2;3",   "1;1;48;2;4;5;6",    "38;02;1;2;3",    "038;2;9;8;7",
      "48;2;1;2;3;38;2;4;5;6",               "38;5;9;48;2;1;2;3", "1;38;2;255;255;255;0",
      "58;2;1;2;3",       "59",              ";48;2;1;2;3",       "1;;38;2;1;2;3",
  };
  const std::string prefixes[] = {"", "0;", "1;", "2;", "3;", "4;", "5;", "7;", "8;", "9;", "22;"};
  for (int v = 0; v < 256; ++v) {
    // Odd multipliers: green and blue also take every value once.
    const std::string rgb =
        std::to_string(v) + ";" + std::to_string((v * 37 + 11) % 256) + ";" + std::to_string((v * 101 + 7) % 256);
    lists.push_back(prefixes[v % std::size(prefixes)] + (v % 2 == 0 ? "38;2;" : "48;2;") + rgb);
  }
  std::string input, general;
  // Before each list, a rendition with colours and attributes set, so that
  // what the list should keep of it shows; all the text stays on the screen.
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::string start = i % 3 == 0 ? "\x1b[1;3;31;44m" : i % 3 == 1 ? "\x1b[0m" : "\x1b[7;38;5;200;48;2;9;9;9m";
    const std::string text = std::string(1, static_cast<char>('a' + i % 26));
    input += start + "\x1b[" + lists[i] + "m" + text;
    general += start + "\x1b[10:1;" + lists[i] + "m" + text;
  }
  expect_lists_match_the_general_path(std::move(input), general);
}

// Issue 17: a lock hold of the PTY thread was bounded by bytes only, so a few
// bytes of REP, DECALN, erase or scroll sequences rewrote thousands of
// screens while the UI thread waited. A budgeted advance stops between
// sequences once the terminal's work reaches the budget, passes it by at
// most one sequence's work, and the calls together leave the screen one
// whole advance leaves.
TEST(ParserBudget, StopsBetweenSequencesAndEndsWithTheWholeScreen) {
  std::string input;
  for (int i = 0; i < 20; ++i) {
    input += "ab\x1b[999b\x1b#8\x1b[5;3H\x1b[2J\x1b[4h\x1b]8;;http://x/" + std::to_string(i) +
             "\x1b\\c\x1b[500b\x1b[4l\x1b]8;;\x1b\\\x1b[3S\x1b[2T\x1b[2;6r\x1b[3L\x1b[2M\x1b[r";
    input += "\x1b[?2026hxy\x1b[300b\x1b#8z\x1b[?2026l\x1b[4@\x1b[3P\x1b[7X\r\n\u4e2d\x1b[50b";
  }
  const Size size{30, 8};
  Fixture whole(size);
  whole.feed(input);
  for (const std::uint64_t budget : {1ull, 7ull, 200ull, 5000ull}) {
    SCOPED_TRACE(budget);
    Fixture f(size);
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    int calls = 0;
    while (!rest.empty() || f.parser.backlog_bytes() > 0) {
      const std::uint64_t before = f.term.work_done();
      const std::size_t backlog = f.parser.backlog_bytes();
      const std::size_t used = f.parser.advance(f.term, rest, budget);
      ASSERT_LE(f.term.work_done() - before, budget + max_sequence_work(size));
      ASSERT_TRUE(used > 0 || f.parser.backlog_bytes() < backlog) << "no progress";
      rest = rest.subspan(used);
      ++calls;
    }
    EXPECT_GT(calls, budget < 5000 ? 100 : 5);
    EXPECT_EQ(f.exact(), whole.exact());
  }
}

// One repeat is cut at a screen of cells and at three screens of work, so
// cells that cost more (a link, insert mode) cannot make one sequence pass
// max_sequence_work.
TEST(ParserBudget, OneRepeatStaysUnderTheSequenceBound) {
  struct Case {
    std::string_view name, setup;
  };
  constexpr Case cases[] = {
      {"Plain", ""},
      {"AtTheBottom", "\x1b[100H"},
      {"InsertMode", "\x1b[4h"},
      {"Linked", "\x1b]8;;http://x\x1b\\"},
      {"LinkedOverLinks", "\x1b]8;;http://x\x1b\\\x1b#8a\x1b[65535b\x1b[H\x1b]8;;http://y\x1b\\"},
  };
  const Size size{300, 100};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f(size);
    f.feed(c.setup);
    f.feed("a");
    const std::uint64_t before = f.term.work_done();
    f.feed("\x1b[65535b");
    EXPECT_LE(f.term.work_done() - before, max_sequence_work(size));
  }
  Fixture plain(size);
  plain.feed("a\x1b[65535b");
  for (int y = 0; y < size.lines - 1; ++y)  // a plain repeat still fills the screen
    ASSERT_EQ(plain.term.row(y)[size.cols - 1].ch(), U'a') << y;
}

// Pushing and popping a long title copies it each time: ten bytes of output
// copied a megabyte twice, at no cost to the budget, so a hold parsed
// gigabytes of copies. Each copy now counts, within max_sequence_work even
// on a tiny screen.
TEST(ParserBudget, TitlePushesAndPopsCountTheirCopies) {
  const Size size{4, 2};
  Fixture f(size);
  f.feed("\x1b]2;" + std::string(1 << 20, 't') + "\x07");
  std::string input;
  for (int i = 0; i < 16; ++i) input += "\x1b[22t\x1b[23t";
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  constexpr std::uint64_t budget = 1000;
  int calls = 0;
  while (!rest.empty()) {
    const std::uint64_t before = f.term.work_done();
    const std::size_t used = f.parser.advance(f.term, rest, budget);
    ASSERT_LE(f.term.work_done() - before, budget + max_sequence_work(size));
    ASSERT_GT(used, 0u);
    rest = rest.subspan(used);
    ++calls;
  }
  EXPECT_GE(calls, 16);
  EXPECT_EQ(f.term.title(), std::string(1 << 20, 't'));
}

}  // namespace
}  // namespace vt
