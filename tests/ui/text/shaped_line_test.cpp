#include "ui/text/shaped_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text/text_fixture.hpp"

namespace ui {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;
using text_test::run_of;

constexpr float size = 20;

std::shared_ptr<const ShapedLine> shape(TextSystem& ts, std::string_view text, Font font = builtin_font()) {
  const TextRun runs[] = {run_of(text.size(), std::move(font))};
  return ts.shape_line(text, size, runs);
}

float cell_width(TextSystem& ts) { return *ts.advance(*ts.font_id(builtin_font()), size, 'm'); }

TEST(ShapeLine, AsciiHasMonospaceAdvances) {
  auto ts = make_text_system(false);
  const float cell = cell_width(*ts);
  EXPECT_FLOAT_EQ(cell, 12);  // 600 of 1000 units per em at 20 px
  for (auto weight : {400, 700}) {
    SCOPED_TRACE(weight);
    const std::string text = "Hello, world! {[(|)]} ~_~ iiiWWW";
    auto line = shape(*ts, text, builtin_font(static_cast<std::uint16_t>(weight)));
    ASSERT_EQ(line->glyphs.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(line->glyphs[i].index, i);
      EXPECT_FLOAT_EQ(line->glyphs[i].x, cell * i);
      EXPECT_FLOAT_EQ(line->x_for_index(i), cell * i);
    }
    EXPECT_FLOAT_EQ(line->width, cell * text.size());
    EXPECT_GT(line->ascent, 0);
    EXPECT_GT(line->descent, 0);
  }
}

// The face draws "->" and "!=" as joined arrows through contextual
// alternates; a Font that switches "calt" off gets the plain glyphs.
TEST(ShapeLine, CaltCanBeSwitchedOff) {
  auto ts = make_text_system(false);
  const FontId regular = *ts->font_id(builtin_font());
  for (std::string_view text : {"->", "!=", "=>"}) {
    SCOPED_TRACE(text);
    std::vector<GlyphId> plain;
    for (char c : text) plain.push_back(*ts->glyph_for_char(regular, static_cast<unsigned char>(c)));

    Font off = builtin_font();
    off.features.push_back(feature("calt", 0));
    std::vector<GlyphId> without, with;
    for (const auto& g : shape(*ts, text, off)->glyphs) without.push_back(g.id);
    for (const auto& g : shape(*ts, text)->glyphs) with.push_back(g.id);
    EXPECT_EQ(without, plain);
    EXPECT_NE(with, plain);
    // Either way the line keeps one cell per character.
    EXPECT_FLOAT_EQ(shape(*ts, text)->width, cell_width(*ts) * text.size());
  }
}

// Round trips between byte indices and x for every caret stop, in text with
// one- to four-byte characters and with marks that join their base.
TEST(ShapeLineHitTest, IndexAndXRoundTrip) {
  auto ts = make_text_system(true);
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::size_t> stops;  // expected caret stops before the end
  };
  const Case cases[] = {
      {"Ascii", "abc", {0, 1, 2}},
      {"TwoByte", "h\xc3\xa9llo", {0, 1, 3, 4, 5}},
      {"ThreeByte", "\xe2\x82\xac" "1", {0, 3}},
      {"FourByteEmoji", "a\xf0\x9f\x98\x80" "b", {0, 1, 5}},
      {"CombiningMark", "e\xcc\x81x", {0, 3}},
      {"EmojiZwjSequence", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "!", {0, 11}},
      {"FlagPairs", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", {0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = shape(*ts, c.text);
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i + 1 < line->carets.size(); ++i) stops.push_back(line->carets[i].index);
    EXPECT_EQ(stops, c.stops);
    ASSERT_EQ(line->carets.back().index, c.text.size());
    EXPECT_FLOAT_EQ(line->carets.back().x, line->width);

    for (std::size_t k = 0; k < c.stops.size(); ++k) {
      const std::size_t index = c.stops[k];
      const float x = line->x_for_index(index);
      const float next = k + 1 < c.stops.size() ? line->x_for_index(c.stops[k + 1]) : line->width;
      ASSERT_LT(x, next);
      EXPECT_EQ(line->index_for_x(x), index);
      EXPECT_EQ(line->index_for_x((x + next) / 2), index);
      EXPECT_EQ(line->closest_index_for_x(x + (next - x) * 0.4f), index);
      EXPECT_EQ(line->closest_index_for_x(x + (next - x) * 0.6f), k + 1 < c.stops.size() ? c.stops[k + 1] : c.text.size());
      // A byte inside the character maps to its start.
      const std::size_t end = k + 1 < c.stops.size() ? c.stops[k + 1] : c.text.size();
      for (std::size_t inside = index + 1; inside < end; ++inside) EXPECT_FLOAT_EQ(line->x_for_index(inside), x);
    }
    EXPECT_EQ(line->index_for_x(-1), std::nullopt);
    EXPECT_EQ(line->index_for_x(line->width), std::nullopt);
    EXPECT_EQ(line->closest_index_for_x(-5), 0u);
    EXPECT_EQ(line->closest_index_for_x(line->width + 5), c.text.size());
    EXPECT_FLOAT_EQ(line->x_for_index(c.text.size() + 10), line->width);

    // A walk gives x_for_index's answer for every byte, in order, back
    // again, and past the end.
    CaretWalk walk(*line);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i <= c.text.size() + 1; ++i) order.push_back(i);
    for (std::size_t i = c.text.size() + 1; i-- > 0;) order.push_back(i);
    for (std::size_t i = 0; i < c.text.size(); i += 2) order.push_back(i);
    for (std::size_t i : order) EXPECT_EQ(walk.x_for_index(i), line->x_for_index(i)) << i;
  }
}

