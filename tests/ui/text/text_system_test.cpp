#include "ui/text/text_system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "ui/text/text_fixture.hpp"

namespace ui {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;
using text_test::run_of;

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

constexpr const char* regular_file = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";

TEST(TextSystemFonts, WeightAndStyleFindTheNearestBuiltinFace) {
  auto ts = make_text_system(false);
  struct Case {
    std::uint16_t weight;
    FontStyle style;
    std::uint16_t face_weight;
    FontStyle face_style;
  };
  const Case cases[] = {
      {400, FontStyle::Normal, 400, FontStyle::Normal}, {700, FontStyle::Normal, 700, FontStyle::Normal},
      {400, FontStyle::Italic, 400, FontStyle::Italic}, {700, FontStyle::Italic, 700, FontStyle::Italic},
      {500, FontStyle::Normal, 400, FontStyle::Normal},  // medium falls back to lighter first
      {600, FontStyle::Normal, 700, FontStyle::Normal},  // semibold to heavier first
      {300, FontStyle::Normal, 400, FontStyle::Normal}, {900, FontStyle::Italic, 700, FontStyle::Italic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << (c.style == FontStyle::Italic ? " italic" : ""));
    auto id = ts->font_id(builtin_font(c.weight, c.style));
    ASSERT_TRUE(id);
    EXPECT_EQ(ts->face_info(*id).family, builtin_family);
    EXPECT_EQ(ts->face_info(*id).weight, c.face_weight);
    EXPECT_EQ(ts->face_info(*id).style, c.face_style);
  }
  // Family names match without regard to case, and the faces' short name
  // finds them too, icons included.
  for (const char* name : {"JETBRAINSMONO NERD FONT MONO", "JetBrainsMono NFM"}) {
    SCOPED_TRACE(name);
    Font other = builtin_font(700);
    other.family = name;
    EXPECT_EQ(ts->font_id(other), ts->font_id(builtin_font(700)));
    EXPECT_NE(ts->font_for_char(other, 0xf07b), ts->font_id(builtin_font(700)));
  }
}

// A family that is not there falls back to the built-in monospace face, not
// to what fontconfig would substitute; an installed one comes from fontconfig.
TEST(TextSystemFonts, UnknownFamilyUsesTheFirstRegistered) {
  for (bool system_fonts : {false, true}) {
    SCOPED_TRACE(system_fonts ? "with fontconfig" : "without fontconfig");
    auto ts = make_text_system(system_fonts);
    Font font = builtin_font();
    font.family = "No Such Family";
    auto id = ts->font_id(font);
    ASSERT_TRUE(id);
    EXPECT_EQ(ts->face_info(*id).family, builtin_family);
    // The stand-in is named, so the program can say the setting took no effect.
    EXPECT_EQ(ts->substitute_family(font), std::string(builtin_family));
    font.family = "noto color emoji";
    id = ts->font_id(font);
    ASSERT_TRUE(id);
    EXPECT_EQ(ts->face_info(*id).family, system_fonts ? "Noto Color Emoji" : builtin_family);
    EXPECT_EQ(ts->substitute_family(font).has_value(), !system_fonts);
    for (const char* found : {"JetBrainsMono NFM", "jetbrainsmono nerd font mono", "monospace"}) {
      font.family = found;
      EXPECT_EQ(ts->substitute_family(font), std::nullopt) << found;
    }
  }

  TextSystem empty(TextSystemOptions{.system_fonts = false});
  EXPECT_EQ(empty.font_id(builtin_font()), std::nullopt);
  const TextRun runs[] = {run_of(3, builtin_font())};
  EXPECT_TRUE(empty.shape_line("abc", 12, runs)->glyphs.empty());
}

TEST(TextSystemFonts, BadFontBytesGiveAMessage) {
  TextSystem ts(TextSystemOptions{.system_fonts = false});
  EXPECT_FALSE(ts.add_font({}, {"Empty"}).ok());
  EXPECT_FALSE(ts.add_font(std::vector<std::uint8_t>(1000, 0x42), {"Garbage"}).ok());
  auto truncated = read_file(regular_file);
  truncated.resize(64);
  EXPECT_FALSE(ts.add_font(std::move(truncated), {"Truncated"}).ok());
  EXPECT_TRUE(ts.add_font(read_file(regular_file), {"Good"}).ok());
}

// The chrome's icons come from the built-in family's own fallbacks, so they
// draw on a machine with no fonts at all.
TEST(TextSystemFallback, IconCodePointsResolveInTheBuiltinFamily) {
  auto ts = make_text_system(false);
  const FontId regular = *ts->font_id(builtin_font());
  for (char32_t icon : {0xf0c9, 0xf07b, 0xf07c, 0xf15b, 0xf08d, 0xe0a0, 0xe0b0}) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(icon));
    for (auto weight : {400, 700}) {
      auto font = ts->font_for_char(builtin_font(static_cast<std::uint16_t>(weight)), icon);
      ASSERT_TRUE(font);
      EXPECT_TRUE(ts->glyph_for_char(*font, icon));
    }
  }
  // Shaped in a line between ordinary characters, the icon takes its glyph
  // from the icon face and the text around it stays in the regular face.
  const std::string text = "a\xef\x81\xbb" "b";  // a U+F07B b
  const TextRun runs[] = {run_of(text.size(), builtin_font())};
  auto line = ts->shape_line(text, 16, runs);
  ASSERT_EQ(line->glyphs.size(), 3u);
  EXPECT_EQ(line->glyphs[0].font, regular);
  EXPECT_NE(line->glyphs[1].font, regular);
  EXPECT_NE(line->glyphs[1].id, 0u);
  EXPECT_EQ(line->glyphs[2].font, regular);
}

