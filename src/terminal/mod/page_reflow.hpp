#pragma once
// A markdown page pane laid out again at a new width: its `reflow` renders
// the page on the background executor, and the result comes back to the UI
// thread, where the page is written into its file, the pane takes the new
// copy blocks and its pager reloads.
// Threads: the UI thread, inside updates of the pane; the render runs on the
// background executor with its own copy of `reflow` and returns through a
// weak handle of the pane, so a pane closed meanwhile gets nothing.

#include <cstdint>

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// The pane's grid is now `cols` wide. At most one render runs per pane; a
// width asked for while it runs waits, and only the last one asked for is
// rendered next. A render's result is applied only while its width is still
// the one wanted: a result for a width the pane has since left is dropped
// without writing its page. A restored page's first render that gives no
// page emits PageFailed with the pane's `first_page_error`.
void reflow_page(TerminalPane& pane, std::uint64_t cols, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
