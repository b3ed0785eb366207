// Text elements on the fixed-metric shaper: 10 px text advances 5 px a
// character and its rows are 13 px high.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text_element.hpp"

namespace {

using namespace ui;

using test::Scratch;

// The fixed-metric shaper, painting each non-space character as a colour
// sprite the size of its advance (as an emoji would be), so the scene shows
// where glyphs fall in the paint order.
class SpriteShaper final : public TextShaper {
 public:
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs) override {
    return fixed_.shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ShapedLine& line, std::size_t begin, std::size_t end, Point origin, float,
                    const ContentMask& mask, float, Scene& scene) override {
    for (const ShapedGlyph& g : line.glyphs) {
      if (g.index < begin || g.index >= end || line.text[g.index] == ' ') continue;
      PolychromeSprite s;
      s.bounds = {{origin.x + g.x - line.x_for_index(begin), origin.y - line.ascent},
                  {line.x_for_index(g.index + 1) - g.x, line.ascent + line.descent}};
      s.mask = mask;
      scene.insert(s);
    }
  }

 private:
  FixedTextShaper fixed_;
};

// Records the fonts each shaped line's runs asked for.
class FontRecorder final : public TextShaper {
 public:
  explicit FontRecorder(std::vector<Font>& fonts) : fonts_(fonts) {}
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs) override {
    for (const TextRun& r : runs) fonts_.push_back(r.font);
    return fixed_.shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ShapedLine&, std::size_t, std::size_t, Point, float, const ContentMask&, float,
                    Scene&) override {}

 private:
  std::vector<Font>& fonts_;
  FixedTextShaper fixed_;
};

// Font features go down the tree with the family: a list that shows
// commands in the user's font must not join "!=" into one sign when the
// user turned ligatures off. A run naming a family of its own keeps its own.
TEST(TextElement, RunsWithoutAFamilyTakeTheInheritedFeatures) {
  test::TestApp t;
  std::vector<Font> fonts;
  t.app().set_text_shaper(std::make_unique<FontRecorder>(fonts));
  const std::vector<FontFeature> no_calt{feature("calt", 0)};
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    TextRun inherits;
    inherits.length = 2;
    inherits.font.family.clear();
    TextRun own;
    own.length = 2;
    own.font.family = "Other";
    return div()
        .font_family("Mono")
        .font_features(no_calt)
        .child(text("a!="))
        .child(div().child(text("!=!=").runs({inherits, own})));
  });
  fonts.clear();
  t.draw(w.id());
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].family, "Mono");
  EXPECT_EQ(fonts[0].features, no_calt);
  EXPECT_EQ(fonts[1].family, "Mono");
  EXPECT_EQ(fonts[1].features, no_calt);
  EXPECT_EQ(fonts[2].family, "Other");
  EXPECT_TRUE(fonts[2].features.empty());
}

TEST(TextElement, WrapsAtSpacesToItsWidth) {
  test::TestApp t;
  struct Case {
    const char* text;
    float width;
    Size size;
    bool anywhere = false;
  };
  const Case cases[] = {
      {"hello world foo", 200, {75, 13}},  // fits: one row, as wide as the text
      {"hello world foo", 40, {40, 39}},   // three rows
      {"hello world foo", 60, {60, 26}},   // "hello world " then "foo"; the box keeps its width
      {"abcdefghij", 20, {50, 13}},        // a longer word is the text's minimum width: it overflows
      {"abcdefghij", 20, {20, 39}, true},  // unless it may wrap anywhere: four characters a row
      {"one\ntwo three", 200, {45, 26}},   // a newline starts a row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
      Text label = text(c.text).id("t");
      if (c.anywhere) label = std::move(label).wrap_anywhere();
      return div().text_size(10).flex_col().items(Align::Start).child(
          div().w(px(c.width)).items(Align::Start).child(std::move(label)));
    });
    EXPECT_EQ(t.element(w.id(), "t").bounds.size, c.size);
  }
}

