// Elements drawn end to end: a window's scene from text and img elements,
// rendered offscreen from the text system's atlases.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/gpu/gpu_fixture.hpp"
#include "ui/img_element.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text/text_fixture.hpp"
#include "ui/text_element.hpp"

namespace ui::gpu_test {
namespace {

class ElementFrame : public GpuTest {};

TEST_F(ElementFrame, TextInkStaysInItsBoxAndImagePixelsLandWhereTheyFit) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    test::TestApp t;
    auto ts = std::shared_ptr<TextSystem>(text_test::make_text_system(false));
    use_text_system(t.app(), ts);
    // Four 4 x 4 quadrants: red, green, blue, white (opaque), so that a
    // filtered sample inside a quadrant sees only its colour.
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        static constexpr std::uint32_t quadrant[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
        const std::uint32_t c = quadrant[(y / 4) * 2 + x / 4];
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c), 255});
      }
    const auto image = Image::from_rgba(8, 8, rgba);
    auto w = test::open_scratch(
        t,
        [&](Window&, Context<test::Scratch>&) -> AnyElement {
          return div()
              .flex_col()
              .items(Align::Start)
              .p(px(8))
              .gap(px(8))
              .font_family(std::string(builtin_family))
              .text_size(16)
              .text_color(rgb(0xffffff))
              .child(text("Wg|").id("t"))
              .child(img(image).w(px(40)).h(px(20)).id("i"));  // contained: 20 x 20, centred
        },
        {80, 70}, scale);
    const Bounds text_box = t.element(w.id(), "t").bounds;
    const Bounds img_box = t.element(w.id(), "i").bounds;
    const SizePx size{static_cast<std::uint32_t>(80 * scale), static_cast<std::uint32_t>(70 * scale)};
    const RgbaImage frame = render(t.scene(w.id()), size, {.scale = scale, .clear = rgb(0x000000)}, atlases_of(*ts));
    save_frame("element-frame-" + std::to_string(static_cast<int>(scale)), frame);

    // Ink only inside the text's box (its line height holds the descender).
    std::uint32_t ink = 0;
    for (std::uint32_t y = 0; y < size.height; ++y)
      for (std::uint32_t x = 0; x < size.width; ++x) {
        const Point p{(static_cast<float>(x) + 0.5f) / scale, (static_cast<float>(y) + 0.5f) / scale};
        const Pixel px = frame.pixel(x, y);
        if (img_box.contains(p)) continue;
        if (!text_box.contains(p)) {
          ASSERT_EQ(px, opaque(0x000000)) << x << "," << y;
        } else {
          ink += px[0] > 128;
          ASSERT_EQ(px[0], px[2]) << "white text stays grey at " << x << "," << y;
        }
      }
    EXPECT_GT(ink, static_cast<std::uint32_t>(20 * scale * scale));

    // The image: 20 x 20 in the middle of its 40 x 20 box, each quadrant
    // 10 x 10; probe quadrant centres and the empty sides.
    const float left = img_box.left() + 10, top = img_box.top();
    const auto at = [&](float x, float y) {
      return frame.pixel(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    };
    EXPECT_EQ(at(left + 5, top + 5), opaque(0xff0000));
    EXPECT_EQ(at(left + 15, top + 5), opaque(0x00ff00));
    EXPECT_EQ(at(left + 5, top + 15), opaque(0x0000ff));
    EXPECT_EQ(at(left + 15, top + 15), opaque(0xffffff));
    EXPECT_EQ(at(img_box.left() + 4, top + 10), opaque(0x000000));
    EXPECT_EQ(at(img_box.right() - 4, top + 10), opaque(0x000000));
  }
}

}  // namespace
}  // namespace ui::gpu_test
