#pragma once
// Test support: a real child on a pseudo-terminal, and reading its output
// with generous deadlines (polling, never sleeping a guessed time).

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.hpp"
#include "os/poll.hpp"
#include "os/process.hpp"
#include "os/pty.hpp"

namespace os::test {

inline constexpr std::chrono::seconds deadline{10};

struct ChildSession {
  Pty pty;
  Process process;

  ChildSession(Pty p, Process c) : pty(std::move(p)), process(std::move(c)) {}
  ChildSession(ChildSession&&) = default;
  // A test that failed half-way leaves no child behind; both calls are
  // harmless once the child has been reaped.
  ~ChildSession() {
    if (process.pidfd() < 0) return;
    (void)process.signal(SIGKILL);
    (void)process.wait();
  }
};

inline Command shell_command(std::string script) {
  return Command{"/bin/sh", {"-c", std::move(script)}, Environment::current().entries(), {}};
}

inline std::optional<ChildSession> start(const Command& command, WindowSize size = {}) {
  auto pty = Pty::open(size);
  if (!pty) {
    ADD_FAILURE() << "pty: " << pty.error().message();
    return std::nullopt;
  }
  auto process = spawn(command, pty->slave_fd());
  if (!process) {
    ADD_FAILURE() << process.error().op << ": " << process.error().message();
    return std::nullopt;
  }
  pty->close_slave();
  return ChildSession{std::move(pty).value(), std::move(process).value()};
}

// Reads until `done(output)` holds or the child side hangs up; the output
// read so far either way. Fails the test when the deadline passes.
template <class Done>
std::string read_until(const Pty& pty, Done done, bool* hung_up = nullptr) {
  auto poller = Poller::create();
  EXPECT_TRUE(poller.ok());
  EXPECT_TRUE(poller->add(pty.master_fd(), 0, Interest::Read).ok());
  std::string out;
  std::vector<PollEvent> events;
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!done(out)) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      ADD_FAILURE() << "timed out; output so far: " << out;
      break;
    }
    auto waited = poller->wait(events, left);
    if (!waited && waited.error().code == EINTR) continue;
    // A hang-up may come with output still buffered: read on until the
    // master itself says so.
    char buffer[4096];
    IoResult r = pty.read(std::as_writable_bytes(std::span(buffer)));
    if (r.status == IoStatus::Done) out.append(buffer, r.count);
    if (r.status == IoStatus::HungUp) {
      if (hung_up) *hung_up = true;
      break;
    }
    EXPECT_NE(r.status, IoStatus::Failed) << r.error;
    if (r.status == IoStatus::Failed) break;
  }
  return out;
}

inline std::string read_until_hangup(const Pty& pty) {
  bool hung_up = false;
  std::string out = read_until(pty, [](const std::string&) { return false; }, &hung_up);
  EXPECT_TRUE(hung_up);
  return out;
}

inline std::string read_until_contains(const Pty& pty, std::string_view needle) {
  return read_until(pty, [&](const std::string& out) {
    return out.find(needle) != std::string::npos;
  });
}

// Waits for the pidfd to become readable, then reaps.
inline std::optional<ExitStatus> wait_exit(const Process& process) {
  auto poller = Poller::create();
  EXPECT_TRUE(poller->add(process.pidfd(), 1, Interest::Read).ok());
  std::vector<PollEvent> events;
  auto until = std::chrono::steady_clock::now() + deadline;
  while (events.empty()) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      ADD_FAILURE() << "child did not exit";
      return std::nullopt;
    }
    (void)poller->wait(events, left);
  }
  auto status = process.try_wait();
  EXPECT_TRUE(status.ok());
  if (!status.ok()) return std::nullopt;
  EXPECT_TRUE(status->has_value()) << "pidfd readable but no exit status";
  return status.value();
}

}  // namespace os::test
