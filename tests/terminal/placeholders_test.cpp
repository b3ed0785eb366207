/*
 * Checks how a placeholder cell names a piece of a picture: the foreground gives the image id, the
 * underline colour the placement, and the combining marks, by their index in the diacritics table,
 * the row, the column and the top byte of the id. What a cell leaves out can come from the reading
 * to its left, so a row is decoded left to right with each result handed on. Stripping
 * placeholders from text takes away the table's marks that follow them as well.
 */
#include "terminal/graphics/placeholders.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelta::terminal {
namespace {

TEST(PlaceholderDiacritics, TheTableHas297SortedDiacriticsFromU0305ToU1D244) {
  EXPECT_EQ(placeholder_diacritics.size(), 297u);
  EXPECT_EQ(placeholder_diacritics.front(), U'\u0305');
  EXPECT_EQ(placeholder_diacritics[1], U'\u030D');
  EXPECT_EQ(placeholder_diacritics[4], U'\u0312');
  EXPECT_EQ(placeholder_diacritics[294], U'\U0001D242');
  EXPECT_EQ(placeholder_diacritics.back(), U'\U0001D244');
  // With <= as the order, two equal neighbours fail the check too, so no diacritic may appear
  // twice.
  EXPECT_TRUE(std::is_sorted(placeholder_diacritics.begin(), placeholder_diacritics.end(),
                             [](char32_t a, char32_t b) { return a <= b; }));
  for (std::size_t i = 0; i < placeholder_diacritics.size(); ++i)
    EXPECT_EQ(diacritic_number(placeholder_diacritics[i]), i);
  // A combining mark outside the table; later tests use it as a diacritic that cannot be read.
  EXPECT_EQ(diacritic_number(U'\u0301'), std::nullopt);
  EXPECT_EQ(diacritic_number(U'a'), std::nullopt);
}

constexpr vt::Color rgb(std::uint32_t v) { return {vt::Color::Kind::Rgb, v}; }
constexpr char32_t d(std::size_t i) { return placeholder_diacritics[i]; }

TEST(DecodePlaceholderIds, ReadsOneCell) {
  struct Case {
    const char* name;
    char32_t ch;
    std::u32string combining;
    vt::Color fg;
    std::optional<vt::Color> underline;
    std::optional<PlaceholderReading> expected;
  };
  // In ThirdDiacriticIsTheTopByte d(1) reads as 1, and 1 << 24 = 16,777,216 is added to the 9 of
  // the colour. In NotInTheTableCountsAsMissing the unknown mark still holds the row's place: the
  // row falls back to 0 and d(4) remains the column.
  const Case cases[] = {
      {"RgbIdsAndPosition", image_placeholder, {d(0), d(1)}, rgb(7), rgb(256), PlaceholderReading{7, 256, 0, 1, std::nullopt}},
      {"PaletteIdNoUnderline", image_placeholder, {}, vt::Color::make_indexed(42), std::nullopt,
       PlaceholderReading{42, 0, 0, 0, std::nullopt}},
      {"NamedUnderlineIsNoPlacement", image_placeholder, {d(3)}, rgb(1), vt::default_fg, PlaceholderReading{1, 0, 3, 0, std::nullopt}},
      {"DefaultForegroundIsNone", image_placeholder, {d(0), d(0)}, vt::default_fg, std::nullopt, std::nullopt},
      {"OtherCharacterIsNone", U'x', {d(0), d(0)}, rgb(7), std::nullopt, std::nullopt},
      {"ThirdDiacriticIsTheTopByte", image_placeholder, {d(2), d(5), d(1)}, rgb(9), std::nullopt,
       PlaceholderReading{16'777'216 + 9, 0, 2, 5, 1}},
      {"NotInTheTableCountsAsMissing", image_placeholder, {U'\u0301', d(4)}, rgb(9), std::nullopt,
       PlaceholderReading{9, 0, 0, 4, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_placeholder_ids(c.ch, c.combining, c.fg, c.underline, std::nullopt), c.expected);
  }
}

// Reads a line of cells left to right as the callers do.
std::vector<std::optional<PlaceholderReading>> read_row(const std::vector<std::u32string>& cells, vt::Color fg,
                                                         std::optional<vt::Color> underline = std::nullopt) {
  std::vector<std::optional<PlaceholderReading>> out;
  std::optional<PlaceholderReading> previous;
  for (const auto& combining : cells) {
    // The whole optional is handed on, so a cell that cannot be read would leave the next one
    // without a left neighbour.
    previous = decode_placeholder_ids(image_placeholder, combining, fg, underline, previous);
    out.push_back(previous);
  }
  return out;
}

TEST(DecodePlaceholderIds, CellsWithoutDiacriticsContinueTheRowToTheirLeft) {
  // The picture column starts at 0 in the first cell, so it equals the index in the row; the last
  // cell's unknown mark counts as none and continues the run too.
  const auto row = read_row({{d(2), d(0)}, {}, {}, {U'\u0301'}}, rgb(5));
  for (std::uint16_t col = 0; col < 4; ++col) {
    ASSERT_TRUE(row[col]);
    EXPECT_EQ(row[col]->row, 2);
    EXPECT_EQ(row[col]->col, col);
    EXPECT_EQ(row[col]->image_id, 5u);
  }
}

TEST(DecodePlaceholderIds, TheTopByteIsInheritedAlongTheRow) {
  // The left id of 16,777,221 continues although the colour alone says 5, so the top byte plays no
  // part in deciding whether both cells show the same image. An explicit column inherits it only
  // when it is the left one plus 1: 3 after 2 does, 7 after 3 does not.
  const auto row = read_row({{d(0), d(0), d(1)}, {}, {d(0)}, {d(0), d(3)}, {d(0), d(7)}, {d(1)}}, rgb(5));
  EXPECT_EQ(row[1]->image_id, 16'777'216u + 5);
  EXPECT_EQ(row[2]->image_id, 16'777'216u + 5);  // same row, next column: inherited
  EXPECT_EQ(row[3]->image_id, 16'777'216u + 5);  // the column that follows: still inherited
  EXPECT_EQ(row[3]->col, 3);
  EXPECT_EQ(row[4]->image_id, 5u);  // a jump in the column starts over
  EXPECT_EQ(row[4]->col, 7);
  EXPECT_EQ(row[5]->image_id, 5u);  // another row starts over
  EXPECT_EQ(row[5]->row, 1);
  EXPECT_EQ(row[5]->col, 0);
}

TEST(DecodePlaceholderIds, ANeighbourOfAnotherImageOrPlacementDoesNotContinue) {
  // Only the last call matches this cell in both image and placement, and so moves on to column 8
  // of row 3; the others fall back to row 0, column 0.
  std::optional<PlaceholderReading> left = PlaceholderReading{5, 0, 3, 7, std::nullopt};
  EXPECT_EQ(decode_placeholder_ids(image_placeholder, {}, rgb(6), std::nullopt, left), (PlaceholderReading{6, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(decode_placeholder_ids(image_placeholder, {}, rgb(5), rgb(1), left), (PlaceholderReading{5, 1, 0, 0, std::nullopt}));
  EXPECT_EQ(decode_placeholder_ids(image_placeholder, {}, rgb(5), std::nullopt, left), (PlaceholderReading{5, 0, 3, 8, std::nullopt}));
}

TEST(StripImagePlaceholders, DropsPlaceholdersAndTheirDiacritics) {
  struct Case {
    const char* name;
    std::string text, stripped;
  };
  // In OtherCombiningEndsTheRun the first U+0305 goes with its placeholder, but U+0301 is not in
  // the table and ends the run, so the second U+0305 stays as ordinary text.
  const Case cases[] = {
      {"PlaceholderBetweenText", "ab\U0010EEEE\u0305\u030D" "c", "abc"},
      {"DiacriticNotAfterAPlaceholderStays", "a\u0305b", "a\u0305b"},
      {"OtherCombiningEndsTheRun", "\U0010EEEE\u0305\u0301\u0305", "\u0301\u0305"},
      {"RunOfPlaceholders", "\U0010EEEE\u0305\U0010EEEE\u030D\U0001D244x", "x"},
      {"Nothing", "plain text", "plain text"},
      {"InvalidBytesKept", "\xff\U0010EEEE\xfe", "\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_image_placeholders(c.text), c.stripped);
  }
}

}  // namespace
}  // namespace zelta::terminal
