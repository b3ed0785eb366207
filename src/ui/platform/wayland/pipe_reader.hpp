#pragma once
// Reading what another program sends through a pipe (the selection's
// owner, a drag's source). The writer is outside input: it may stall, send
// without end, or trickle bytes just often enough never to seem silent, so
// reading gives up on each of those. Either blocking (read_pipe, for a
// paste, which waits for its text anyway) or a piece at a time as the UI
// thread's loop finds the pipe readable (PipeCollector, for what must not
// hold the window). UI thread only.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace ui::wl {

// A writer that sends nothing for this long is given up on.
inline constexpr auto answer_timeout = std::chrono::seconds(3);
// The most a read takes in, as on X11.
inline constexpr std::size_t max_read_bytes = std::size_t{256} << 20;
// A whole read of the selection, every type tried: far above what a large
// paste from a working owner takes; as on X11.
inline constexpr auto max_read_time = std::chrono::seconds(10);

// What a writer has sent so far, taken in a piece at a time, and whether
// to go on waiting: the limits of read_pipe below, with the clock passed
// in. Holds no fd.
class PipeCollector {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Progress { Reading, Done, Failed };

  PipeCollector(Clock::time_point now, Clock::time_point deadline) : last_bytes_(now), deadline_(deadline) {}
  // One read from `fd`, which is readable or non-blocking: Done at its
  // end, Failed on an error or past max_read_bytes.
  Progress read_from(int fd, Clock::time_point now);
  // Failed once the writer was silent for answer_timeout or the deadline
  // passed.
  Progress check(Clock::time_point now) const;
  // When check() gives up unless bytes come first.
  Clock::time_point give_up_at() const { return std::min(last_bytes_ + answer_timeout, deadline_); }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  Clock::time_point last_bytes_, deadline_;
};

// The pipe's bytes up to its end; none when the writer is silent for
// answer_timeout, the deadline passes, or it sends more than
// max_read_bytes. `silent`, if given, says whether it gave up waiting (the
// first two). Does not close `fd`.
std::optional<std::string> read_pipe(int fd, std::chrono::steady_clock::time_point deadline,
                                     bool* silent = nullptr);

// Asks `receive(type, silent)` for each of `wanted` that `offered` holds, in
// the order of `wanted`, and gives the first answer. An owner that leaves
// one request unanswered is not asked again: each question would hold the
// UI thread for the whole wait.
template <class Receive>
std::optional<std::string> first_answer(std::span<const std::string> offered, std::span<const char* const> wanted,
                                        Receive&& receive) {
  for (const char* type : wanted) {
    if (std::find(offered.begin(), offered.end(), type) == offered.end()) continue;
    bool silent = false;
    if (auto bytes = receive(std::string(type), silent)) return bytes;
    if (silent) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ui::wl
