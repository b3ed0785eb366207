#pragma once
// A level-triggered readiness poller on epoll, with a waker other threads use
// to interrupt a wait. Threads: one thread owns the Poller (add, modify,
// remove, wait); any thread may call Waker::wake.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace os {

enum class Interest : std::uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

struct PollEvent {
  std::uint64_t token = 0;
  bool readable = false;
  bool writable = false;
  // The peer is gone (a pty master whose slaves are all closed). Level-
  // triggered and impossible to mask: remove the descriptor, or every wait
  // returns at once.
  bool hung_up = false;
  bool error = false;
};

class Waker {
 public:
  explicit Waker(UniqueFd eventfd) : fd_(std::move(eventfd)) {}
  // Interrupts the poller's current or next wait. Costs one write, and none
  // while an earlier wake-up has not been seen yet. Never blocks.
  void wake();

 private:
  friend class Poller;
  UniqueFd fd_;
  std::atomic<bool> pending_{false};
};

class Poller {
 public:
  // The token reserved for the waker; add() refuses it.
  static constexpr std::uint64_t waker_token = ~std::uint64_t{0};
  // Events taken from the kernel per wait; more stay pending for the next.
  static constexpr int max_events = 1024;

  static SysResult<Poller> create();

  SysResult<void> add(int fd, std::uint64_t token, Interest interest);
  SysResult<void> modify(int fd, std::uint64_t token, Interest interest);
  SysResult<void> remove(int fd);

  // Waits for readiness, at most `timeout` (none: for ever; rounded up to
  // whole milliseconds), and fills `events` in the kernel's order. A wake-up
  // is consumed here and not listed, so `events` may come back empty. An
  // interrupted wait fails with EINTR.
  SysResult<void> wait(std::vector<PollEvent>& events,
                       std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

  std::shared_ptr<Waker> waker() const { return waker_; }

 private:
  Poller(UniqueFd epoll, std::shared_ptr<Waker> waker)
      : epoll_(std::move(epoll)), waker_(std::move(waker)) {}
  UniqueFd epoll_;
  std::shared_ptr<Waker> waker_;
};

}  // namespace os
