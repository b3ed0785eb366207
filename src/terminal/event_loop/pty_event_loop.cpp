#include "terminal/event_loop/pty_event_loop.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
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

// Bytes for the child: the user's input, or a reply counted in Replies.
struct Outgoing {
  std::string bytes;
  bool reply = false;
};

struct Run {
  explicit Run(PtyEventLoop& s)
      : s(s), buffer(std::make_unique_for_overwrite<std::byte[]>(pty_read_buffer_bytes)) {
    scanner.mark_token = s.mark_token;
  }

  PtyEventLoop& s;
  // Left unwritten: the system gives its pages only as reads reach them,
  // so a pane that never floods holds a few pages of it, not the megabyte.
  std::unique_ptr<std::byte[]> buffer;
  // Bytes read but not parsed yet are buffer[begin, end): a batch that ran
  // out of budget leaves them for the next one.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<os::PollEvent> events;
  std::deque<Outgoing> write_queue;
  std::size_t write_offset = 0;  // into write_queue.front()
  vt::Parser parser;
  OutputScanner scanner;
  bool write_registered = false;
  bool master_watched = true;
  bool child_watched = true;
  // Lines erased while the pane's backlog was full, merged as the core
  // merges them, waiting to go ahead of the next mark.
  std::optional<vt::LineSpan> held_erase;

  const os::Pty& pty() const { return s.child.pty(); }
  int master_fd() const { return s.child.pty().master_fd(); }

  void send(TermEvent event) { s.sink.send(PaneMsg{pane_msg::Term{std::move(event)}}); }
  void send_wakeup() { send(vt::Event{vt::Wakeup{}}); }

  // Parsing has work that needs no new input: bytes a batch read but did not
  // get to, held output of an ended update, or an update whose time is up.
  bool has_backlog() const {
    if (end > begin || parser.backlog_bytes() > 0 || scanner.backlog_bytes() > 0) return true;
    const auto deadline = parser.sync_deadline();
    return deadline && std::chrono::steady_clock::now() >= *deadline;
  }

  void queue_write(std::string bytes, bool reply) {
    if (!reply) s.stats->input_bytes_queued.fetch_add(bytes.size(), std::memory_order_relaxed);
    write_queue.push_back({std::move(bytes), reply});
  }
  // Counts bytes of the queue's first entry as gone (written or dropped).
  void count_out(const Outgoing& entry, std::size_t bytes) {
    if (entry.reply) {
      s.replies->done(bytes);
    } else {
      s.stats->input_bytes_queued.fetch_sub(bytes, std::memory_order_relaxed);
    }
  }

  // The child's side is gone: stop watching the master (a level-triggered
  // hang-up would wake every wait at once) and drop input nobody can read.
  void stop_watching_master() {
    if (!master_watched) return;
    [[maybe_unused]] auto removed = s.poller.remove(master_fd());
    master_watched = false;
    write_registered = false;
    for (const Outgoing& entry : write_queue) {
      count_out(entry, entry.bytes.size() - (&entry == &write_queue.front() ? write_offset : 0));
    }
    write_queue.clear();
    write_offset = 0;
  }
};

struct BatchResult {
  Step step = Step::Go;
  std::size_t processed = 0;
  bool hung_up = false;
};

// Whether a message may go to the pane. Marks and placement messages count
// against the pane's backlog and are dropped past it; a picture always goes,
// since its reservation comes back only through the pane (the pending-decode
// budget bounds those).
bool admit(Run& r, const PaneMsg& msg) {
  if (const auto* image = std::get_if<pane_msg::Image>(&msg)) {
    if (std::holds_alternative<graphics::ImageAdded>(image->msg)) return true;
  }
  return r.s.replies->begin_mark();
}

