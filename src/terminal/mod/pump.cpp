/*
 * Runs a coroutine that waits for one message, gathers what else is already queued, and delivers
 * the batch in a single pane update.
 */
#include "terminal/mod/pump.hpp"

#include <vector>

#include "terminal/mod/dispatch.hpp"

namespace zelta::terminal {

void start_event_pump(ui::Context<TerminalPane>& cx, ui::Receiver<PaneMsg> rx, std::uint64_t serial) {
  cx.spawn([rx = std::move(rx), serial](ui::WeakEntity<TerminalPane> weak,
                                ui::AsyncApp app) mutable -> ui::Async<> {
      while (true) {
        std::optional<PaneMsg> first = co_await rx.recv();
        if (!first) co_return;
        std::vector<PaneMsg> batch;
        batch.push_back(std::move(*first));
        // try_recv does not wait, so a lone message goes out at once instead of waiting for a full
        // batch.
        while (batch.size() < max_pane_batch) {
          std::optional<PaneMsg> next = rx.try_recv();
          if (!next) break;
          batch.push_back(std::move(*next));
        }
        bool current = true;
        const bool alive = weak.update(app, [&](TerminalPane& pane, ui::Context<TerminalPane>& pcx) {
          // Compared inside each update, as the pane may start another child while the loop waits.
          current = pane.child_serial == serial;
          if (current) handle_terminal_event(pane, std::move(batch), pcx);
        });
        if (!alive || !current) co_return;
      }
    }).detach();
}

}  // namespace zelta::terminal
