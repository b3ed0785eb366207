#pragma once
// The two channels between a pane and its PTY thread.
//   PtyMsg: UI thread -> PTY thread (input, answered queries, resize, image
//           settings, forgotten images, shutdown).
//   PaneMsg: PTY thread and the terminal's event listener -> the pane's pump
//            on the UI thread.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "terminal/event_loop/shell_mark.hpp"
#include "terminal/graphics/image_registry.hpp"
#include "terminal/grid_geometry.hpp"
#include "vt/event.hpp"
#include "vt/point.hpp"

namespace zelta::terminal {

namespace pty_msg {
struct Input {
  std::string bytes;  // never empty
};
// The pane answered a query (a colour, the clipboard): its reply waits in
// its place among the replies (replies.hpp) with those behind it.
struct Answered {};
struct Shutdown {};
// The grid the element measured.
using Resize = MeasuredGrid;
struct SetImagesEnabled {
  bool enabled = true;
};
struct ForgetImages {
  std::vector<std::uint32_t> ids;
};
}  // namespace pty_msg

using PtyMsg = std::variant<pty_msg::Input, pty_msg::Shutdown, pty_msg::Resize,
                            pty_msg::SetImagesEnabled, pty_msg::ForgetImages, pty_msg::Answered>;

// The child ended; the raw status as waitpid(2) encodes it. The PTY thread
// reports it itself, before the terminal's Exit.
struct ChildExit {
  int wait_status = 0;
};

// One event of the terminal core, or the child's end.
using TermEvent = std::variant<vt::Event, ChildExit>;

namespace pane_msg {
struct Term {
  TermEvent event;
  // For a query the pane answers: its place among the replies.
  std::uint64_t reply_place = 0;
};
// A shell mark the output scanner took out of the stream, with the cursor
// where the mark was met, after every byte before it reached the core.
struct Shell {
  ShellMark mark;
  std::uint64_t line = 0;  // absolute (terminal/absolute_line.hpp)
  std::uint64_t column = 0;
  bool alt_screen = false;
  // The mark carried the shell's secret: the shell that was started with
  // Zelta's scripts sent it (OutputScanner::mark_token).
  bool tokened = false;
};
// A message for the pane's image store, from the output scanner.
struct Image {
  graphics::ImageMsg msg;
};
// Lines of the primary screen a program erased whole (vt::Term::
// take_erased_lines), in absolute lines, sent before the next mark and at
// the end of a chunk: the pane forgets the marks it kept on them.
struct Erased {
  vt::LineSpan lines;
};
}  // namespace pane_msg

using PaneMsg = std::variant<pane_msg::Term, pane_msg::Shell, pane_msg::Image, pane_msg::Erased>;

// The pump hands at most this many messages to one update of the pane.
inline constexpr std::size_t max_pane_batch = 1024;

}  // namespace zelta::terminal
