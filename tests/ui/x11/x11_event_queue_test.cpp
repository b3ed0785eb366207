// Events that reach the connection while a frame is shown. The GPU driver
// presents over the platform's own xcb connection, and its round trips read
// whatever events precede their replies into xcb's queue, where the socket
// no longer shows them: the run loop must still come back for them.

#include <poll.h>

#include <cstdlib>
#include <functional>

#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

using X11EventQueue = DisplayTest;

// Runs a hook inside each frame, where a renderer would present.
struct FrameHook : Recorder {
  std::function<void()> during_frame;
  void on_frame() override {
    Recorder::on_frame();
    if (during_frame) during_frame();
  }
};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

TEST_F(X11EventQueue, EventReadDuringAFrameLeavesTheLoopAwake) {
  FrameHook rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  auto* conn = static_cast<xcb_connection_t*>(window->native_surface()->display);
  XClient x(display());
  ASSERT_TRUE(x.ok());

  rec.during_frame = [&] {
    // Another client's message reaches the server first, then a round trip
    // on our connection, as a driver's present would make, reads it.
    x.client_message(xid(*window), "WM_PROTOCOLS", x.atom("WM_DELETE_WINDOW"));
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  };
  window->request_frame();
  const int frames = rec.frames;
  platform_->dispatch_events();
  ASSERT_EQ(rec.frames, frames + 1);
  rec.during_frame = nullptr;

  // The message waits in xcb's queue; the fd the loop sleeps on must say so.
  EXPECT_TRUE(readable(platform_->fd())) << "the loop would sleep on a queued event";
  platform_->dispatch_events();
  EXPECT_EQ(rec.close_requests, 1);
}

}  // namespace
}  // namespace ui::x11::test
