#pragma once
// PtyReader: reads a pty master into a bounded ring. With a thread of its
// own, the kernel's side of a flood runs beside the parsing instead of
// between its batches: a read returns a few KiB, and often first waits for
// the kernel's worker to refill the line discipline's buffer, which it
// starts only once the previous read emptied it. That pays where CPUs are
// to spare; where they are few, reading and parsing take turns on them
// anyway and the thread's sleeps and wake-ups only cost, so the consumer
// reads through fill_once() itself instead (default_pty_reading).
// Threads: the reader thread, if any, fills the ring; one consumer thread
// (the pane's PTY thread) takes from it and asks for drains. The consumer is
// woken through a Waker when bytes arrive or the stream ends; the reader
// waits in poll on the master and on a control eventfd (room, drain, stop).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "os/poll.hpp"
#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace zelta::terminal {

// Bytes gathered before the consumer is woken while reads keep finding more;
// once a read finds the pty empty, it is woken for whatever came. Half of a
// parse batch: fewer wake-ups than reads (a read brings a few KiB), and the
// consumer still has work while the next half comes in.
inline constexpr std::size_t pty_wake_bytes = 32 * 1024;

// The ring's start and fill share one 64-bit word.
inline constexpr std::size_t max_ring_bytes = 0xFFFF'FFFF;

// Who reads a pane's pty: the PTY thread between its parses, or a thread of
// its own.
enum class PtyReading : std::uint8_t { OnTheParsingThread, OnAThreadOfItsOwn };

// A thread of its own where the process may use four CPUs or more: the
// program writing, the reader, the parser and the drawing each have one.
PtyReading default_pty_reading();

class PtyReader {
 public:
  enum class End : std::uint8_t { Open, HungUp, Failed };

  // Starts reading `master_fd` (non-blocking; it must outlive the reader)
  // into a ring of `capacity` bytes on a thread of its own; `wake` is woken
  // when bytes arrive (see pty_wake_bytes), a drain is done, or the stream
  // ends.
  static os::SysResult<std::unique_ptr<PtyReader>> start(int master_fd, std::shared_ptr<os::Waker> wake,
                                                         std::size_t capacity);
  // The same ring without a thread: the consumer reads with fill_once().
  static std::unique_ptr<PtyReader> without_thread(int master_fd, std::size_t capacity);
  // Stops the thread, if any, and waits for it.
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

  bool threaded() const { return thread_.joinable(); }

  // Without a thread: one read into the ring, which never waits. Read: bytes
  // came; Dry: none now (or the ring is full, or the read was interrupted);
  // Ended: the stream has ended (end() says how).
  enum class Fill : std::uint8_t { Read, Dry, Ended };
  Fill fill_once();

  // Asks the reader to report once it has read everything the pty holds
  // now (a read found it empty, or the stream ended); drained(ticket) says
  // when it has. Without a thread, fill_once() does the reading.
  std::uint64_t request_drain();
  bool drained(std::uint64_t ticket) const {
    return drained_.load(std::memory_order_acquire) >= ticket;
  }

 private:
  PtyReader(int master_fd, std::shared_ptr<os::Waker> wake, os::UniqueFd control, std::size_t capacity);
  void run();
  // What one read did; Again: nothing happened that counts (an
  // interruption, or the consumer moved the start meanwhile).
  enum class Step : std::uint8_t { Read, Again, Full, Empty, Drained, Ended };
  Step read_once();
  void signal_control();

  const int master_fd_;
  std::shared_ptr<os::Waker> wake_;  // null without a thread
  os::UniqueFd control_;  // eventfd: room freed, drain asked, stop; none without a thread
  const std::size_t capacity_;
  // Left unwritten: the system gives its pages only as reads reach them.
  std::unique_ptr<std::byte[]> ring_;
  // Where the unparsed bytes start (high half) and how many there are (low
  // half), in one word so that the reader can move an empty ring's start
  // back to the first byte: a pane that never floods touches a few pages
  // of the ring, not all of it. The reader adds to the count after filling
  // bytes (release); the consumer moves the start after it is done with
  // them; only the reader moves the start of an empty ring.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<bool> wants_room_{false};
  std::atomic<std::uint64_t> drain_asked_{0};
  std::atomic<std::uint64_t> drained_{0};
  std::atomic<End> end_{End::Open};
  std::atomic<int> error_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zelta::terminal
