#pragma once
// Desktop notifications: their ids, the text of a finished command, and the
// exchange with notify-send, whose answer carries the click on a
// notification back to the pane that raised it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notifications {

// The next id of the process-wide counter, from 1; any thread.
std::uint64_t next_notification_id();

// "250ms", "5.0s", "1m05s", "1h02m".
std::string format_duration(std::uint64_t secs, std::uint32_t nanos);

// "✗ {command} — exit {status} · {duration}" for a failure, "✓ {command} —
// {duration}" for status 0, "• {command} — {duration}" without a status.
std::string finished_command_text(std::string_view command, std::optional<std::int32_t> status,
                                  std::uint64_t secs, std::uint32_t nanos);

// Notification servers read a body as markup: "&", "<" and ">" become
// entities, so a program's text or a command line shows as typed.
std::string escape_markup(std::string_view text);

// The arguments after "notify-send" of the plain form (no click): the
// options, "--" so that a title beginning with "-" stays text, the title and
// the escaped body.
std::vector<std::string> notify_send_args(std::string_view title, std::string_view body);
// The form that offers the "default" action and waits for the answer.
std::vector<std::string> notify_send_wait_args(std::string_view title, std::string_view body);

// The process-wide slot of the click channel's sending end: the launch
// step fills it (replacing, and so dropping, an earlier one); an empty
// function empties it. A sender answers false once its receiver is gone.
using ClickSender = std::function<bool(std::uint64_t)>;
void set_click_sender(ClickSender sender);

// The exchange of one notification, blocking until notify-send returns:
// the waiting form, else the plain one; a "default" answer sends `target`
// through the slot. notify-send is looked up on this process's PATH.
void run_notification_exchange(const std::string& title, const std::string& body,
                               std::optional<std::uint64_t> target);

// Runs the exchange on a detached thread named "zelta-notify" and returns at
// once; any thread. While 8 exchanges wait for a click, a notification is
// shown plainly instead (no click); while 8 plain ones have not returned
// either, it is dropped, and so it is when no thread can be started.
void send_desktop_notification(const std::string& title, const std::string& body,
                               std::optional<std::uint64_t> target);

}  // namespace notifications
