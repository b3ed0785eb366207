#pragma once
// Turning what the PTY thread reports into pane state, replies to the shell,
// timers and TerminalEvents. UI thread only, inside the pane's update.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/theme/theme.hpp"
#include "terminal/event_loop/messages.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "vt/cell.hpp"

namespace zelta::terminal {

// The title a pane shows until its shell sets one.
inline constexpr std::string_view default_title = "zelta";

// Runs each message to completion, in arrival order.
void handle_terminal_event(TerminalPane& pane, std::vector<PaneMsg> batch,
                           ui::Context<TerminalPane>& cx);

// The exit code of a waitpid(2) status; absent unless the child exited
// normally.
std::optional<std::int32_t> exit_code_of(int wait_status);

// The theme's answer to a colour query: 0..255 the palette, 256 foreground,
// 257 background, 258 cursor, anything higher the foreground.
vt::Rgb requested_color(std::size_t index, const config::Theme& theme);

}  // namespace zelta::terminal