TEST(TextSystemFallback, EmojiFallsBackThroughFontconfig) {
  auto ts = make_text_system(true);
  const std::string text = "ok \xf0\x9f\x98\x80";  // U+1F600
  const TextRun runs[] = {run_of(text.size(), builtin_font())};
  auto line = ts->shape_line(text, 16, runs);
  ASSERT_EQ(line->glyphs.size(), 4u);
  const ShapedGlyph& emoji = line->glyphs[3];
  EXPECT_EQ(ts->face_info(emoji.font).family, "Noto Color Emoji");
  EXPECT_TRUE(emoji.is_emoji);
  EXPECT_NE(emoji.id, 0u);
  EXPECT_FALSE(line->glyphs[0].is_emoji);
  // The line is as tall as its tallest face.
  EXPECT_GE(line->ascent, ts->metrics(emoji.font, 16).ascent);
}

// U+FE0F asks for the emoji form of a character the text face also has;
// without it the text face keeps the character, unless the character is an
// emoji by default.
TEST(TextSystemFallback, EmojiPresentationSelectorPrefersAColourFace) {
  auto ts = make_text_system(true);
  struct Case {
    std::string_view name;
    std::string text;
    bool emoji;
  };
  const Case cases[] = {
      {"Digit", "1", false},
      {"Keycap", "1\xef\xb8\x8f\xe2\x83\xa3", true},
      {"Copyright", "\xc2\xa9", false},
      {"CopyrightEmoji", "\xc2\xa9\xef\xb8\x8f", true},
      {"DefaultEmoji", "\xf0\x9f\x98\x80", true},  // a text face may have it too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextRun runs[] = {run_of(c.text.size(), builtin_font())};
    auto line = ts->shape_line(c.text, 16, runs);
    ASSERT_FALSE(line->glyphs.empty());
    for (const auto& g : line->glyphs) EXPECT_EQ(g.is_emoji, c.emoji);
  }
}

// A Font's own fallback list is searched before fontconfig, and works with
// fontconfig off.
TEST(TextSystemFallback, FontFallbacksComeBeforeFontconfig) {
  auto ts = make_text_system(false);
  ASSERT_TRUE(
      ts->add_font(read_file(text_test::emoji_font_file), {"Test Emoji", 400, FontStyle::Normal}).ok());
  Font font = builtin_font();
  font.fallbacks = {"Missing Family", "Test Emoji"};
  auto id = ts->font_for_char(font, 0x1f600);
  ASSERT_TRUE(id);
  EXPECT_EQ(ts->face_info(*id).family, "Test Emoji");

  // Without the fallback the character stays in the primary face, drawn as
  // the missing-glyph box.
  EXPECT_EQ(ts->font_for_char(builtin_font(), 0x1f600), ts->font_id(builtin_font()));
}

TEST(TextSystemMetrics, BuiltinFaceMetrics) {
  auto ts = make_text_system(false);
  const FontId id = *ts->font_id(builtin_font());
  const FontMetrics m = ts->metrics(id, 10);
  EXPECT_EQ(m.units_per_em, 1000);
  EXPECT_GT(m.ascent, 7);
  EXPECT_LT(m.ascent, 12);
  EXPECT_GT(m.descent, 1);
  EXPECT_LT(m.descent, 4);
  EXPECT_GE(m.line_height(), m.ascent + m.descent);
  EXPECT_GT(m.underline_position, 0);  // below the baseline
  EXPECT_GT(m.underline_thickness, 0);
  EXPECT_GT(m.strikethrough_position, 0);
  EXPECT_LT(m.strikethrough_position, m.ascent);
  // Metrics scale linearly with the size.
  EXPECT_FLOAT_EQ(ts->metrics(id, 20).ascent, 2 * m.ascent);
  EXPECT_FLOAT_EQ(*ts->advance(id, 10, 'm'), 6);
  EXPECT_EQ(ts->advance(id, 10, 0x4e00 /* a CJK ideograph */), std::nullopt);
}

