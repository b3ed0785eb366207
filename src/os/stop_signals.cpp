#include "os/stop_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace os {
namespace {

constexpr std::array stop_signal_numbers{SIGTERM, SIGHUP, SIGINT};

// The stop signals the process did not start with ignored.
sigset_t watched_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : stop_signal_numbers) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

// Waits for a stop signal or the stop request. After the first signal it
// gives this thread the signals back, unblocked with their default action:
// a process-directed signal reaches a thread that does not block it, so the
// next one ends the process.
void watch_loop(int signals, int stop, const sigset_t& set, const std::function<void(int)>& on_signal) {
  bool fired = false;
  while (true) {
    std::array<pollfd, 2> fds{{{stop, POLLIN, 0}, {signals, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fired ? 1 : 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fired || fds[1].revents == 0) continue;
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    fired = true;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    on_signal(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace

void StopSignals::block() {
  const sigset_t set = watched_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignals::unblock() {
  const sigset_t set = watched_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SysResult<std::unique_ptr<StopSignals>> StopSignals::watch(std::function<void(int)> on_signal) {
  const sigset_t set = watched_set();
  UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals) return SysError{"signalfd", errno};
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return SysError{"eventfd", errno};
  std::unique_ptr<StopSignals> watcher(new StopSignals(std::move(signals), std::move(stop)));
  watcher->thread_ = std::thread([signals = watcher->signals_.get(), stop = watcher->stop_.get(), set,
                                  on_signal = std::move(on_signal)] {
    watch_loop(signals, stop, set, on_signal);
  });
  return watcher;
}

StopSignals::~StopSignals() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

}  // namespace os
