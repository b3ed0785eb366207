#pragma once
// The X connection as the parts of the X11 back end share it: the atoms, the
// events set aside while a call waited for a particular one, and the waker
// that brings the run loop back for them. UI thread only.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;
template <class T>
using ReplyPtr = std::unique_ptr<T, FreeDeleter>;

#define ZELTA_X11_ATOMS(X)                                                                     \
  X(WM_PROTOCOLS) X(WM_DELETE_WINDOW) X(WM_CHANGE_STATE) X(WM_CLIENT_MACHINE) X(_NET_WM_PING)  \
  X(_NET_WM_NAME) X(_NET_WM_ICON_NAME) X(_NET_WM_PID) X(UTF8_STRING) X(_NET_WM_STATE)          \
  X(_NET_WM_STATE_FULLSCREEN) X(_NET_WM_STATE_MAXIMIZED_VERT) X(_NET_WM_STATE_MAXIMIZED_HORZ)  \
  X(_NET_WM_STATE_HIDDEN) X(_NET_WM_STATE_SKIP_TASKBAR) X(_NET_ACTIVE_WINDOW)                  \
  X(_NET_SUPPORTING_WM_CHECK) X(_NET_WM_WINDOW_TYPE) X(_NET_WM_WINDOW_TYPE_NORMAL)             \
  X(_NET_WM_WINDOW_TYPE_NOTIFICATION) X(_MOTIF_WM_HINTS) X(CLIPBOARD) X(TARGETS) X(TIMESTAMP)  \
  X(MULTIPLE) X(INCR) X(TEXT) X(_ZELTA_SELECTION) X(XdndAware) X(XdndEnter) X(XdndPosition)    \
  X(XdndStatus) X(XdndLeave) X(XdndDrop) X(XdndFinished) X(XdndSelection) X(XdndTypeList)      \
  X(XdndActionCopy) X(_XSETTINGS_SETTINGS)

struct Atoms {
#define ZELTA_X11_ATOM_FIELD(name) xcb_atom_t name = XCB_ATOM_NONE;
  ZELTA_X11_ATOMS(ZELTA_X11_ATOM_FIELD)
#undef ZELTA_X11_ATOM_FIELD
  xcb_atom_t text_plain_utf8 = XCB_ATOM_NONE;  // "text/plain;charset=utf-8"
  xcb_atom_t text_plain = XCB_ATOM_NONE;       // "text/plain"
  xcb_atom_t uri_list = XCB_ATOM_NONE;         // "text/uri-list"
  xcb_atom_t xsettings_owner = XCB_ATOM_NONE;  // "_XSETTINGS_S<screen>"
};

class Connection {
 public:
  Connection(xcb_connection_t* conn, int screen_number);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  const Atoms& atoms() const { return atoms_; }
  bool broken() const { return xcb_connection_has_error(conn_) != 0; }

  xcb_atom_t intern(std::string_view name);
  std::string atom_name(xcb_atom_t atom);

  // Readable when events wait: the socket or the set-aside queue. The run
  // loop polls it.
  int poll_fd() const { return epoll_fd_; }
  // Makes poll_fd() readable until the next take_wake(); called after any
  // round trip, since xcb may then hold events that the socket no longer
  // shows.
  void wake();
  void take_wake();
  // Stops watching the socket (the server went away) so a dead connection
  // does not keep the run loop spinning.
  void forget_socket();

  // The next event: set-aside ones first, then what the socket has.
  EventPtr next_event();
  // Waits up to timeout for an event the predicate accepts and returns it;
  // every other event is set aside for next_event(). Null on timeout or a
  // broken connection.
  EventPtr wait_for(const std::function<bool(const xcb_generic_event_t&)>& accept,
                    std::chrono::milliseconds timeout);

  // The newest server time seen in an event, for selection ownership.
  xcb_timestamp_t time() const { return time_; }
  void note_time(xcb_timestamp_t t) {
    if (t != XCB_CURRENT_TIME) time_ = t;
  }
  // A real server time: from the last event, else by a property round trip
  // on the given window (which must select PropertyChange).
  xcb_timestamp_t server_time(xcb_window_t window);

  // Property helpers. Reads at most max_bytes of an 8- or 32-bit property.
  std::string read_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                            bool remove = false, std::uint32_t max_bytes = 1 << 24,
                            xcb_atom_t* actual_type = nullptr);
  // A 32-bit property (atoms, windows, cardinals) as a list.
  std::vector<std::uint32_t> read_list(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
  void set_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                    const void* data, std::uint32_t count);
  void set_string(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view s) {
    set_property(window, property, type, 8, s.data(), static_cast<std::uint32_t>(s.size()));
  }

  // Whether this connection made the window: its id lies in the range the
  // server gave us.
  bool created(xcb_window_t window) const;
  // Our event mask on a window is one value that a change replaces whole,
  // so these add or take away bits and keep the rest (what other parts of
  // the back end selected there). add_events gives the bits it added, none
  // when there is no such window.
  std::optional<std::uint32_t> add_events(xcb_window_t window, std::uint32_t mask);
  void remove_events(xcb_window_t window, std::uint32_t mask);

  void send_client_message(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
                           const std::uint32_t (&data)[5], std::uint32_t event_mask);

 private:
  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_;
  Atoms atoms_;
  int socket_fd_ = -1;  // xcb reports -1 once the connection broke
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  bool socket_watched_ = false;
  std::deque<EventPtr> set_aside_;
  xcb_timestamp_t time_ = XCB_CURRENT_TIME;
};

// The 32-bit items of a property value.
std::vector<std::uint32_t> list_of(std::string_view raw);

// The event's type without the "sent by a client" bit.
inline std::uint8_t event_type(const xcb_generic_event_t& e) { return e.response_type & 0x7f; }

}  // namespace ui::x11
