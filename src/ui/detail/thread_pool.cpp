/*
 * Runs submitted jobs in order of arrival on worker threads that sleep on one condition variable
 * until a job or the stop flag appears.
 */
#include "ui/detail/thread_pool.hpp"

#include <pthread.h>

namespace ui::detail {

ThreadPool::ThreadPool(unsigned threads) : size_(threads) {
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
    pthread_setname_np(threads_.back().native_handle(), "zelta-bg");
  }
}

void ThreadPool::submit(UniqueFunction<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // job destroyed here, on the caller's thread
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

// Must not be called from a job, since a thread cannot join itself.
void ThreadPool::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Declared outside the lock, so the leftover jobs are destroyed after the mutex is released.
  std::deque<UniqueFunction<void()>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(jobs_);
  }
}

void ThreadPool::work() {
  for (;;) {
    UniqueFunction<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before the queue, so waiting jobs are left for stop().
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace ui::detail
