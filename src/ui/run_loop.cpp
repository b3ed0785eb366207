// The UI thread's run loop: epoll over the waker (posts from other threads),
// a timerfd armed for the earliest task timer, and the back end's fd.

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/check.hpp"
#include "ui/app.hpp"

namespace ui {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void add(int epoll, int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  base::check(::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0, "epoll_ctl add");
}

// Waits for any of the fds; returns whether the platform fd was readable.
bool wait(int epoll, int platform_fd, int timeout_ms) {
  epoll_event events[8];
  int n;
  do {
    n = ::epoll_wait(epoll, events, 8, timeout_ms);
  } while (n < 0 && errno == EINTR);
  bool platform_ready = false;
  for (int i = 0; i < n; ++i)
    if (events[i].data.fd == platform_fd) platform_ready = true;
  return platform_ready;
}

bool readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

void App::wait_for_wake(std::chrono::milliseconds timeout) {
  Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
  add(epoll.get(), remote_->fd());
  const int pfd = platform_->fd();
  if (pfd >= 0) add(epoll.get(), pfd);
  if (wait(epoll.get(), pfd, static_cast<int>(timeout.count()))) platform_->dispatch_events();
}

void App::run(std::function<void(App&)> on_launch) {
  Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
  Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  base::check(epoll.get() >= 0 && timer.get() >= 0, "epoll and timerfd for the run loop");
  add(epoll.get(), remote_->fd());
  add(epoll.get(), timer.get());
  const int pfd = platform_->fd();
  if (pfd >= 0) add(epoll.get(), pfd);

  quit_ = false;
  on_launch(*this);
  flush_effects();
  while (!quit_) {
    while (!quit_ && run_once()) {
      // Work that keeps coming (results from the pool, a task that goes on
      // turn by turn) must not hold input and exposures back until it ends.
      if (readable(pfd)) platform_->dispatch_events();
    }
    if (quit_) break;
    int timeout_ms = -1;
    if (auto deadline = executor_->next_deadline()) {
      if (clock_->is_real()) {
        // steady_clock is CLOCK_MONOTONIC on Linux, so the deadline arms the
        // timerfd as an absolute time.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            deadline->time_since_epoch())
                            .count();
        itimerspec spec{};
        spec.it_value.tv_sec = ns / 1'000'000'000;
        spec.it_value.tv_nsec = ns % 1'000'000'000;
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
        ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
      } else {
        timeout_ms = 0;  // a fake clock only moves when a test moves it
      }
    }
    if (wait(epoll.get(), pfd, timeout_ms)) platform_->dispatch_events();
    std::uint64_t expirations;
    [[maybe_unused]] auto n = ::read(timer.get(), &expirations, sizeof expirations);
  }
}

}  // namespace ui
