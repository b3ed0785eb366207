/*
 * Builds a pseudo-terminal pair and moves bytes and window sizes through its master side. Opening
 * runs in a fixed order: the master is granted and unlocked before the slave can be opened, then
 * input mode and size are set, so a child started on the slave finds both in place. Reads and
 * writes make one system call each and turn errno into a status, leaving retries and polling to
 * the caller.
 */
#include "os/pty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace os {
namespace {

// TIOCGPTPEER (Linux 4.13) opens the slave from the master without a path
// lookup, so it cannot be raced by a rename under /dev/pts; older kernels
// fall back to the path from ptsname_r.
UniqueFd open_slave(int master) {
  constexpr int flags = O_RDWR | O_NOCTTY | O_CLOEXEC;
#ifdef TIOCGPTPEER
  int fd = ::ioctl(master, TIOCGPTPEER, flags);
  if (fd >= 0) return UniqueFd(fd);
  // Only an errno that can mean the kernel lacks this ioctl leads to the path lookup; another,
  // such as EMFILE, ends the attempt here.
  if (errno != EINVAL && errno != ENOTTY) return UniqueFd();
#endif
  char name[PATH_MAX];
  if (::ptsname_r(master, name, sizeof name) != 0) return UniqueFd();
  return UniqueFd(::open(name, flags));
}

SysResult<void> set_utf8_input(int fd) {
  termios attrs{};
  if (::tcgetattr(fd, &attrs) != 0) return last_error("tcgetattr");
  // With IUTF8, erasing in the kernel's line editing removes a whole multi-byte character instead
  // of its last byte.
  attrs.c_iflag |= IUTF8;
  if (::tcsetattr(fd, TCSANOW, &attrs) != 0) return last_error("tcsetattr");
  return {};
}

winsize to_winsize(WindowSize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  ws.ws_xpixel = size.width_px;
  ws.ws_ypixel = size.height_px;
  return ws;
}

IoStatus classify(int error) {
  switch (error) {
    case EAGAIN: return IoStatus::WouldBlock;
    case EINTR: return IoStatus::Interrupted;
    case EIO: return IoStatus::HungUp;
    default: return IoStatus::Failed;
  }
}

}  // namespace

SysResult<Pty> Pty::open(WindowSize size) {
  // posix_openpt with O_CLOEXEC sets close-on-exec atomically; openpty(3)
  // would leave a window in which a fork on another thread leaks the pair.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return last_error("posix_openpt");
  if (::grantpt(master.get()) != 0) return last_error("grantpt");
  if (::unlockpt(master.get()) != 0) return last_error("unlockpt");
  UniqueFd slave = open_slave(master.get());
  if (!slave) return last_error("open slave");

  Pty pty(std::move(master), std::move(slave));
  if (auto r = set_utf8_input(pty.slave_fd()); !r) return r.error();
  if (auto r = pty.resize(size); !r) return r.error();
  // The current flags are read first so that F_SETFL adds O_NONBLOCK without clearing the others.
  // The slave has its own open file description, so the child's reads and writes still block.
  int flags = ::fcntl(pty.master_fd(), F_GETFL);
  if (flags < 0 || ::fcntl(pty.master_fd(), F_SETFL, flags | O_NONBLOCK) != 0)
    return last_error("fcntl O_NONBLOCK");
  return pty;
}

SysResult<void> Pty::resize(WindowSize size) const {
  winsize ws = to_winsize(size);
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return last_error("TIOCSWINSZ");
  return {};
}

SysResult<WindowSize> Pty::size() const {
  winsize ws{};
  if (::ioctl(master_.get(), TIOCGWINSZ, &ws) != 0) return last_error("TIOCGWINSZ");
  return WindowSize{ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel};
}

IoResult Pty::read(std::span<std::byte> buffer) const {
  // A zero-length read could return 0, which would be taken for a hang-up below.
  if (buffer.empty()) return {};
  ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n), 0};
  if (n == 0) return {IoStatus::HungUp, 0, 0};
  int error = errno;
  return {classify(error), 0, error};
}

IoResult Pty::write(std::span<const std::byte> bytes) const {
  if (bytes.empty()) return {};
  ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
  // A write may be partial: if 4096 bytes are offered and 1000 fit, `count` is 1000 and the caller
  // still holds the other 3096.
  if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n), 0};
  int error = errno;
  return {classify(error), 0, error};
}

}  // namespace os