// Cut at the end, or at the start for a path whose end matters most.
TEST(TextElement, TruncatedTextEndsOrStartsWithAnEllipsis) {
  test::TestApp t;
  struct Case {
    float width;
    const char* shown;
    const char* shown_from_start;
  };
  const Case cases[] = {
      {100, "abcdefghij", "abcdefghij"},
      {50, "abcdefghij", "abcdefghij"},                     // exactly fits
      {30, "abcde\xe2\x80\xa6", "\xe2\x80\xa6" "fghij"},          // five characters and the ellipsis
      {4, "\xe2\x80\xa6", "\xe2\x80\xa6"},                        // nothing but the ellipsis
  };
  for (const auto& c : cases) {
    for (const bool from_start : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.width << (from_start ? " from the start" : ""));
      auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
        Text shown = text("abcdefghij");
        shown = from_start ? std::move(shown).truncate_start() : std::move(shown).truncate();
        return div().text_size(10).items(Align::Start).child(div().w(px(c.width)).child(std::move(shown)));
      });
      EXPECT_EQ(t.texts(w.id()), std::vector<std::string>{from_start ? c.shown_from_start : c.shown});
    }
  }
}

TEST(TextElement, LayoutHandleHitTestsTheLastPaint) {
  test::TestApp t;
  auto handle = std::make_shared<TextLayout>();
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().text_size(10).p(px(10)).items(Align::Start).child(
        div().w(px(40)).child(text("hello world").layout_handle(handle)));
  });
  t.draw(w.id());
  // Row 0 "hello " at y 10..23, row 1 "world" at y 23..36; x from 10.
  EXPECT_EQ(handle->index_for_point({12, 15}), 0u);
  EXPECT_EQ(handle->index_for_point({23, 15}), 2u);
  EXPECT_EQ(handle->index_for_point({11, 30}), 6u);
  EXPECT_EQ(handle->index_for_point({45, 30}), std::nullopt) << "past the row's end";
  EXPECT_EQ(handle->position_for_index(8), (Point{20, 23}));
  EXPECT_EQ(handle->position_for_index(11), (Point{35, 23}));
}

// A line of hints wrapped inside a hint, leaving "cancel" alone below.
TEST(TextElement, BreakAfterKeepsEachHintOnOneRow) {
  for (const bool hints : {false, true}) {
    SCOPED_TRACE(hints ? "breaking after separators" : "plain wrapping");
    test::TestApp t;
    auto handle = std::make_shared<TextLayout>();
    auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
      Text line = text("a b \u00b7 esc cancel").layout_handle(handle);
      if (hints) line = std::move(line).break_after({"\u00b7"});
      return div().text_size(10).items(Align::Start).child(div().w(px(60)).child(std::move(line)));
    });
    t.draw(w.id());
    ASSERT_EQ(handle->rows.size(), 2u);
    EXPECT_EQ(handle->rows[1].begin, hints ? std::string("a b \u00b7 ").size() : std::string("a b \u00b7 esc ").size());
  }
}

// A field's text longer than the field wrapped over row after row: a long
// paste pushed the palette past the window's bottom. It stays one row,
// scrolled sideways only as far as the caret went out of view, and no
// further left than the row's end and the caret need.
TEST(CaretText, ALongTextStaysOnOneRowScrolledToTheCaret) {
  test::TestApp t;
  std::string line(40, 'x');  // 200 px in a field 50 px wide, from x 10
  std::size_t caret = 40;
  const auto layout = std::make_shared<TextLayout>();
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().text_size(10).p(px(10)).items(Align::Start).child(
        div().id("field").w(px(50)).overflow_hidden().child(
            CaretText(text(line).id("t").layout_handle(layout), layout, caret, Hsla{})));
  });
  struct Step {
    std::size_t length, caret;
    float scroll;
  };
  const Step steps[] = {
      {40, 40, 151.5f},  // the caret at the right edge
      {40, 35, 151.5f},  // still in view: nothing moves
      {40, 20, 100},     // out on the left: the caret at the left edge
      {40, 0, 0},
      {40, 12, 11.5f},   // out on the right again
      {40, 40, 151.5f},
      {20, 20, 51.5f},   // a shorter row ends at the field's edge
      {8, 8, 0},         // a row that fits is not scrolled
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.length) + " caret " + std::to_string(s.caret));
    line.assign(s.length, 'x');
    caret = s.caret;
    t.window(w.id()).refresh();
    EXPECT_EQ(t.element(w.id(), "t").bounds.size.height, 13);
    ASSERT_EQ(layout->rows.size(), 1u);
    EXPECT_FLOAT_EQ(layout->rows[0].origin.x, 10 - s.scroll);
    std::vector<float> carets;
    for (const Quad& q : t.scene(w.id()).quads)
      if (q.bounds.size.width == caret_width_px) carets.push_back(q.bounds.origin.x);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_FLOAT_EQ(carets[0], 10 + 5 * static_cast<float>(s.caret) - s.scroll);
    EXPECT_GE(carets[0], 10);
    EXPECT_LE(carets[0] + caret_width_px, 60);
  }
}

