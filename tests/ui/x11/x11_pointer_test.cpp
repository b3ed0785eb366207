// Pointer input from xdotool, and file drops from a stand-in file manager
// speaking XDND, on a private Xvfb.

#include <cstring>

#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

// Drives one window from outside the program and checks what its handler recorded, in order and in
// window coordinates. Mouse input comes from xdotool, which runs while the platform keeps
// dispatching. Drags come from a second X connection in the same thread, so the target's questions
// are answered only when a test drains that connection inside its wait loop. Each test waits for
// the last event it expects and then examines the whole recording.
class X11Pointer : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_pumping(*platform_, display(), args), 0);
  }
  // Copies out the events of one kind in arrival order. Other kinds are skipped, so positions in
  // the result are not positions in rec.inputs.
  template <class T>
  static std::vector<T> all(const Recorder& rec) {
    std::vector<T> out;
    for (const auto& i : rec.inputs)
      if (const auto* e = std::get_if<T>(&i)) out.push_back(*e);
    return out;
  }
};

TEST_F(X11Pointer, ButtonsClickCountsMotionAndWheel) {
  Recorder rec;
  auto window = open(rec);  // at (10, 20)
  ASSERT_TRUE(window);
  const std::string id = std::to_string(xid(*window));
  // With --window the coordinates are relative to the window, so (50, 60) is also the position the
  // events must report.
  xdotool({"mousemove", "--window", id, "--sync", "50", "60"});
  xdotool({"click", "--repeat", "3", "--delay", "40", "1"});
  xdotool({"click", "3", "click", "2"});
  // X sends wheel steps as buttons 4 to 7. They must arrive as scroll events only, which is why
  // ten clicks in this test give six presses.
  xdotool({"click", "4", "click", "5", "click", "6", "click", "7"});
  xdotool({"keydown", "shift", "click", "1", "keyup", "shift"});
  // The sixth release, 3 left + 2 others + 1 with shift, is the last button event sent, so the
  // wheel steps before it have arrived too.
  ASSERT_TRUE(pump_until(*platform_, [&] { return all<MouseUpEvent>(rec).size() >= 6; }));

  struct Press {
    MouseButton button;
    int clicks;
    bool shift;
  };
  // The count runs 1, 2, 3 for quick clicks of one button and starts again at 1 when the button
  // changes.
  const Press presses[] = {{MouseButton::Left, 1, false},  {MouseButton::Left, 2, false},
                           {MouseButton::Left, 3, false},  {MouseButton::Right, 1, false},
                           {MouseButton::Middle, 1, false}, {MouseButton::Left, 1, true}};
  const auto downs = all<MouseDownEvent>(rec);
  const auto ups = all<MouseUpEvent>(rec);
  ASSERT_EQ(downs.size(), std::size(presses));
  ASSERT_EQ(ups.size(), std::size(presses));
  for (std::size_t i = 0; i < downs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(downs[i].button, presses[i].button);
    EXPECT_EQ(downs[i].click_count, presses[i].clicks);
    EXPECT_EQ(downs[i].modifiers.shift, presses[i].shift);
    EXPECT_EQ(downs[i].position, (Point{50, 60}));
    EXPECT_EQ(ups[i].button, presses[i].button);
    EXPECT_EQ(ups[i].click_count, presses[i].clicks);
  }

  const auto wheel = all<ScrollWheelEvent>(rec);
  // One line for each step, in the order sent: button 4, 5, 6, 7. Up and left are positive.
  const Point steps[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
  ASSERT_EQ(wheel.size(), std::size(steps));
  for (std::size_t i = 0; i < wheel.size(); ++i) {
    EXPECT_EQ(wheel[i].delta.unit, ScrollDelta::Unit::Lines);
    EXPECT_EQ(wheel[i].delta.delta, steps[i]) << i;
  }
  EXPECT_EQ(window->mouse_position(), (Point{50, 60}));
}

TEST_F(X11Pointer, DragMovesCarryTheButtonAndLeavingIsReported) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  const std::string id = std::to_string(xid(*window));
  xdotool({"mousemove", "--window", id, "--sync", "20", "20"});
  // Press, move and release share one command, so the button is still down when the pointer
  // reaches (120, 90).
  xdotool({"mousedown", "1", "mousemove", "--window", id, "--sync", "120", "90", "mouseup", "1"});
  // No --window here: these are root coordinates, well outside the window, so the pointer leaves
  // it.
  xdotool({"mousemove", "--sync", "900", "700"});
  ASSERT_TRUE(pump_until(*platform_, [&] { return !all<MouseExitEvent>(rec).empty(); }));

  bool dragged = false;
  for (const auto& m : all<MouseMoveEvent>(rec))
    dragged |= m.pressed_button == MouseButton::Left && m.position == Point{120, 90};
  EXPECT_TRUE(dragged);
  // Moves without a button carry none.
  EXPECT_FALSE(all<MouseMoveEvent>(rec).front().pressed_button);
}

