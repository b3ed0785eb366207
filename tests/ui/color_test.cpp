// Contrast between colours, and the least move that makes text readable.

#include "ui/color.hpp"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Contrast, RatioOfKnownPairs) {
  EXPECT_NEAR(contrast_ratio(rgb(0x000000), rgb(0xffffff)), 21.0f, 0.01f);
  EXPECT_NEAR(contrast_ratio(rgb(0xffffff), rgb(0x000000)), 21.0f, 0.01f);
  EXPECT_NEAR(contrast_ratio(rgb(0x777777), rgb(0xffffff)), 4.48f, 0.01f);
  EXPECT_NEAR(contrast_ratio(rgb(0x123456), rgb(0x123456)), 1.0f, 1e-5f);
  // Alpha plays no part: the caller compares opaque colours.
  EXPECT_EQ(contrast_ratio(rgb(0x336699).with_alpha(0.2f), rgb(0xeeeeee)),
            contrast_ratio(rgb(0x336699), rgb(0xeeeeee)));
}

TEST(Contrast, LegibleMovesTextOnlyAsFarAsItNeeds) {
  struct Case {
    const char* what;
    std::uint32_t text, surface;
    float min;
  } const cases[] = {
      {"already readable: unchanged", 0xcdd6f4, 0x0d0d14, 3.0f},
      {"light text on a darkened light surface goes darker", 0xd7dae3, 0xb3b5b8, 3.0f},
      {"text on the far side of the surface crosses it", 0xa9abae, 0xb3b5b8, 3.0f},
      {"dark text on a dark chip goes lighter", 0x4c4f69, 0x5c5f77, 3.0f},
      {"grey on mid grey at a floor only black reaches", 0x777777, 0x767676, 4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hsla text = rgb(c.text), surface = rgb(c.surface);
    const Hsla out = legible(text, surface, c.min);
    if (contrast_ratio(text, surface) >= c.min) {
      EXPECT_EQ(out, text);
      continue;
    }
    EXPECT_GE(contrast_ratio(out, surface), c.min);
    EXPECT_EQ(out.a, text.a);
    // The least move: a little less falls short.
    const Hsla end = contrast_ratio(rgb(0), surface) >= contrast_ratio(rgb(0xffffff), surface) ? rgb(0) : rgb(0xffffff);
    const Rgba o = to_rgba(out), t = to_rgba(text), e = to_rgba(end);
    const float moved = (o.r - t.r) / (e.r - t.r);
    EXPECT_LT(contrast_ratio(blend(text, end, moved - 0.01f), surface), c.min);
  }
  // A floor nothing reaches takes the text all the way.
  EXPECT_EQ(to_rgba(legible(rgb(0x808080), rgb(0x767676), 21.0f)).r, 0.0f);
}

}  // namespace
}  // namespace ui
