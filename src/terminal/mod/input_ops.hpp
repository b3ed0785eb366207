#pragma once
// Text that reaches a pane's shell from elsewhere than its keyboard (pastes,
// inserted paths, commands typed for the user), and a new configuration for
// a running pane. UI thread only, inside an update of the pane.

#include <optional>
#include <string>
#include <string_view>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "keymap/actions.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// The bytes a paste sends: line ends become CR as Enter sends them, every
// other control character but tab is removed (pasted data can neither end a
// bracketed paste early, nor cancel it with a signal the pseudo-terminal
// makes of ^C, nor send sequences of its own), and with bracketed paste on
// the text is framed by "\e[200~" and "\e[201~".
std::string paste_bytes(std::string_view text, bool bracketed);

// The text insert_path types before its space: relative to `cwd` (or ".")
// when `absolute` is off and the path lies under it, component by
// component; quoted for the prompt. Absent when the name holds a control
// character (below U+0020 or U+007F..U+009F; invalid UTF-8 counts as
// U+FFFD).
std::optional<std::string> prompt_path_text(std::string_view path, const std::optional<std::string>& cwd,
                                            bool absolute);
inline constexpr std::string_view control_name_notice = "not inserted: the name contains control characters";
inline constexpr std::string_view busy_insert_notice = "not inserted: the shell is busy";

// Copies the bytes to the PTY thread as input (an empty string sends
// nothing; held until an armed startup command is typed) and scrolls the
// view to the bottom. Nothing without a live child; no broadcast, no
// redraw.
void write_to_pty(TerminalPane& pane, std::string_view bytes);

// The pane has the keyboard focus of an active window (`focused`) or not:
// when that changed since the last call and the program asked for focus
// events (mode 1004), it gets CSI I or CSI O. The first call only notes the
// state. Nothing without a live child; the view does not scroll.
void report_focus(TerminalPane& pane, bool focused);

// The paste of the clipboard or the primary selection. Dropped while copy
// mode is on or without a live child; with the broadcast flag it goes out
// once more as BroadcastInput, with the bytes and the text.
void paste_text(TerminalPane& pane, std::string_view text, ui::Context<TerminalPane>& cx);

// A paste into this pane alone, filtered and framed by its own program's
// modes: the bytes sent, or none while copy mode is on or without a live
// child. While input is held for a startup command, the text is held and
// framed when it goes. No broadcast, no redraw.
std::optional<std::string> paste_here(TerminalPane& pane, std::string_view text);

// "terminal::paste": the clipboard's text entries, joined, go to paste_text;
// an empty clipboard or one of pictures only does nothing.
void on_terminal_paste(TerminalPane& pane, const zelta::Paste& action, ui::Window& window,
                       ui::Context<TerminalPane>& cx);

// Whether the pane's own child, a shell, holds its terminal: at its prompt,
// or running a builtin. A job it started (vim, or `sh -c "vim …"`, whose
// group leader is a shell too) has a process group of its own; a shell that
// exec'd a program has that program's name. Without a live child, false.
bool shell_in_foreground(const TerminalPane& pane);

// Types the path quoted at the prompt, followed by a space; nothing runs.
// A name with control characters is refused with a Notice. With a program
// other than the shell in the foreground (an editor, a pager), which would
// take typed letters as its own commands, the path goes as a bracketed
// paste when the program asked for those, and is otherwise refused with a
// Notice.
void insert_path(TerminalPane& pane, std::string_view path, bool absolute, ui::Context<TerminalPane>& cx);

// A reloaded configuration or a new theme: the pane takes both handles,
// drops its shaped rows, and re-applies the terminal options and the
// images switch only when they changed. What is read only at a shell's
// start stays as it was for the running shell.
void apply_pane_config(TerminalPane& pane, std::shared_ptr<const config::Config> config,
                       std::shared_ptr<const config::Theme> theme, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
