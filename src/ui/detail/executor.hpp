#pragma once
// The foreground executor: every coroutine frame of a UI task, its timers and
// the queue of tasks ready to resume. UI thread only; other threads reach it
// through RemoteQueue posts that call wake().
//
// Each suspension gets a fresh token. Whatever resumes a task (a timer, a
// channel, a background result) names the task and the token it was given;
// a stale token (the task was cancelled, or already moved on) is ignored,
// so an awaiter never has to race its own wake-up.

#include <coroutine>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/clock.hpp"

namespace ui::detail {

class RemoteQueue;

class Executor {
 public:
  using TimerKey = std::pair<Instant, std::uint64_t>;

  explicit Executor(std::shared_ptr<RemoteQueue> remote) : remote_(std::move(remote)) {}
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Takes ownership of a root frame (suspended at its start); it first runs
  // on the next run_ready().
  std::uint64_t adopt(std::coroutine_handle<> root);
  void cancel(std::uint64_t task);
  void detach(std::uint64_t task);
  bool is_alive(std::uint64_t task) const { return tasks_.count(task) != 0; }

  // Called from an awaiter's await_suspend.
  std::uint64_t current_task() const { return current_; }
  std::uint64_t suspend_current(std::coroutine_handle<> resume_at);
  void wake(std::uint64_t task, std::uint64_t token);

  TimerKey add_timer(Instant deadline, std::uint64_t task, std::uint64_t token);
  void remove_timer(const TimerKey& key) { timers_.erase(key); }
  std::optional<Instant> next_deadline() const;
  bool fire_due_timers(Instant now);

  // Resumes ready tasks and destroys finished and cancelled frames; true when
  // anything ran.
  bool run_ready();
  bool has_work() const { return !ready_.empty() || !doomed_.empty(); }

  // Destroys every frame, detached ones too (before the entities they hold).
  void destroy_all();
  std::size_t task_count() const { return tasks_.size(); }

  RemoteQueue& remote() { return *remote_; }
  const std::shared_ptr<RemoteQueue>& remote_ptr() const { return remote_; }

  // Background jobs whose results have not come back yet; a test waits for
  // them before it calls the application idle.
  int pending_background = 0;

 private:
  struct Record {
    std::coroutine_handle<> root;
    std::coroutine_handle<> resume_at;
    std::uint64_t wait_token = 0;
    bool cancelled = false;
    bool running = false;
  };
  struct Wait {
    std::uint64_t task;
    std::uint64_t token;
  };
  void destroy(std::uint64_t task);

  std::shared_ptr<RemoteQueue> remote_;
  std::unordered_map<std::uint64_t, Record> tasks_;
  std::deque<Wait> ready_;
  std::vector<std::uint64_t> doomed_;
  std::map<TimerKey, Wait> timers_;
  std::uint64_t next_task_ = 1;
  std::uint64_t next_token_ = 1;
  std::uint64_t next_timer_ = 1;
  std::uint64_t current_ = 0;
};

}  // namespace ui::detail
