#pragma once
// The body of a pane's "PTY reader" thread: reads the child's output without
// the terminal lock, parses it under the lock in batches, writes queued
// input, carries out PtyMsgs and reports the child's end.
// Threads: everything here runs on the PTY thread; it shares only the
// terminal (behind its FairLock), the PtyMsg queue and the PaneMsg channel.

#include <atomic>
#include <cstdint>
#include <memory>

#include "os/poll.hpp"
#include "os/pty_child.hpp"
#include "terminal/event_loop/messages.hpp"
#include "terminal/event_loop/pty_sender.hpp"
#include "terminal/grid_geometry.hpp"
#include "ui/channel.hpp"
#include "vt/fair_lock.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

// The read buffer: output piles up here while the UI thread holds the lock.
inline constexpr std::size_t pty_read_buffer_bytes = 1 << 20;
// Bytes parsed under one hold of the lock before it is given up, so the UI
// thread can draw between batches of a flood.
inline constexpr std::size_t max_locked_parse_bytes = 65'535;

// What the image protocols will keep per pane; for now the cell size in
// device pixels and whether images are on.
struct ImageRegistry {
  float cell_width_px = default_cell_width;
  float cell_height_px = default_cell_height;
  bool images_enabled = true;
};

// Counters the PTY thread keeps for tests and benchmarks.
struct PtyStats {
  std::atomic<std::uint64_t> batches{0};       // read batches that held the lease
  std::atomic<std::uint64_t> bytes_parsed{0};  // bytes handed to the parser
  std::atomic<std::uint64_t> turns{0};         // waits on the poller that returned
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
};

// Returns when the thread ends: Shutdown, the child's exit, or a failure
// (one line on standard error). Ending drops the child: SIGHUP, the master
// closed, and a wait for the child, which may block until it exits.
void pty_event_loop(PtyEventLoop state);

}  // namespace zelta::terminal
