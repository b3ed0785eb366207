/*
 * Wraps an xcb connection so that a run loop can wait on one descriptor, an epoll set holding the
 * X socket and an eventfd. Waiting for a reply can make xcb read events into its own queue, where
 * the socket no longer shows them, so the methods that wait for one call wake() afterwards.
 * wait_for() moves events it does not want to a queue that next_event() empties first, which keeps
 * them in order of arrival. Property, event mask and message helpers build on the same connection.
 */
#include "ui/platform/x11/connection.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/check.hpp"

namespace ui::x11 {
namespace {

// Level-triggered: the descriptor keeps reporting until it is drained, so input left unread is not
// forgotten.
void watch(int epoll_fd, int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  base::check(::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0, "epoll_ctl for the X connection");
}

}  // namespace

// Takes over the connection; the destructor disconnects it.
Connection::Connection(xcb_connection_t* conn, int screen_number)
    : conn_(conn), screen_number_(screen_number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == screen_number) screen_ = it.data;
  // A screen number the server does not have falls back to its first screen.
  if (screen_ == nullptr) screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;

  // Ask for every atom at once, then collect the replies: one round trip.
  std::vector<std::string> names;
// Replies are matched to fields by position alone, so the names added here and the assignments
// below must keep the same order. The shared macro list ensures that for its part; the four extra
// names must be kept in step by hand.
#define ZELTA_X11_ATOM_NAME(name) names.emplace_back(#name);
  ZELTA_X11_ATOMS(ZELTA_X11_ATOM_NAME)
#undef ZELTA_X11_ATOM_NAME
  names.emplace_back("text/plain;charset=utf-8");
  names.emplace_back("text/plain");
  names.emplace_back("text/uri-list");
  // The settings owner is a selection per screen: screen 0 gives _XSETTINGS_S0.
  names.push_back("_XSETTINGS_S" + std::to_string(screen_number_));
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& n : names)
    cookies.push_back(xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(n.size()), n.data()));
  std::vector<xcb_atom_t> got;
  // A failed reply still adds an entry, or every later atom would land in the wrong field.
  for (auto c : cookies) {
    ReplyPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, c, nullptr));
    got.push_back(r ? r->atom : xcb_atom_t{XCB_ATOM_NONE});
  }
  std::size_t i = 0;
#define ZELTA_X11_ATOM_SET(name) atoms_.name = got[i++];
  ZELTA_X11_ATOMS(ZELTA_X11_ATOM_SET)
#undef ZELTA_X11_ATOM_SET
  atoms_.text_plain_utf8 = got[i++];
  atoms_.text_plain = got[i++];
  atoms_.uri_list = got[i++];
  atoms_.xsettings_owner = got[i++];

  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  // Nonblocking, so take_wake() returns at once when no wake is pending.
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  base::check(epoll_fd_ >= 0 && wake_fd_ >= 0, "epoll and eventfd for the X connection");
  watch(epoll_fd_, wake_fd_);
  // Stored because forget_socket() needs the number when xcb no longer gives it.
  socket_fd_ = xcb_get_file_descriptor(conn_);
  watch(epoll_fd_, socket_fd_);
  socket_watched_ = true;
}

Connection::~Connection() {
  set_aside_.clear();
  ::close(wake_fd_);
  ::close(epoll_fd_);
  xcb_disconnect(conn_);
}

