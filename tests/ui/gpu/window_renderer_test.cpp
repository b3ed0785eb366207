// Presenting to an X11 window on a private Xvfb through the CPU driver, and
// reading the window's pixels back from the server.

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "ui/app.hpp"
#include "ui/damage.hpp"
#include "ui/div.hpp"
#include "ui/gpu/gpu_fixture.hpp"
#include "ui/gpu/window_renderer.hpp"
#include "ui/image.hpp"
#include "ui/test/test_app.hpp"
#include "ui/x11/x_server.hpp"

namespace ui::gpu_test {
namespace {

class WindowRendererX11 : public x11::test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gpu_ = shared_gpu();
    if (!gpu_) GTEST_SKIP() << "no Vulkan device on this machine";
    validation_errors_ = gpu_->validation_errors();
  }
  void TearDown() override {
    if (gpu_) {
      EXPECT_EQ(gpu_->validation_errors(), validation_errors_) << "Vulkan validation errors, printed above";
    }
    DisplayTest::TearDown();
  }

  // The window's pixel at (x, y) as 0xRRGGBB, read from the X server.
  static std::uint32_t server_pixel(x11::test::XClient& x, xcb_window_t window, int x_px, int y_px) {
    auto* reply = xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x_px),
                               static_cast<std::int16_t>(y_px), 1, 1, ~0u),
        nullptr);
    if (!reply) return 0xdeadbeef;
    const std::uint8_t* p = xcb_get_image_data(reply);  // 32-bit pixels, B G R X
    const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    std::free(reply);
    return rgb;
  }

  // The window's pixels as 0xRRGGBB, rows top to bottom.
  static std::vector<std::uint32_t> server_image(x11::test::XClient& x, xcb_window_t window, int w, int h) {
    std::vector<std::uint32_t> out;
    auto* reply = xcb_get_image_reply(
        x.get(),
        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        nullptr);
    if (!reply) return out;
    const std::uint8_t* p = xcb_get_image_data(reply);
    for (int i = 0; i < w * h; ++i, p += 4)
      out.push_back((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
    std::free(reply);
    return out;
  }

  static std::vector<std::uint32_t> rgb_of(const RgbaImage& image) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
      out.push_back((std::uint32_t{image.pixels[i]} << 16) | (std::uint32_t{image.pixels[i + 1]} << 8) |
                    image.pixels[i + 2]);
    return out;
  }

  // Opens a window of w x h with a renderer; null (and a test failure) when
  // either fails. The CPU driver's frames go to the server without a
  // swapchain unless `swapchain` asks for one.
  std::unique_ptr<WindowRenderer> open_renderer(x11::test::Recorder& rec, int w, int h,
                                                std::unique_ptr<PlatformWindow>& window, bool swapchain = false,
                                                std::shared_ptr<Gpu> gpu = nullptr) {
    WindowOptions options;
    options.bounds = Bounds{{0, 0}, {static_cast<float>(w), static_cast<float>(h)}};
    window = open(rec, options);
    if (!window) return nullptr;
    const auto native = window->native_surface();
    auto created = WindowRenderer::create(
        gpu ? gpu : gpu_, XcbWindowHandle{native->display, static_cast<std::uint32_t>(native->window), swapchain},
        {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    EXPECT_TRUE(created.ok()) << created.error();
    return created ? std::move(created.value()) : nullptr;
  }

  std::shared_ptr<Gpu> gpu_;
  int validation_errors_ = 0;
};

constexpr std::uint32_t clear_colour = 0x1e1e2e;

TEST_F(WindowRendererX11, APartialFrameRedrawsOnlyItsDamage) {
  // Without a swapchain the CPU driver draws into the memory the server
  // reads; a device that cannot keeps the frame apart and copies from it.
  std::shared_ptr<Gpu> copying;
  if (auto made = Gpu::create({.draw_into_shared_frames = false, .validate = true})) copying = made.value();
  ASSERT_TRUE(copying);
  enum class Path { Shared, Copied, Swapchain };
  for (const Path path : {Path::Shared, Path::Copied, Path::Swapchain}) {
    const bool swapchain = path == Path::Swapchain;
    SCOPED_TRACE(swapchain ? "swapchain" : path == Path::Shared ? "drawn where the server reads" : "copied there");
    x11::test::Recorder rec;
    std::unique_ptr<PlatformWindow> window;
    auto renderer = open_renderer(rec, 120, 80, window, swapchain, path == Path::Copied ? copying : nullptr);
    ASSERT_TRUE(renderer);
    const auto id = static_cast<xcb_window_t>(window->native_surface()->window);
    x11::test::XClient x(display());
    const FrameOptions options{.scale = 1, .clear = rgb(clear_colour)};

    Scene first;
    first.insert(Quad{0, {{10, 10}, {20, 20}}, no_clip(), rgb(0xff0000), {}, {}, {}});
    first.insert(Quad{0, {{70, 40}, {20, 20}}, no_clip(), rgb(0xff0000), {}, {}, {}});
    ASSERT_TRUE(renderer->draw(first, {}, options).ok());
    // The CPU driver takes the segment the server reads as its own memory:
    // the kept frame lies there, so what follows runs on that path.
    if (gpu_->device_name().find("llvmpipe") != std::string_view::npos) {
      EXPECT_EQ(renderer->draws_into_shared_frame(), path == Path::Shared);
    }
    EXPECT_TRUE(x11::test::pump_until(*platform_, [&] { return server_pixel(x, id, 80, 50) == 0xff0000; }));
    // Without a swapchain only the damage goes to the server: pixels that
    // another client paints elsewhere stay until the window is exposed.
    const std::uint32_t white = 0xffffff;
    const xcb_gcontext_t gc = xcb_generate_id(x.get());
    xcb_create_gc(x.get(), gc, id, XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t painted{100, 0, 20, 10};
    if (!swapchain) xcb_poly_fill_rectangle(x.get(), id, gc, 1, &painted);
    xcb_flush(x.get());
    // Both quads turn green, but the damage names only the first: the second
    // must stay as the kept frame had it, which shows the frame was partial.
    Scene second = first;
    second.quads[0].background = second.quads[1].background = rgb(0x00ff00);
    Damage damage;
    damage.add(first.quads[0].bounds);
    // Several frames, so that every swapchain image has been shown once
    // (an empty damage shows the whole kept frame again).
    for (int i = 0; i < (swapchain ? 4 : 1); ++i) {
      auto drawn = renderer->draw(second, {}, options, damage);
      ASSERT_TRUE(drawn.ok()) << drawn.error();
      damage.clear();
    }
    EXPECT_TRUE(x11::test::pump_until(*platform_, [&] { return server_pixel(x, id, 20, 20) == 0x00ff00; }))
        << std::hex << server_pixel(x, id, 20, 20);
    EXPECT_EQ(server_pixel(x, id, 80, 50), 0xff0000u);
    EXPECT_EQ(server_pixel(x, id, 5, 5), clear_colour);
    if (!swapchain) {
      EXPECT_EQ(server_pixel(x, id, 110, 5), white);
    }
  }
  EXPECT_EQ(copying->validation_errors(), 0) << "Vulkan validation errors, printed above";
}

// The root view of the first window (a pane starts its program there) is
// built before the GPU device is made, so that the program starts while the
// device is made: before, a start waited for the device first.
TEST_F(WindowRendererX11, TheFirstRootViewIsBuiltBeforeTheDeviceIsMade) {
  App app(std::move(platform_), std::make_unique<SystemClock>());
  WindowOptions options;
  options.bounds = Bounds{{0, 0}, {200, 120}};
  bool built = false;
  std::optional<Size> largest_while_building;
  auto window = app.open_window<test::Scratch>(options, [&](Window&, App& a) {
    built = true;
    largest_while_building = a.largest_window_size();  // known once a device is open
    return a.new_entity<test::Scratch>([](Context<test::Scratch>&) {
      return test::Scratch{[](Window&, Context<test::Scratch>&) { return AnyElement(div()); }};
    });
  });
  ASSERT_TRUE(window.ok()) << window.error();
  EXPECT_TRUE(built);
  EXPECT_FALSE(largest_while_building);
  EXPECT_TRUE(app.largest_window_size());
}

TEST_F(WindowRendererX11, ManyPartialFramesShowWhatAWholeFrameShows) {
  struct Case {
    const char* name;
    bool swapchain;
    // A cursor turns on and off every frame, and the boxes change only on
    // every third: frames that only blink take the cursor's cell from the
    // kept rectangles, the others mix kept and drawn ones.
    bool blink;
  };
  for (const Case& run : {Case{"swapchain", true, false}, Case{"straight to the server", false, false},
                          Case{"straight to the server, blinking", false, true}}) {
    SCOPED_TRACE(run.name);
    const bool swapchain = run.swapchain;
    x11::test::Recorder rec;
    std::unique_ptr<PlatformWindow> window;
    constexpr int w = 160, h = 100;
    auto renderer = open_renderer(rec, w, h, window, swapchain);
    ASSERT_TRUE(renderer);
    const auto id = static_cast<xcb_window_t>(window->native_surface()->window);
    x11::test::XClient x(display());
    const FrameOptions options{.scale = 1, .clear = rgb(clear_colour)};

    // Overlapping translucent, bordered and rounded boxes and shadows at
    // fractional positions, changed a few at a time: a missed or doubled
    // pixel anywhere shows in the comparison with a whole frame.
    std::mt19937 rng(30);
    auto coord = [&](int max) { return static_cast<float>(rng() % (max * 4)) / 4.0f; };
    auto random_quad = [&] {
      Quad q{0, {{coord(w - 20), coord(h - 20)}, {4 + coord(30), 4 + coord(30)}}, no_clip(),
             rgba(rng() | 0x40u), rgb(rng() & 0xffffff), {}, {}};
      if (rng() % 3 == 0) q.border_widths = {1, 1, 1, 1};
      if (rng() % 3 == 0) q.corner_radii = {3, 3, 3, 3};
      return q;
    };
    std::vector<Quad> quads;
    for (int i = 0; i < 30; ++i) quads.push_back(random_quad());
    auto scene_of = [&](const std::vector<Quad>& list, bool shadow, bool cursor = false) {
      Scene s;
      if (shadow) s.insert(Shadow{0, {{40, 30}, {30, 20}}, no_clip(), {2, 2, 2, 2}, rgba(0x000000a0), 3});
      for (const Quad& q : list) s.insert(q);
      if (cursor) s.insert(Quad{0, {{60.5f, 41}, {7, 14}}, no_clip(), rgba(0xc0c0c0d0), {}, {}, {}});
      return s;
    };
    // The window shows what a whole frame of `scene` shows.
    auto shows_whole_frame_of = [&](const Scene& scene) {
      auto whole = render_offscreen(gpu_, scene, {}, {w, h}, options);
      if (!whole.ok()) return ::testing::AssertionFailure() << whole.error();
      const std::vector<std::uint32_t> expected = rgb_of(whole.value());
      std::vector<std::uint32_t> seen;
      if (x11::test::pump_until(*platform_, [&] {
            seen = server_image(x, id, w, h);
            return seen == expected;
          }))
        return ::testing::AssertionSuccess();
      int wrong = 0;
      for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i) wrong += seen[i] != expected[i];
      return ::testing::AssertionFailure() << wrong << " pixels differ from a whole frame";
    };
    Scene shown = scene_of(quads, true);
    ASSERT_TRUE(renderer->draw(shown, {}, options).ok());
    for (int frame = 0; frame < 40; ++frame) {
      const bool only_blink = run.blink && frame % 3 != 0;
      const int changes = only_blink ? 0 : 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes; ++c) {
        const std::size_t at = rng() % quads.size();
        switch (rng() % 3) {
          case 0: quads[at] = random_quad(); break;
          case 1: quads.erase(quads.begin() + static_cast<std::ptrdiff_t>(at)); quads.push_back(random_quad()); break;
          default: quads[at].background.a = 1 - quads[at].background.a; break;
        }
      }
      Scene next = scene_of(quads, run.blink || frame % 7 != 3, run.blink && frame % 2 == 0);
      const Damage damage = scene_damage(shown, next);
      auto drawn = renderer->draw(next, {}, options, damage);
      ASSERT_TRUE(drawn.ok()) << drawn.error();
      shown = std::move(next);
      // Kept rectangles are checked frame by frame: a later frame may draw
      // over a wrong one.
      if (run.blink) {
        ASSERT_TRUE(shows_whole_frame_of(shown)) << "frame " << frame;
      }
    }
    // Some frames that only blink came wholly from kept rectangles (those
    // after a change near the cursor draw its looks again).
    if (run.blink) {
      EXPECT_LE(renderer->device_frames(), 41u - 5);
    }
    EXPECT_TRUE(shows_whole_frame_of(shown));
  }
}

// A blinking cursor over a glyph: each look is drawn once, then copied from
// the kept rectangles, without a frame on the device; what changes under
// the same rectangle (the cursor's colour, a glyph from another atlas whose
// tile has the same id and place) is drawn again.
TEST_F(WindowRendererX11, ABlinkingCursorWakesTheDeviceOnlyForLooksNotSeenBefore) {
  x11::test::Recorder rec;
  std::unique_ptr<PlatformWindow> window;
  auto renderer = open_renderer(rec, 120, 80, window);
  ASSERT_TRUE(renderer);
  const auto id = static_cast<xcb_window_t>(window->native_surface()->window);
  x11::test::XClient x(display());
  const FrameOptions options{.scale = 1, .clear = rgb(clear_colour)};

  // Glyphs of 8 x 16: the first covers its left half, the second nothing.
  AtlasTile tile;
  auto glyph_atlas = [&](std::uint8_t left, std::uint8_t right) {
    auto atlas = std::make_unique<Atlas>(AtlasKind::Monochrome);
    std::vector<std::uint8_t> coverage(8 * 16);
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = i % 8 < 4 ? left : right;
    const auto made = atlas->insert(8, 16, coverage, 8);
    EXPECT_TRUE(made);
    if (made) tile = *made;
    return atlas;
  };
  std::unique_ptr<Atlas> atlas = glyph_atlas(255, 0);
  const AtlasTile first_tile = tile;
  auto scene_of = [&](bool cursor_on, std::uint32_t cursor_colour) {
    Scene s;
    s.insert(Quad{0, {{0, 0}, {120, 40}}, no_clip(), rgb(0x202020), {}, {}, {}});
    if (cursor_on) s.insert(Quad{0, {{40, 10}, {10, 20}}, no_clip(), rgb(cursor_colour), {}, {}, {}});
    s.insert(MonochromeSprite{0, {{41, 12}, {8, 16}}, no_clip(), rgb(0xffffff), tile});
    return s;
  };
  Damage cell;
  cell.add({{40, 10}, {10, 20}});
  auto show = [&](const Scene& scene, Atlas& from, const Damage& damage) {
    auto drawn = renderer->draw(scene, {&from, nullptr}, options, damage);
    ASSERT_TRUE(drawn.ok()) << drawn.error();
  };
  // The cell's pixel right of the glyph's inked half: the cursor or the row.
  auto expect_at = [&](int px, int py, std::uint32_t rgb_hex) {
    EXPECT_TRUE(x11::test::pump_until(*platform_, [&] { return server_pixel(x, id, px, py) == rgb_hex; }))
        << std::hex << server_pixel(x, id, px, py) << " wanted " << rgb_hex;
  };

  show(scene_of(false, 0x00ff00), *atlas, Damage::all());
  const std::uint64_t first = renderer->device_frames();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    show(scene_of(true, 0x00ff00), *atlas, cell);
    expect_at(47, 20, 0x00ff00);
    expect_at(42, 20, 0xffffff);
    show(scene_of(false, 0x00ff00), *atlas, cell);
    expect_at(47, 20, 0x202020);
    expect_at(42, 20, 0xffffff);
    // Both looks were drawn in the first cycle; none after it.
    EXPECT_EQ(renderer->device_frames(), first + 2);
  }

  show(scene_of(true, 0xff0000), *atlas, cell);
  expect_at(47, 20, 0xff0000);
  EXPECT_EQ(renderer->device_frames(), first + 3);

  // Another atlas: its first tile has the same id and place, but no ink.
  atlas = glyph_atlas(0, 0);
  ASSERT_EQ(tile, first_tile);
  show(scene_of(false, 0x00ff00), *atlas, cell);
  expect_at(42, 20, 0x202020);
  EXPECT_EQ(renderer->device_frames(), first + 4);
}

