#pragma once
// The body of a pane's "PTY reader" thread: reads the child's output without
// the terminal lock, parses it under the lock in batches, writes queued
// input and replies, carries out PtyMsgs and reports the child's end.
// Threads: everything here runs on the PTY thread; it shares only the
// terminal (behind its FairLock), the PtyMsg queue, the PaneMsg channel and
// the replies.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "os/poll.hpp"
#include "os/pty_child.hpp"
#include "terminal/event_loop/messages.hpp"
#include "terminal/event_loop/output_scanner.hpp"
#include "terminal/event_loop/pty_sender.hpp"
#include "terminal/grid_geometry.hpp"
#include "terminal/event_loop/replies.hpp"
#include "ui/channel.hpp"
#include "vt/fair_lock.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

// The read buffer: output piles up here while the UI thread holds the lock.
inline constexpr std::size_t pty_read_buffer_bytes = 1 << 20;
// Bytes parsed under one hold of the lock before it is given up, so the UI
// thread can draw between batches of a flood.
inline constexpr std::size_t max_locked_parse_bytes = 65'535;
// Work (vt::Term::work_done, in cells written one by one or the like) done
// under one hold of the lock, whatever the bytes: a few bytes can rewrite a
// whole screen. About 3 ms of repeats at 300x100 on a busy machine; plain
// text mostly stops at the byte cap first. At worst a hold passes it by
// vt::max_sequence_work.
inline constexpr std::uint64_t max_locked_work = 1 << 19;

// Counters the PTY thread keeps for tests and benchmarks.
struct PtyStats {
  std::atomic<std::uint64_t> batches{0};       // read batches that held the lease
  std::atomic<std::uint64_t> bytes_parsed{0};  // bytes the parser consumed
  std::atomic<std::uint64_t> turns{0};         // waits on the poller that returned
  std::atomic<std::uint64_t> max_locked_work{0};  // the most work one hold of the data lock did
  std::atomic<std::uint64_t> input_bytes_queued{0};  // the user's bytes waiting for the child
};

// The thread's state, moved into the thread when it starts.
struct PtyEventLoop {
  std::shared_ptr<detail::PtyQueue> queue;
  os::PtyChild child;
  os::Poller poller;
  std::shared_ptr<vt::Locked<vt::Term>> term;
  ui::Sender<PaneMsg> sink;
  ImageRegistry images;
  std::shared_ptr<PtyStats> stats;
  std::shared_ptr<Replies> replies;
  std::string mark_token;  // the secret of the shell's marks (OutputScanner); empty: none
};

// Returns when the thread ends: Shutdown, the child's exit, or a failure
// (one line on standard error). Ending drops the child: SIGHUP, the master
// closed, and a wait for the child, which may block until it exits.
void pty_event_loop(PtyEventLoop state);

}  // namespace zelta::terminal
