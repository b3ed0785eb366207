#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ui/text/detail/face_store.hpp"
#include "ui/text/detail/shape.hpp"
#include "ui/text/text_fixture.hpp"

namespace ui {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;

Font with_ligatures(Font font, bool on) {
  if (!on) font.features.push_back(feature("calt", 0));
  return font;
}

// Which printable ASCII characters the table places itself: those no
// lookup of the face can reach, and never one that takes part in a
// ligature or a contextual form the font's features turn on.
TEST(AsciiTable, CoversWhatShapingCannotChange) {
  detail::FaceStore store(false);
  FaceInfo info{std::string(builtin_family), 400, FontStyle::Normal};
  const auto bytes = [] {
    std::vector<std::uint8_t> b;
    std::FILE* f = std::fopen("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "rb");
    if (!f) return b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return b;
  }();
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(store.add(bytes, {}, info).ok());
  detail::AsciiTables tables;
  const Font off = with_ligatures(builtin_font(), false);
  const Font on = with_ligatures(builtin_font(), true);
  const FontId id = *store.font_id(off);
  const detail::AsciiTable& plain = tables.get(store, id, off);
  const detail::AsciiTable& ligatures = tables.get(store, id, on);
  struct Case {
    char c;
    bool without_ligatures;
    bool with_ligatures;
  };
  const Case cases[] = {
      {'a', true, true},  {'Z', true, true},  {'0', true, true},  {' ', true, true},
      {'1', true, true},   // its fraction ligatures form only around U+2044
      {'/', true, false},  // "//" and "/*" take part in ligatures
      {'-', true, false},  // "->"
      {'=', true, false},  // "=="
      {'`', false, false}, // a contextual form before capitals
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain.find(c.c) != nullptr, c.without_ligatures) << c.c;
    EXPECT_EQ(ligatures.find(c.c) != nullptr, c.with_ligatures) << c.c;
  }
  EXPECT_EQ(plain.find('\t'), nullptr);
  EXPECT_EQ(plain.find('\x7f'), nullptr);
  EXPECT_EQ(plain.find('\xc3'), nullptr);
}

// Lines shaped with the table and without it are the same in every glyph,
// position, caret and metric: rows of words in the four faces, split into
// runs the way a terminal row is (a colour per word, bold and italic
// switching), with ligature sequences, characters the table leaves to
// HarfBuzz, non-ASCII text and control characters among them.
TEST(AsciiTable, LinesShapeAsWithoutIt) {
  auto fast = make_text_system(false);
  TextSystemOptions slow_options;
  slow_options.ascii_table = false;
  auto slow = make_text_system(false, slow_options);
  const std::vector<std::string> words = {"alpha", "x", "->", "==", "1/2", "`Q", "www", "fi", "<!--", "0x1f",
                                          "://", "caf\xc3\xa9", "e\xcc\x81", "\xe2\x9c\x93", "\t", "\xef\x80\x81",
                                          "{}", "|>", "a--b", "   "};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  for (const bool ligatures : {false, true}) {
    for (int line = 0; line < 200; ++line) {
      std::string text;
      std::vector<TextRun> runs;
      while (text.size() < 120) {
        const std::string word = pick(rng) % 3 == 0 ? std::string(" ") : words[pick(rng)];
        TextRun run;
        run.length = word.size();
        run.font = with_ligatures(builtin_font(coin(rng) == 0 ? 700 : 400,
                                               coin(rng) == 0 ? FontStyle::Italic : FontStyle::Normal),
                                  ligatures);
        run.color = rgb(0x100000 * static_cast<std::uint32_t>(coin(rng)) + 0x20);
        if (coin(rng) == 0) run.underline = UnderlineStyle{run.color, 1.0f, false};
        text += word;
        runs.push_back(std::move(run));
      }
      const auto a = fast->shape_line(text, 14.0f, runs);
      const auto b = slow->shape_line(text, 14.0f, runs);
      SCOPED_TRACE(text);
      ASSERT_EQ(a->glyphs.size(), b->glyphs.size());
      for (std::size_t g = 0; g < a->glyphs.size(); ++g) {
        const ShapedGlyph& x = a->glyphs[g];
        const ShapedGlyph& y = b->glyphs[g];
        EXPECT_TRUE(x.id == y.id && x.font == y.font && x.x == y.x && x.y == y.y && x.index == y.index &&
                    x.run == y.run && x.is_emoji == y.is_emoji)
            << "glyph " << g;
      }
      ASSERT_EQ(a->carets.size(), b->carets.size());
      for (std::size_t c = 0; c < a->carets.size(); ++c) {
        EXPECT_EQ(a->carets[c].index, b->carets[c].index);
        EXPECT_EQ(a->carets[c].x, b->carets[c].x);
      }
      EXPECT_EQ(a->width, b->width);
      EXPECT_EQ(a->ascent, b->ascent);
      EXPECT_EQ(a->descent, b->descent);
      EXPECT_EQ(a->runs, b->runs);
    }
  }
}

}  // namespace
}  // namespace ui
