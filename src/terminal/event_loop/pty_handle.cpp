#include "terminal/event_loop/pty_handle.hpp"

#include <csignal>
#include <system_error>

#include "base/check.hpp"

namespace zelta::terminal {
namespace {

// Body of the reaper: arms the watchdog, then waits for the PTY thread,
// whose own clean-up waits for the child.
void reap_child(std::thread pty_thread, os::Process process) {
  os::kill_after(std::move(process), sigkill_delay);
  pty_thread.join();
}

// The drop of a live handle. Returns at once; nothing here waits.
void shutdown_pty(PtyHandle::Parts& p) {
  [[maybe_unused]] bool sent = p.tx.send(pty_msg::Shutdown{});
  // ESRCH once the child has been reaped: the pidfd cannot reach anyone else.
  [[maybe_unused]] auto signalled = p.process.signal(SIGHUP);
  if (!p.thread.joinable()) return;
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

bool send_to_pty_loop(const PtyHandle& pty, PtyMsg msg) { return pty.sender().send(std::move(msg)); }

void send_input(const PtyHandle& pty, std::string bytes) {
  if (bytes.empty()) return;
  [[maybe_unused]] bool sent = send_to_pty_loop(pty, pty_msg::Input{std::move(bytes)});
}

void send_reply(const PtyHandle& pty, std::string bytes) {
  if (bytes.empty()) return;
  [[maybe_unused]] bool sent = send_to_pty_loop(pty, pty_msg::Reply{std::move(bytes)});
}

}  // namespace zelta::terminal
