#pragma once
// The lock between a pane's PTY thread (parsing) and the UI thread (drawing,
// input, selection). Two parts: the lease, a ticket lock that hands out turns
// in order of arrival, and the data lock that guards the state.
//
// UI thread: take the lease, take the data lock, give the lease back, so it
//   waits for at most the PTY batch that is running when it arrives.
// PTY thread: hold the lease for a whole read batch, take the data lock with
//   try_lock_data while it still has buffer space, lock_data once full.
// Nothing may wait on another thread while holding the data lock: events
// raised under it only go onto a non-blocking channel.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "base/check.hpp"

namespace vt {

class FairLock {
 public:
  void take_lease() {
    const std::uint32_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
    for (std::uint32_t s = serving_.load(std::memory_order_acquire); s != ticket;
         s = serving_.load(std::memory_order_acquire)) {
      serving_.wait(s, std::memory_order_acquire);
    }
  }
  void release_lease() {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
  }

  void lock_data() {
    data_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock_data() {
    if (!data_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock_data() {
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    data_.unlock();
  }
  // True when the calling thread holds the data lock.
  bool held_by_this_thread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  // The UI thread's way in: fair, and an internal error when nested.
  void lock_fair() {
    base::check(!held_by_this_thread(), "terminal lock taken again by the thread holding it");
    take_lease();
    lock_data();
    release_lease();
  }

 private:
  std::atomic<std::uint32_t> next_ticket_{0};
  std::atomic<std::uint32_t> serving_{0};
  std::mutex data_;
  std::atomic<std::thread::id> owner_{};
};

// A value behind a FairLock.
template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Runs fn(value) under the lock, taken fairly. Calling it again from inside
  // fn (on the same lock) aborts instead of deadlocking.
  template <class F>
  decltype(auto) with_lock(F&& fn) {
    lock_.lock_fair();
    struct Unlock {
      FairLock& l;
      ~Unlock() { l.unlock_data(); }
    } unlock{lock_};
    return std::forward<F>(fn)(value_);
  }

  // The PTY thread's side: it drives the lease and the data lock itself and
  // reaches the value through `unlocked` only while it holds the data lock.
  FairLock& lock() { return lock_; }
  T& unlocked() {
    base::check(lock_.held_by_this_thread(), "terminal state read without its lock");
    return value_;
  }

 private:
  FairLock lock_;
  T value_;
};

}  // namespace vt
