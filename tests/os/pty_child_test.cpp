#include "os/pty_child.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "os/child_session.hpp"

namespace os {
namespace {

using test::read_until_contains;
using test::shell_command;

TEST(PtyChild, StartClosesOurSlaveSoTheMasterHangsUpWithTheChild) {
  auto child = PtyChild::start(shell_command("printf 'x'; exit 3"), {});
  ASSERT_TRUE(child.ok()) << child.error().message();
  EXPECT_EQ(child->pty().slave_fd(), -1);
  EXPECT_EQ(test::read_until_hangup(child->pty()), "x");
  EXPECT_EQ(child->hang_up(), ExitStatus::exited(3));
  EXPECT_EQ(child->hang_up(), std::nullopt);
}

TEST(PtyChild, StartReportsASpawnFailure) {
  auto child = PtyChild::start(Command{"/nonexistent/shell", {}, {}, {}}, {});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().code, ENOENT);
}

TEST(PtyChild, HangUpEndsAChildThatObeysSighup) {
  auto child = PtyChild::start(shell_command("printf ready; exec sleep 60"), {});
  ASSERT_TRUE(child.ok());
  read_until_contains(child->pty(), "ready");
  EXPECT_EQ(child->hang_up(), ExitStatus::signaled(SIGHUP));
}

// The closing sequence of a terminal session: SIGHUP through the pidfd, a
// watchdog on another thread that sends SIGKILL after a grace of 300 ms, and
// a wait that reaps.
TEST(PtyChild, ChildThatIgnoresSighupIsEndedByTheWatchdog) {
  auto child = PtyChild::start(shell_command("trap '' HUP; printf ready; exec sleep 60"), {});
  ASSERT_TRUE(child.ok());
  read_until_contains(child->pty(), "ready");
  auto watchdog = child->process().duplicate();
  ASSERT_TRUE(watchdog.ok());
  std::thread kill([watchdog = std::move(watchdog).value()] {
    if (!watchdog.ended_within(std::chrono::milliseconds(300))) {
      [[maybe_unused]] auto sent = watchdog.signal(SIGKILL);
    }
  });
  EXPECT_EQ(child->hang_up(), ExitStatus::signaled(SIGKILL));
  kill.join();
}

TEST(PtyChild, DroppingReapsTheChild) {
  std::optional<Process> observer;
  {
    auto child = PtyChild::start(shell_command("printf ready; read line"), {});
    ASSERT_TRUE(child.ok());
    read_until_contains(child->pty(), "ready");
    observer.emplace(child->process().duplicate().value());
  }
  // Reaped by the drop: nothing is left to wait for, and no signal lands.
  auto waited = observer->try_wait();
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().code, ECHILD);
  EXPECT_EQ(observer->signal(SIGTERM).error().code, ESRCH);
}

}  // namespace
}  // namespace os
