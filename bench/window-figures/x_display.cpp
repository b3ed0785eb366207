/*
 * Reads window titles and pixels over one xcb connection, waiting for each reply before going on.
 * The constructor must have succeeded, as ok() tells, before find_window or grab is used, since
 * both need the connection and the search starts at the root it stored. A request that fails
 * yields a null reply, which the searches and reads treat as nothing found.
 */
#include "x_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace bench {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb allocates replies with malloc and leaves freeing them to the caller. A null reply may be
// wrapped too: unique_ptr then never calls free.
template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

}  // namespace

XProbe::XProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
  // A failed connection has no setup to read, so root_ then stays 0. The root taken is the first
  // screen's.
  if (ok()) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XProbe::~XProbe() { xcb_disconnect(c_); }

bool XProbe::ok() const { return c_ != nullptr && xcb_connection_has_error(c_) == 0; }

std::optional<xcb_window_t> XProbe::find_window(std::string_view name) {
  auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    // The length 64 counts 32-bit units, so up to 256 bytes of title are read. A window without
    // the property answers with format 0 and is skipped.
    auto title = own(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!title || title->format != 8) continue;
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(title.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(title.get())));
    if (text != name) continue;
    auto attributes =
        own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
  }
  return std::nullopt;
}

std::optional<Pixels> XProbe::grab(xcb_window_t window, int x, int y, int width, int height) {
  auto image = own(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  // Depth 24 and 32 both come as 32-bit little-endian pixels, blue first,
  // on the servers this runs on (Xvfb's default visual).
  if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The loop below reads four bytes a pixel, so a shorter reply is refused first: a 64 by 32
  // rectangle needs 8192 bytes.
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) return std::nullopt;
  const std::uint8_t* data = xcb_get_image_data(image.get());
  Pixels pixels{width, height, {}};
  pixels.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    pixels.rgb[i] = {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]};
  return pixels;
}

}  // namespace bench
