/*
 * Pairs a child process with its own pty, and ended_ makes the hang-up sequence run at most once.
 */
#include "os/pty_child.hpp"

#include <csignal>

namespace os {

SysResult<PtyChild> PtyChild::start(const Command& command, WindowSize size) {
  auto pty = Pty::open(size);
  if (!pty) return pty.error();
  auto process = spawn(command, pty->slave_fd());
  if (!process) return process.error();
  pty->close_slave();
  return PtyChild(std::move(pty).value(), std::move(process).value());
}

PtyChild::~PtyChild() {
  if (process_.pidfd() >= 0) hang_up();
}

std::optional<ExitStatus> PtyChild::hang_up() {
  if (ended_) return std::nullopt;
  ended_ = true;
  // Fails harmlessly (ESRCH) when the child has already been reaped.
  [[maybe_unused]] auto sent = process_.signal(SIGHUP);
  pty_.close();
  // The master is closed by now, since a child blocked writing to a full terminal could otherwise
  // keep this wait from ending.
  auto status = process_.wait();
  if (!status) return std::nullopt;
  return status.value();
}

}  // namespace os
