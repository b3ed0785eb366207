#include "os/pty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "os/child_session.hpp"

namespace os {
namespace {

using test::read_until_contains;
using test::read_until_hangup;
using test::shell_command;
using test::start;

TEST(PtyOpen, MasterIsNonBlockingAndBothSidesCloseOnExec) {
  auto pty = Pty::open({});
  ASSERT_TRUE(pty.ok()) << pty.error().message();
  EXPECT_TRUE(::fcntl(pty->master_fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(pty->slave_fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(pty->master_fd(), F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(::fcntl(pty->slave_fd(), F_GETFL) & O_NONBLOCK);

  termios attrs{};
  ASSERT_EQ(::tcgetattr(pty->slave_fd(), &attrs), 0);
  EXPECT_TRUE(attrs.c_iflag & IUTF8);

  std::byte buffer[16];
  EXPECT_EQ(pty->read(buffer).status, IoStatus::WouldBlock);
}

TEST(PtyOpen, SizeIncludesPixelsAndIsSeenFromTheSlave) {
  WindowSize size{40, 300, 4800, 65535};
  auto pty = Pty::open(size);
  ASSERT_TRUE(pty.ok());
  winsize ws{};
  ASSERT_EQ(::ioctl(pty->slave_fd(), TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 40);
  EXPECT_EQ(ws.ws_col, 300);
  EXPECT_EQ(ws.ws_xpixel, 4800);
  EXPECT_EQ(ws.ws_ypixel, 65535);
}

TEST(PtyResize, ChildSeesTheNewSize) {
  auto session = start(shell_command("printf ready; read line; stty size"), {24, 80, 0, 0});
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  WindowSize size{37, 123, 123 * 9, 37 * 18};
  ASSERT_TRUE(session->pty.resize(size).ok());
  EXPECT_EQ(session->pty.size().value(), size);
  std::string_view newline = "\n";
  ASSERT_EQ(session->pty.write(std::as_bytes(std::span(newline))).status, IoStatus::Done);
  EXPECT_NE(read_until_hangup(session->pty).find("37 123"), std::string::npos);
}

// Once the child side is closed Linux fails reads on the master with EIO;
// that ends the session's output and must not look like a failure.
TEST(PtyHangUp, ReadAfterTheChildExitedIsAHangUp) {
  auto session = start(shell_command("printf bye"));
  ASSERT_TRUE(session);
  auto status = test::wait_exit(session->process);
  ASSERT_TRUE(status);
  EXPECT_EQ(read_until_hangup(session->pty), "bye");
  std::byte buffer[16];
  IoResult again = session->pty.read(buffer);
  EXPECT_EQ(again.status, IoStatus::HungUp);
  EXPECT_EQ(again.error, EIO);
}

// The hang-up is reported while the last output is still buffered, and a
// hung-up master stays ready for a level-triggered poller for ever: the owner
// drains it, then stops watching it, after which waits are quiet again.
TEST(PtyHangUp, PollerReportsHangUpUntilTheMasterIsRemoved) {
  auto session = start(shell_command("printf last"));
  ASSERT_TRUE(session);
  ASSERT_TRUE(test::wait_exit(session->process));
  auto poller = Poller::create();
  ASSERT_TRUE(poller.ok());
  ASSERT_TRUE(poller->add(session->pty.master_fd(), 7, Interest::Read).ok());
  std::vector<PollEvent> events;
  ASSERT_TRUE(poller->wait(events, std::chrono::seconds(5)).ok());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].hung_up);
  EXPECT_EQ(read_until_hangup(session->pty), "last");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(poller->wait(events, std::chrono::seconds(5)).ok());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].token, 7u);
    EXPECT_TRUE(events[0].hung_up);
  }
  ASSERT_TRUE(poller->remove(session->pty.master_fd()).ok());
  ASSERT_TRUE(poller->wait(events, std::chrono::nanoseconds::zero()).ok());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace os