TEST(ShapeLineRuns, RunsAreNormalisedToTheText) {
  auto ts = make_text_system(false);
  const std::string text = "a\xc3\xa9z";  // 4 bytes, é spans bytes 1..2
  Font bold = builtin_font(700);
  struct Case {
    std::string_view name;
    std::vector<TextRun> runs;
    std::vector<std::size_t> lengths;
    std::uint16_t first_weight;
  };
  const Case cases[] = {
      {"ShortRunsAreExtended", {run_of(1, builtin_font())}, {4}, 400},
      {"BoundaryInsideCharacterMovesToItsEnd", {run_of(2, builtin_font()), run_of(2, bold)}, {3, 1}, 400},
      {"EmptyAndOverlongRunsAreTrimmed",
       {run_of(0, bold), run_of(1, builtin_font()), run_of(100, bold), run_of(3, builtin_font())},
       {1, 3},
       400},
      {"OnlyEmptyRunsGiveTheLastOneTheText", {run_of(0, builtin_font()), run_of(0, bold)}, {4}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = ts->shape_line(text, size, c.runs);
    std::vector<std::size_t> lengths;
    for (const auto& run : line->runs) lengths.push_back(run.length);
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(line->runs.front().font.weight, c.first_weight);
    ASSERT_EQ(line->glyphs.size(), 3u);
    // Every glyph belongs to the run that covers its byte.
    std::size_t start = 0;
    for (std::uint32_t r = 0; r < line->runs.size(); ++r) {
      for (const auto& g : line->glyphs) {
        if (g.index >= start && g.index < start + line->runs[r].length) {
          EXPECT_EQ(g.run, r);
        }
      }
      start += line->runs[r].length;
    }
  }
  // Empty text keeps the height of its font.
  const TextRun one[] = {run_of(0, builtin_font())};
  auto empty = ts->shape_line("", size, one);
  EXPECT_GT(empty->ascent, 0);
  EXPECT_EQ(empty->width, 0);
  EXPECT_EQ(empty->x_for_index(0), 0);
  EXPECT_EQ(empty->closest_index_for_x(10), 0u);

  // No runs: nothing to shape with, but the line still answers queries.
  auto bare = ts->shape_line(text, size, {});
  EXPECT_TRUE(bare->glyphs.empty());
  EXPECT_EQ(bare->width, 0);
  EXPECT_EQ(bare->index_for_x(0), std::nullopt);
}

// A colour change in the middle of "->" must not break the arrow apart; a
// font change does.
TEST(ShapeLineRuns, ColourChangeKeepsContextualForms) {
  auto ts = make_text_system(false);
  auto ids = [](const ShapedLine& line) {
    std::vector<GlyphId> out;
    for (const auto& g : line.glyphs) out.push_back(g.id);
    return out;
  };
  const auto whole = ids(*shape(*ts, "->"));
  TextRun first = run_of(1, builtin_font());
  TextRun second = run_of(1, builtin_font());
  second.color = rgb(0xff0000);
  const TextRun coloured[] = {first, second};
  auto line = ts->shape_line("->", size, coloured);
  EXPECT_EQ(ids(*line), whole);
  ASSERT_EQ(line->glyphs.size(), 2u);
  EXPECT_EQ(line->glyphs[0].run, 0u);
  EXPECT_EQ(line->glyphs[1].run, 1u);

  const TextRun bold_half[] = {first, run_of(1, builtin_font(700))};
  EXPECT_NE(ids(*ts->shape_line("->", size, bold_half)), whole);
}

// Control characters have no glyph anywhere: they shape as spaces instead
// of missing-glyph boxes (and do not send fontconfig looking for one).
TEST(ShapeLineRuns, ControlCharactersShapeAsSpaces) {
  auto ts = make_text_system(false);
  const FontId regular = *ts->font_id(builtin_font());
  const GlyphId space = *ts->glyph_for_char(regular, ' ');
  const std::string text = "a\tb\x1b\x7f" "c\xc2\x9b";
  auto line = shape(*ts, text);
  ASSERT_EQ(line->glyphs.size(), 7u);
  for (std::size_t i : {1, 3, 4, 6}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(line->glyphs[i].id, space);
    EXPECT_EQ(line->glyphs[i].font, regular);
  }
  EXPECT_FLOAT_EQ(line->width, 7 * cell_width(*ts));
}

// Malformed UTF-8 is outside input: each bad byte shapes as a replacement
// character with its own caret stop.
TEST(ShapeLineRuns, MalformedUtf8ShapesByteByByte) {
  auto ts = make_text_system(false);
  const std::string text = "a\xff\xc3z\xe2\x82";
  auto line = shape(*ts, text);
  std::vector<std::size_t> stops;
  for (const auto& c : line->carets) stops.push_back(c.index);
  EXPECT_EQ(stops, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_GT(line->width, 0);
}

}  // namespace
}  // namespace ui
