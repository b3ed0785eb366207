#pragma once
// PtyReader: a thread that only reads a pty master into a bounded ring, so
// the kernel's side of a flood (a read returns at most a few KiB, each with
// its own syscall) runs beside the parsing instead of between its batches.
// Threads: the reader thread fills the ring; one consumer thread (the pane's
// PTY thread) takes from it and asks for drains. The consumer is woken
// through a Waker when bytes arrive or the stream ends; the reader waits in
// poll on the master and on a control eventfd (room, drain, stop).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "os/poll.hpp"
#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace zelta::terminal {

// Bytes gathered before the consumer is woken while reads keep finding more;
// once a read finds the pty empty, it is woken for whatever came. Half of a
// parse batch: fewer wake-ups than reads (a read brings a few KiB), and the
// consumer still has work while the next half comes in.
inline constexpr std::size_t pty_wake_bytes = 32 * 1024;

class PtyReader {
 public:
  enum class End : std::uint8_t { Open, HungUp, Failed };

  // Starts reading `master_fd` (non-blocking; it must outlive the reader)
  // into a ring of `capacity` bytes; `wake` is woken when bytes arrive (see
  // pty_wake_bytes), a drain is done, or the stream ends.
  static os::SysResult<std::unique_ptr<PtyReader>> start(int master_fd, std::shared_ptr<os::Waker> wake,
                                                         std::size_t capacity);
  // Stops the thread and waits for it.
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Consumer side. The oldest bytes read and not consumed yet, as one
  // contiguous span (at the ring's end, the rest follows in the next call).
  std::span<const std::byte> readable() const;
  // Gives the first `n` bytes of readable() back to the ring.
  void consume(std::size_t n);
  bool empty() const { return readable().empty(); }
  bool full() const;
  // How the stream ended, once the reader saw it; the bytes before it stay
  // readable. For Failed, error() holds the errno.
  End end() const { return end_.load(std::memory_order_acquire); }
  int error() const { return error_.load(std::memory_order_relaxed); }

  // Asks the reader to report once it has read everything the pty holds
  // now (a read found it empty, or the stream ended); drained(ticket) says
  // when it has.
  std::uint64_t request_drain();
  bool drained(std::uint64_t ticket) const {
    return drained_.load(std::memory_order_acquire) >= ticket;
  }

 private:
  PtyReader(int master_fd, std::shared_ptr<os::Waker> wake, os::UniqueFd control, std::size_t capacity);
  void run();
  void signal_control();

  const int master_fd_;
  std::shared_ptr<os::Waker> wake_;
  os::UniqueFd control_;  // eventfd: room freed, drain asked, stop
  std::vector<std::byte> ring_;
  // Totals since the start; the ring holds bytes [tail_, head_). The reader
  // writes head_ after filling bytes (release), the consumer tail_ after it
  // is done with them (release).
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<bool> wants_room_{false};
  std::atomic<std::uint64_t> drain_asked_{0};
  std::atomic<std::uint64_t> drained_{0};
  std::atomic<End> end_{End::Open};
  std::atomic<int> error_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zelta::terminal
