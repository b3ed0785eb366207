#include "terminal/event_loop/pty_reader.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/pty.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The byte at `i` of the writer's stream: letters with a period that is
// neither the ring's size nor a write's, so a byte out of place shows.
char pattern(std::size_t i) { return static_cast<char>('A' + (i * 31 + i / 97) % 26); }

// A pty whose slave passes bytes through unchanged.
os::Pty raw_pty() {
  auto pty = os::Pty::open({});
  EXPECT_TRUE(pty);
  termios t{};
  ::tcgetattr(pty->slave_fd(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(pty->slave_fd(), TCSANOW, &t);
  return std::move(pty).value();
}

// Writes `total` bytes of the pattern to `fd` in chunks of varying size,
// blocking whenever the pty is full.
void write_pattern(int fd, std::size_t total) {
  std::string chunk;
  for (std::size_t at = 0, n = 1; at < total; n = n * 7 % 5003 + 1) {
    chunk.clear();
    for (std::size_t i = 0; i < n && at + i < total; ++i) chunk += pattern(at + i);
    for (std::size_t done = 0; done < chunk.size();) {
      const ssize_t w = ::write(fd, chunk.data() + done, chunk.size() - done);
      ASSERT_GT(w, 0);
      done += static_cast<std::size_t>(w);
    }
    at += chunk.size();
  }
}

struct Consumer {
  os::Poller poller = std::move(os::Poller::create()).value();
  std::vector<os::PollEvent> events;

  // Waits for the reader's wake-up; false when none came within the limit
  // (a lost wake-up leaves the consumer asleep with bytes in the ring).
  bool wait() {
    const auto start = Clock::now();
    EXPECT_TRUE(poller.wait(events, 10s));
    return Clock::now() - start < 10s;
  }
};

// A writer thread against the reader thread and a consumer taking odd
// amounts at an uneven pace through a ring of odd size: every byte arrives
// once and in order, the consumer is always woken for what is there, and
// the hang-up comes after the last byte.
TEST(PtyReader, EveryByteArrivesInOrderThroughASmallRingAndTheHangUpComesLast) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t total = 1 << 20;
#else
  constexpr std::size_t total = 8 << 20;
#endif
  os::Pty pty = raw_pty();
  Consumer c;
  auto reader = PtyReader::start(pty.master_fd(), c.poller.waker(), 3001);
  ASSERT_TRUE(reader);
  std::thread writer([&] {
    write_pattern(pty.slave_fd(), total);
    pty.close_slave();
  });
  std::size_t seen = 0, step = 0;
  while ((*reader)->end() == PtyReader::End::Open || !(*reader)->empty()) {
    const std::span<const std::byte> ready = (*reader)->readable();
    if (ready.empty()) {
      if ((*reader)->end() != PtyReader::End::Open) continue;  // the rest follows the end
      ASSERT_TRUE(c.wait()) << "no wake-up with " << seen << " of " << total << " bytes taken";
      continue;
    }
    const std::size_t n = std::min(ready.size(), ++step % 4 == 0 ? ready.size() : 1 + step * 13 % 700);
    for (std::size_t i = 0; i < n; ++i) {
      if (static_cast<char>(ready[i]) != pattern(seen + i)) {
        FAIL() << "byte " << seen + i << " out of place";
      }
    }
    (*reader)->consume(n);
    seen += n;
    if (step % 64 == 0) std::this_thread::sleep_for(50us);  // the ring fills meanwhile
  }
  writer.join();
  EXPECT_EQ(seen, total);
  EXPECT_EQ((*reader)->end(), PtyReader::End::HungUp);
}

// Without a thread, the consumer's own reads fill a ring of odd size from a
// writer thread: every byte arrives once and in order, a drain is answered
// by the first read that finds the pty empty, and the hang-up comes last.
TEST(PtyReader, WithoutAThreadTheConsumersReadsBringEveryByteInOrderAndTheHangUpLast) {
  constexpr std::size_t total = 1 << 20;
  os::Pty pty = raw_pty();
  auto reader = PtyReader::without_thread(pty.master_fd(), 3001);
  EXPECT_FALSE(reader->threaded());
  const std::uint64_t ticket = reader->request_drain();
  EXPECT_EQ(reader->fill_once(), PtyReader::Fill::Dry);
  EXPECT_TRUE(reader->drained(ticket));
  std::thread writer([&] {
    write_pattern(pty.slave_fd(), total);
    pty.close_slave();
  });
  std::size_t seen = 0, step = 0;
  PtyReader::Fill fill = PtyReader::Fill::Read;
  while (fill != PtyReader::Fill::Ended || !reader->empty()) {
    if (fill != PtyReader::Fill::Ended) fill = reader->fill_once();
    if (fill == PtyReader::Fill::Dry && reader->empty()) {
      pollfd p{pty.master_fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    const std::span<const std::byte> ready = reader->readable();
    const std::size_t n = std::min(ready.size(), ++step % 4 == 0 ? ready.size() : 1 + step * 13 % 700);
    for (std::size_t i = 0; i < n; ++i) {
      if (static_cast<char>(ready[i]) != pattern(seen + i)) FAIL() << "byte " << seen + i << " out of place";
    }
    reader->consume(n);
    seen += n;
  }
  writer.join();
  EXPECT_EQ(seen, total);
  EXPECT_EQ(reader->end(), PtyReader::End::HungUp);
  EXPECT_TRUE(reader->drained(reader->request_drain()));
}

// With the child's side still open, a drain ends once everything written
// before it was read: nothing written earlier is left in the pty.
TEST(PtyReader, DrainReportsOnlyOnceEverythingWrittenBeforeItIsInTheRing) {
  os::Pty pty = raw_pty();
  Consumer c;
  auto reader = PtyReader::start(pty.master_fd(), c.poller.waker(), 1 << 20);
  ASSERT_TRUE(reader);
  for (int round = 1; round <= 20; ++round) {
    const std::size_t bytes = static_cast<std::size_t>(round) * 1999;
    write_pattern(pty.slave_fd(), bytes);
    const std::uint64_t ticket = (*reader)->request_drain();
    while (!(*reader)->drained(ticket)) ASSERT_TRUE(c.wait()) << "the drain was never reported";
    std::size_t got = 0;
    for (auto ready = (*reader)->readable(); !ready.empty(); ready = (*reader)->readable()) {
      got += ready.size();
      (*reader)->consume(ready.size());
    }
    EXPECT_EQ(got, bytes) << "round " << round;
  }
  EXPECT_EQ((*reader)->end(), PtyReader::End::Open);
}

// A consumer that keeps up finds the reads at the ring's first byte, so the
// pages past what a burst or two needs are never touched. Without the move
// back to the start, the reads walk the whole ring and every page of it
// becomes resident in any pane that ever printed that much. A read the
// reader began before the consumer emptied the ring still lands where the
// bytes ended, which is as right, so a few rounds may start there.
TEST(PtyReader, AnEmptiedRingTakesTheNextReadAtItsStart) {
  constexpr std::size_t burst = 3000;
  os::Pty pty = raw_pty();
  Consumer c;
  auto reader = PtyReader::start(pty.master_fd(), c.poller.waker(), 1 << 16);
  ASSERT_TRUE(reader);
  const std::byte* first = nullptr;
  int at_start = 0;
  constexpr int rounds = 40;  // 120,000 bytes in all: the ring's end is passed
  for (int round = 0; round < rounds; ++round) {
    write_pattern(pty.slave_fd(), burst);
    const std::uint64_t ticket = (*reader)->request_drain();
    while (!(*reader)->drained(ticket)) ASSERT_TRUE(c.wait()) << "the drain was never reported";
    const std::span<const std::byte> ready = (*reader)->readable();
    ASSERT_EQ(ready.size(), burst) << "round " << round;
    if (first == nullptr) first = ready.data();
    at_start += ready.data() == first;
    EXPECT_LE(ready.data() + ready.size(), first + 3 * burst) << "round " << round;
    (*reader)->consume(ready.size());
  }
  EXPECT_GE(at_start, rounds / 2);
}

// Dropping the reader ends its thread wherever it waits: on an empty pty,
// or on a full ring nobody takes from.
TEST(PtyReader, DroppingItEndsTheThreadWhetherThePtyIsEmptyOrTheRingFull) {
  for (const std::size_t written : {std::size_t{0}, std::size_t{20'000}}) {
    SCOPED_TRACE(written);
    os::Pty pty = raw_pty();
    Consumer c;
    auto reader = PtyReader::start(pty.master_fd(), c.poller.waker(), 4096);
    ASSERT_TRUE(reader);
    // The writer may block once the ring and the pty are full: closing the
    // pty below ends its write with an error, on a descriptor of its own.
    const int slave = ::dup(pty.slave_fd());
    std::thread writer([&] {
      for (std::size_t at = 0; at < written;) {
        const std::string chunk(std::min<std::size_t>(written - at, 1000), pattern(at));
        const ssize_t w = ::write(slave, chunk.data(), chunk.size());
        if (w <= 0) break;
        at += static_cast<std::size_t>(w);
      }
    });
    if (written > 0) {
      while (!(*reader)->full()) ASSERT_TRUE(c.wait());
    } else {
      std::this_thread::sleep_for(20ms);
    }
    const auto start = Clock::now();
    reader->reset();
    EXPECT_LT(Clock::now() - start, 5s);
    pty.close();
    writer.join();
    ::close(slave);
  }
}

}  // namespace
}  // namespace zelta::terminal
