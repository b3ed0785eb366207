#include "terminal/event_loop/pty_event_loop.hpp"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "terminal/event_loop/window_size.hpp"
#include "vt/parser.hpp"

namespace zelta::terminal {
namespace {

constexpr std::uint64_t master_token = 0;
constexpr std::uint64_t child_token = 1;
// While the UI thread holds the lock and the pty has nothing new, the thread
// waits this long for output before it tries the lock again (no busy loop).
constexpr int lock_retry_ms = 1;

[[gnu::cold]] void report(const char* what, int error) {
  const std::string text = os::SysError{what, error}.message();
  std::fprintf(stderr, "zelta: pty %s failed: %s\n", what, text.c_str());
}

enum class Step : std::uint8_t { Go, End };

struct Run {
  explicit Run(PtyEventLoop& s) : s(s), buffer(pty_read_buffer_bytes) {}

  PtyEventLoop& s;
  std::vector<std::byte> buffer;
  std::vector<os::PollEvent> events;
  std::deque<std::string> write_queue;
  std::size_t write_offset = 0;  // into write_queue.front()
  vt::Parser parser;
  bool write_registered = false;
  bool master_watched = true;
  bool child_watched = true;

  const os::Pty& pty() const { return s.child.pty(); }
  int master_fd() const { return s.child.pty().master_fd(); }

  void send(TermEvent event) { s.sink.send(PaneMsg{pane_msg::Term{std::move(event)}}); }
  void send_wakeup() { send(vt::Event{vt::Wakeup{}}); }

  // The child's side is gone: stop watching the master (a level-triggered
  // hang-up would wake every wait at once) and drop input nobody can read.
  void stop_watching_master() {
    if (!master_watched) return;
    [[maybe_unused]] auto removed = s.poller.remove(master_fd());
    master_watched = false;
    write_registered = false;
    write_queue.clear();
    write_offset = 0;
  }
};

struct BatchResult {
  Step step = Step::Go;
  std::size_t processed = 0;
  bool hung_up = false;
};

void parse(Run& r, std::size_t count) {
  vt::Term& term = r.s.term->unlocked();
  r.parser.advance(term, std::span(reinterpret_cast<const std::uint8_t*>(r.buffer.data()), count));
  r.s.stats->bytes_parsed.fetch_add(count, std::memory_order_relaxed);
}

void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, lock_retry_ms);
}

// One read batch under the lease: reads without the data lock, takes it by
// trying (keeps reading while the UI thread holds it, waits only with a full
// buffer), and gives both up once 65,535 bytes or more were parsed.
BatchResult read_batch(Run& r) {
  vt::FairLock& lock = r.s.term->lock();
  lock.take_lease();
  BatchResult out;
  std::size_t unprocessed = 0;
  bool locked = false;
  auto release = [&] {
    if (locked) lock.unlock_data();
    r.s.stats->batches.fetch_add(1, std::memory_order_relaxed);
    lock.release_lease();
  };

  while (true) {
    const std::size_t offset = locked ? 0 : unprocessed;
    const os::IoResult io = r.pty().read(std::span(r.buffer).subspan(offset));
    bool dry = false;  // nothing more to read now
    switch (io.status) {
      case os::IoStatus::Done:
        unprocessed += io.count;
        break;
      case os::IoStatus::HungUp:
        out.hung_up = true;
        dry = true;
        break;
      case os::IoStatus::WouldBlock:
      case os::IoStatus::Interrupted:
        dry = true;
        break;
      case os::IoStatus::Failed:
        release();
        report("read", io.error);
        out.step = Step::End;
        return out;
    }
    if (dry && unprocessed == 0) break;

    if (!locked) {
      if (lock.try_lock_data()) {
        locked = true;
      } else if (unprocessed < r.buffer.size() && !out.hung_up) {
        if (dry) wait_readable(r.master_fd());
        continue;
      } else {
        lock.lock_data();
        locked = true;
      }
    }
    // The output scanner's seam: until it exists the bytes go straight to
    // the core.
    parse(r, unprocessed);
    out.processed += unprocessed;
    unprocessed = 0;
    if (dry || out.processed >= max_locked_parse_bytes) break;
  }

  if (r.parser.sync_bytes_held() < out.processed) r.send_wakeup();
  release();
  if (out.hung_up) r.stop_watching_master();
  return out;
}

// Reads what the child left in the pty before reporting its end, bounded so
// that a grandchild that keeps writing cannot hold the report back.
Step drain_master(Run& r) {
  std::size_t total = 0;
  while (r.master_watched && total < pty_read_buffer_bytes) {
    BatchResult b = read_batch(r);
    if (b.step == Step::End) return Step::End;
    if (b.processed == 0) break;
    total += b.processed;
  }
  return Step::Go;
}

Step on_child_event(Run& r) {
  auto status = r.s.child.process().try_wait();
  if (!status) {
    // Someone else reaped it: the pidfd would stay readable for ever.
    [[maybe_unused]] auto removed = r.s.poller.remove(r.s.child.process().pidfd());
    r.child_watched = false;
    return Step::Go;
  }
  if (!status.value()) return Step::Go;
  if (drain_master(r) == Step::End) return Step::End;
  r.send(ChildExit{status.value()->wait_status});
  r.s.term->with_lock([](vt::Term& term) { term.exit(); });
  r.send_wakeup();
  return Step::End;
}

