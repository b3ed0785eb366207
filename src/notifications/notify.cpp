#include "notifications/notify.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "os/environment.hpp"
#include "os/process.hpp"

namespace notifications {
namespace {

std::mutex click_mutex;
ClickSender click_sender;  // guarded by click_mutex

// notify-send prints one action key; anything longer is not an answer.
constexpr std::size_t max_answer = 4096;

// A desktop that keeps notifications with actions until they are dismissed
// keeps each "-w" exchange, its thread and its notify-send waiting, and a
// program may post one every few seconds in every pane: past this many
// waiting for a click, a notification is shown without one.
constexpr int max_waiting_exchanges = 8;
// A plain notify-send returns once the server has the notification; this
// many still running means the server is not answering, and further
// notifications are dropped until one returns.
constexpr int max_plain_exchanges = 8;

// Taken by send_desktop_notification (on the UI thread), given back by the
// notification threads when their notify-send has returned.
std::atomic<int> waiting_exchanges{0};
std::atomic<int> plain_exchanges{0};

// One of the `cap` places that `count` counts, given back when dropped;
// empty when all were taken.
class ExchangeSlot {
 public:
  ExchangeSlot(std::atomic<int>& count, int cap) {
    int n = count.load(std::memory_order_relaxed);
    do {
      if (n >= cap) return;
    } while (!count.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    count_ = &count;
  }
  ExchangeSlot(ExchangeSlot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  ExchangeSlot& operator=(ExchangeSlot&& other) noexcept {
    std::swap(count_, other.count_);
    return *this;
  }
  ~ExchangeSlot() {
    if (count_ != nullptr) count_->fetch_sub(1, std::memory_order_relaxed);
  }
  explicit operator bool() const { return count_ != nullptr; }

 private:
  std::atomic<int>* count_ = nullptr;
};

std::string trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

os::Command notify_send(std::vector<std::string> args) {
  return os::Command{"notify-send", std::move(args), os::Environment::current().entries(), std::nullopt};
}

// Waited for as a helper, so that quitting ends one the server never lets
// return.
void show_plain(const std::string& title, const std::string& body) {
  (void)os::run_captured(notify_send(notify_send_args(title, body)), max_answer);
}

}  // namespace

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

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> notify_send_args(std::string_view title, std::string_view body) {
  return {"--app-name=Zelta", "--icon=zelta", "-h", "string:desktop-entry:zelta", "--",
          std::string(title), escape_markup(body)};
}

std::vector<std::string> notify_send_wait_args(std::string_view title, std::string_view body) {
  return {"--app-name=Zelta", "--icon=zelta", "-h", "string:desktop-entry:zelta", "-A", "default=Open", "-w", "--",
          std::string(title), escape_markup(body)};
}

void set_click_sender(ClickSender sender) {
  ClickSender old;
  {
    std::lock_guard lock(click_mutex);
    old = std::exchange(click_sender, std::move(sender));
  }
  // The old sender is dropped outside the lock: dropping may wake its task.
}

void run_notification_exchange(const std::string& title, const std::string& body,
                               std::optional<std::uint64_t> target) {
  auto answer = os::run_captured(notify_send(notify_send_wait_args(title, body)), max_answer);
  // Killed, it was waiting when Zelta quit (which ends the helpers it waits
  // for): showing it again would leave a notify-send behind.
  if (answer && answer->status.signal()) return;
  if (!answer || answer->status.exit_code() != 0) {
    // A notify-send without actions: show it plainly, without a click.
    show_plain(title, body);
    return;
  }
  if (!target || trim(answer->output) != "default") return;
  std::lock_guard lock(click_mutex);
  if (click_sender) (void)click_sender(*target);
}

void send_desktop_notification(const std::string& title, const std::string& body,
                               std::optional<std::uint64_t> target) {
  ExchangeSlot slot(waiting_exchanges, max_waiting_exchanges);
  const bool waits = static_cast<bool>(slot);
  if (!waits) slot = ExchangeSlot(plain_exchanges, max_plain_exchanges);
  if (!slot) return;
  try {
    std::thread([title, body, target, waits, held = std::move(slot)] {
      ::pthread_setname_np(::pthread_self(), "zelta-notify");
      if (waits) {
        run_notification_exchange(title, body, target);
      } else {
        show_plain(title, body);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no notification: nothing is reported (the slot is given back).
  }
}

}  // namespace notifications
