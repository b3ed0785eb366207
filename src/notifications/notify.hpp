#pragma once
// Desktop notifications: their ids, the text of a finished command, and the
// sending. Sending is a stand-in that posts nothing until the notify-send
// exchange is built; callers already pass everything it will need.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace notifications {

// The next id of the process-wide counter, from 1; any thread.
std::uint64_t next_notification_id();

// "250ms", "5.0s", "1m05s", "1h02m".
std::string format_duration(std::uint64_t secs, std::uint32_t nanos);

// "✗ {command} — exit {status} · {duration}" for a failure, "✓ {command} —
// {duration}" for status 0, "• {command} — {duration}" without a status.
std::string finished_command_text(std::string_view command, std::optional<std::int32_t> status,
                                  std::uint64_t secs, std::uint32_t nanos);

// Posts a notification whose click comes back as `target`; returns at once.
void send_desktop_notification(const std::string& title, const std::string& body,
                               std::optional<std::uint64_t> target);

}  // namespace notifications
