#pragma once
// The first pane's child, started before the application, its window and
// the GPU device exist, so the shell loads while they are made instead of
// after. It runs on its pseudo-terminal at an estimated grid; the first
// pane adopts it (spawn.hpp), resizing the terminal to the grid it really
// gets, and no output is lost meanwhile: the pty buffers it, and a child
// that fills the buffer waits.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/schema/config.hpp"
#include "os/pty_child.hpp"
#include "prompt/compile.hpp"
#include "terminal/grid_geometry.hpp"

namespace zelta::terminal {

class EarlyChild {
 public:
  // What the pane asked for: the command (none: the user's shell) and the
  // working directory. A pane adopts the child only when both match.
  std::optional<std::vector<std::string>> requested;
  std::string cwd;
  std::string session;  // the ZELTA_SESSION the child was given
  std::string mark_token;  // the secret of its shell's marks (PaneCommand)
  MeasuredGrid grid;    // the size it started at
  std::optional<prompt::Shell> integrated;  // the integration script it loads
  std::optional<os::PtyChild> child;        // empty once adopted

  EarlyChild() = default;
  EarlyChild(EarlyChild&&) = default;
  // A child nobody adopted is ended: SIGHUP, and SIGKILL when it is still
  // there after a second, so dropping it never hangs.
  ~EarlyChild();
};

// Starts the child a pane with `config`, `command` and `cwd` would start,
// on a pty of `grid`. None when it cannot start: the pane then tries again
// itself and reports the failure as it always does.
std::shared_ptr<EarlyChild> start_early_child(const config::Config& config,
                                              std::optional<std::vector<std::string>> command,
                                              std::string cwd, const MeasuredGrid& grid);

}  // namespace zelta::terminal
