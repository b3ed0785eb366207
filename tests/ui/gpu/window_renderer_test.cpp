// Presenting to an X11 window on a private Xvfb through the CPU driver, and
// reading the window's pixels back from the server.

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

#include "ui/gpu/gpu_fixture.hpp"
#include "ui/gpu/window_renderer.hpp"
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

  std::shared_ptr<Gpu> gpu_;
};

TEST_F(WindowRendererX11, PresentsTheSceneWithExactColoursAndFollowsResizes) {
  x11::test::Recorder rec;
  WindowOptions options;
  options.bounds = Bounds{{10, 20}, {200, 120}};
  auto window = open(rec, options);
  ASSERT_TRUE(window);
  const auto native = window->native_surface();
  ASSERT_TRUE(native);
  auto created = WindowRenderer::create(gpu_, {native->display, static_cast<std::uint32_t>(native->window)},
                                        {200, 120});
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

}  // namespace
}  // namespace ui::gpu_test
