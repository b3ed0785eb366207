// The root view's update check: the per-window timer, the check that runs
// curl on the background executor, and what its answer does to the update
// state and the toasts; the action that opens an offered release's page.

#include <chrono>
#include <utility>

#include "app/zelta.hpp"
#include "update/release_feed.hpp"

namespace zelta::app {
namespace {

constexpr std::chrono::seconds first_check_delay{15};
constexpr std::chrono::seconds check_interval{6 * 60 * 60};
constexpr std::chrono::seconds error_toast_fade{8};
constexpr std::chrono::seconds notice_toast_fade{4};

std::string up_to_date_text() { return "Zelta is up to date (v" + std::string(update::running_version) + ")"; }

}  // namespace

// The loop holds its root view only weakly. Once the view is gone, weak.update returns false and
// the coroutine ends, so nothing has to cancel the timer.
void Zelta::start_update_check_loop(Cx& cx) {
  cx.spawn([](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(first_check_delay);
      // check_for_updates returns as soon as its job is spawned, so the interval runs from the
      // start of a check, not from its answer.
      while (weak.update(app, [](Zelta& root, Cx& root_cx) { root.check_for_updates(false, root_cx); })) {
        co_await app.timer(check_interval);
      }
    }).detach();
}

void Zelta::check_for_updates(bool manual, Cx& cx) {
  // UpdateChecking doubles as the lock: while a fetch runs, a further call returns here, and the
  // running check's own manual flag decides which toasts appear.
  if (std::holds_alternative<update::UpdateChecking>(update_state_)) return;
  update_state_ = update::UpdateChecking{};
  cx.notify();
  cx.spawn([manual](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
      auto job = [] { return update::fetch_release_info(); };
      update::FetchResult result = co_await app.background(std::move(job));
      weak.update(app, [&](Zelta& root, Cx& root_cx) { root.apply_update_result(std::move(result), manual, root_cx); });
    }).detach();
}

void Zelta::apply_update_result(update::FetchResult result, bool manual, Cx& cx) {
  // Leaving UpdateChecking comes first on every path, or the guard in check_for_updates would turn
  // away all later checks.
  update_state_ = update::UpdateIdle{};
  if (auto* error = std::get_if<update::FetchError>(&result)) {
    // Timer checks fail silently; only a check the user asked for reports its error.
    if (manual) {
      push_toast(std::move(error->text), true, error_toast_fade, cx);
    }
  } else if (auto* release = std::get_if<update::ReleaseInfo>(&result); release && update::is_newer(*release)) {
    update_state_ = update::UpdateAvailable{std::move(release->version), std::move(release->release_url)};
  } else if (manual) {
    push_toast(up_to_date_text(), false, notice_toast_fade, cx);
  }
  cx.notify();
}

void Zelta::install_update(Cx& cx) {
  // Outside UpdateAvailable, including while a new check runs, this does nothing.
  if (const auto* offer = std::get_if<update::UpdateAvailable>(&update_state_)) open_url(offer->release_url, cx);
}

}  // namespace zelta::app
