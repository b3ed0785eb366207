#pragma once
// What the pane configures on a terminal; set at creation and changed live
// with Term::set_options.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vt {

enum class CursorShape : std::uint8_t { Block, Underline, Beam, HollowBlock, Hidden };

struct CursorStyle {
  CursorShape shape = CursorShape::Block;
  bool blinking = false;
  friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

// What programs may do with the clipboard through OSC 52.
enum class Osc52 : std::uint8_t { Disabled, OnlyCopy, OnlyPaste, CopyPaste };

// What a shell draws again after a resize: its whole prompt from the prompt
// start (zsh), or only the prompt's last line (bash, whose earlier lines must
// re-wrap as output does, since nothing draws them again).
enum class PromptRedraw : std::uint8_t { Whole, LastLine };

struct Options {
  std::size_t scrollback = 10'000;  // lines of history on the primary screen
  // Characters that end a word for semantic selection and word motions (UTF-8).
  std::string semantic_escape_chars = ",\u2502`|:\"' ()[]{}<>\t";
  CursorStyle cursor_style;                   // used until a program sets one
  std::optional<CursorStyle> vi_cursor_style;  // copy mode; absent: cursor_style
  Osc52 osc52 = Osc52::OnlyCopy;              // store only: reading is refused
  PromptRedraw prompt_redraw = PromptRedraw::Whole;  // of the shell that marks its prompt
};

}  // namespace vt
