#pragma once
// The sending side of a pane's PtyMsg channel: unbounded, any number of
// senders, never blocks. Each send wakes the PTY thread through its poller
// (one write, none while a wake-up is still pending).
// Threads: senders on the UI thread; the PTY thread takes messages and
// closes the queue when it ends.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "os/poll.hpp"
#include "terminal/event_loop/messages.hpp"

namespace zelta::terminal {

// What a send to an ended PTY thread reports; every caller ignores it.
inline constexpr std::string_view event_loop_gone = "event loop gone";

namespace detail {
struct PtyQueue {
  std::mutex mutex;
  std::deque<PtyMsg> messages;
  bool open = true;  // cleared by the PTY thread when it ends

  std::optional<PtyMsg> take() {
    std::lock_guard lock(mutex);
    if (messages.empty()) return std::nullopt;
    PtyMsg msg = std::move(messages.front());
    messages.pop_front();
    return msg;
  }
  void close() {
    std::deque<PtyMsg> dropped;
    std::lock_guard lock(mutex);
    open = false;
    dropped.swap(messages);
  }
};
}  // namespace detail

class PtySender {
 public:
  PtySender(std::shared_ptr<detail::PtyQueue> queue, std::shared_ptr<os::Waker> waker)
      : queue_(std::move(queue)), waker_(std::move(waker)) {}

  // False (event_loop_gone) when the PTY thread has ended: the message is
  // dropped.
  bool send(PtyMsg msg) const {
    {
      std::lock_guard lock(queue_->mutex);
      if (!queue_->open) return false;
      queue_->messages.push_back(std::move(msg));
    }
    waker_->wake();
    return true;
  }

 private:
  std::shared_ptr<detail::PtyQueue> queue_;
  std::shared_ptr<os::Waker> waker_;
};

}  // namespace zelta::terminal
