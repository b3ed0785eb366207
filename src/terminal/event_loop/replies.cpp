/*
 * Queues the bytes owed to the child in the order the terminal produced them, and holds back
 * events so they cannot pile up. Plain replies enter ready; a query enters as an empty entry with
 * a nonzero place, which blocks those behind it until answered. Taking replies leaves their bytes
 * counted as pending until they are reported done. Mutexes guard the queue and the waiting event,
 * while shell marks are counted with atomics alone.
 */
#include "terminal/event_loop/replies.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zelta::terminal {
namespace {

constexpr std::string_view core_device_attributes = "\x1b[?6c";
constexpr std::string_view image_device_attributes = "\x1b[?62;4;22c";

}  // namespace

// True leaves `e` with the caller to send; false means it was parked, replacing any older waiting
// one.
bool LatestEvent::offer(vt::Event& e) {
  std::lock_guard lock(mutex_);
  if (!in_flight_) {
    in_flight_ = true;
    return true;
  }
  // Swapped, not assigned: the listener frees the older one, out of the lock.
  if (waiting_) {
    std::swap(*waiting_, e);
  } else {
    waiting_.emplace(std::move(e));
  }
  return false;
}

std::optional<vt::Event> LatestEvent::take() {
  std::lock_guard lock(mutex_);
  in_flight_ = false;
  return std::exchange(waiting_, std::nullopt);
}

bool Replies::reserve(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (pending_ + bytes > max_pending_reply_bytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  pending_ += bytes;
  return true;
}

bool Replies::add(std::string bytes) {
  std::lock_guard lock(mutex_);
  if (pending_ + bytes.size() > max_pending_reply_bytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  pending_ += bytes.size();
  fresh_.push_back({std::move(bytes)});
  return true;
}

// With A, an open query and B queued, this returns only A; once the query is answered, the next
// call returns the answer, then B.
std::vector<std::string> Replies::take() {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  while (!fresh_.empty() && fresh_.front().place == 0) {
    // Empty entries come from queries answered with nothing or refused at the cap.
    if (!fresh_.front().bytes.empty()) out.push_back(std::move(fresh_.front().bytes));
    fresh_.pop_front();
  }
  return out;
}

void Replies::done(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Clamped, since an unsigned count would wrap and refuse later replies.
  pending_ -= std::min(bytes, pending_);
}

std::size_t Replies::pending_bytes() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::optional<std::uint64_t> Replies::begin_request() {
  std::lock_guard lock(mutex_);
  if (requests_ >= max_pane_requests) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  ++requests_;
  const std::uint64_t place = next_place_++;
  fresh_.push_back({std::string(), place});
  return place;
}

bool Replies::answer(std::uint64_t place, std::string bytes) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(fresh_.begin(), fresh_.end(), [&](const Entry& e) { return e.place == place; });
  if (found == fresh_.end()) return false;
  --requests_;
  // Made ready before the cap check, so even a refused answer unblocks the replies behind it.
  found->place = 0;
  if (pending_ + bytes.size() > max_pending_reply_bytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  pending_ += bytes.size();
  found->bytes = std::move(bytes);
  return true;
}

bool Replies::begin_mark() {
  int n = marks_.load(std::memory_order_relaxed);
  do {
    if (n >= max_pending_shell_marks) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  } while (!marks_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  return true;
}

void Replies::end_mark() {
  int n = marks_.load(std::memory_order_relaxed);
  // A failed exchange reloads `n`, so the count never drops below zero.
  while (n > 0 && !marks_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
}

std::string rewrite_device_attributes(std::string bytes, bool images_enabled) {
  // Only a reply that matches in full is swapped.
  if (images_enabled && bytes == core_device_attributes) return std::string(image_device_attributes);
  return bytes;
}

}  // namespace zelta::terminal
