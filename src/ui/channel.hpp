#pragma once
// An unbounded multi-producer channel into the UI thread.
//
// Senders are copyable and thread-safe: send() never blocks and wakes the run
// loop when a task is waiting. The Receiver lives on the UI thread:
// `co_await rx.recv()` gives the next value, or nullopt once every sender is
// gone and the queue is drained. Values are destroyed on the UI thread
// unless the receiver was dropped first (then send() returns false and the
// value dies with the sender's call).

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/task.hpp"

namespace ui {

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(App& app);

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  // The task waiting in recv(), if any; 0 when none. A wake is posted at most
  // once per wait.
  std::uint64_t waiting_task = 0;
  std::uint64_t waiting_token = 0;
  bool wake_posted = false;
  std::shared_ptr<RemoteQueue> remote;
  Executor* executor = nullptr;

  // Called with the mutex held; returns the wake to post after unlocking.
  UniqueFunction<void()> take_wake() {
    if (waiting_task == 0 || wake_posted) return {};
    wake_posted = true;
    return [ex = executor, task = waiting_task, token = waiting_token] { ex->wake(task, token); };
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    detail::UniqueFunction<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) wake = state_->take_wake();
    }
    if (wake) state_->remote->post(std::move(wake));
  }

  // False when the receiver is gone.
  bool send(T value) const {
    detail::UniqueFunction<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      wake = state_->take_wake();
    }
    if (wake) state_->remote->post(std::move(wake));
    return true;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>(App& app);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    std::deque<T> drop;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      drop.swap(state_->queue);
    }
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  class RecvAwaiter {
   public:
    explicit RecvAwaiter(detail::ChannelState<T>& state) : state_(&state) {}
    RecvAwaiter(const RecvAwaiter&) = delete;
    RecvAwaiter& operator=(const RecvAwaiter&) = delete;
    ~RecvAwaiter() {
      if (!registered_) return;
      std::lock_guard lock(state_->mutex);
      state_->waiting_task = 0;
    }
    bool await_ready() {
      std::lock_guard lock(state_->mutex);
      return !state_->queue.empty() || state_->senders == 0;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      detail::Executor& ex = *state_->executor;
      const std::uint64_t task = ex.current_task();
      const std::uint64_t token = ex.suspend_current(h);
      std::lock_guard lock(state_->mutex);
      // A value or the last sender's drop may have come in since await_ready.
      if (!state_->queue.empty() || state_->senders == 0) {
        ex.wake(task, token);  // consume the token we just took
        return true;
      }
      state_->waiting_task = task;
      state_->waiting_token = token;
      state_->wake_posted = false;
      registered_ = true;
      return true;
    }
    std::optional<T> await_resume() {
      std::lock_guard lock(state_->mutex);
      if (registered_) state_->waiting_task = 0;
      registered_ = false;
      if (state_->queue.empty()) return std::nullopt;
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }

   private:
    detail::ChannelState<T>* state_;
    bool registered_ = false;
  };

  // One receiver, one waiting task at a time.
  RecvAwaiter recv() { return RecvAwaiter(*state_); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>(App& app);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(App& app) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->executor = &detail::executor_of(app);
  state->remote = state->executor->remote_ptr();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ui
