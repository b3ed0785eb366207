#include "terminal/event_loop/pty_handle.hpp"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>

#include "base/check.hpp"

namespace zelta::terminal {
namespace {

// The endings under way, counted so the program can wait for them before it
// exits. Threads: the UI thread counts one in per drop, each reaper counts
// itself out; the mutex guards the count.
struct Endings {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};

Endings& endings() {
  // Never destroyed: a reaper still running when the exit stops waiting
  // must not count itself out on a destroyed object.
  static Endings* const all = new Endings;
  return *all;
}

// Body of the reaper: gives the child its grace after the SIGHUP, kills it
// when it is still there, then waits for the PTY thread, whose own clean-up
// waits for the child.
void reap_child(std::thread pty_thread, os::Process process) {
  if (!process.ended_within(sigkill_delay)) {
    // ESRCH once the child has been reaped: the pidfd cannot reach anyone else.
    [[maybe_unused]] auto killed = process.signal(SIGKILL);
  }
  pty_thread.join();
  Endings& e = endings();
  std::lock_guard lock(e.mutex);
  --e.running;
  e.changed.notify_all();
}

// The drop of a live handle. Returns at once; nothing here waits.
void shutdown_pty(PtyHandle::Parts& p) {
  [[maybe_unused]] bool sent = p.tx.send(pty_msg::Shutdown{});
  [[maybe_unused]] auto signalled = p.process.signal(SIGHUP);
  if (!p.thread.joinable()) return;
  Endings& e = endings();
  {
    std::lock_guard lock(e.mutex);
    ++e.running;
  }
  try {
    std::thread(reap_child, std::move(p.thread), std::move(p.process)).detach();
  } catch (const std::system_error&) {
    base::check(false, "cannot start the reaper thread of a pty");
  }
}

}  // namespace

PtyHandle& PtyHandle::operator=(PtyHandle&& other) noexcept {
  if (this != &other) {
    if (parts_) shutdown_pty(*parts_);
    parts_ = std::move(other.parts_);
  }
  return *this;
}

PtyHandle::~PtyHandle() {
  if (parts_) shutdown_pty(*parts_);
}

bool wait_for_child_endings(std::chrono::milliseconds limit) {
  Endings& e = endings();
  std::unique_lock lock(e.mutex);
  return e.changed.wait_for(lock, limit, [&e] { return e.running == 0; });
}

bool send_to_pty_loop(const PtyHandle& pty, PtyMsg msg) { return pty.sender().send(std::move(msg)); }

void send_input(const PtyHandle& pty, std::string bytes) {
  if (bytes.empty()) return;
  [[maybe_unused]] bool sent = send_to_pty_loop(pty, pty_msg::Input{std::move(bytes)});
}

void answer_query(const PtyHandle& pty, std::uint64_t place, std::string bytes) {
  [[maybe_unused]] bool kept = pty.replies().answer(place, std::move(bytes));
  [[maybe_unused]] bool sent = send_to_pty_loop(pty, pty_msg::Answered{});
}

}  // namespace zelta::terminal
