/*
 * Puts a CPU-side pixel buffer on an X11 window through XCB. create() accepts windows whose pixels
 * are 32-bit B, G, R, X and yields null otherwise; resize() then picks the buffer, a System V
 * segment the server also maps or else a private vector. A frame goes: pixels() for the address,
 * write, show() with the changed rectangles. Since the server reads a shared segment after show()
 * has returned, in_flight_ records that and the next pixels() waits. The connection is borrowed
 * and has to outlive the object.
 */
#include "ui/gpu/xcb_pixels.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

xcb_connection_t* conn(void* c) { return static_cast<xcb_connection_t*>(c); }

// The window's depth when its pixels are 32 bits of B, G, R and X (or A)
// in memory order; 0 otherwise.
std::uint8_t usable_depth(xcb_connection_t* c, xcb_window_t window) {
  // The setup data belongs to the connection and is not freed, unlike the two replies below. Least
  // significant byte first is what puts blue lowest in memory: 0x00112233 is stored as 33 22 11
  // 00.
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return 0;
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  // A failed query leaves 0 here, which ends in a result of 0: depth 0 is refused at once, and
  // visual 0 matches no visual in the lists.
  const xcb_visualid_t visual = attributes ? attributes->visual : 0;
  const std::uint8_t depth = geometry ? geometry->depth : 0;
  std::free(attributes);
  std::free(geometry);
  if (depth != 24 && depth != 32) return 0;
  bool four_bytes = false;
  // Depth counts meaningful bits, not storage: a server may pack depth 24 into 3 bytes, which
  // would break the 4-bytes-per-pixel arithmetic used throughout.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == depth) four_bytes = f.data->bits_per_pixel == 32;
  if (!four_bytes) return 0;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
      if (d.data->depth != depth) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                         v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff
                     ? depth
                     : 0;
    }
  return 0;
}

// A first guess only: a server that has the extension may still be unable to reach this process's
// memory, which the attach in resize() finds out.
bool server_shares_memory(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (ext == nullptr || !ext->present) return false;
  auto* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
  const bool ok = version != nullptr;
  std::free(version);
  return ok;
}

}  // namespace

