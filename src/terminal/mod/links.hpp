#pragma once
// The pane's side of click targets: the row under the pointer read under the
// terminal lock, paths looked up in the pane's directories through its
// existence cache, and what a click on them does. UI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/click/click_target.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// The target at (column, grid line); the lock is held only to copy the row.
std::optional<click::ResolvedTarget> resolve_click_target(TerminalPane& pane, std::uint64_t column, int line,
                                                          ui::Instant now);

// A URL goes to the desktop as one argument; a directory is revealed in the
// file tree and any other path opened, both by the root view.
void open_click_target(TerminalPane& pane, const click::ClickTarget& target, ui::Context<TerminalPane>& cx);

// The copy block of a rendered page under the cell, when its copy link is there.
std::optional<std::string> copy_block_at(const TerminalPane& pane, std::uint64_t column, int line);
void copy_block_click(TerminalPane& pane, const std::string& block, ui::Context<TerminalPane>& cx);

// A pointer move with no button held over the viewport cell: what is
// hovered now (and with control, its URL as the label). Re-renders only on
// a change.
void update_hovered_link(TerminalPane& pane, std::optional<std::pair<std::uint64_t, std::uint64_t>> cell, bool control,
                         ui::Context<TerminalPane>& cx);

// The pointer left the pane: the hovered link goes.
void on_terminal_hover(TerminalPane& pane, const bool& hovered, ui::Window& window, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