// Costs a full round trip on every call, as nothing is cached. Gives XCB_ATOM_NONE on failure.
xcb_atom_t Connection::intern(std::string_view name) {
  ReplyPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  wake();
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Connection::atom_name(xcb_atom_t atom) {
  ReplyPtr<xcb_get_atom_name_reply_t> r(
      xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
  wake();
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

// Wakes add up in the eventfd's counter, and one read clears them all. The result can be ignored:
// a write refused because the counter is full leaves it readable anyway.
void Connection::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

// Call this before draining next_event(), not after: a wake raised during the drain then survives
// for the next round.
void Connection::take_wake() {
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
}

void Connection::forget_socket() {
  if (!socket_watched_) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, socket_fd_, nullptr);
  socket_watched_ = false;
}

EventPtr Connection::next_event() {
  if (!set_aside_.empty()) {
    EventPtr e = std::move(set_aside_.front());
    set_aside_.pop_front();
    return e;
  }
  // Does not block; null means that no event waits or that the connection broke.
  return EventPtr(xcb_poll_for_event(conn_));
}

EventPtr Connection::wait_for(const std::function<bool(const xcb_generic_event_t&)>& accept,
                              std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // Requests still in our buffer would never reach the server, and the awaited event might depend
  // on them.
  xcb_flush(conn_);
  // Whatever this sets aside, the run loop must come back for.
  wake();
  for (;;) {
    // The queue is drained before polling, since xcb may already hold the event while the socket
    // is silent. Events set aside by an earlier call are not looked at again.
    while (EventPtr e{xcb_poll_for_event(conn_)}) {
      if (accept(*e)) return e;
      set_aside_.push_back(std::move(e));
    }
    // Tested after the drain, so events that arrived before the break still get their chance.
    if (broken()) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The remainder is cut to whole milliseconds, so the wait can end just under 1 ms early. A
    // timeout of 0 still checks what has arrived.
    if (left <= 0) return nullptr;
    pollfd p{socket_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    // A signal only restarts the loop, which works out the time left afresh.
    if (r < 0 && errno != EINTR) return nullptr;
  }
}

xcb_timestamp_t Connection::server_time(xcb_window_t window) {
  // Any time already noted is returned as it is, without asking the server again.
  if (time_ != XCB_CURRENT_TIME) return time_;
  // Appending nothing to a property still makes the server report a
  // PropertyNotify, which carries the time.
  xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window, atoms_._ZELTA_SELECTION,
                      XCB_ATOM_STRING, 8, 0, nullptr);
  EventPtr e = wait_for(
      [&](const xcb_generic_event_t& ev) {
        if (event_type(ev) != XCB_PROPERTY_NOTIFY) return false;
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        return p.window == window && p.atom == atoms_._ZELTA_SELECTION;
      },
      std::chrono::seconds(2));
  // On a timeout time_ stays XCB_CURRENT_TIME, so callers can get that value and the next call
  // tries again.
  if (e) note_time(reinterpret_cast<xcb_property_notify_event_t*>(e.get())->time);
  return time_;
}

std::string Connection::read_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      bool remove, std::uint32_t max_bytes,
                                      xcb_atom_t* actual_type) {
  // The length counts 4-byte units, rounded up: the default 1 << 24 bytes make 4194304 units. With
  // remove set, the server deletes the property only if the type matched and nothing was left
  // unread.
  ReplyPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
      conn_, xcb_get_property(conn_, remove ? 1 : 0, window, property, type, 0, (max_bytes + 3) / 4),
      nullptr));
  wake();
  // On a type mismatch the server sends the real type with no data, so this tells a wrong type
  // from a missing property, which gives XCB_ATOM_NONE.
  if (actual_type) *actual_type = r ? r->type : xcb_atom_t{XCB_ATOM_NONE};
  if (!r || r->format == 0) return {};
  const int len = xcb_get_property_value_length(r.get());
  if (len <= 0) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(len));
}

std::vector<std::uint32_t> list_of(std::string_view raw) {
  // Trailing bytes that fill no item are dropped: 10 bytes give 2 items. Copying avoids reading
  // text that may not be aligned for 32-bit access.
  std::vector<std::uint32_t> v(raw.size() / sizeof(std::uint32_t));
  if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * sizeof(std::uint32_t));
  return v;
}

std::vector<std::uint32_t> Connection::read_list(xcb_window_t window, xcb_atom_t property,
                                                 xcb_atom_t type) {
  return list_of(read_property(window, property, type));
}

void Connection::set_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                              std::uint8_t format, const void* data, std::uint32_t count) {
  // The count is in items of the given format, not bytes: two atoms at format 32 count as 2.
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

bool Connection::created(xcb_window_t window) const {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  // With mask 0x001fffff and base 0x04a00000, window 0x04a00007 reduces to the base and is ours.
  // This says nothing of whether the window still exists.
  return window != XCB_WINDOW_NONE && (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::optional<std::uint32_t> Connection::add_events(xcb_window_t window, std::uint32_t mask) {
  ReplyPtr<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(
      conn_, xcb_get_window_attributes(conn_, window), nullptr));
  wake();
  if (!r) return std::nullopt;
  // With 0b0011 selected and 0b0110 asked for, 0b0100 is added and the mask becomes 0b0111.
  // Passing the returned bits to remove_events() later undoes just this addition.
  const std::uint32_t added = mask & ~r->your_event_mask;
  if (added != 0) {
    const std::uint32_t value = r->your_event_mask | mask;
    xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &value);
  }
  return added;
}

void Connection::remove_events(xcb_window_t window, std::uint32_t mask) {
  if (mask == 0) return;
  ReplyPtr<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(
      conn_, xcb_get_window_attributes(conn_, window), nullptr));
  wake();
  // A window that is gone, or one without these bits, needs no request.
  if (!r || (r->your_event_mask & mask) == 0) return;
  const std::uint32_t value = r->your_event_mask & ~mask;
  xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &value);
}

void Connection::send_client_message(xcb_window_t destination, xcb_window_t window,
                                     xcb_atom_t type, const std::uint32_t (&data)[5],
                                     std::uint32_t event_mask) {
  // xcb_send_event copies 32 bytes whatever the event type.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  std::memcpy(ev.data.data32, data, sizeof data);
  // This only queues the event; it leaves with the next flush. With an event mask of 0 it goes to
  // the client that created the destination window.
  xcb_send_event(conn_, 0, destination, event_mask, reinterpret_cast<const char*>(&ev));
}

}  // namespace ui::x11