std::unique_ptr<XcbPixels> XcbPixels::create(void* connection, std::uint32_t window) {
  xcb_connection_t* c = conn(connection);
  if (c == nullptr || window == 0 || xcb_connection_has_error(c)) return nullptr;
  const std::uint8_t depth = usable_depth(c, window);
  if (depth == 0) return nullptr;
  std::unique_ptr<XcbPixels> out(new XcbPixels());
  out->connection_ = connection;
  out->window_ = window;
  out->depth_ = depth;
  out->gc_ = xcb_generate_id(c);
  const std::uint32_t no_exposures = 0;
  // With graphics exposures off, drawing with this context adds no exposure events to the window's
  // queue.
  xcb_create_gc(c, out->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  out->can_share_ = server_shares_memory(c);
  return out;
}

XcbPixels::~XcbPixels() {
  xcb_connection_t* c = conn(connection_);
  release_segment();
  if (gc_) xcb_free_gc(c, gc_);
  xcb_flush(c);
}

// Does nothing without a segment. Otherwise the order matters: wait for the server to finish
// reading, have it detach, then unmap here.
void XcbPixels::release_segment() {
  if (segment_ == 0) return;
  xcb_connection_t* c = conn(connection_);
  // The server may still read the segment for the last show.
  pixels();
  xcb_shm_detach(c, segment_);
  ::shmdt(shared_memory_);
  segment_ = 0;
  shared_memory_ = nullptr;
  shared_size_ = 0;
}

bool XcbPixels::resize(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  // A requested layout is replaced by tightly packed rows if it cannot hold the image, or if its
  // pitch is not a whole number of pixels that fits 16 bits, as the shared put request needs. For
  // 100 x 50, a pitch of 512 with 25600 bytes is kept; a pitch of 410 becomes 400 with 20000
  // bytes.
  const std::size_t row = std::size_t{width} * 4;
  if (layout.pitch < row || layout.pitch % 4 != 0 || layout.pitch / 4 > UINT16_MAX ||
      layout.bytes < layout.offset + layout.pitch * height)
    layout = {row, 0, row * height};
  // An unchanged size keeps the buffer and its contents. The test for existing storage makes a
  // repeat call try again after a failed allocation, as the size is already recorded by then.
  if (width == width_ && height == height_ && layout == layout_ && (segment_ != 0 || !own_.empty())) return true;
  release_segment();
  own_.clear();
  own_.shrink_to_fit();
  width_ = width;
  height_ = height;
  layout_ = layout;
  // An empty window succeeds with no storage: pixels() then gives null and show() sends nothing.
  const std::size_t size = row * height == 0 ? 0 : layout.bytes;
  if (size == 0) return true;
  xcb_connection_t* c = conn(connection_);
  if (can_share_) {
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* memory = id >= 0 ? ::shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (memory != reinterpret_cast<void*>(-1)) {
      const std::uint32_t segment = xcb_generate_id(c);
      // The checked attach waits for the server's answer, so a refusal is known here and the
      // server is already attached when the segment is marked for removal.
      xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
      // Marked for removal now: it goes once both sides have let go, even
      // if this process ends without detaching.
      ::shmctl(id, IPC_RMID, nullptr);
      if (error == nullptr) {
        segment_ = segment;
        shared_memory_ = static_cast<std::uint8_t*>(memory);
        shared_size_ = size;
        return true;
      }
      std::free(error);
      ::shmdt(memory);
    } else if (id >= 0) {
      ::shmctl(id, IPC_RMID, nullptr);
    }
    // A server on another machine (or another IPC namespace) cannot see
    // the segment: send pixels over the connection from now on.
    can_share_ = false;
  }
  try {
    own_.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Gives the start of the buffer, so the first pixel lies layout_.offset bytes further on. Call it
// before writing each frame, not just once: this is where the wait for the server happens. The
// address holds until resize() changes the buffer.
std::uint8_t* XcbPixels::pixels() {
  if (segment_ == 0) return own_.empty() ? nullptr : own_.data();
  if (in_flight_) {
    // Requests are handled in order: once this round trip is answered, the
    // server has copied the segment for every show before it.
    xcb_connection_t* c = conn(connection_);
    // The focus itself is of no interest; this is simply a small request that has a reply.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    in_flight_ = false;
  }
  return shared_memory_;
}

void XcbPixels::show(std::span<const PixelRect> rects) {
  xcb_connection_t* c = conn(connection_);
  auto inside = [&](const PixelRect& r) {
    // Comparing against the space left avoids a sum that could wrap. A rectangle reaching past the
    // edge is skipped whole, not clipped: at width 100, x 90 with width 20 fails as 20 > 10.
    return r.width > 0 && r.height > 0 && r.x < width_ && r.y < height_ && r.width <= width_ - r.x &&
           r.height <= height_ - r.y;
  };
  if (segment_ != 0) {
    for (const PixelRect& r : rects) {
      if (!inside(r)) continue;
      // The server is told the full image width including row padding (pitch 512 is 128 pixels)
      // and picks the rectangle out itself, from the same position it has in the window. No
      // completion event is requested, hence the round trip in pixels().
      xcb_shm_put_image(c, window_, gc_, static_cast<std::uint16_t>(layout_.pitch / 4),
                        static_cast<std::uint16_t>(height_), static_cast<std::uint16_t>(r.x),
                        static_cast<std::uint16_t>(r.y), static_cast<std::uint16_t>(r.width),
                        static_cast<std::uint16_t>(r.height), static_cast<std::int16_t>(r.x),
                        static_cast<std::int16_t>(r.y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_,
                        static_cast<std::uint32_t>(layout_.offset));
      in_flight_ = true;
    }
    xcb_flush(c);
    return;
  }
  if (own_.empty()) return;
  // Each request carries as many whole rows as fit in the largest request
  // the server takes (less room for the request's own header).
  const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
  std::vector<std::uint8_t> packed;
  for (const PixelRect& r : rects) {
    if (!inside(r)) continue;
    const std::size_t row_bytes = std::size_t{r.width} * 4;
    const std::uint32_t rows_per_request =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, max_bytes / row_bytes));
    for (std::uint32_t top = r.y; top < r.y + r.height; top += rows_per_request) {
      const std::uint32_t rows = std::min(rows_per_request, r.y + r.height - top);
      // This request has no field for a row pitch, so rows are copied together without padding.
      // The size is set per batch because it is also the length sent.
      packed.resize(row_bytes * rows);
      for (std::uint32_t row = 0; row < rows; ++row)
        std::memcpy(packed.data() + row * row_bytes,
                    own_.data() + layout_.offset + (top + row) * layout_.pitch + std::size_t{r.x} * 4, row_bytes);
      // XCB has written or copied the data by the time this returns, so the buffers may be reused
      // at once and in_flight_ stays unset.
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(top),
                    0, depth_, static_cast<std::uint32_t>(packed.size()), packed.data());
    }
  }
  xcb_flush(c);
}

}  // namespace ui
