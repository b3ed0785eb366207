#include "terminal/mod/font_size.hpp"

#include <algorithm>

namespace zelta::terminal {
namespace {

// The shaped rows are keyed by size, but a cache full of the old size only
// holds memory until it ages out: drop it at once.
void redraw_at_new_size(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (pane.line_cache) pane.line_cache->clear();
  cx.notify();
}

}  // namespace

void adjust_font_size(TerminalPane& pane, float step, ui::Context<TerminalPane>& cx) {
  pane.font_delta = std::min(max_font_delta, std::max(min_font_delta, pane.font_delta + step));
  redraw_at_new_size(pane, cx);
}

void reset_font_size(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.font_delta = 0.0f;
  redraw_at_new_size(pane, cx);
}

}  // namespace zelta::terminal
