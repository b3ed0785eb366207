#include "terminal/event_loop/pty_reader.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "base/check.hpp"
#include "os/process.hpp"

namespace zelta::terminal {
namespace {

// Clears the control eventfd's count; a zero count (EAGAIN) is no news.
void clear_eventfd(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

// Waits until `fd` is readable or the control eventfd fires; `fd` -1 waits
// for the control eventfd alone. Interruptions just return: the caller
// loops and looks again.
void wait_for(int fd, int control) {
  pollfd fds[2] = {{control, POLLIN, 0}, {fd, POLLIN, 0}};
  if (::poll(fds, fd >= 0 ? 2 : 1, -1) > 0 && (fds[0].revents & POLLIN) != 0) clear_eventfd(control);
}

std::size_t start_of(std::uint64_t state) { return static_cast<std::size_t>(state >> 32); }
std::size_t count_of(std::uint64_t state) { return static_cast<std::size_t>(state & 0xFFFF'FFFF); }
std::uint64_t pack(std::size_t start, std::size_t count) {
  return static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint64_t>(count);
}

}  // namespace

PtyReading default_pty_reading() {
  return os::usable_cpus() >= 4 ? PtyReading::OnAThreadOfItsOwn : PtyReading::OnTheParsingThread;
}

os::SysResult<std::unique_ptr<PtyReader>> PtyReader::start(int master_fd, std::shared_ptr<os::Waker> wake,
                                                           std::size_t capacity) {
  base::check(capacity > 0 && capacity <= max_ring_bytes, "a pty reader's ring is 1 byte to 4 GiB");
  os::UniqueFd control(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!control) return os::last_error("eventfd");
  std::unique_ptr<PtyReader> reader(new PtyReader(master_fd, std::move(wake), std::move(control), capacity));
  try {
    reader->thread_ = std::thread([r = reader.get()] { r->run(); });
  } catch (const std::system_error&) {
    base::check(false, "cannot start a pty read thread");
  }
  return reader;
}

std::unique_ptr<PtyReader> PtyReader::without_thread(int master_fd, std::size_t capacity) {
  base::check(capacity > 0 && capacity <= max_ring_bytes, "a pty reader's ring is 1 byte to 4 GiB");
  return std::unique_ptr<PtyReader>(new PtyReader(master_fd, nullptr, os::UniqueFd(), capacity));
}

PtyReader::PtyReader(int master_fd, std::shared_ptr<os::Waker> wake, os::UniqueFd control, std::size_t capacity)
    : master_fd_(master_fd),
      wake_(std::move(wake)),
      control_(std::move(control)),
      capacity_(capacity),
      ring_(std::make_unique_for_overwrite<std::byte[]>(capacity)) {}

PtyReader::~PtyReader() {
  stop_.store(true, std::memory_order_seq_cst);
  signal_control();
  if (thread_.joinable()) thread_.join();
}

void PtyReader::signal_control() {
  if (!control_) return;
  std::uint64_t one = 1;
  // Only fails once the count would overflow, and a count of one wakes as well.
  [[maybe_unused]] ssize_t n = ::write(control_.get(), &one, sizeof one);
}

std::span<const std::byte> PtyReader::readable() const {
  const std::uint64_t state = state_.load(std::memory_order_acquire);
  const std::size_t at = start_of(state);
  return std::span(ring_.get() + at, std::min(count_of(state), capacity_ - at));
}

bool PtyReader::full() const { return count_of(state_.load(std::memory_order_acquire)) == capacity_; }

void PtyReader::consume(std::size_t n) {
  if (n == 0) return;
  std::uint64_t state = state_.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    // Only the consumer moves the start of a ring that holds bytes.
    base::check(n <= std::min(count_of(state), capacity_ - start_of(state)),
                "consumed more of the pty ring than it holds");
    const std::size_t start = (start_of(state) + n) % capacity_;
    next = pack(start, count_of(state) - n);
  } while (!state_.compare_exchange_weak(state, next, std::memory_order_seq_cst));
  // Seen together with the reader's own second look at the ring: either it
  // sees the room, or it said it waits and gets the signal.
  if (wants_room_.exchange(false, std::memory_order_seq_cst)) signal_control();
}

std::uint64_t PtyReader::request_drain() {
  const std::uint64_t ticket = drain_asked_.fetch_add(1, std::memory_order_acq_rel) + 1;
  signal_control();
  return ticket;
}

PtyReader::Step PtyReader::read_once() {
  if (end_.load(std::memory_order_acquire) != End::Open) return Step::Ended;
  // Taken before the read: a read that then finds the pty empty comes
  // after the request, so everything written before it has been read.
  const std::uint64_t asked = drain_asked_.load(std::memory_order_acquire);
  std::uint64_t state = state_.load(std::memory_order_acquire);
  if (count_of(state) == 0 && start_of(state) != 0) {
    // The consumer took everything: the next read goes to the ring's
    // first byte. It moves the start of a ring that holds bytes only.
    if (!state_.compare_exchange_strong(state, 0, std::memory_order_acq_rel)) return Step::Again;
    state = 0;
  }
  const std::size_t used = count_of(state);
  if (used == capacity_) return Step::Full;
  // The consumer moves the start by what it takes and lowers the count as
  // much, so where the bytes end does not move under this read.
  const std::size_t at = (start_of(state) + used) % capacity_;
  const std::size_t room = std::min(capacity_ - at, capacity_ - used);
  const ssize_t n = ::read(master_fd_, ring_.get() + at, room);
  if (n > 0) {
    // The count is the low half and stays within the capacity: no carry.
    state_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_acq_rel);
    return Step::Read;
  }
  const int error = n == 0 ? EIO : errno;
  if (error == EINTR) return Step::Again;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    if (asked <= drained_.load(std::memory_order_relaxed)) return Step::Empty;
    drained_.store(asked, std::memory_order_release);
    return Step::Drained;
  }
  // Linux answers reads with EIO once every slave descriptor is closed.
  error_.store(error, std::memory_order_relaxed);
  end_.store(error == EIO ? End::HungUp : End::Failed, std::memory_order_release);
  drained_.store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_release);
  return Step::Ended;
}

