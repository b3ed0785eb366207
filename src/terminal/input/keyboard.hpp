#pragma once
// Key presses in a terminal pane: where a press goes (search bar, copy mode,
// restart of an exited shell, the shell) and the bytes an xterm-compatible
// program expects for it. Pure functions: the pane's key-down listener reads
// the pane and the terminal modes, calls these, and does the sending.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/schema/enums.hpp"
#include "ui/keystroke.hpp"

namespace zelta::terminal {

// What the encoding reads besides the key itself.
struct KeyModes {
  bool app_cursor = false;  // DECCKM: unmodified arrows, Home and End send SS3
  bool meta = false;        // Alt sends ESC before the character
};

// The modes from the terminal's mode bits (vt::Term::mode()) and the
// shell.option_as_meta setting. Key events do not tell the left Alt from the
// right one, so every setting but "none" makes either Alt a meta key.
KeyModes key_modes(std::uint32_t term_mode, config::OptionAsMeta option_as_meta);

// The bytes for a key press; nullopt when nothing is to be sent (super or
// function held, a key with no encoding). Never an empty string.
std::optional<std::string> encode_key(const ui::Keystroke& key, const KeyModes& modes);

// Where a key press goes, in the order the pane checks.
enum class KeyRoute : std::uint8_t {
  SearchBar,  // search_bar_key decides; the key stops at the pane
  CopyMode,   // the copy-mode key handler; the key stops at the pane
  Respawn,    // Enter on an exited pane: restart the shell, let the key go on
  Ignore,     // leave the key to the listeners further out
  Encode,     // encode_key; send when it yields bytes, else Ignore
};

struct PaneKeyState {
  bool search_open = false;
  bool copy_mode = false;
  bool exited = false;   // the child has ended
  bool has_pty = false;  // a live PtyHandle
};

KeyRoute route_key(const PaneKeyState& pane, const ui::Keystroke& key);

// What a key does while the pane's search bar is open.
enum class SearchKey : std::uint8_t {
  NextOlder,  // scrollback bar, Enter: advance towards older lines
  NextNewer,  // scrollback bar, Shift+Enter: advance towards newer lines
  Commit,     // copy-mode bar ("/" or "?"), Enter: close and keep the search
  Close,      // Escape, or Backspace on an empty query
  EraseLast,  // Backspace: erase_last_char, then re-run the search
  Append,     // append the key's typed text, then re-run the search
  Swallow,    // nothing happens, and the key goes nowhere else
};

SearchKey search_bar_key(const ui::Keystroke& key, bool copy_mode_bar, bool query_empty);

// Removes the last UTF-8 character (not byte) of a non-empty text.
void erase_last_char(std::string& text);

// A plain Enter (no alt, control or shift) typed on the primary screen of a
// shell that has never sent a shell-integration mark records the cursor's
// line as a prompt line, so prompt jumps work without integration.
bool enter_records_prompt_line(const ui::Keystroke& key, bool alt_screen, bool integration_seen);

// The absolute line of the cursor (terminal/absolute_line.hpp): lines the
// scrollback dropped, plus history lines above the screen, plus its screen
// line, a negative screen line counting as 0.
std::uint64_t cursor_absolute_line(std::uint64_t dropped_lines, std::size_t history_size,
                                   int cursor_screen_line);

// ---- Building blocks of the encoding ----

// Cursor-style keys: CSI 1;m <letter> with modifiers, SS3 <letter> in
// application-cursor mode, else CSI <letter>.
std::string format_letter_key(bool has_modifiers, int m, bool app_cursor, char letter);

// Editing and function keys: CSI n;m ~ with modifiers, else CSI n ~.
std::string format_tilde_key(bool has_modifiers, int m, int number);

// What Shift makes of a character on a US keyboard; others come back as is.
char32_t shifted_us_char(char32_t c);

}  // namespace zelta::terminal
