#pragma once
// A child running on a pseudo-terminal of its own: the pair a terminal
// session holds. Ending it behaves like closing a terminal: SIGHUP, the
// master closed, then a wait for the child, so no zombie is left behind.
// Threads: owned by one thread (the session's reader); other threads signal
// the child through their own Process::duplicate().

#include <optional>

#include "os/process.hpp"
#include "os/pty.hpp"
#include "os/sys_result.hpp"

namespace os {

class PtyChild {
 public:
  // Opens a pty of `size`, starts `command` on it and closes Zelta's copy of
  // the slave, so the master hangs up once the child side is gone.
  static SysResult<PtyChild> start(const Command& command, WindowSize size);

  PtyChild(PtyChild&&) = default;
  PtyChild& operator=(PtyChild&&) = delete;  // would block in the middle of an assignment
  // Calls hang_up() unless it ran already: may block until the child exits.
  ~PtyChild();

  const Pty& pty() const { return pty_; }
  const Process& process() const { return process_; }

  // Sends SIGHUP, closes the master and waits until the child has exited.
  // Blocks for as long as a child that ignores SIGHUP lives on: whoever asked
  // for the end bounds that with SIGKILL through a duplicate. The status is
  // absent when another handle reaped the child first.
  std::optional<ExitStatus> hang_up();

 private:
  PtyChild(Pty pty, Process process) : pty_(std::move(pty)), process_(std::move(process)) {}
  Pty pty_;
  Process process_;
  bool ended_ = false;
};

}  // namespace os
