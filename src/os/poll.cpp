#include "os/poll.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace os {
namespace {

std::uint32_t epoll_mask(Interest interest) {
  auto bits = static_cast<std::uint8_t>(interest);
  std::uint32_t mask = 0;
  if (bits & static_cast<std::uint8_t>(Interest::Read)) mask |= EPOLLIN;
  if (bits & static_cast<std::uint8_t>(Interest::Write)) mask |= EPOLLOUT;
  return mask;
}

SysResult<void> control(int epoll, int op, int fd, std::uint64_t token, Interest interest) {
  epoll_event ev{};
  ev.events = epoll_mask(interest);
  ev.data.u64 = token;
  if (::epoll_ctl(epoll, op, fd, &ev) != 0) return last_error("epoll_ctl");
  return {};
}

int timeout_ms(std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout) return -1;
  if (timeout->count() <= 0) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

}  // namespace

void Waker::wake() {
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  std::uint64_t one = 1;
  // Cannot fail short of the counter overflowing, which one pending wake-up
  // at a time rules out.
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

SysResult<Poller> Poller::create() {
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll) return last_error("epoll_create1");
  UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event) return last_error("eventfd");
  auto waker = std::make_shared<Waker>(std::move(event));
  if (auto r = control(epoll.get(), EPOLL_CTL_ADD, waker->fd_.get(), waker_token, Interest::Read);
      !r)
    return r.error();
  return Poller(std::move(epoll), std::move(waker));
}

SysResult<void> Poller::add(int fd, std::uint64_t token, Interest interest) {
  if (token == waker_token) return SysError{"epoll_ctl", EINVAL};
  return control(epoll_.get(), EPOLL_CTL_ADD, fd, token, interest);
}

SysResult<void> Poller::modify(int fd, std::uint64_t token, Interest interest) {
  if (token == waker_token) return SysError{"epoll_ctl", EINVAL};
  return control(epoll_.get(), EPOLL_CTL_MOD, fd, token, interest);
}

SysResult<void> Poller::remove(int fd) {
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr) != 0) return last_error("epoll_ctl");
  return {};
}

SysResult<void> Poller::wait(std::vector<PollEvent>& events,
                             std::optional<std::chrono::nanoseconds> timeout) {
  events.clear();
  std::array<epoll_event, max_events> raw;
  int n = ::epoll_wait(epoll_.get(), raw.data(), max_events, timeout_ms(timeout));
  if (n < 0) return last_error("epoll_wait");
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = raw[static_cast<std::size_t>(i)];
    if (ev.data.u64 == waker_token) {
      // Drain first, clear after. Cleared first, a wake() landing between
      // the two would set the flag and write, the read would swallow that
      // write, and the flag would stay set: every later wake() would return
      // without writing and the owner would sleep for good. In this order a
      // wake() before the clear finds the flag set and needs no write (the
      // owner looks at its messages after this wait returns); one after it
      // writes. The exchange pairs with the one in wake(): whichever comes
      // second sees the other's side, so a message sent before a skipped
      // write is seen by the owner.
      std::uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(waker_->fd_.get(), &count, sizeof count);
      waker_->pending_.exchange(false, std::memory_order_acq_rel);
      continue;
    }
    events.push_back(PollEvent{ev.data.u64, (ev.events & EPOLLIN) != 0,
                               (ev.events & EPOLLOUT) != 0, (ev.events & EPOLLHUP) != 0,
                               (ev.events & EPOLLERR) != 0});
  }
  return {};
}

}  // namespace os
