#include "terminal/mod/timers.hpp"

#include "terminal/mod/process_watch.hpp"
#include "terminal/mod/startup.hpp"

namespace zelta::terminal {
namespace {

using Weak = ui::WeakEntity<TerminalPane>;
using PaneCx = ui::Context<TerminalPane>;

// Time since `last`, zero when `last` lies in the future.
ui::Duration since(ui::Instant now, ui::Instant last) {
  return now > last ? now - last : ui::Duration::zero();
}

ui::Duration blink_interval(const TerminalPane& pane) {
  const std::uint64_t ms = pane.config ? pane.config->cursor.blink_interval_ms() : 530;
  return std::chrono::milliseconds(ms);
}

// Runs `poll` now when `interval` has passed since `last`, else once after
// the rest of it, with `armed` keeping one timer outstanding.
template <class Poll>
void throttle(TerminalPane& pane, PaneCx& cx, ui::Instant last, bool TerminalPane::*armed,
              ui::Duration interval, Poll poll) {
  const ui::Duration elapsed = since(cx.app().now(), last);
  if (elapsed >= interval) {
    poll(pane, cx);
    return;
  }
  if (pane.*armed) return;
  pane.*armed = true;
  cx.spawn([wait = interval - elapsed, armed, poll](Weak weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(wait);
      weak.update(app, [&](TerminalPane& p, PaneCx& pcx) {
        p.*armed = false;
        poll(p, pcx);
      });
    }).detach();
}

std::uint64_t bytes_parsed(const TerminalPane& pane) {
  return pane.pty ? pane.pty->stats().bytes_parsed.load(std::memory_order_relaxed) : pane.stream_bytes;
}

// Looks every stream_quiet while the pane streams; once nothing was parsed
// over one, tells the windows the stream stopped.
void arm_stream_check(TerminalPane& pane, PaneCx& cx) {
  if (pane.stream_check_armed) return;
  pane.stream_check_armed = true;
  cx.spawn([seen = bytes_parsed(pane)](Weak weak, ui::AsyncApp app) mutable -> ui::Async<> {
      while (true) {
        co_await app.timer(stream_quiet);
        const auto state = weak.update(app, [&](TerminalPane& p, PaneCx& pcx) {
          const std::uint64_t now = bytes_parsed(p);
          if (!p.streaming || now == seen) {
            p.stream_check_armed = false;
            if (p.streaming) {
              p.streaming = false;
              pcx.notify_streaming(false);
            }
            return false;
          }
          seen = now;
          return true;
        });
        if (!state.value_or(false)) co_return;
      }
    }).detach();
}

// The redraw after a wake-up: tells the windows whether the output streams.
void redraw(TerminalPane& pane, PaneCx& cx) {
  const ui::Instant now = cx.app().now();
  const std::uint64_t bytes = bytes_parsed(pane);
  // A new child's counter starts again from zero.
  const std::uint64_t arrived = bytes >= pane.stream_bytes ? bytes - pane.stream_bytes : bytes;
  const bool streams = output_streams(arrived, since(now, pane.stream_at));
  pane.stream_bytes = bytes;
  pane.stream_at = now;
  cx.emit(TerminalEvent{terminal_event::Output{}});
  if (streams == pane.streaming) {
    cx.notify();
    return;
  }
  pane.streaming = streams;
  cx.notify_streaming(streams);
  if (streams) arm_stream_check(pane, cx);
}

}  // namespace

bool output_streams(std::uint64_t bytes, ui::Duration elapsed) {
  if (bytes < streaming_min_bytes) return false;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  // bytes / seconds >= rate, without dividing by a zero time.
  return static_cast<long double>(bytes) * 1'000'000 >=
         static_cast<long double>(streaming_bytes_per_second) * static_cast<long double>(us);
}

void on_wakeup(TerminalPane& pane, PaneCx& cx) {
  if (!pane.redraw_pending) {
    pane.redraw_pending = true;
    cx.spawn([](Weak weak, ui::AsyncApp app) -> ui::Async<> {
        co_await app.timer(redraw_delay);
        weak.update(app, [](TerminalPane& p, PaneCx& pcx) {
          p.redraw_pending = false;
          redraw(p, pcx);
        });
      }).detach();
  }
  if (!pane.osc7_seen) {
    throttle(pane, cx, pane.last_cwd_poll, &TerminalPane::cwd_poll_armed, cwd_poll_interval,
             [](TerminalPane& p, PaneCx& pcx) {
               // A poll armed before the shell first reported its directory
               // would put an older one back.
               if (!p.osc7_seen) poll_cwd(p, pcx);
             });
  }
  throttle(pane, cx, pane.last_title_poll, &TerminalPane::title_poll_armed, title_poll_interval,
           [](TerminalPane& p, PaneCx& pcx) { poll_foreground_process(p, pcx); });
  startup_on_wakeup(pane, cx);
}

void start_cursor_blink(PaneCx& cx) {
  cx.spawn([](Weak weak, ui::AsyncApp app) -> ui::Async<> {
      while (true) {
        // Read anew before every wait: a reloaded configuration applies at once.
        auto interval = weak.update(app, [](TerminalPane& p, PaneCx&) { return blink_interval(p); });
        if (!interval) co_return;
        co_await app.timer(*interval);
        const bool alive = weak.update(app, [&](TerminalPane& p, PaneCx& pcx) {
          if (since(app.now(), p.last_input) >= *interval) {
            p.cursor_visible = !p.cursor_visible;
            pcx.notify();
          } else if (!p.cursor_visible) {
            p.cursor_visible = true;  // typing keeps the cursor steady
            pcx.notify();
          }
        });
        if (!alive) co_return;
      }
    }).detach();
}

}  // namespace zelta::terminal
