// Pictures drawn from textures of their own: as large as any device can
// sample (where the polychrome atlas stops one pixel short), made on the
// first frame of each renderer and freed after the last handle goes.

#include <vector>

#include "ui/gpu/gpu_fixture.hpp"
#include "ui/image.hpp"

namespace ui::gpu_test {
namespace {

class RendererPictures : public GpuTest {};

constexpr std::uint32_t grey = 0x808080, red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff;

// A w x h grey picture whose four corner pixels are red, green (top right),
// blue (bottom left) and white.
ImageHandle cornered(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0x80);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xff;
  auto set = [&](std::uint32_t x, std::uint32_t y, std::uint32_t hex) {
    std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
    p[0] = static_cast<std::uint8_t>(hex >> 16);
    p[1] = static_cast<std::uint8_t>(hex >> 8);
    p[2] = static_cast<std::uint8_t>(hex);
  };
  set(0, 0, red);
  set(w - 1, 0, green);
  set(0, h - 1, blue);
  set(w - 1, h - 1, white);
  return Image::from_rgba(w, h, rgba);
}

// The picture at its own size with `origin` (logical px, scale 1) at the
// frame's top left.
Scene picture_at(const ImageHandle& picture, Point origin) {
  Scene scene;
  PolychromeSprite sprite;
  sprite.bounds = {origin, {static_cast<float>(picture->width()), static_cast<float>(picture->height())}};
  sprite.mask = no_clip();
  sprite.picture_id = picture->id();
  sprite.picture = picture;
  scene.insert(sprite);
  return scene;
}

TEST_F(RendererPictures, APictureOf4096PixelsDrawsEachCornerTexelFromOneTexture) {
  const auto picture = cornered(4096, 4096);
  ASSERT_TRUE(picture);
  auto renderer = OffscreenRenderer::create(gpu_);
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  // A 2 x 2 frame over each corner, one device pixel per texel: the corner
  // texel, its neighbour inside the picture, and black past its edge.
  struct Case {
    Point origin;
    std::uint32_t corner, inward_x, inward_y;  // pixels (0,0), (1,0), (0,1)
  } cases[] = {
      {{0, 0}, red, grey, grey},
      {{-4095, 0}, green, 0x000000, grey},
      {{0, -4095}, blue, grey, 0x000000},
      {{-4095, -4095}, white, 0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    auto frame = renderer.value()->render(picture_at(picture, c.origin), {}, {2, 2},
                                          {.scale = 1, .clear = rgb(0x000000)});
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame.value().pixel(0, 0), opaque(c.corner)) << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(frame.value().pixel(1, 0), opaque(c.inward_x)) << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(frame.value().pixel(0, 1), opaque(c.inward_y)) << c.origin.x << "," << c.origin.y;
  }
  // Made on the first frame, kept for the others.
  EXPECT_EQ(renderer.value()->picture_texture_count(), 1u);
}

TEST_F(RendererPictures, EachRendererMakesItsOwnTextureAndFreesItAfterTheLastHandleGoes) {
  auto picture = cornered(3, 2);
  auto window_a = OffscreenRenderer::create(gpu_), window_b = OffscreenRenderer::create(gpu_);
  ASSERT_TRUE(window_a.ok() && window_b.ok());
  // The scene holds the picture weakly: it keeps drawing what it shows
  // while a handle lives, and nothing once the last one is gone.
  const Scene scene = picture_at(picture, {0, 0});
  const FrameOptions options{.scale = 1, .clear = rgb(0x000000)};
  EXPECT_EQ(window_a.value()->picture_texture_count(), 0u);
  ASSERT_TRUE(window_a.value()->render(scene, {}, {3, 2}, options).ok());
  EXPECT_EQ(window_a.value()->picture_texture_count(), 1u);
  EXPECT_EQ(window_b.value()->picture_texture_count(), 0u);  // not drawn there yet
  auto shown = window_b.value()->render(scene, {}, {3, 2}, options);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown.value().pixel(2, 1), opaque(white));
  EXPECT_EQ(window_b.value()->picture_texture_count(), 1u);

  picture.reset();
  for (auto* r : {window_a.value().get(), window_b.value().get()}) {
    auto after = r->render(scene, {}, {3, 2}, options);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value().pixel(2, 1), opaque(0x000000));
    EXPECT_EQ(r->picture_texture_count(), 0u);
  }
}

}  // namespace
}  // namespace ui::gpu_test