PtyReader::Fill PtyReader::fill_once() {
  switch (read_once()) {
    case Step::Read:
      return Fill::Read;
    case Step::Ended:
      return Fill::Ended;
    default:
      return Fill::Dry;
  }
}

void PtyReader::run() {
  ::pthread_setname_np(::pthread_self(), "PTY read");
  while (!stop_.load(std::memory_order_seq_cst)) {
    const Step step = read_once();
    switch (step) {
      case Step::Again:
        break;
      case Step::Read:
        // While output streams, the consumer is woken for a good batch, not
        // for every read; a pause in the output wakes it for what came.
        if (count_of(state_.load(std::memory_order_relaxed)) >= pty_wake_bytes) wake_->wake();
        break;
      case Step::Full: {
        const std::uint64_t state = state_.load(std::memory_order_seq_cst);
        wake_->wake();
        wants_room_.store(true, std::memory_order_seq_cst);
        // Still full after saying so: the consumer's next take signals.
        if (state_.load(std::memory_order_seq_cst) == state && count_of(state) == capacity_ &&
            !stop_.load(std::memory_order_seq_cst))
          wait_for(-1, control_.get());
        wants_room_.store(false, std::memory_order_relaxed);
        break;
      }
      case Step::Empty:
      case Step::Drained:
        // A drain answered is news even with nothing read.
        if (step == Step::Drained || count_of(state_.load(std::memory_order_acquire)) != 0) wake_->wake();
        wait_for(master_fd_, control_.get());
        break;
      case Step::Ended:
        wake_->wake();
        return;
    }
  }
}

}  // namespace zelta::terminal
