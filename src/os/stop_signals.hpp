#pragma once
// SIGTERM, SIGHUP and SIGINT as a request to quit. By default they end the
// process where it stands: the window's children are hung up by the kernel,
// but the helpers Zelta runs off the terminal (git on a repository that never
// answers) are left running, and nothing is shut down in order. Here the
// first such signal calls a function instead, which asks the program to
// quit the normal way; a second one of them ends the process at once, so a
// program that no longer quits can still be stopped.
//
// Threads: block() runs while the process has one thread (threads made later
// inherit its mask); the watcher's thread calls `on_signal`; the owner starts
// and destroys the watcher on one thread.

#include <functional>
#include <memory>
#include <thread>

#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace os {

class StopSignals {
 public:
  // Blocks the stop signals in the calling thread, before any other thread
  // exists, so that they wait for the watcher. A signal the process was
  // started with ignored (`nohup`) stays ignored and is never watched.
  // Children a pane starts get an empty mask and default actions back.
  static void block();
  // Unblocks them in the calling thread, where nothing else will watch them:
  // they reach that thread and have their default action.
  static void unblock();

  // Starts the watcher: `on_signal` runs once, on the watcher's thread, with
  // the first stop signal that arrives after block(); from then on the stop
  // signals have their default action again.
  static SysResult<std::unique_ptr<StopSignals>> watch(std::function<void(int)> on_signal);

  // Stops and joins the watcher.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  StopSignals(UniqueFd signals, UniqueFd stop) : signals_(std::move(signals)), stop_(std::move(stop)) {}
  UniqueFd signals_;
  UniqueFd stop_;
  std::thread thread_;
};

}  // namespace os
