#pragma once
// Replies to a program's queries, bounded apart from the user's keys: a
// program that floods queries and never reads its input must neither grow
// memory nor keep the UI thread busy. The core's own replies are written by
// the PTY thread without a trip through the UI thread; queries only the pane
// can answer (colours, the clipboard) go to the UI thread a few at a time.
// Every reply keeps the place of its query: a query for the pane holds a
// place in the queue, and the replies after it wait until the pane answers.
// Programs ask for a colour and then for the device attributes, and take
// the attributes' answer as the end of the others.
// Threads: the terminal's listener and the output scanner (the PTY thread,
// under the terminal's lock) add replies as the output is parsed and ask for
// places for requests; the PTY thread takes them and counts out what it
// wrote; the UI thread answers requests.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vt/event.hpp"

namespace zelta::terminal {

// Reply bytes waiting for a child that does not read its input, at most: past
// it new replies are dropped (a query then goes unanswered).
inline constexpr std::size_t max_pending_reply_bytes = 64 * 1024;
// Queries sent to the pane and not answered yet, at most; more are dropped.
inline constexpr int max_pane_requests = 64;
// Shell marks sent to the pane and not handled yet, at most; more are
// dropped, so a program printing marks in a loop cannot grow the channel to
// the UI thread without bound. A shell sends a handful per command.
inline constexpr int max_pending_shell_marks = 16384;

// Events of which only the latest matters (the title, a clipboard store): at
// most one on its way to the pane, and the latest raised since then waiting
// behind it. A program that sets its title in a loop sends the pane one
// message, not one per sequence, and holds one title, not one per message.
class LatestEvent {
 public:
  // True: `e` goes to the pane now. False: one is still on its way, and `e`
  // waits in place of the one that waited before (which `e` then holds).
  bool offer(vt::Event& e);
  // The pane handled the one that went: the latest raised since, to handle
  // in its place, if any. The next offer goes to the pane again.
  std::optional<vt::Event> take();

 private:
  std::mutex mutex_;
  bool in_flight_ = false;
  std::optional<vt::Event> waiting_;
};

class Replies {
 public:
  // Queues a reply; false, and the reply dropped, when the replies not yet
  // written already hold max_pending_reply_bytes.
  bool add(std::string bytes);
  // Counts bytes the PTY thread queues itself (replies the pane composed);
  // false when they do not fit.
  bool reserve(std::size_t bytes);
  // The replies added since the last call, oldest first, up to the first
  // place of a request the pane has not answered yet.
  std::vector<std::string> take();
  // Reply bytes written to the child, or dropped from the write queue.
  void done(std::size_t bytes);

  // A place among the replies for a query the pane answers, or none when
  // max_pane_requests are still unanswered (the query is dropped).
  std::optional<std::uint64_t> begin_request();
  // The pane's reply for the place (empty: it lets the query go). A place
  // this queue does not hold (one of a child the pane replaced) is ignored.
  // False when the reply was dropped: past the cap, or no such place.
  bool answer(std::uint64_t place, std::string bytes);

  // The same for shell marks: false when max_pending_shell_marks wait.
  bool begin_mark();
  void end_mark();
  // A bell may be on its way to the pane, or not: a program printing BEL in
  // a loop sends one, not one message and one task per byte. The listener
  // takes the flag before sending; the pane drops it when the bell arrives.
  bool begin_bell() { return !bell_.exchange(true, std::memory_order_acq_rel); }
  void end_bell() { bell_.store(false, std::memory_order_release); }
  // Titles (set or reset) the same way, but the latest is kept: the
  // listener offers each; the pane, handling one, takes the latest since.
  bool begin_title(vt::Event& e) { return title_.offer(e); }
  std::optional<vt::Event> end_title() { return title_.take(); }
  // Clipboard stores (OSC 52) as titles, and blinking changes as bells.
  bool begin_clipboard(vt::Event& e) { return clipboard_.offer(e); }
  std::optional<vt::Event> end_clipboard() { return clipboard_.take(); }
  bool begin_blink() { return !blink_.exchange(true, std::memory_order_acq_rel); }
  void end_blink() { blink_.store(false, std::memory_order_release); }

  std::size_t pending_bytes() const;
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Entry {
    std::string bytes;
    std::uint64_t place = 0;  // of a request not answered yet; 0 once ready
  };
  mutable std::mutex mutex_;
  std::deque<Entry> fresh_;
  std::size_t pending_ = 0;  // added or reserved, not yet done
  std::uint64_t next_place_ = 1;
  int requests_ = 0;  // places not answered yet
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<int> marks_{0};
  std::atomic<bool> bell_{false};
  LatestEvent title_;
  LatestEvent clipboard_;
  std::atomic<bool> blink_{false};
};

// The core answers primary device attributes with a VT102's "\e[?6c"; with
// images on, the terminal claims sixel graphics instead. Anything else passes.
std::string rewrite_device_attributes(std::string bytes, bool images_enabled);

}  // namespace zelta::terminal
