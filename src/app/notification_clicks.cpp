#include "app/notification_clicks.hpp"

#include <cstdint>
#include <utility>

#include "app/zelta.hpp"
#include "notifications/notify.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

namespace zelta::app {
namespace {

// Applies one click: the first window whose root view knows the id shows
// and focuses the pane; an id that no window knows changes nothing.
void apply_click(ui::App& app, std::uint64_t id) {
  for (const ui::AnyWindowHandle& any : app.windows()) {
    const auto handle = any.downcast<Zelta>(app);
    if (!handle) continue;
    const auto outcome = handle->update(app, [&](Zelta& root, ui::Window& window, Zelta::Cx& cx) {
      return root.activate_notification(id, window, cx);
    });
    if (!outcome || *outcome == NotificationClick::Unknown) continue;
    if (*outcome == NotificationClick::Shown) {
      // Raising reports the window's activation to its root view at once,
      // so it waits until the update above has ended.
      app.activate();
      if (ui::Window* window = app.window(any.id())) window->activate();
    }
    return;
  }
}

ui::Async<> notification_activation_loop(ui::Receiver<std::uint64_t> clicks, ui::AsyncApp app) {
  while (const auto id = co_await clicks.recv()) apply_click(app, *id);
}

}  // namespace

void start_notification_clicks(ui::App& app) {
  auto [sender, receiver] = ui::channel<std::uint64_t>(app);
  notifications::set_click_sender([sender = std::move(sender)](std::uint64_t id) { return sender.send(id); });
  app.spawn([receiver = std::move(receiver)](ui::AsyncApp a) mutable -> ui::Async<> {
       return notification_activation_loop(std::move(receiver), a);
     }).detach();
}

NotificationClick Zelta::activate_notification(std::uint64_t id, ui::Window& window, Cx& cx) {
  const auto entry = notification_panes_.find(id);
  if (entry == notification_panes_.end()) return NotificationClick::Unknown;
  const PaneId pane = entry->second;
  notification_panes_.erase(entry);
  return show_pane(pane, window, cx) ? NotificationClick::Shown : NotificationClick::Gone;
}

}  // namespace zelta::app
