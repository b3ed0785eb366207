#include "line_edit/shown_field.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::line_edit {
namespace {

// Sets the fields directly, so a test can place the cursor and anchor without key handling. No
// anchor means no selection.
LineEdit edit_of(std::string text, std::size_t cursor = 0, std::optional<std::size_t> anchor = {}) {
  LineEdit e;
  e.text = std::move(text);
  e.cursor = cursor;
  e.anchor = anchor;
  return e;
}

// What each field shows and where each character of its text begins there.
TEST(ShownField, InvisibleAndControlCharactersAreWrittenOutAndMapped) {
  struct Case {
    std::string_view name;
    std::string text, shown;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {"Empty", "", "", {0}},
      {"Plain", "ab", "ab", {0, 1, 2}},
      {"RightToLeftOverride", "a\u202eb", "a<U+202E>b", {0, 1, 9, 10}},
      {"IsolateMarkAndArabicMark", "\u2066\u200f\u061c", "<U+2066><U+200F><U+061C>", {0, 8, 16, 24}},
      {"ZeroWidthJoinersAndByteOrderMark", "\u200b\u200d\u2060\ufeff", "<U+200B><U+200D><U+2060><U+FEFF>",
       {0, 8, 16, 24, 32}},
      {"C1Control", "\u009b", "<U+009B>", {0, 8}},
      {"C0ControlsAndDeleteArePictures", "\t\x1b\x7f", "\u2409\u241b\u2421", {0, 3, 6, 9}},
      {"OtherCharactersKeepTheirBytes", "\u00e9\u6f22\U0001F600", "\u00e9\u6f22\U0001F600", {0, 2, 5, 9}},
      {"InvalidUtf8KeptByteForByte", "a\xff", "a\xff", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownField shown = shown_field(edit_of(c.text));
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_EQ(shown.starts, c.starts);
  }
}

// The caret after a stand-in sits after the whole of it, and a point inside
// one maps to the nearer end.
TEST(ShownField, CaretAndPointerCountAStandInAsOneCharacter) {
  const ShownField shown = shown_field(edit_of("a\u202eb"));  // "a<U+202E>b"
  // Character 7 is past the three in the text and gives the end, byte 10.
  const std::pair<std::size_t, std::size_t> carets[] = {{0, 0}, {1, 1}, {2, 9}, {3, 10}, {7, 10}};
  for (const auto& [character, byte] : carets) EXPECT_EQ(shown.byte_of(character), byte) << character;
  const std::pair<std::size_t, std::size_t> points[] = {{0, 0}, {1, 1}, {4, 1}, {5, 1}, {6, 2},
                                                        {9, 2}, {10, 3}, {40, 3}};
  for (const auto& [byte, character] : points) EXPECT_EQ(shown.character_at(byte), character) << byte;
  EXPECT_EQ(shown_field(edit_of("")).character_at(5), 0u);
}

// Spans say which shown bytes are selected and which are stand-ins, so
// the views colour them; a selection covers a stand-in whole.
TEST(ShownField, SpansFollowTheSelectionAndTheStandIns) {
  struct Case {
    std::string_view name;
    LineEdit edit;
    std::vector<ShownSpan> spans;
  };
  const Case cases[] = {
      {"PlainWithoutSelection", edit_of("abc", 1), {{0, 3, false, false}}},
      {"StandInWithoutSelection", edit_of("a\u200bb", 3),
       {{0, 1, false, false}, {1, 9, false, true}, {9, 10, false, false}}},
      {"SelectionOverAStandIn", edit_of("a\u200bbc", 0, 2),
       {{0, 1, true, false}, {1, 9, true, true}, {9, 11, false, false}}},
      {"SelectionBackwards", edit_of("abc", 1, 3), {{0, 1, false, false}, {1, 3, true, false}}},
      {"EmptySelection", edit_of("ab", 1, 1), {{0, 2, false, false}}},
      {"Empty", edit_of(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_field(c.edit).spans, c.spans);
  }
}

}  // namespace
}  // namespace zelta::line_edit