TEST(TextSystemCache, LineLivesOneUnusedFrameAndIsDroppedAfterTwo) {
  auto ts = make_text_system(false);
  const TextRun runs[] = {run_of(5, builtin_font())};
  auto first = ts->shape_line("hello", 14, runs);
  EXPECT_EQ(ts->shape_line("hello", 14, runs), first);  // same frame
  ts->finish_frame();
  EXPECT_EQ(ts->shape_line("hello", 14, runs), first);  // used in the next frame: kept
  ts->finish_frame();
  ts->finish_frame();  // a whole frame without it
  auto later = ts->shape_line("hello", 14, runs);
  EXPECT_NE(later, first);
  EXPECT_EQ(later->glyphs.size(), first->glyphs.size());
  const auto stats = ts->line_cache_stats();
  EXPECT_EQ(stats.hits, 2u);
  EXPECT_EQ(stats.misses, 2u);
}

TEST(TextSystemCache, KeyCoversTextSizeAndEveryRunProperty) {
  auto ts = make_text_system(false);
  const TextRun base = run_of(5, builtin_font());
  auto line = ts->shape_line("hello", 14, std::span(&base, 1));
  TextRun coloured = base;
  coloured.color = rgb(0xff0000);
  TextRun underlined = base;
  underlined.underline = UnderlineStyle{rgb(0x00ff00), 1, true};
  TextRun no_calt = base;
  no_calt.font.features.push_back(feature("calt", 0));
  TextRun split[] = {run_of(2, builtin_font()), run_of(3, builtin_font())};
  EXPECT_NE(ts->shape_line("hellO", 14, std::span(&base, 1)), line);
  EXPECT_NE(ts->shape_line("hello", 15, std::span(&base, 1)), line);
  EXPECT_NE(ts->shape_line("hello", 14, std::span(&coloured, 1)), line);
  EXPECT_NE(ts->shape_line("hello", 14, std::span(&underlined, 1)), line);
  EXPECT_NE(ts->shape_line("hello", 14, std::span(&no_calt, 1)), line);
  EXPECT_NE(ts->shape_line("hello", 14, split), line);
  EXPECT_EQ(ts->shape_line("hello", 14, std::span(&base, 1)), line);
  EXPECT_EQ(ts->shape_line("hello", 14, std::span(&coloured, 1))->runs[0].color, rgb(0xff0000));
}

// Sum of coverage (or alpha) over the sprite's tile.
std::uint64_t ink(TextSystem& ts, const GlyphSprite& sprite) {
  const Atlas& atlas = ts.atlas(sprite.tile.kind);
  const auto pixels = atlas.page_pixels(sprite.tile.page);
  const std::uint32_t page = atlas.page_size(sprite.tile.page);
  const std::uint32_t bpp = atlas.bytes_per_pixel();
  std::uint64_t sum = 0;
  for (std::uint32_t y = 0; y < sprite.height; ++y)
    for (std::uint32_t x = 0; x < sprite.width; ++x)
      sum += pixels[((sprite.tile.bounds.y + y) * std::size_t{page} + sprite.tile.bounds.x + x) * bpp + bpp - 1];
  return sum;
}

