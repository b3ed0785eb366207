#include "os/stop_signals.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "os/process.hpp"

namespace os {
namespace {

// Signal masks are the process's: the whole life of the watcher runs in a
// forked child, single-threaded at block() as the program is. The child
// reports through its exit: which step failed, or death by the second SIGTERM.
TEST(StopSignals, TheFirstSignalAsksTheSecondEndsAndIgnoredOnesStayIgnored) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Started ignored, as under nohup: never watched, still ignored.
    ::signal(SIGHUP, SIG_IGN);
    StopSignals::block();
    std::atomic<int> calls{0};
    auto watcher = StopSignals::watch([&](int signal) {
      const char byte = static_cast<char>(signal);
      [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
      ++calls;
    });
    if (!watcher) ::_exit(10);
    // A helper started now gets an empty mask, not the blocked stop signals.
    auto helper = run_captured({"sh", {"-c", "grep SigBlk /proc/self/status"}, {"PATH=/bin:/usr/bin"}, {}});
    if (!helper || helper->output.find("SigBlk:\t0000000000000000") == std::string::npos) ::_exit(11);
    ::kill(::getpid(), SIGHUP);
    ::kill(::getpid(), SIGTERM);
    for (int i = 0; i < 1000 && calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (calls.load() != 1) ::_exit(12);
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::_exit(13);
  }
  ::close(pipe_fds[1]);
  std::string bytes;
  char byte = 0;
  while (::read(pipe_fds[0], &byte, 1) == 1) bytes.push_back(byte);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
      << " (10: no watcher, 11: the helper's mask, 12: no call, 13: the second signal did not end it)";
  EXPECT_EQ(bytes, std::string(1, static_cast<char>(SIGTERM))) << "one call, for SIGTERM, none for the ignored SIGHUP";
}

// Destroying the watcher before any signal joins its thread at once.
TEST(StopSignals, AWatcherWithoutSignalsStopsWhenDestroyed) {
  auto watcher = StopSignals::watch([](int) {});
  ASSERT_TRUE(watcher);
  watcher->reset();
}

}  // namespace
}  // namespace os
