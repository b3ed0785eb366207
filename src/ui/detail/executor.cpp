#include "ui/detail/executor.hpp"

#include "base/check.hpp"

namespace ui::detail {

Executor::~Executor() { destroy_all(); }

std::uint64_t Executor::adopt(std::coroutine_handle<> root) {
  const std::uint64_t id = next_task_++;
  const std::uint64_t token = next_token_++;
  tasks_.emplace(id, Record{root, root, token});
  ready_.push_back({id, token});
  return id;
}

void Executor::cancel(std::uint64_t task) {
  auto it = tasks_.find(task);
  if (it == tasks_.end() || it->second.cancelled) return;
  it->second.cancelled = true;
  // A running task is destroyed when it next suspends (run_ready checks);
  // a suspended one on the next turn, never inside the caller's destructor.
  if (!it->second.running) doomed_.push_back(task);
}

void Executor::detach(std::uint64_t) {
  // Nothing to record: only a live Task handle can cancel, and detaching
  // drops the handle without cancelling.
}

std::uint64_t Executor::suspend_current(std::coroutine_handle<> resume_at) {
  base::check(current_ != 0, "awaited outside a UI task");
  Record& rec = tasks_.at(current_);
  rec.resume_at = resume_at;
  rec.wait_token = next_token_++;
  return rec.wait_token;
}

void Executor::wake(std::uint64_t task, std::uint64_t token) {
  auto it = tasks_.find(task);
  if (it == tasks_.end() || it->second.wait_token != token) return;
  ready_.push_back({task, token});
}

Executor::TimerKey Executor::add_timer(Instant deadline, std::uint64_t task, std::uint64_t token) {
  TimerKey key{deadline, next_timer_++};
  timers_.emplace(key, Wait{task, token});
  return key;
}

std::optional<Instant> Executor::next_deadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

bool Executor::fire_due_timers(Instant now) {
  bool fired = false;
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    const Wait w = timers_.begin()->second;
    timers_.erase(timers_.begin());
    wake(w.task, w.token);
    fired = true;
  }
  return fired;
}

bool Executor::run_ready() {
  bool ran = false;
  for (;;) {
    if (!doomed_.empty()) {
      const std::uint64_t task = doomed_.back();
      doomed_.pop_back();
      destroy(task);
      ran = true;
      continue;
    }
    if (ready_.empty()) break;
    const Wait w = ready_.front();
    ready_.pop_front();
    auto it = tasks_.find(w.task);
    if (it == tasks_.end() || it->second.wait_token != w.token) continue;
    Record& rec = it->second;  // unordered_map nodes stay put while others come and go
    rec.wait_token = 0;
    ran = true;
    if (rec.cancelled) {
      destroy(w.task);
      continue;
    }
    const std::uint64_t outer = current_;
    current_ = w.task;
    rec.running = true;
    rec.resume_at.resume();
    rec.running = false;
    current_ = outer;
    if (rec.root.done() || rec.cancelled) destroy(w.task);
  }
  return ran;
}

void Executor::destroy(std::uint64_t task) {
  auto it = tasks_.find(task);
  if (it == tasks_.end()) return;
  const std::coroutine_handle<> root = it->second.root;
  tasks_.erase(it);
  // Frame destructors may cancel other tasks or drop timers: the record is
  // gone first so nothing reaches this one again.
  root.destroy();
}

void Executor::destroy_all() {
  while (!tasks_.empty()) destroy(tasks_.begin()->first);
  ready_.clear();
  doomed_.clear();
  timers_.clear();
}

}  // namespace ui::detail
