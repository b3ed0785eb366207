#pragma once
// Tasks: C++20 coroutines that run on the UI thread.
//
//   Task t = app.spawn([weak](AsyncApp cx) -> Async<> {
//     co_await cx.timer(std::chrono::milliseconds(8));
//     auto text = co_await cx.background([] { return read_file(); });  // see background()
//     weak.update(cx, [&](View& v, Context<View>& vcx) { v.text = text; vcx.notify(); });
//   });
//
// Rules that keep them safe:
// - The executor owns every frame; a Task is only a cancellation token.
//   Dropping it cancels: the frame is destroyed at the task's next
//   suspension, or on the next loop turn if it is suspended now. detach()
//   lets the task run to its end.
// - spawn() moves the callable into the frame, so its captures live as long
//   as the task. Coroutine parameters are taken by value. Across a co_await a
//   task holds a WeakEntity, never `this` or a reference into a view.
// - An Async<T> may await another Async<T>; keep such chains shallow.
// - An exception escaping a task ends the process with a message.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "ui/clock.hpp"
#include "ui/detail/executor.hpp"
#include "ui/detail/remote_queue.hpp"
#include "ui/detail/unique_function.hpp"

namespace ui {

class App;
template <class T = void>
class Async;

namespace detail {
Executor& executor_of(App& app);
std::shared_ptr<Executor> executor_ptr(App& app);
const Clock& clock_of(App& app);
void submit_background(App& app, UniqueFunction<void()> job);
[[noreturn]] void task_exception();

struct AsyncPromiseBase {
  std::coroutine_handle<> continuation;
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { task_exception(); }
};

template <class T>
struct AsyncPromise : AsyncPromiseBase {
  std::optional<T> value;
  Async<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct AsyncPromise<void> : AsyncPromiseBase {
  Async<void> get_return_object();
  void return_void() {}
};
}  // namespace detail

// A lazily started coroutine. Awaiting it runs it to its end and gives its
// value; spawn() runs one as a task of its own.
template <class T>
class [[nodiscard]] Async {
 public:
  using promise_type = detail::AsyncPromise<T>;

  Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Async& operator=(Async&&) = delete;
  ~Async() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> outer) noexcept {
    handle_.promise().continuation = outer;
    return handle_;
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(*handle_.promise().value);
  }

