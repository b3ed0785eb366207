#pragma once
// LineEdit: a one-line text field as data (text, cursor, selection anchor)
// and the keystrokes that edit it, with the usual desktop conventions. It
// knows nothing of drawing; views draw it and route keys and pastes to it.
//
// Positions count characters (scalar values of the UTF-8 text; a malformed
// byte counts as one), never bytes. A word is a run of letters and digits
// (Unicode Alphabetic or Numeric); everything else separates words.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/keystroke.hpp"

namespace zelta::line_edit {

// Bytes of the text, begin < end.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The most text a field holds: every field is one line drawn whole, and a
// paste of megabytes into one had each frame lay out all of it. Ample for
// a path (PATH_MAX) and for any query.
inline constexpr std::size_t max_text_bytes = 4096;

// What a paste puts into a one-line field: each control character one
// blank, C0, DEL and C1 alike, so a pasted block stays one line and the
// character count, and with it the caret, is what the field shows; and a
// pasted tab or escape sequence cannot land in a name, a command or a query
// unseen. Cut before the whole character that would pass `room` bytes.
std::string one_line(std::string_view typed, std::size_t room);

struct LineEdit {
  // The other end of the selection. Equal to the cursor it selects nothing.
  std::optional<std::size_t> anchor;
  std::string text;     // one line
  std::size_t cursor = 0;  // 0 … number of characters; past the end means the end

  // Applies a key press; false when the key means nothing to a text field
  // (the field is then unchanged), so a binding of the view may take it.
  bool handle_key(const ui::Keystroke& key);

  // Types text at the cursor in place of the selection, made one_line.
  // Text a caller puts in `text` itself (a name being renamed) is left as it
  // is. What would take the text past max_text_bytes is left out, from a
  // whole character on.
  void insert(std::string_view typed);

  // Removes characters start … end−1 (start ≤ end; an index past the end
  // means the end), puts the cursor at start and drops the anchor.
  void delete_range(std::size_t start, std::size_t end);

  // The selected bytes, for drawing and copying; none without a selection.
  std::optional<ByteRange> selection_range() const;

  // From the cursor: forward, past separators and then the next word (its
  // end, or the end of the text); backward, past separators and then the
  // previous word (its start, or 0).
  std::size_t word_boundary(bool forward) const;
};

}  // namespace zelta::line_edit
