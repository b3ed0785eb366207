#pragma once
// The two channels between a pane and its PTY thread.
//   PtyMsg: UI thread -> PTY thread (input, replies, resize, image settings,
//           shutdown).
//   PaneMsg: PTY thread and the terminal's event listener -> the pane's pump
//            on the UI thread.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "terminal/grid_geometry.hpp"
#include "vt/event.hpp"

namespace zelta::terminal {

namespace pty_msg {
struct Input {
  std::string bytes;  // never empty
};
// The pane's answer to a query (a colour, the clipboard): written like input
// but, unlike the user's keys, dropped when too many replies wait.
struct Reply {
  std::string bytes;  // never empty
};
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
                            pty_msg::SetImagesEnabled, pty_msg::ForgetImages, pty_msg::Reply>;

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
};
}  // namespace pane_msg

// Shell marks and image messages join as kinds of their own once the output
// scanner exists; until then the pane hears terminal events only.
using PaneMsg = std::variant<pane_msg::Term>;

// The pump hands at most this many messages to one update of the pane.
inline constexpr std::size_t max_pane_batch = 1024;

}  // namespace zelta::terminal
