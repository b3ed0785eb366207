/*
 * Collects a pipe's bytes under a size cap and two time limits. read_pipe() loops over check(),
 * poll() and read_from() until the collector reports Done or Failed; last_bytes_ moves only when
 * bytes arrive, so each piece renews the silence limit but not the deadline.
 */
#include "ui/platform/wayland/pipe_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ui::wl {

PipeCollector::Progress PipeCollector::read_from(int fd, Clock::time_point now) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  // An interrupted or empty non-blocking read is no failure: the caller waits again.
  if (n < 0) return errno == EINTR || errno == EAGAIN ? Progress::Reading : Progress::Failed;
  if (n == 0) return Progress::Done;
  if (bytes_.size() + static_cast<std::size_t>(n) > max_read_bytes) return Progress::Failed;
  bytes_.append(buf, static_cast<std::size_t>(n));
  last_bytes_ = now;
  return Progress::Reading;
}

PipeCollector::Progress PipeCollector::check(Clock::time_point now) const {
  return now >= give_up_at() ? Progress::Failed : Progress::Reading;
}

std::optional<std::string> read_pipe(int fd, std::chrono::steady_clock::time_point deadline, bool* silent) {
  using namespace std::chrono;
  if (silent != nullptr) *silent = false;
  PipeCollector collector(steady_clock::now(), deadline);
  for (;;) {
    // Each wait is for the next bytes, and never past the read's end.
    const auto now = steady_clock::now();
    if (collector.check(now) == PipeCollector::Progress::Failed) {
      // Set only for a timeout; a read error or too many bytes leaves it false.
      if (silent != nullptr) *silent = true;
      return std::nullopt;
    }
    // Rounded up: 0.4 ms left cut to 0 would make poll() return at once and the loop spin until
    // the limit.
    const auto wait = ceil<milliseconds>(collector.give_up_at() - now);
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    if (ready == 0) continue;  // checked above
    switch (collector.read_from(fd, steady_clock::now())) {
      case PipeCollector::Progress::Done: return collector.take();
      case PipeCollector::Progress::Failed: return std::nullopt;
      case PipeCollector::Progress::Reading: break;
    }
  }
}

}  // namespace ui::wl