// Sends a message the output scanner made. An erasure the pane cannot take
// yet is not dropped like a mark: the marks it would have removed would
// stay beside erased lines and send prompt jumps there. It waits, taking in
// later ones, until the pane has room, and goes before the next mark, since
// a prompt printed after a `clear` sits on a line the clear erased.
void send_to_pane(Run& r, PaneMsg msg) {
  if (auto* erased = std::get_if<pane_msg::Erased>(&msg)) {
    if (const auto held = std::exchange(r.held_erase, std::nullopt)) {
      erased->lines = vt::joined(*held, erased->lines);
    }
    if (admit(r, msg)) {
      r.s.sink.send(std::move(msg));
    } else {
      r.held_erase = erased->lines;
    }
    return;
  }
  if (r.held_erase && std::holds_alternative<pane_msg::Shell>(msg)) {
    // No room for the erasure means none for the mark either.
    if (!r.s.replies->begin_mark()) return;
    r.s.sink.send(PaneMsg{pane_msg::Erased{*std::exchange(r.held_erase, std::nullopt)}});
  }
  if (admit(r, msg)) r.s.sink.send(std::move(msg));
}

// Parses bytes read under the data lock, at most `max_bytes` of them and
// about `work_budget` of work, through the output scanner; what is left
// stays for the next call. The chunk's shell marks and image messages go to
// the pane after the core's events for it. Its replies join the others as
// they are made, each in its query's place among the core's (and behind any
// the pane has still to answer); release() queues them for writing.
// `payload_work` grows by the work done on image payloads.
std::size_t parse(Run& r, std::size_t max_bytes, std::uint64_t work_budget, std::uint64_t& payload_work) {
  vt::Term& term = r.s.term->unlocked();
  const std::size_t n = std::min(r.end - r.begin, max_bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(r.buffer.get()) + r.begin;
  const std::size_t held_before = r.scanner.backlog_bytes();
  Replies& replies = *r.s.replies;
  PtyOutput out = process_pty_output(term, r.parser, r.scanner, r.s.images, std::span(data, n), work_budget,
                                     [&replies](std::string bytes) { replies.add(std::move(bytes)); });
  r.begin += out.consumed;
  if (r.begin == r.end) r.begin = r.end = 0;
  payload_work += out.payload_work;
  for (PaneMsg& msg : out.messages) send_to_pane(r, std::move(msg));
  // Bytes the scanner took but the core has not parsed yet count once parsed.
  const std::size_t used = out.consumed + held_before - r.scanner.backlog_bytes();
  r.s.stats->bytes_parsed.fetch_add(used, std::memory_order_relaxed);
  return used;
}

// Room to read into at the buffer's end: what is left unparsed moves to the
// start once the end is reached, so each byte moves at most once per fill.
std::span<std::byte> read_room(Run& r) {
  if (r.end == pty_read_buffer_bytes && r.begin > 0) {
    std::memmove(r.buffer.get(), r.buffer.get() + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  return std::span(r.buffer.get() + r.end, pty_read_buffer_bytes - r.end);
}

// Moves the replies the terminal raised to the write queue, after what is
// already there.
void queue_replies(Run& r) {
  for (std::string& bytes : r.s.replies->take()) {
    const std::size_t counted = bytes.size();
    if (!r.master_watched) {
      r.s.replies->done(counted);
      continue;
    }
    std::string out = rewrite_device_attributes(std::move(bytes), r.s.images.images_enabled);
    if (out.size() != counted) {
      // Count what will be written, not what the terminal raised.
      r.s.replies->done(counted);
      if (!r.s.replies->reserve(out.size())) continue;
    }
    r.queue_write(std::move(out), true);
  }
}

void raise_max(std::atomic<std::uint64_t>& max, std::uint64_t value) {
  std::uint64_t seen = max.load(std::memory_order_relaxed);
  while (value > seen && !max.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, lock_retry_ms);
}

// One read batch under the lease: reads without the data lock, takes it by
// trying (keeps reading while the UI thread holds it, waits only with a full
// buffer), and gives both up once max_locked_parse_bytes were parsed or
// max_locked_work was done. Bytes it did not get to are carried to the next
// batch, which the loop runs without waiting for more output.
BatchResult read_batch(Run& r, bool read = true) {
  vt::FairLock& lock = r.s.term->lock();
  lock.take_lease();
  BatchResult out;
  bool locked = false;
  std::uint64_t work_start = 0;
  std::uint64_t payload_work = 0;  // besides the core's: counted into the hold's work
  const std::size_t held_before = r.parser.sync_bytes_held() + r.parser.backlog_bytes();
  auto release = [&] {
    if (locked) {
      queue_replies(r);
      raise_max(r.s.stats->max_locked_work, r.s.term->unlocked().work_done() - work_start);
      lock.unlock_data();
    }
    r.s.stats->batches.fetch_add(1, std::memory_order_relaxed);
    lock.release_lease();
  };

  while (true) {
    const std::span<std::byte> room = read_room(r);
    bool dry = !read || room.empty();  // nothing more to read now, or no room
    if (!dry) {
      const os::IoResult io = r.pty().read(room);
      switch (io.status) {
        case os::IoStatus::Done:
          r.end += io.count;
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
    }
    if (dry && !r.has_backlog()) break;

    if (!locked) {
      if (lock.try_lock_data()) {
        locked = true;
      } else if (r.end - r.begin < pty_read_buffer_bytes && !out.hung_up) {
        if (dry) wait_readable(r.master_fd());
        continue;
      } else {
        lock.lock_data();
        locked = true;
      }
      work_start = r.s.term->unlocked().work_done();
    }
    auto work = [&] { return r.s.term->unlocked().work_done() - work_start + payload_work; };
    out.processed += parse(r, max_locked_parse_bytes - out.processed,
                           max_locked_work - std::min(work(), max_locked_work), payload_work);
    const bool spent = work() >= max_locked_work;
    if (dry || spent || out.processed >= max_locked_parse_bytes) break;
  }

  const std::size_t held_after = r.parser.sync_bytes_held() + r.parser.backlog_bytes();
  // No wake-up while everything parsed went into a synchronized update.
  if (locked && out.processed + held_before > held_after) r.send_wakeup();
  release();
  if (out.hung_up) r.stop_watching_master();
  return out;
}

// Reads what the child left in the pty before reporting its end, bounded so
// that a grandchild that keeps writing cannot hold the report back, then
// parses what was read, in budgeted holds like any other output.
Step drain_master(Run& r) {
  std::size_t total = 0;
  while (r.master_watched && total < pty_read_buffer_bytes) {
    BatchResult b = read_batch(r);
    if (b.step == Step::End) return Step::End;
    if (b.processed == 0 && !r.has_backlog()) break;
    total += b.processed;
  }
  while (r.has_backlog()) {
    if (read_batch(r, false).step == Step::End) return Step::End;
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
    const Outgoing& entry = r.write_queue.front();
    const auto bytes = std::as_bytes(std::span(entry.bytes)).subspan(r.write_offset);
    const os::IoResult io = r.pty().write(bytes);
    switch (io.status) {
      case os::IoStatus::Done:
        if (io.count == 0) return Step::Go;
        r.count_out(entry, io.count);
        r.write_offset += io.count;
        if (r.write_offset >= entry.bytes.size()) {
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
          if (r.master_watched && !m.bytes.empty()) r.queue_write(std::move(m.bytes), false);
        } else if constexpr (std::is_same_v<M, pty_msg::Answered>) {
          queue_replies(r);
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
          // The pane no longer holds these pictures.
          graphics::forget_images(r.s.images, m.ids);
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
  // With parsing left over from the last batch, only look for events.
  const bool backlog = r.has_backlog();
  auto waited = r.s.poller.wait(
      r.events, backlog ? std::optional(std::chrono::nanoseconds(0)) : sync_timeout(r));
  if (!waited) {
    if (waited.error().code == EINTR) return Step::Go;
    report("poll", waited.error().code);
    return Step::End;
  }
  r.s.stats->turns.fetch_add(1, std::memory_order_relaxed);

  // Messages first, in the order they were sent.
  while (auto msg = r.s.queue->take()) {
    if (on_message(r, *msg) == Step::End) return Step::End;
  }

  bool parsed = false;
  for (const os::PollEvent& ev : r.events) {
    Step step = Step::Go;
    if (ev.token == child_token && r.child_watched) {
      step = on_child_event(r);
    } else if (ev.token == master_token && r.master_watched) {
      parsed = parsed || ev.readable || ev.hung_up;
      step = on_master_event(r, ev);
    }
    if (step == Step::End) return Step::End;
  }
  // Left-over parsing (a batch that ran out of budget, a synchronized update
  // that ran out of time) goes on without new output.
  if (!parsed && r.has_backlog() && read_batch(r).step == Step::End) return Step::End;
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
