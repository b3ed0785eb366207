#include "notifications/notify.hpp"

#include <atomic>

#include <fmt/core.h>

namespace notifications {

std::uint64_t next_notification_id() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string format_duration(std::uint64_t secs, std::uint32_t nanos) {
  const double d = static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  if (d < 1) return fmt::format("{}ms", secs * 1000 + nanos / 1000000);
  if (d < 60) return fmt::format("{:.1f}s", d);
  if (d < 3600) return fmt::format("{}m{:02}s", secs / 60, secs % 60);
  return fmt::format("{}h{:02}m", secs / 3600, secs % 3600 / 60);
}

std::string finished_command_text(std::string_view command, std::optional<std::int32_t> status,
                                  std::uint64_t secs, std::uint32_t nanos) {
  const std::string duration = format_duration(secs, nanos);
  if (!status) return fmt::format("• {} — {}", command, duration);
  if (*status != 0) return fmt::format("✗ {} — exit {} · {}", command, *status, duration);
  return fmt::format("✓ {} — {}", command, duration);
}

void send_desktop_notification(const std::string&, const std::string&, std::optional<std::uint64_t>) {
  // Posting through notify-send and reading its clicks come with the
  // notification exchange; until then nothing leaves the program.
}

}  // namespace notifications