 private:
  friend promise_type;
  explicit Async(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Async<T> AsyncPromise<T>::get_return_object() {
  return Async<T>(std::coroutine_handle<AsyncPromise<T>>::from_promise(*this));
}
inline Async<void> AsyncPromise<void>::get_return_object() {
  return Async<void>(std::coroutine_handle<AsyncPromise<void>>::from_promise(*this));
}

// The frame the executor owns: it holds the spawned callable and awaits what
// the callable returns.
struct RootTask {
  struct promise_type {
    RootTask get_return_object() {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept { task_exception(); }
  };
  std::coroutine_handle<promise_type> handle;
};

template <class F, class... Args>
RootTask run_owned(F f, Args... args) {
  co_await std::invoke(f, args...);
}
}  // namespace detail

// Cancellation token of a spawned task.
class [[nodiscard]] Task {
 public:
  Task() = default;
  Task(std::shared_ptr<detail::Executor> executor, std::uint64_t id)
      : executor_(std::move(executor)), id_(id) {}
  Task(Task&& other) noexcept
      : executor_(std::move(other.executor_)), id_(std::exchange(other.id_, 0)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      cancel();
      executor_ = std::move(other.executor_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Task() { cancel(); }

  // Lets the task run to its end; the handle no longer controls it.
  void detach() {
    executor_.reset();
    id_ = 0;
  }
  void cancel() {
    if (auto ex = executor_.lock(); ex && id_ != 0) ex->cancel(id_);
    executor_.reset();
    id_ = 0;
  }
  // True until the task has finished or been destroyed.
  bool is_running() const {
    auto ex = executor_.lock();
    return ex && ex->is_alive(id_);
  }

 private:
  std::weak_ptr<detail::Executor> executor_;
  std::uint64_t id_ = 0;
};

class TimerAwaiter {
 public:
  TimerAwaiter(detail::Executor& executor, Instant deadline)
      : executor_(&executor), deadline_(deadline) {}
  TimerAwaiter(const TimerAwaiter&) = delete;
  TimerAwaiter& operator=(const TimerAwaiter&) = delete;
  ~TimerAwaiter() {
    if (key_) executor_->remove_timer(*key_);
  }
  // Even a deadline in the past suspends: a 0 ms timer fires on the next turn.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    const std::uint64_t task = executor_->current_task();
    const std::uint64_t token = executor_->suspend_current(h);
    key_ = executor_->add_timer(deadline_, task, token);
  }
  void await_resume() { key_.reset(); }

 private:
  detail::Executor* executor_;
  Instant deadline_;
  std::optional<detail::Executor::TimerKey> key_;
};

// Runs a callable on the background pool and resumes the awaiting task on
// the UI thread with its result. If the task is cancelled first, the result
// is still destroyed on the UI thread (it travels back through the queue).
template <class F>
class BackgroundAwaiter {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  struct State {
    std::optional<Stored> value;
    std::atomic<bool> abandoned{false};
  };

 public:
  BackgroundAwaiter(App& app, F f) : app_(&app), f_(std::move(f)) {}
  BackgroundAwaiter(const BackgroundAwaiter&) = delete;
  BackgroundAwaiter& operator=(const BackgroundAwaiter&) = delete;
  ~BackgroundAwaiter() {
    if (state_) state_->abandoned.store(true, std::memory_order_relaxed);
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    detail::Executor& ex = detail::executor_of(*app_);
    const std::uint64_t task = ex.current_task();
    const std::uint64_t token = ex.suspend_current(h);
    state_ = std::make_shared<State>();
    ++ex.pending_background;
    detail::submit_background(
        *app_, [state = state_, f = std::move(f_), remote = ex.remote_ptr(), exp = &ex, task,
                token]() mutable {
          if (!state->abandoned.load(std::memory_order_relaxed)) {
            if constexpr (std::is_void_v<R>) {
              f();
              state->value.emplace();
            } else {
              state->value.emplace(f());
            }
          }
          remote->post([state = std::move(state), exp, task, token] {
            --exp->pending_background;
            exp->wake(task, token);
          });
        });
  }
  R await_resume() {
    if constexpr (!std::is_void_v<R>) return std::move(*state_->value);
  }

 private:
  App* app_;
  F f_;
  std::shared_ptr<State> state_;
};

// What a task gets instead of a Context: valid for the whole life of the task
// (frames are destroyed before the application).
class AsyncApp {
 public:
  explicit AsyncApp(App& app) : app_(&app) {}
  App& app() const { return *app_; }
  operator App&() const { return *app_; }

  Instant now() const { return detail::clock_of(*app_).now(); }
  TimerAwaiter timer(Duration after) const {
    return TimerAwaiter(detail::executor_of(*app_), now() + after);
  }
  // g++ 12 mishandles a temporary lambda with a non-trivial capture (a
  // std::string, say) inside the co_await expression itself: the frame ends up
  // freeing a bitwise copy. Name the callable first:
  //   auto job = [path] { return read_file(path); };
  //   auto text = co_await cx.background(std::move(job));
  template <class F>
  BackgroundAwaiter<std::decay_t<F>> background(F&& f) const {
    return BackgroundAwaiter<std::decay_t<F>>(*app_, std::forward<F>(f));
  }

 private:
  App* app_;
};

namespace detail {
// f(args..., AsyncApp) -> Async<void>; the callable and args live in the frame.
template <class F, class... Args>
Task spawn_task(App& app, F&& f, Args&&... args) {
  RootTask root = run_owned(std::forward<F>(f), std::forward<Args>(args)..., AsyncApp(app));
  auto ex = executor_ptr(app);
  const std::uint64_t id = ex->adopt(root.handle);
  return Task(std::move(ex), id);
}
}  // namespace detail

}  // namespace ui