TEST(TextElement, RunsPaintTheirBackgroundsAndUnderlines) {
  test::TestApp t;
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    TextRun plain;
    plain.length = 3;
    TextRun marked;
    marked.length = 4;
    marked.background = rgb(0xffff00);
    marked.underline = UnderlineStyle{rgb(0xff0000), 1, true};
    return div().text_size(10).items(Align::Start).child(text("abcdefg").runs({plain, marked}));
  });
  const Scene& scene = t.scene(w.id());
  ASSERT_EQ(scene.quads.size(), 1u);
  EXPECT_EQ(scene.quads[0].bounds, (Bounds{{15, 0}, {20, 13}}));
  ASSERT_EQ(scene.underlines.size(), 1u);
  EXPECT_TRUE(scene.underlines[0].wavy);
  EXPECT_EQ(scene.underlines[0].bounds.size.width, 20);
}

TEST(TextPaint, BackgroundsGoUnderTheGlyphsAndDecorationsOverThem) {
  // Decorations used to be painted before the glyphs, so a colour glyph
  // (an emoji) hid the strikethrough drawn across it.
  test::TestApp t;
  t.app().set_text_shaper(std::make_unique<SpriteShaper>());
  auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    TextRun plain;
    plain.length = 2;
    TextRun marked;
    marked.length = 2;
    marked.background = rgb(0xffff00);
    marked.underline = UnderlineStyle{rgb(0xff0000), 1, false};
    marked.strikethrough = StrikethroughStyle{rgb(0x0000ff), 1};
    return div().text_size(10).items(Align::Start).child(text("abcd").runs({plain, marked}));
  });
  const Scene& scene = t.scene(w.id());
  ASSERT_EQ(scene.polychrome_sprites.size(), 4u);
  ASSERT_EQ(scene.quads.size(), 2u);  // the background, then the strikethrough
  ASSERT_EQ(scene.underlines.size(), 1u);
  std::uint32_t first_glyph = scene.polychrome_sprites.front().order, last_glyph = first_glyph;
  for (const PolychromeSprite& s : scene.polychrome_sprites) {
    first_glyph = std::min(first_glyph, s.order);
    last_glyph = std::max(last_glyph, s.order);
  }
  EXPECT_EQ(scene.quads[0].background, rgb(0xffff00));
  EXPECT_LT(scene.quads[0].order, first_glyph);
  EXPECT_GT(scene.underlines[0].order, last_glyph);
  EXPECT_EQ(scene.quads[1].background, rgb(0x0000ff));
  EXPECT_GT(scene.quads[1].order, last_glyph);
  EXPECT_EQ(scene.quads[1].bounds.origin.x, 10);
  EXPECT_EQ(scene.quads[1].bounds.size.width, 10);
}

TEST(TextPaint, UnderlineStaysInsideItsRow) {
  // A thick underline used to hang below its row, where the next row's
  // backgrounds, painted later, covered it.
  test::TestApp t;
  struct Case {
    float thickness;
    float top;  // rows are 13 px high; the baseline is at 9.5
  };
  const Case cases[] = {
      {1, 11.5f},  // 2 px under the baseline
      {4, 9},      // moved up to end at the row's bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    auto w = test::open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
      TextRun under;
      under.length = 6;
      under.underline = UnderlineStyle{rgb(0xff0000), c.thickness, false};
      TextRun next;
      next.length = 5;
      next.background = rgb(0xffff00);
      return div().text_size(10).items(Align::Start).child(
          div().w(px(30)).child(text("hello world").runs({under, next})));
    });
    const Scene& scene = t.scene(w.id());
    ASSERT_EQ(scene.underlines.size(), 1u);
    EXPECT_EQ(scene.underlines[0].bounds, (Bounds{{0, c.top}, {30, c.thickness}}));  // "hello "
    ASSERT_EQ(scene.quads.size(), 1u);
    EXPECT_EQ(scene.quads[0].bounds, (Bounds{{0, 13}, {25, 13}}));  // "world" on the second row
  }
}

}  // namespace