Step write_pending(Run& r) {
  while (!r.write_queue.empty()) {
    const std::string& entry = r.write_queue.front();
    const auto bytes = std::as_bytes(std::span(entry)).subspan(r.write_offset);
    const os::IoResult io = r.pty().write(bytes);
    switch (io.status) {
      case os::IoStatus::Done:
        if (io.count == 0) return Step::Go;
        r.write_offset += io.count;
        if (r.write_offset >= entry.size()) {
          r.write_queue.pop_front();
          r.write_offset = 0;
        }
        break;
      case os::IoStatus::WouldBlock:
      case os::IoStatus::Interrupted:
        return Step::Go;
      case os::IoStatus::HungUp:
        r.stop_watching_master();
        return Step::Go;
      case os::IoStatus::Failed:
        report("write", io.error);
        return Step::End;
    }
  }
  return Step::Go;
}

Step on_master_event(Run& r, const os::PollEvent& ev) {
  if (ev.readable || ev.hung_up) {
    BatchResult b = read_batch(r);
    if (b.step == Step::End) return Step::End;
    // A hang-up with nothing left to read: the next read would say so too.
    if (ev.hung_up && b.processed == 0) r.stop_watching_master();
  }
  if (ev.writable && r.master_watched) return write_pending(r);
  return Step::Go;
}

// Carries out one message; Shutdown ends the thread.
Step on_message(Run& r, PtyMsg& msg) {
  return std::visit(
      [&r](auto& m) -> Step {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, pty_msg::Input>) {
          if (r.master_watched && !m.bytes.empty()) r.write_queue.push_back(std::move(m.bytes));
        } else if constexpr (std::is_same_v<M, pty_msg::Shutdown>) {
          return Step::End;
        } else if constexpr (std::is_same_v<M, pty_msg::Resize>) {
          r.s.images.cell_width_px = m.cell_width * m.scale;
          r.s.images.cell_height_px = m.cell_height * m.scale;
          const os::WindowSize size =
              resized_window_size(m.cols, m.rows, m.cell_width, m.cell_height, m.scale);
          [[maybe_unused]] auto resized = r.pty().resize(size);
        } else if constexpr (std::is_same_v<M, pty_msg::SetImagesEnabled>) {
          r.s.images.images_enabled = m.enabled;
        } else {
          // Image ids are forgotten by the image registry once it exists.
        }
        return Step::Go;
      },
      msg);
}

Step update_write_interest(Run& r) {
  const bool want = r.master_watched && !r.write_queue.empty();
  if (want == r.write_registered) return Step::Go;
  auto res = r.s.poller.modify(r.master_fd(), master_token,
                               want ? os::Interest::ReadWrite : os::Interest::Read);
  if (!res) {
    report("reregistration", res.error().code);
    return Step::End;
  }
  r.write_registered = want;
  return Step::Go;
}

std::optional<std::chrono::nanoseconds> sync_timeout(const Run& r) {
  auto deadline = r.parser.sync_deadline();
  if (!deadline) return std::nullopt;
  const auto left = *deadline - std::chrono::steady_clock::now();
  return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                          : std::chrono::nanoseconds(0);
}

Step turn(Run& r) {
  r.events.clear();
  auto waited = r.s.poller.wait(r.events, sync_timeout(r));
  if (!waited) {
    if (waited.error().code == EINTR) return Step::Go;
    report("poll", waited.error().code);
    return Step::End;
  }
  r.s.stats->turns.fetch_add(1, std::memory_order_relaxed);

  // Messages first, in the order they were sent.
  bool had_message = false;
  while (auto msg = r.s.queue->take()) {
    had_message = true;
    if (on_message(r, *msg) == Step::End) return Step::End;
  }

  if (r.events.empty() && !had_message) {
    // A synchronized update that ran out of time: show what it held.
    auto deadline = r.parser.sync_deadline();
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      r.s.term->with_lock([&r](vt::Term& term) { r.parser.end_sync(term); });
      r.send_wakeup();
    }
    return Step::Go;
  }

  for (const os::PollEvent& ev : r.events) {
    Step step = Step::Go;
    if (ev.token == child_token && r.child_watched) {
      step = on_child_event(r);
    } else if (ev.token == master_token && r.master_watched) {
      step = on_master_event(r, ev);
    }
    if (step == Step::End) return Step::End;
  }
  return update_write_interest(r);
}

}  // namespace

void pty_event_loop(PtyEventLoop state) {
  ::pthread_setname_np(::pthread_self(), "PTY reader");
  {
    Run r(state);
    auto master = state.poller.add(r.master_fd(), master_token, os::Interest::Read);
    auto child = master ? state.poller.add(state.child.process().pidfd(), child_token,
                                           os::Interest::Read)
                        : os::SysResult<void>(master.error());
    if (!master || !child) {
      report("registration", (master ? child : master).error().code);
    } else {
      while (turn(r) == Step::Go) {
      }
      // Failures are of no consequence: the poller goes with the thread.
      if (r.master_watched) {
        [[maybe_unused]] auto removed = state.poller.remove(r.master_fd());
      }
      if (r.child_watched) {
        [[maybe_unused]] auto removed = state.poller.remove(state.child.process().pidfd());
      }
    }
  }
  // From here on a send reports event_loop_gone; leftover input is dropped.
  state.queue->close();
  // Leaving drops the child: SIGHUP, the master closed, a wait for the child.
}

}  // namespace zelta::terminal
