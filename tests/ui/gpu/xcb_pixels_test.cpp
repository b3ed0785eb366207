// Rectangles of a frame in memory shown in an X11 window: through a shared
// segment, and over the connection on a server without MIT-SHM.

#include "ui/gpu/xcb_pixels.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "support/xvfb.hpp"

namespace ui {
namespace {

using zelta::test::have_program;
using zelta::test::XServer;

// The window's pixels as 0xRRGGBB, rows top to bottom.
std::vector<std::uint32_t> server_image(xcb_connection_t* c, xcb_window_t window, int w, int h) {
  std::vector<std::uint32_t> out;
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(w),
                       static_cast<std::uint16_t>(h), ~0u),
      nullptr);
  if (!reply) return out;
  const std::uint8_t* p = xcb_get_image_data(reply);
  for (int i = 0; i < w * h; ++i, p += 4)
    out.push_back((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
  std::free(reply);
  return out;
}

TEST(XcbPixels, ShowsOnlyTheRectanglesItIsGiven) {
  if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  constexpr int w = 600, h = 460;
  // Rows padded past the width and a frame that starts past the memory's
  // start, as a device's linear image may lay them out.
  constexpr PixelLayout padded{w * 4 + 40, 256, 256 + (w * 4 + 40) * h + 100};
  struct Case {
    const char* name;
    std::vector<std::string> server_args;
    bool shared;
    PixelLayout layout;
  };
  const std::vector<std::string> no_shm = {"-extension", "MIT-SHM"};
  const Case cases[] = {{"SharedMemory", {}, true, {}},
                        {"OverTheConnection", no_shm, false, {}},
                        {"SharedMemoryPaddedRows", {}, true, padded},
                        {"OverTheConnectionPaddedRows", no_shm, false, padded}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    XServer server(640, 480, k.server_args);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t black = 0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(c, window);
    xcb_flush(c);

    auto pixels = XcbPixels::create(c, window);
    ASSERT_TRUE(pixels);
    ASSERT_TRUE(pixels->resize(w, h, k.layout));
    EXPECT_EQ(pixels->shared(), k.shared);
    const PixelLayout layout = pixels->layout();
    if (k.layout.pitch != 0) {
      EXPECT_EQ(layout, k.layout);
    }
    // The frame: every pixel its own colour, in B, G, R, X order.
    auto colour = [](int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 131) & 0xffffff); };
    for (int round = 0; round < 2; ++round) {
      std::uint8_t* p = pixels->pixels();
      ASSERT_NE(p, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint32_t rgb = colour(x, y) ^ static_cast<std::uint32_t>(round * 0x808080);
          std::uint8_t* px = p + layout.offset + std::size_t(y) * layout.pitch + std::size_t(x) * 4;
          px[0] = rgb & 0xff, px[1] = (rgb >> 8) & 0xff, px[2] = (rgb >> 16) & 0xff, px[3] = 0xff;
        }
      // Round 0 shows two rectangles on black (one nearly the whole
      // window); round 1 changes the whole frame but shows one small
      // rectangle, and one outside the frame that must be left out.
      const std::vector<PixelRect> rects = round == 0
                                               ? std::vector<PixelRect>{{3, 5, 10, 4}, {20, 20, w - 21, h - 30}}
                                               : std::vector<PixelRect>{{30, 40, 7, 9}, {w - 5, 0, 10, 10}};
      // What the window held stays, besides the rectangles shown.
      std::vector<std::uint32_t> expected = server_image(c, window, w, h);
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(w * h));
      for (const PixelRect& r : rects)
        for (std::uint32_t y = r.y; y < r.y + r.height && r.x + r.width <= w; ++y)
          for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
            expected[y * w + x] = colour(static_cast<int>(x), static_cast<int>(y)) ^
                                  static_cast<std::uint32_t>(round * 0x808080);
      pixels->show(rects);
      const std::vector<std::uint32_t> seen = server_image(c, window, w, h);
      int wrong = 0;
      for (std::size_t i = 0; i < seen.size(); ++i) wrong += seen[i] != expected[i];
      EXPECT_EQ(wrong, 0) << "round " << round;
    }
    pixels.reset();
    xcb_disconnect(c);
  }
}

}  // namespace
}  // namespace ui
