#pragma once
// A pseudo-terminal pair for one terminal session. The master stays with
// Zelta (non-blocking, close-on-exec); the slave is handed to the child by
// os::spawn and then closed here, so that the master sees a hang-up once the
// child side is gone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/sys_result.hpp"
#include "os/unique_fd.hpp"

namespace os {

// The kernel keeps each field in 16 bits (struct winsize).
struct WindowSize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  std::uint16_t width_px = 0;
  std::uint16_t height_px = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

enum class IoStatus : std::uint8_t {
  Done,         // `count` bytes moved (0 only for an empty buffer or a full write side)
  WouldBlock,   // nothing to read or no room to write now
  Interrupted,  // a signal arrived first; try again
  HungUp,       // every slave descriptor is closed (EIO or end of file); not a failure
  Failed,       // anything else: `error` holds the errno
};

struct IoResult {
  IoStatus status = IoStatus::Done;
  std::size_t count = 0;
  int error = 0;
};

class Pty {
 public:
  // Opens a pair with IUTF8 set on the line discipline and the given size.
  // Neither side becomes Zelta's controlling terminal; both are close-on-exec.
  static SysResult<Pty> open(WindowSize size);

  int master_fd() const { return master_.get(); }
  int slave_fd() const { return slave_.get(); }  // -1 once closed
  void close_slave() { slave_.reset(); }
  // Closes both sides; the kernel hangs up the child's side of the terminal
  // (SIGHUP to its foreground group).
  void close() {
    slave_.reset();
    master_.reset();
  }

  SysResult<void> resize(WindowSize size) const;  // TIOCSWINSZ; the child gets SIGWINCH
  SysResult<WindowSize> size() const;

  // Non-blocking reads and writes on the master. After the child side closed,
  // Linux answers reads with EIO: that is reported as HungUp. A poller reports
  // the hang-up while the child's last output may still be buffered, so a
  // reader drains the master until HungUp before it stops watching it.
  IoResult read(std::span<std::byte> buffer) const;
  IoResult write(std::span<const std::byte> bytes) const;

 private:
  Pty(UniqueFd master, UniqueFd slave) : master_(std::move(master)), slave_(std::move(slave)) {}
  UniqueFd master_;
  UniqueFd slave_;
};

}  // namespace os
