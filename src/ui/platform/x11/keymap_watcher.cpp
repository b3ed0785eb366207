#include "ui/platform/x11/keymap_watcher.hpp"

#include <pthread.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/check.hpp"
#include "ui/platform/x11/xcb_xkb.hpp"

namespace ui::x11 {
namespace {

// The parts of the map whose changes are announced: those a keymap is read
// for. The same as the keyboard's own selection, so both connections get
// the same announcements.
constexpr std::uint16_t map_parts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
    XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;

bool select_map_events(xcb_connection_t* conn, std::int32_t device) {
  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const std::uint16_t nkn = XCB_XKB_NKN_DETAIL_KEYCODES;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = nkn;
  details.newKeyboardDetails = nkn;
  xcb_void_cookie_t c = xcb_xkb_select_events_aux_checked(
      conn, static_cast<xcb_xkb_device_spec_t>(device), events, 0, 0, map_parts, map_parts,
      &details);
  xcb_generic_error_t* err = xcb_request_check(conn, c);
  std::free(err);
  return err == nullptr;
}

// Reads the keymap with a context of its own: the keymap holds its context,
// and a context shared with keymaps handed to the UI thread would have its
// (plain) reference count changed from two threads.
xkb_keymap* fetch_keymap(xcb_connection_t* conn, std::int32_t device) {
  xkb_context* context = xkb_context_new(static_cast<xkb_context_flags>(
      XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (context == nullptr) return nullptr;
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  return keymap;
}

}  // namespace

std::unique_ptr<KeymapWatcher> KeymapWatcher::start(const char* display, std::int32_t device) {
  xcb_connection_t* conn = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(conn) != 0) {
    xcb_disconnect(conn);
    return nullptr;
  }
  std::uint8_t event_base = 0;
  if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                   &event_base, nullptr) ||
      !select_map_events(conn, device)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t window = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(conn);
  std::unique_ptr<KeymapWatcher> watcher(new KeymapWatcher(conn, device, event_base, window));
  try {
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    pthread_setname_np(watcher->thread_.native_handle(), "zelta-keymap");
  } catch (const std::system_error&) {
    base::check(false, "cannot start the keymap watcher thread");
  }
  return watcher;
}

KeymapWatcher::~KeymapWatcher() {
  // xcb may be called from any thread: the message wakes the watcher out of
  // its wait for events. An empty event mask sends it to the window's owner.
  xcb_client_message_event_t stop{};
  stop.response_type = XCB_CLIENT_MESSAGE;
  stop.format = 32;
  stop.window = window_;
  xcb_send_event(conn_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
  xcb_flush(conn_);
  thread_.join();
  xcb_disconnect(conn_);
  for (const Fetched& f : queue_) xkb_keymap_unref(f.keymap);
}

KeymapWatcher::Signature KeymapWatcher::signature(const xcb_generic_event_t& event) {
  Signature s;
  std::memcpy(s.data(), &event, s.size());
  s[2] = s[3] = 0;  // the sequence number
  // Padding is not promised to match between connections.
  switch (s[1]) {
    case XCB_XKB_MAP_NOTIFY: s[30] = s[31] = 0; break;
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: std::memset(s.data() + 18, 0, s.size() - 18); break;
    default: break;
  }
  return s;
}

void KeymapWatcher::run() {
  while (xcb_generic_event_t* event = xcb_wait_for_event(conn_)) {
    const std::uint8_t type = event->response_type & 0x7f;
    const bool stop = type == XCB_CLIENT_MESSAGE &&
                      reinterpret_cast<const xcb_client_message_event_t*>(event)->window == window_;
    // Every XKB event has its kind in the second byte and the device in the
    // ninth. The server announces a change for each keyboard device; only
    // the core keyboard's are read, the others would make the one that
    // matters wait.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    const std::uint8_t xkb_type = bytes[1];
    if (type == event_base_ && bytes[8] == device_ &&
        (xkb_type == XCB_XKB_MAP_NOTIFY || xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY)) {
      // Fetched before anything else: the map may change again any moment.
      push(signature(*event), fetch_keymap(conn_, device_));
    }
    std::free(event);
    if (stop) break;
  }
  // Stopped, or the connection broke: takers stop waiting for what will
  // not come.
  std::lock_guard lock(mutex_);
  stopped_ = true;
  fetched_.notify_all();
}

void KeymapWatcher::push(const Signature& announcement, xkb_keymap* keymap) {
  std::lock_guard lock(mutex_);
  if (queue_.size() >= max_queued) {
    xkb_keymap_unref(queue_.front().keymap);
    queue_.pop_front();
  }
  queue_.push_back({announcement, keymap});
  fetched_.notify_all();
}

xkb_keymap* KeymapWatcher::take(const xcb_generic_event_t& announcement,
                                std::chrono::milliseconds wait) {
  const Signature wanted = signature(announcement);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->announcement != wanted) continue;
      // What comes before it was announced before the UI thread's
      // connection listened, or was given up on by an earlier take.
      xkb_keymap* keymap = it->keymap;
      for (auto old = queue_.begin(); old != it; ++old) xkb_keymap_unref(old->keymap);
      queue_.erase(queue_.begin(), it + 1);
      return keymap;
    }
    if (stopped_) return nullptr;
    if (fetched_.wait_until(lock, deadline) == std::cv_status::timeout) return nullptr;
  }
}

}  // namespace ui::x11
