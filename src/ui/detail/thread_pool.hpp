#pragma once
// The background executor: a fixed pool of threads for blocking work (git,
// directory walks, decoding). Jobs never touch UI state; their results go
// back through the RemoteQueue.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/detail/unique_function.hpp"

namespace ui::detail {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool() { stop(); }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(UniqueFunction<void()> job);
  unsigned size() const { return size_; }
  // Joins the threads; jobs not started are destroyed on the calling thread.
  void stop();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<UniqueFunction<void()>> jobs_;
  bool stopping_ = false;
  const unsigned size_;
  std::vector<std::thread> threads_;
};

}  // namespace ui::detail
