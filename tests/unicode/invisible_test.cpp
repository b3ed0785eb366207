#include "unicode/invisible.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(StandIns, ControlsBecomePicturesAndTheRestStays) {
  struct Case {
    std::string_view name, input, shown;
  };
  const Case cases[] = {
      {"LineFeed", "a\nb", "a\u240ab"},
      {"Escape", "x\x1b]0;t\a", "x\u241b]0;t\u2407"},
      {"Nul", std::string_view("\0z", 2), "\u2400z"},
      {"Delete", "a\x7f", "a\u2421"},
      {"UnitSeparator", "\x1f", "\u241f"},
      {"PrintableAndWide", "é 漢 ~", "é 漢 ~"},
      {"InvalidUtf8", "a\xff", "a\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode::with_stand_ins(c.input, false), c.shown);
  }
}

}  // namespace

namespace {

TEST(StandIns, CharactersThatDrawNothingAreWrittenOutUnlessTheyDrawWithTheirNeighbours) {
  // Found by exploratory testing: the tree showed "tag" + U+E0041 U+E0042 +
  // "x" (a hidden "AB") as "tagx", and likewise the soft hyphen, the line
  // separator, the invisible operators, the Mongolian vowel separator and
  // the annotation anchor, since only the bidirectional controls, the
  // zero-width characters and the byte-order mark were written out. Those
  // also wrote out the joiner inside an emoji, so "👨‍👩‍👧" showed as
  // three people with <U+200D> between them.
  struct Case {
    std::string_view name, input, shown;
  };
  const Case cases[] = {
      {"RightToLeftOverride", "rlo\u202ex", "rlo<U+202E>x"},
      {"SoftHyphen", "soft\u00adhy", "soft<U+00AD>hy"},
      {"LineAndParagraphSeparators", "ls\u2028p\u2029", "ls<U+2028>p<U+2029>"},
      {"TagCharacters", "tag\U000E0041\U000E0042x", "tag<U+E0041><U+E0042>x"},
      {"InvisibleOperators", "inv\u2061\u2062\u2064op", "inv<U+2061><U+2062><U+2064>op"},
      {"MongolianVowelSeparator", "mvs\u180ex", "mvs<U+180E>x"},
      {"AnnotationCharacters", "ann\ufff9x\ufffb", "ann<U+FFF9>x<U+FFFB>"},
      {"ShorthandFormatControls", "s\U0001BCA0\U0001BCA3", "s<U+1BCA0><U+1BCA3>"},
      {"MusicalFormatControl", "m\U0001D173", "m<U+1D173>"},
      {"CombiningGraphemeJoiner", "a\u034fb", "a<U+034F>b"},
      {"ReservedDefaultIgnorable", "a\u2065\U000E0002", "a<U+2065><U+E0002>"},
      {"NextLineIsAC1Control", "a\u0085b", "a<U+0085>b"},
      // Drawn by their neighbours, or drawn themselves.
      {"EmojiFamily", "\U0001F468\u200d\U0001F469\u200d\U0001F467", "\U0001F468\u200d\U0001F469\u200d\U0001F467"},
      {"RainbowFlagThroughItsSelector", "\U0001F3F3\ufe0f\u200d\U0001F308", "\U0001F3F3\ufe0f\u200d\U0001F308"},
      {"SkinToneThenJoiner", "\U0001F469\U0001F3FD\u200d\U0001F4BB", "\U0001F469\U0001F3FD\u200d\U0001F4BB"},
      {"HeartWithEmojiSelector", "\u2764\ufe0f", "\u2764\ufe0f"},
      {"IdeographWithVariationSelector", "\u845b\U000E0100", "\u845b\U000E0100"},
      {"EnglandFlag", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
      {"DevanagariHalfForm", "\u0915\u094d\u200d\u0937", "\u0915\u094d\u200d\u0937"},
      {"SinhalaYansaya", "\u0DC1\u0DCA\u200D\u0DBB\u0DD3", "\u0DC1\u0DCA\u200D\u0DBB\u0DD3"},
      {"PersianNonJoinerBreaksAJoin", "\u0645\u06cc\u200c\u062e\u0648", "\u0645\u06cc\u200c\u062e\u0648"},
      {"ArabicNumberSignSpansItsDigits", "\u06001", "\u06001"},
      {"HangulFillerIsALetter", "\u3164", "\u3164"},
      // Written out where they draw nothing.
      {"JoinerBetweenLatinLetters", "a\u200db\u200cc", "a<U+200D>b<U+200C>c"},
      {"JoinerAfterTheLastEmoji", "\U0001F468\u200d", "\U0001F468<U+200D>"},
      {"NonJoinerAfterALetterThatNeverJoinsForward", "\u0627\u200c\u0628", "\u0627<U+200C>\u0628"},
      {"NonJoinerAfterAViramaAtTheEnd", "\u0915\u094d\u200c", "\u0915\u094d<U+200C>"},
      {"TagsThatSpellNoFlag", "\U0001F3F4\U000E0061\U000E0062\U000E007F",
       "\U0001F3F4<U+E0061><U+E0062><U+E007F>"},
      {"CancelTagAlone", "\U000E007F", "<U+E007F>"},
      // Two joiners each took the other for a partner: "name" and "name"
      // with two joiners looked the same.
      {"TwoJoinersInARow", "name\u200d\u200d", "name<U+200D><U+200D>"},
      {"JoinerPairBetweenLetters", "a\u200d\u200cb", "a<U+200D><U+200C>b"},
      {"JoinerPairAfterAVirama", "\u0915\u094d\u200d\u200d", "\u0915\u094d<U+200D><U+200D>"},
      // Only the cancel tag that ends a flag's tags draws.
      {"SecondCancelTagAfterAFlag",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F<U+E007F>"},
      {"JoinerAfterInvalidUtf8", "\xff\u200d\U0001F469", "\ufffd<U+200D>\U0001F469"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode::with_stand_ins(c.input, true), c.shown);
  }
}

}  // namespace
