#pragma once
// The server's keymap, read the moment the server announces a change, on a
// thread with a connection of its own. Programs that type characters the
// keymap lacks (xdotool, text expanders) bind each one to a spare key,
// press it and take the binding back a few milliseconds later. The UI
// thread reads the announcement only when it gets to it, after a frame or
// a burst of other events; a keymap it fetched then would already have lost
// the key. The keymap that goes with an announcement is fetched here instead.
// Threads: the watcher thread fetches and queues; the UI thread takes from
// the queue and owns what it takes. The mutex guards the queue.

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct xkb_keymap;

namespace ui::x11 {

class KeymapWatcher {
 public:
  // Keymaps fetched and not taken yet; the oldest go first. The UI thread
  // takes one per announcement, so only a UI thread that stopped taking
  // lets the queue fill.
  static constexpr std::size_t max_queued = 64;

  // Null when the second connection or its XKB set-up fails: the keyboard
  // then reads the keymap itself when an announcement comes. Once this
  // returns, every announcement the caller's connection gets from here on
  // reaches the watcher too.
  static std::unique_ptr<KeymapWatcher> start(const char* display, std::int32_t device);
  ~KeymapWatcher();
  KeymapWatcher(const KeymapWatcher&) = delete;
  KeymapWatcher& operator=(const KeymapWatcher&) = delete;

  // The keymap the server had right after `announcement` (an XKB map or new
  // keyboard event received on the UI thread's connection), waiting at most
  // `wait` for the watcher to fetch it; null when it did not. The caller
  // owns the keymap and its context.
  xkb_keymap* take(const xcb_generic_event_t& announcement, std::chrono::milliseconds wait);

 private:
  // An announcement as both connections receive it, less the sequence
  // number, which each connection counts for itself.
  using Signature = std::array<std::uint8_t, 32>;
  struct Fetched {
    Signature announcement;
    xkb_keymap* keymap;  // null when the fetch failed
  };

  KeymapWatcher(xcb_connection_t* conn, std::int32_t device, std::uint8_t event_base,
                xcb_window_t window)
      : conn_(conn), device_(device), event_base_(event_base), window_(window) {}
  static Signature signature(const xcb_generic_event_t& event);
  void run();
  void push(const Signature& announcement, xkb_keymap* keymap);

  xcb_connection_t* const conn_;
  const std::int32_t device_;
  const std::uint8_t event_base_;
  const xcb_window_t window_;  // receives the stop message
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable fetched_;
  std::deque<Fetched> queue_;
  bool stopped_ = false;  // the thread reads no more announcements
};

}  // namespace ui::x11