TEST_F(WindowRendererX11, PresentsTheSceneWithExactColoursAndFollowsResizes) {
  for (const bool swapchain : {false, true}) {
    SCOPED_TRACE(swapchain ? "swapchain" : "straight to the server");
    x11::test::Recorder rec;
    WindowOptions options;
    options.bounds = Bounds{{10, 20}, {200, 120}};
    auto window = open(rec, options);
    ASSERT_TRUE(window);
    const auto native = window->native_surface();
    ASSERT_TRUE(native);
    auto created = WindowRenderer::create(
        gpu_, XcbWindowHandle{native->display, static_cast<std::uint32_t>(native->window), swapchain}, {200, 120});
    ASSERT_TRUE(created.ok()) << created.error();
    WindowRenderer& renderer = *created.value();

    Scene scene;
    Quad quad;
    quad.bounds = {{20, 20}, {40, 30}};
    quad.mask = no_clip();
    quad.background = rgb(0xe0af68);
    scene.insert(quad);
    auto drawn = renderer.draw(scene, {}, {.scale = 1, .clear = rgb(0x1e1e2e)});
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(drawn.value(), PresentStatus::Presented);

    x11::test::XClient x(display());
    const auto id = static_cast<xcb_window_t>(native->window);
    // Presentation reaches the server asynchronously: poll.
    EXPECT_TRUE(x11::test::pump_until(*platform_, [&] { return server_pixel(x, id, 30, 30) == 0xe0af68; }))
        << std::hex << server_pixel(x, id, 30, 30);
    EXPECT_EQ(server_pixel(x, id, 5, 5), 0x1e1e2eu);
    EXPECT_EQ(server_pixel(x, id, 60, 30), 0x1e1e2eu);  // just right of the quad

    // The window grows: the swapchain follows and the whole window is drawn.
    renderer.resize({300, 200});
    xcb_configure_window(x.get(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         std::array<std::uint32_t, 2>{300, 200}.data());
    xcb_flush(x.get());
    scene.quads[0].bounds.origin = {250, 150};
    EXPECT_TRUE(x11::test::pump_until(*platform_, [&] {
      auto again = renderer.draw(scene, {}, {.scale = 1, .clear = rgb(0x1e1e2e)});
      return again.ok() && again.value() == PresentStatus::Presented && server_pixel(x, id, 260, 160) == 0xe0af68;
    })) << std::hex << server_pixel(x, id, 260, 160);
  }
}

TEST_F(WindowRendererX11, AWindowDrawsA4096PixelPictureFromItsOwnTextureUntilTheLastHandleGoes) {
  x11::test::Recorder rec;
  std::unique_ptr<PlatformWindow> window;
  auto renderer = open_renderer(rec, 8, 8, window);
  ASSERT_TRUE(renderer);
  const auto id = static_cast<xcb_window_t>(window->native_surface()->window);
  x11::test::XClient x(display());
  const FrameOptions options{.scale = 1, .clear = rgb(clear_colour)};

  // 4096 x 8, grey with its right-hand corners green (top) and white (bottom).
  std::vector<std::uint8_t> rgba(4096 * 8 * 4, 0x80);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xff;
  auto paint = [&](std::uint32_t px, std::uint32_t py, std::array<std::uint8_t, 3> c) {
    std::copy(c.begin(), c.end(), rgba.begin() + (py * 4096 + px) * 4);
  };
  paint(4095, 0, {0, 0xff, 0});
  paint(4095, 7, {0xff, 0xff, 0xff});
  ImageHandle picture = Image::from_rgba(4096, 8, rgba);
  ASSERT_TRUE(picture);
  Scene scene;
  PolychromeSprite sprite;
  sprite.bounds = {{-4092, 0}, {4096, 8}};  // its last 4 columns on the window's first 4
  sprite.mask = no_clip();
  sprite.picture_id = picture->id();
  sprite.picture = picture;
  scene.insert(sprite);
  ASSERT_TRUE(renderer->draw(scene, {}, options).ok());
  EXPECT_EQ(renderer->picture_texture_count(), 1u);
  EXPECT_TRUE(x11::test::pump_until(*platform_, [&] { return server_pixel(x, id, 3, 0) == 0x00ff00; }))
      << std::hex << server_pixel(x, id, 3, 0);
  EXPECT_EQ(server_pixel(x, id, 3, 7), 0xffffffu);
  EXPECT_EQ(server_pixel(x, id, 2, 3), 0x808080u);
  EXPECT_EQ(server_pixel(x, id, 4, 3), clear_colour);

  // The next frame after the last handle went frees the texture.
  picture.reset();
  ASSERT_TRUE(renderer->draw(Scene{}, {}, options).ok());
  EXPECT_EQ(renderer->picture_texture_count(), 0u);
}

}  // namespace
}  // namespace ui::gpu_test
