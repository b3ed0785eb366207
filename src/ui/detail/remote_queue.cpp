#include "ui/detail/remote_queue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "base/check.hpp"

namespace ui::detail {

RemoteQueue::RemoteQueue() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  base::check(fd_ >= 0, "eventfd for the UI waker");
}

RemoteQueue::~RemoteQueue() { ::close(fd_); }

bool RemoteQueue::post(UniqueFunction<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
  }
  wake();
  return true;
}

void RemoteQueue::wake() {
  if (wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  // EAGAIN means the counter is already non-zero: the loop will wake anyway.
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

std::vector<UniqueFunction<void()>> RemoteQueue::take() {
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  // Cleared before the swap: a post that lands after the swap writes again.
  wake_pending_.store(false, std::memory_order_release);
  std::vector<UniqueFunction<void()>> out;
  std::lock_guard lock(mutex_);
  out.swap(queue_);
  return out;
}

std::vector<UniqueFunction<void()>> RemoteQueue::close() {
  std::vector<UniqueFunction<void()>> out;
  std::lock_guard lock(mutex_);
  closed_ = true;
  out.swap(queue_);
  return out;
}

}  // namespace ui::detail
