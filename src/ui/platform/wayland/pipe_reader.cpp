#include "ui/platform/wayland/pipe_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ui::wl {

std::optional<std::string> read_pipe(int fd, std::chrono::steady_clock::time_point deadline, bool* silent) {
  using namespace std::chrono;
  if (silent != nullptr) *silent = false;
  std::string data;
  char buf[65536];
  for (;;) {
    // Each wait is for the next bytes, and never past the read's end.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    const auto wait = std::min<milliseconds>(answer_timeout, left);
    const bool waited_out = wait.count() <= 0;
    pollfd p{fd, POLLIN, 0};
    const int ready = waited_out ? 0 : ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && silent != nullptr) *silent = true;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    if (data.size() + static_cast<std::size_t>(n) > max_read_bytes) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace ui::wl
