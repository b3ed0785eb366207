// What the panes report: a shell's exit closes its pane, the tree follows
// the focused shell's directory, tabs get their activity mark, finished and
// failed commands become notifications and pane marks, broadcast input
// reaches the tab's other panes, and notices become toasts.

#include <chrono>
#include <type_traits>
#include <utility>

#include "app/zelta.hpp"
#include "unicode/invisible.hpp"
#include "notifications/notify.hpp"
#include "terminal/mod/input_ops.hpp"

namespace zelta::app {
namespace {

namespace ev = terminal::terminal_event;

// Splits the duration into whole seconds and the nanoseconds left over, the two fields
// config::Duration compares: 2.5 s becomes {2, 500000000}. A duration equal to the minimum passes.
bool at_least(std::chrono::nanoseconds duration, const config::Duration& minimum) {
  const auto secs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  const auto nanos = static_cast<std::uint32_t>((duration - std::chrono::seconds(secs)).count());
  return config::Duration{secs, nanos} >= minimum;
}

}  // namespace

// Ties a fresh notification id to the pane, so that the id alone leads back to it. Past the cap
// the map's first entry is dropped, which keeps it from growing with each notification sent.
std::uint64_t Zelta::register_notification_target(PaneId pane) {
  const std::uint64_t id = notifications::next_notification_id();
  notification_panes_[id] = pane;
  if (notification_panes_.size() > max_notification_targets) notification_panes_.erase(notification_panes_.begin());
  return id;
}

// Needs both a live child and a current entry in the command log; a shell that has exited with an
// entry still open does not count, nor does a pane that no longer exists.
bool Zelta::command_running(PaneId id, ui::App& app) const {
  const auto p = pane(id);
  if (!p) return false;
  const terminal::TerminalPane& pane = p->read(app);
  return pane.exit_state.running && pane.command_log.current_id.has_value();
}

// Looks through the panes of all tabs and workspaces, not just the active one, and stops at the
// first hit. The ticker started by CommandStarted runs on for as long as this holds.
bool Zelta::any_command_running(ui::App& app) const {
  for (const auto& [id, entity] : panes_.panes)
    if (command_running(id, app)) return true;
  return false;
}

// An event may name a pane that is not in panes_, so the branches that need one check known or
// look it up again. A return inside the visitor ends only that event's handling, and an event type
// without a branch is ignored.
void Zelta::on_terminal_event(PaneId id, const terminal::TerminalEvent& event, Cx& cx) {
  ui::App& app = cx.app();
  const bool known = panes_.panes.count(id) != 0;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::ChildExited>) {
          if (!known || e.exit_code != 0) return;  // a failure or a signal keeps the pane
          ui::Window* w = window(app);
          if (w == nullptr) return;
          // When close_pane returns false, the window itself is closed.
          if (!close_pane(id, *w, cx)) w->close();
        } else if constexpr (std::is_same_v<E, ev::TitleChanged> || std::is_same_v<E, ev::ForegroundChanged>) {
          cx.notify();
        } else if constexpr (std::is_same_v<E, ev::CwdChanged>) {
          // Only the focused pane of the active tab steers the tree and the git summary; a
          // directory change elsewhere is still saved below.
          if (known && active_tab().focused == id) {
            if (config_->tree.follow_cwd)
              tree_.update(app, [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) {
                tree.follow_shell(e.path, tcx);
              });
            refresh_git_summary(cx);
          }
          save_workspaces();  // saved layouts record every pane's directory
        } else if constexpr (std::is_same_v<E, ev::Output>) {
          const auto found = find_pane(id);
          if (!found) return;
          const auto [w, t] = *found;
          // The tab in view needs no mark, so only output in another tab or another workspace goes
          // on from here.
          if (w == active_workspace_ && t == workspaces_[w].active_tab) return;
          Tab& tab = workspaces_[w].tabs[t];
          // Output can arrive in quick succession; once the tab is marked, further events return
          // without asking for another redraw.
          if (tab.activity) return;
          tab.activity = true;
          cx.notify();
        } else if constexpr (std::is_same_v<E, ev::CommandStarted>) {
          // One ticker serves every pane. While it runs, a further command only asks for a redraw,
          // so timers do not pile up.
          if (command_ticker_active_) return cx.notify();
          command_ticker_active_ = true;
          // The loop holds the root weakly, so it does not keep it alive; once the root is gone
          // the update yields nothing and the loop ends.
          cx.spawn([](ui::WeakEntity<Zelta> weak, ui::AsyncApp a) -> ui::Async<> {
              while (true) {
                co_await a.timer(command_tick);
                const auto again = weak.update(a, [](Zelta& root, Cx& root_cx) {
                  // The redraw comes before the check, so the tick that finds no command running
                  // still refreshes the view once.
                  root_cx.notify();
                  if (root.any_command_running(root_cx.app())) return true;
                  // Cleared in the same update that ends the loop, so the next CommandStarted
                  // starts a new ticker.
                  root.command_ticker_active_ = false;
                  return false;
                });
                if (!again || !*again) co_return;
              }
            }).detach();
          cx.notify();
        } else if constexpr (std::is_same_v<E, ev::CommandFinished>) {
          auto p = pane(id);
          if (!p) return;
          ui::Window* w = window(app);
          const ui::FocusHandle& focus = p->read(app).focus;
          // has_keys asks only whether the pane holds the focus within its window; focused also
          // asks that the window be active. The notification depends on focused, the failure mark
          // further down on has_keys.
          const bool has_keys = w != nullptr && focus.is_focused(*w);
          const bool focused = has_keys && w->is_active();
          // A command that reports no exit code does not count as failed.
          const bool failed = e.exit_code && *e.exit_code != 0;
          const auto& n = config_->notifications;
          bool notify = false;
          // only_when_unfocused silences failures too. Otherwise, with a minimum of 10 s, a
          // command that fails after 3 s notifies only if on_failure_always is set.
          if (n.enabled && !(n.only_when_unfocused && focused))
            notify = at_least(e.duration, n.min_duration) || (failed && n.on_failure_always);
          if (notify) {
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(e.duration);
            const std::uint64_t target = register_notification_target(id);
            // The command as the history shows it: a right-to-left override
            // in it must not turn the text around on the desktop.
            send_notification_("Zelta",
                               notifications::finished_command_text(
                                   unicode::with_stand_ins(e.title, true), e.exit_code,
                                   static_cast<std::uint64_t>(secs.count()),
                                   static_cast<std::uint32_t>((e.duration - secs).count())),
                               target);
          }
          // The mark does not depend on the notification settings. A pane that holds the focus
          // gets none, even while its window is inactive.
          if (failed && !has_keys) {
            // A second failure in the same pane overwrites the deadline and so prolongs the mark.
            pane_highlights_[id] = app.now() + failure_mark;
            cx.spawn([](ui::WeakEntity<Zelta> weak, ui::AsyncApp a) -> ui::Async<> {
                co_await a.timer(failure_mark_expiry);
                weak.update(a, [](Zelta& root, Cx& root_cx) {
                  const ui::Instant now = root_cx.app().now();
                  // Goes by deadline rather than by pane: a timer left from an earlier failure
                  // does not remove a mark renewed since, and marks of other panes that have run
                  // out go with it.
                  std::erase_if(root.pane_highlights_, [&](const auto& entry) { return entry.second <= now; });
                  root_cx.notify();
                });
              }).detach();
          }
          cx.notify();
        } else if constexpr (std::is_same_v<E, ev::Notification>) {
          std::optional<std::uint64_t> target;
          // A notification from an unknown pane is still sent, but without a target to lead back
          // to.
          if (known) target = register_notification_target(id);
          // The program's text, shown on the desktop as the window's title
          // shows it: DEL, C1 controls and a right-to-left override neither
          // draw as boxes nor turn the text around there.
          send_notification_(chrome_text(e.title.value_or("Zelta")), chrome_text(e.body), target);
        } else if constexpr (std::is_same_v<E, ev::OpenPath>) {
          ui::Window* w = window(app);
          if (w == nullptr) return;
          std::optional<TextPosition> position;
          // A column counts only together with a line. Values too large for 32 bits are held at
          // UINT32_MAX, since a plain cast would turn 4294967296 into 0.
          if (e.line) {
            const auto clamp = [](std::uint64_t v) {
              return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
            };
            position = TextPosition{clamp(*e.line), e.column ? std::optional(clamp(*e.column)) : std::nullopt};
          }
          open_path(e.path, position, *w, cx);
        } else if constexpr (std::is_same_v<E, ev::RevealInTree>) {
          drawer_open_ = true;
          set_tree_root(e.path, app);
        } else if constexpr (std::is_same_v<E, ev::BroadcastInput>) {
          const auto found = find_pane(id);
          if (!found) return;
          const Tab& tab = workspaces_[found->first].tabs[found->second];
          // The switch belongs to the sender's tab, which need not be the active one, and input
          // never leaves that tab.
          if (!tab.broadcast) return;
          for (PaneId other : panes::leaves_in_order(tab.layout)) {
            if (other == id) continue;
            auto target = pane(other);
            if (!target) continue;
            // Each pane takes the bytes as typed into it, and a paste as
            // pasted into it: its view returns to the bottom. A pane whose
            // child has ended has no PTY and is skipped.
            target->update(app, [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
              if (!p.pty) return;
              if (e.pasted)
                terminal::paste_here(p, *e.pasted);
              else
                terminal::write_to_pty(p, e.bytes);
              pcx.notify();
            });
          }
        } else if constexpr (std::is_same_v<E, ev::Notice>) {
          push_notice(e.text, cx);
        } else if constexpr (std::is_same_v<E, ev::CdDropped>) {
          // As with CwdChanged, only the focused pane of the active tab may move the tree.
          if (known && active_tab().focused == id) tree_after_dropped_cd(id, app);
        } else if constexpr (std::is_same_v<E, ev::PageFailed>) {
          push_fading_error(e.text, cx);
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          if (!known) return;
          ui::Window* w = window(app);
          if (w == nullptr) return;
          // The same fallback as for an exited child, but here the exit code plays no part.
          if (!close_pane(id, *w, cx)) w->close();
        }
      },
      event);
}

}  // namespace zelta::app
