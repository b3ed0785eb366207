#pragma once
// The X side of the window figures: a private Xvfb of a chosen screen size
// (the display tests' own) and one plain client connection on it that finds zelta's window and reads
// back a rectangle of it. Reading pixels straight from the server (GetImage)
// costs a round trip and a copy of the rectangle, so a poll of a small
// rectangle takes well under a millisecond; no screenshot tools involved.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/xvfb.hpp"

namespace bench {

// The private Xvfb of the display tests, at a chosen screen size.
using Xvfb = zelta::test::XServer;

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> rgb;  // row by row
  const std::array<std::uint8_t, 3>& at(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

class XProbe {
 public:
  explicit XProbe(const std::string& display);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool ok() const;
  // A viewable top-level window whose WM_NAME is exactly `name`. Without a
  // window manager the top-level windows are the root's children.
  std::optional<xcb_window_t> find_window(std::string_view name);
  // The window's rectangle at (x, y) of the given size, or nothing while the
  // window cannot be read (not yet mapped, gone, or the rectangle outside it).
  std::optional<Pixels> grab(xcb_window_t window, int x, int y, int width, int height);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace bench