TEST(TextSystemRaster, GlyphsGoIntoTheAtlasOfTheirKind) {
  auto ts = make_text_system(true);
  const FontId regular = *ts->font_id(builtin_font());
  const RenderGlyphParams letter{regular, *ts->glyph_for_char(regular, 'A'), 16, 1, 0};
  auto a = ts->rasterize_glyph(letter);
  ASSERT_TRUE(a);
  ASSERT_FALSE(a->empty());
  EXPECT_EQ(a->tile.kind, AtlasKind::Monochrome);
  // 'A' sits on the baseline and is about cap-height tall.
  EXPECT_LT(a->top, -8);
  EXPECT_GE(a->top + static_cast<int>(a->height), -1);
  EXPECT_LE(a->top + static_cast<int>(a->height), 1);
  EXPECT_GT(ink(*ts, *a), 0u);
  EXPECT_EQ(ts->rasterize_glyph(letter)->tile, a->tile);  // cached

  auto updates = ts->atlas(AtlasKind::Monochrome).take_updates();
  ASSERT_FALSE(updates.empty());
  EXPECT_TRUE(updates[0].whole_page);

  // Another subpixel offset is a separate tile; the new tile is the only update.
  RenderGlyphParams shifted = letter;
  shifted.subpixel_x = 2;
  auto b = ts->rasterize_glyph(shifted);
  ASSERT_TRUE(b);
  EXPECT_NE(b->tile.id, a->tile.id);
  updates = ts->atlas(AtlasKind::Monochrome).take_updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].bounds, b->tile.bounds);

  auto space = ts->rasterize_glyph({regular, *ts->glyph_for_char(regular, ' '), 16, 1, 0});
  ASSERT_TRUE(space);
  EXPECT_TRUE(space->empty());

  const FontId emoji_font = *ts->font_for_char(builtin_font(), 0x1f600);
  auto emoji = ts->rasterize_glyph({emoji_font, *ts->glyph_for_char(emoji_font, 0x1f600), 16, 2, 0});
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->tile.kind, AtlasKind::Polychrome);
  // The 109 px bitmap strike is scaled to 32 device pixels per em.
  EXPECT_GT(emoji->height, 28u);
  EXPECT_LT(emoji->height, 44u);
  EXPECT_GT(ink(*ts, *emoji), 0u);
  // A bitmap has no subpixel variants: every offset shares the one tile.
  EXPECT_EQ(ts->rasterize_glyph({emoji_font, *ts->glyph_for_char(emoji_font, 0x1f600), 16, 2, 3})->tile,
            emoji->tile);

  ts->clear_atlas(AtlasKind::Monochrome);
  auto again = ts->rasterize_glyph(letter);
  ASSERT_TRUE(again);
  EXPECT_NE(again->tile.id, a->tile.id);
  EXPECT_EQ(ts->rasterize_glyph({emoji_font, *ts->glyph_for_char(emoji_font, 0x1f600), 16, 2, 0})->tile,
            emoji->tile);  // the other atlas is untouched
}

// A family with only a regular face still draws bold and italic: by
// emboldening and slanting the outlines.
TEST(TextSystemRaster, MissingBoldAndItalicAreSynthesised) {
  TextSystem ts(TextSystemOptions{.system_fonts = false});
  ASSERT_TRUE(ts.add_font(read_file(regular_file), {"Only Regular"}).ok());
  auto sprite = [&](std::uint16_t weight, FontStyle style) {
    Font font{"Only Regular", {}, {}, weight, style};
    const FontId id = *ts.font_id(font);
    return *ts.rasterize_glyph({id, *ts.glyph_for_char(id, 'H'), 24, 1, 0});
  };
  const GlyphSprite regular = sprite(400, FontStyle::Normal);
  const GlyphSprite bold = sprite(700, FontStyle::Normal);
  const GlyphSprite italic = sprite(400, FontStyle::Italic);
  EXPECT_GT(ink(ts, bold), ink(ts, regular) * 11 / 10);
  // Slanted, the upright H leans right: wider by about a fifth of its height.
  EXPECT_GE(italic.width, regular.width + regular.height / 6);
}

TEST(TextSystemRaster, FullAtlasIsReportedAndClearingRecovers) {
  TextSystemOptions options;
  options.monochrome_atlas = {32, 32, 1};
  auto ts = make_text_system(false, options);
  const FontId regular = *ts->font_id(builtin_font());
  std::optional<GlyphSprite> last;
  char c = 'A';
  for (; c <= 'Z'; ++c) {
    last = ts->rasterize_glyph({regular, *ts->glyph_for_char(regular, c), 14, 1, 0});
    if (!last) break;
  }
  ASSERT_FALSE(last);
  ts->clear_atlas(AtlasKind::Monochrome);
  EXPECT_TRUE(ts->rasterize_glyph({regular, *ts->glyph_for_char(regular, c), 14, 1, 0}));
}

// Origin plus variant must land within an eighth of a pixel of the pen, or
// glyphs drift against their neighbours.
TEST(TextSystemRaster, SubpixelVariantAndOriginRebuildThePen) {
  for (float x = -3; x < 3; x += 1.0f / 64) {
    SCOPED_TRACE(x);
    const std::uint8_t variant = subpixel_variant(x);
    ASSERT_LT(variant, subpixel_variants);
    EXPECT_NEAR(subpixel_origin(x) + static_cast<float>(variant) / subpixel_variants, x, 0.125f + 1e-5f);
  }
}

TEST(TextSystemRaster, HostileSizesDrawNothing) {
  auto ts = make_text_system(false);
  const FontId regular = *ts->font_id(builtin_font());
  const GlyphId a = *ts->glyph_for_char(regular, 'A');
  for (float size : {0.0f, -3.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(size);
    auto sprite = ts->rasterize_glyph({regular, a, size, 1, 0});
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->empty());
  }
}

}  // namespace
}  // namespace ui