// A file manager's side of a drag: owns XdndSelection and answers requests
// for text/uri-list, sends the client messages, and hears the answers.
class DragSource {
 public:
  // The window is never mapped. It only gives the selection an owner and the messages a sender.
  // The flush matters because xcb otherwise keeps the requests in its own buffer.
  DragSource(const std::string& display, std::string uri_list)
      : x_(display), uris_(std::move(uri_list)) {
    window_ = xcb_generate_id(x_.get());
    xcb_create_window(x_.get(), XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(x_.get(), window_, x_.atom("XdndSelection"), XCB_CURRENT_TIME);
    xcb_flush(x_.get());
  }
  void send(xcb_window_t target, const char* type, std::uint32_t d1 = 0, std::uint32_t d2 = 0,
            std::uint32_t d3 = 0) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = target;
    ev.type = x_.atom(type);
    // The first word of these messages names the source window, which is where the target sends
    // its answers.
    ev.data.data32[0] = window_;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    // With an empty event mask the server delivers to the client that created the target window,
    // whatever events that client selected.
    xcb_send_event(x_.get(), 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(x_.get());
  }
  // The top byte is the protocol version, 5. The low bit stays clear, meaning the types are listed
  // in the message itself, here just one.
  void enter(xcb_window_t target) { send(target, "XdndEnter", 5u << 24, x_.atom("text/uri-list")); }
  void position(xcb_window_t target, int root_x, int root_y) {
    // Both root coordinates share a word, x in the high half: (110, 70) becomes 0x006E0046.
    send(target, "XdndPosition", 0, static_cast<std::uint32_t>(root_x << 16 | root_y));
  }
  // Answers what the target asked; call while the target's platform pumps.
  void serve() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x_.get())) {
      // The server sets the top bit on events sent by another client, so the target's answers
      // match their type only once it is masked off.
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_SELECTION_REQUEST) {
        const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(e);
        // The data must be on the requestor's window before the notification goes out, since the
        // requestor reads it on being notified.
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, r.requestor, r.property, r.target, 8,
                            static_cast<std::uint32_t>(uris_.size()), uris_.data());
        x_.notify_selection(r);
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto& m = *reinterpret_cast<xcb_client_message_event_t*>(e);
        // Bit 0 of the second word is the yes or no in both answers. A later status replaces an
        // earlier one.
        if (m.type == x_.atom("XdndStatus")) accepted_ = m.data.data32[1] & 1;
        if (m.type == x_.atom("XdndFinished")) finished_ = m.data.data32[1] & 1 ? 1 : 0;
      }
      std::free(e);
    }
  }
  bool accepted() const { return accepted_; }
  int finished() const { return finished_; }  // -1 until told

 private:
  XClient x_;
  std::string uris_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  bool accepted_ = false;
  int finished_ = -1;
};

TEST_F(X11Pointer, FilesDroppedFromAnotherProgram) {
  Recorder rec;
  auto window = open(rec);  // at (10, 20)
  ASSERT_TRUE(window);
  const xcb_window_t target = xid(*window);
  // Covers an escaped space, which must be decoded, and a web address, which must be left out of
  // the paths.
  DragSource source(display(), "file:///tmp/a%20b.txt\r\nhttps://example.com/\r\nfile:///etc/hosts\r\n");
  const std::vector<std::string> paths = {"/tmp/a b.txt", "/etc/hosts"};
  auto drops = [&] { return all<FileDropEvent>(rec); };

  source.enter(target);
  source.position(target, 110, 70);
  // The source has to be served inside the wait: the target cannot report paths until its request
  // for the list is answered.
  ASSERT_TRUE(pump_until(*platform_, [&] {
    source.serve();
    return !drops().empty() && source.accepted();
  }));
  EXPECT_EQ(drops()[0].phase, FileDropEvent::Phase::Entered);
  EXPECT_EQ(drops()[0].paths, paths);
  // Root (110, 70) less the window's origin (10, 20).
  EXPECT_EQ(drops()[0].position, (Point{100, 50}));

  source.position(target, 120, 80);
  // A drop message carries no position, so the dropped event must reuse the last move: (120, 80)
  // less (10, 20) is (110, 60).
  source.send(target, "XdndDrop", 0, XCB_CURRENT_TIME);
  ASSERT_TRUE(pump_until(*platform_, [&] {
    source.serve();
    return source.finished() >= 0;
  }));
  EXPECT_EQ(source.finished(), 1);
  const auto d = drops();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].phase, FileDropEvent::Phase::Moved);
  EXPECT_EQ(d[2].phase, FileDropEvent::Phase::Dropped);
  EXPECT_EQ(d[2].paths, paths);
  EXPECT_EQ(d[2].position, (Point{110, 60}));
}

TEST_F(X11Pointer, DragsWithoutFilesAreRefused) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  const xcb_window_t target = xid(*window);
  DragSource source(display(), "");
  // Text only: neither accepted nor reported.
  source.send(target, "XdndEnter", 5u << 24, XCB_ATOM_STRING);
  source.position(target, 50, 50);
  // The drop is sent although the target refused, and must still be answered: finished() has to
  // become 0, not stay at -1.
  source.send(target, "XdndDrop", 0, XCB_CURRENT_TIME);
  // The answer to the drop comes after any answer to the earlier messages, so once it is here the
  // checks below see the final state.
  ASSERT_TRUE(pump_until(*platform_, [&] {
    source.serve();
    return source.finished() >= 0;
  }));
  EXPECT_EQ(source.finished(), 0);
  EXPECT_FALSE(source.accepted());
  EXPECT_TRUE(all<FileDropEvent>(rec).empty());
}

}  // namespace
}  // namespace ui::x11::test
