#pragma once
// Work posted to the UI thread from any thread, and the eventfd that wakes
// the run loop for it. Any thread may post; only the UI thread takes.
// A wake is written only when none is pending, so a busy sender costs one
// write per loop turn, not one per message.

#include <atomic>
#include <mutex>
#include <vector>

#include "ui/detail/unique_function.hpp"

namespace ui::detail {

class RemoteQueue {
 public:
  RemoteQueue();
  ~RemoteQueue();
  RemoteQueue(const RemoteQueue&) = delete;
  RemoteQueue& operator=(const RemoteQueue&) = delete;

  int fd() const { return fd_; }

  // False once closed: the work is dropped on the calling thread.
  bool post(UniqueFunction<void()> work);
  void wake();

  // UI thread: clears the pending wake and returns everything posted so far.
  std::vector<UniqueFunction<void()>> take();
  // UI thread, at teardown: refuses further posts and returns what is left,
  // so the caller destroys it on the UI thread.
  std::vector<UniqueFunction<void()>> close();

 private:
  std::mutex mutex_;
  std::vector<UniqueFunction<void()>> queue_;
  bool closed_ = false;
  std::atomic<bool> wake_pending_{false};
  int fd_ = -1;
};

}  // namespace ui::detail
