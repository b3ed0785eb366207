#pragma once
// PtyHandle: a pane's hold on its live child, its PTY thread and the
// terminal they share. Dropping it ends them without waiting: Shutdown to the
// thread, SIGHUP to the child, and a reaper thread that sends SIGKILL when
// the child is still there 300 ms later, then joins the PTY thread. Signals
// go through a pidfd, so they never reach a process that later got the same
// pid. The reapers die with the process: the program waits for them with
// wait_for_child_endings before it exits.
// Threads: UI thread only (the senders inside are thread-safe); the wait
// for the endings from any thread.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "os/unique_fd.hpp"
#include "terminal/event_loop/pty_event_loop.hpp"
#include "terminal/event_loop/pty_sender.hpp"
#include "terminal/event_loop/replies.hpp"
#include "vt/fair_lock.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

// How long a child that ignores SIGHUP lives on after its pane let go.
inline constexpr std::chrono::milliseconds sigkill_delay{300};
// How long the program waits at exit for the endings still under way: the
// grace above, and time for a killed child to go and its PTY thread to end.
// A child stuck in the kernel past it is left behind rather than hanging
// the exit.
inline constexpr std::chrono::milliseconds child_endings_limit{2000};

class PtyHandle {
 public:
  struct Parts {
    std::shared_ptr<vt::Locked<vt::Term>> term;
    PtySender tx;
    std::thread thread;
    std::string session;
    // A duplicate of the master for the process polls, so they never query
    // a descriptor the PTY thread has closed (and the system has reused).
    os::UniqueFd master;
    os::Process process;  // a duplicate of the PTY thread's pidfd
    std::shared_ptr<PtyStats> stats;
    std::shared_ptr<Replies> replies;  // shared with the terminal's listener and the PTY thread
  };

  explicit PtyHandle(Parts parts) : parts_(std::make_unique<Parts>(std::move(parts))) {}
  PtyHandle(PtyHandle&&) noexcept = default;
  PtyHandle& operator=(PtyHandle&& other) noexcept;
  ~PtyHandle();

  vt::Locked<vt::Term>& term() const { return *parts_->term; }
  const std::shared_ptr<vt::Locked<vt::Term>>& shared_term() const { return parts_->term; }
  const PtySender& sender() const { return parts_->tx; }
  const std::string& session() const { return parts_->session; }
  int master_fd() const { return parts_->master.get(); }
  pid_t pid() const { return parts_->process.pid(); }
  const PtyStats& stats() const { return *parts_->stats; }
  Replies& replies() const { return *parts_->replies; }

 private:
  std::unique_ptr<Parts> parts_;  // empty once moved from
};

// Waits until every dropped handle's child has ended and its PTY thread is
// gone, at most `limit`; false when some were still under way.
bool wait_for_child_endings(std::chrono::milliseconds limit);

// Puts the message on the channel and wakes the thread. False when the
// thread has ended (the message is dropped); callers ignore it.
bool send_to_pty_loop(const PtyHandle& pty, PtyMsg msg);
// Input for the child; an empty byte string sends nothing.
void send_input(const PtyHandle& pty, std::string bytes);
// The pane's reply to the query at `place` among the replies (empty: none).
void answer_query(const PtyHandle& pty, std::uint64_t place, std::string bytes);

}  // namespace zelta::terminal
