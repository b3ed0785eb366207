#pragma once
// Starting a child on a terminal, and holding it through a pidfd: signals go
// through the pidfd, so they can never reach another process that was given
// the same pid after the child was reaped.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace os {

struct Command {
  // A path, or a name without "/" searched along PATH (the PATH of `env`,
  // else Zelta's own, else "/bin:/usr/bin") the way execvp searches.
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::vector<std::string> env;   // "NAME=value", the child's whole environment
  // Tried before the program runs; when it fails (or holds a NUL byte) the
  // child stays in Zelta's working directory.
  std::optional<std::string> cwd;
  // A descriptor above 2 that a child started on a terminal keeps open, at
  // inherited_fd_number whatever its number here (-1: none); everything else
  // of Zelta's is closed. The caller owns it and keeps it open until the
  // start returns.
  int inherited_fd = -1;
};

// Where a child finds Command::inherited_fd: the first number after the
// standard streams. Zelta's own numbers can pass 1024 once it holds many
// descriptors, and shells abort reading from a descriptor that high (their
// select sets stop at FD_SETSIZE).
inline constexpr int inherited_fd_number = 3;

// The read end of a pipe that holds `bytes` and then its end, close-on-exec
// and above 2: how a child is handed a secret that no other process can
// read later, as it can the child's environment and arguments in /proc,
// once the child has read it and closed the descriptor. At most PIPE_BUF
// bytes, which one write puts into an empty pipe whole without blocking.
SysResult<UniqueFd> pipe_holding(std::string_view bytes);

// How a child ended, kept in the encoding of waitpid(2) so callers can pass
// the raw value on.
struct ExitStatus {
  int wait_status = 0;

  static ExitStatus exited(int code) { return {(code & 0xff) << 8}; }
  static ExitStatus signaled(int signal, bool core_dumped = false) {
    return {(signal & 0x7f) | (core_dumped ? 0x80 : 0)};
  }
  std::optional<int> exit_code() const;  // absent when killed by a signal
  std::optional<int> signal() const;     // absent when it exited
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Process {
 public:
  Process(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  pid_t pid() const { return pid_; }
  // Becomes readable once the child has ended: register it with a Poller to
  // learn of the exit. It stays readable until closed, even after a wait.
  int pidfd() const { return pidfd_.get(); }

  // ESRCH once the child has been reaped.
  SysResult<void> signal(int sig) const;
  // Absent while the child runs. Only one wait can collect the status; a
  // second one (through a duplicate) fails with ECHILD.
  SysResult<std::optional<ExitStatus>> try_wait() const;
  SysResult<ExitStatus> wait() const;  // blocks; retries after EINTR
  // Whether the child has ended (reaped or not) by the time `timeout` runs
  // out; does not reap. A failed poll counts as not ended.
  bool ended_within(std::chrono::milliseconds timeout) const;

  // Another handle on the same child, for a thread that must signal it later.
  SysResult<Process> duplicate() const;

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

// Starts `command` with `terminal_fd` (a pty slave) as its controlling
// terminal and standard input, output and error, in a new session, with the
// default handling and an empty mask for every signal. Failures of the child
// before its program runs (exec included) come back here as the error, with
// the child already reaped: op "execve" with the errno of the failing step,
// or "TIOCSCTTY" when `terminal_fd` is no terminal. The caller closes its copy of the slave.
// The command's `inherited_fd` must be above 2 (EBADF otherwise).
// Dropping the returned Process without a wait leaves a zombie.
SysResult<Process> spawn(const Command& command, int terminal_fd);

// Starts `command` the same way but with no terminal: standard input, output
// and error on /dev/null, for helper programs nobody talks to. A child
// without a terminal starts vfork-style: it shares Zelta's memory until exec
// instead of getting a copy, so a start costs as little in a large process
// as in a small one. It keeps no descriptor of Zelta's, `inherited_fd`
// included. Every failure before the program runs comes back as op
// "execve" with its errno.
SysResult<Process> spawn_quiet(const Command& command);

// A helper program's answer: how it ended and what it wrote on standard
// output (at most the cap given; the rest is read and dropped).
struct Captured {
  ExitStatus status;
  std::string output;
};

// Starts `command` with standard input and error on /dev/null and standard
// output into a pipe, reads the pipe to its end and waits for the child.
// Blocks: call it off the UI thread. Start failures come back as for spawn.
// With a `limit`, a child still writing or running when it passes is killed
// with everything it started (its session's process group) and the answer
// is op "run" with ETIMEDOUT: a helper that never ends (a program stuck on
// a file someone else made) must not hold a thread of its caller for good.
SysResult<Captured> run_captured(const Command& command, std::size_t max_output = 1 << 20,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Kills every child run_captured is waiting for, and any it starts from now
// on, with what each started: at exit, so that the threads waiting for them
// can be joined.
void end_captured_children();

// Raises this process's soft limit of open files to its hard limit (at
// most 1 << 20): each pane holds six descriptors, and at the usual 1,024 a
// window restoring some 165 panes could not even load its GPU driver. The
// children a pane starts get the soft limit the process started with, as
// programs expect. Call once, while this is the only thread.
void raise_open_file_limit();

// How many CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

}  // namespace os
