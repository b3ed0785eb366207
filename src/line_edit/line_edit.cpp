/*
 * Edits a one-line text field in response to keystrokes and inserted text. A key becomes a cursor
 * move, a deletion or an insertion; an insertion first removes the selection, then flattens and
 * cuts the new text to the room left. Cursor and anchor are character indexes, converted to byte
 * offsets by scanning the text whenever the string is cut or a selection is reported.
 */
#include "line_edit/line_edit.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::line_edit {
namespace {

// ASCII is answered without a Unicode lookup. Beyond it, letters such as "é" pass as Alphabetic
// and signs such as "²" through the number categories. An underscore is neither, so it separates
// words.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) [[likely]]
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  // Each character takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode_utf8(text, i);
    out.push_back(d.ch);
    i += d.length;
  }
  return out;
}

using unicode::byte_of_character;
using unicode::character_count;

}  // namespace

void LineEdit::delete_range(std::size_t start, std::size_t end) {
  const std::size_t from = byte_of_character(text, start);
  // Keeps the length below from wrapping around if end lies before start; nothing is erased then.
  const std::size_t to = std::max(from, byte_of_character(text, end));
  text.erase(from, to - from);
  cursor = start;
  anchor.reset();
}

std::string one_line(std::string_view typed, std::size_t room) {
  std::string line;
  for (std::size_t i = 0; i < typed.size();) {
    const auto d = unicode::decode_utf8(typed, i);
    const bool control = unicode::is_control(d.ch);
    // A control character is charged one byte, the blank that replaces it, even if its own
    // encoding takes two. With room 3, "ab€" yields "ab": the euro sign needs three bytes and only
    // one is left.
    if (line.size() + (control ? 1 : d.length) > room) break;
    if (control)
      line += ' ';
    else
      line.append(typed.substr(i, d.length));
    i += d.length;
  }
  return line;
}

void LineEdit::insert(std::string_view typed) {
  // Runs before the room is measured, so the bytes of the replaced selection become available to
  // the new text.
  if (anchor && *anchor != cursor) delete_range(std::min(*anchor, cursor), std::max(*anchor, cursor));
  anchor.reset();
  // The inner min stops the subtraction from wrapping when a caller has set a longer text: 5000
  // bytes leave room 0.
  const std::string line = one_line(typed, max_text_bytes - std::min(max_text_bytes, text.size()));
  text.insert(byte_of_character(text, cursor), line);
  cursor += character_count(line);
}

std::optional<ByteRange> LineEdit::selection_range() const {
  if (!anchor || *anchor == cursor) return std::nullopt;
  return ByteRange{byte_of_character(text, std::min(*anchor, cursor)),
                   byte_of_character(text, std::max(*anchor, cursor))};
}

// In "foo  bar", forward from 3 skips both blanks and ends at 8; backward from 5 skips them and
// ends at 0.
std::size_t LineEdit::word_boundary(bool forward) const {
  const std::vector<char32_t> chars = characters(text);
  std::size_t at = std::min(cursor, chars.size());
  if (forward) {
    while (at < chars.size() && !is_alphanumeric(chars[at])) ++at;
    while (at < chars.size() && is_alphanumeric(chars[at])) ++at;
  } else {
    while (at > 0 && !is_alphanumeric(chars[at - 1])) --at;
    while (at > 0 && is_alphanumeric(chars[at - 1])) --at;
  }
  return at;
}

bool LineEdit::handle_key(const ui::Keystroke& key) {
  const ui::Modifiers& mods = key.modifiers;
  const std::size_t n = character_count(text);
  // A cursor left past the end (a caller may set one) acts from the end.
  const std::size_t c = std::min(cursor, n);
  const bool word = mods.control || mods.alt;
  const std::optional<ByteRange> selected = selection_range();
  const std::size_t lo = anchor ? std::min(*anchor, cursor) : c;
  const std::size_t hi = anchor ? std::max(*anchor, cursor) : c;

  // With shift, the first move drops the anchor at the old position and later ones leave it there,
  // so the selection grows or shrinks from a fixed end. Without shift the selection is dropped.
  const auto move_to = [&](std::size_t x) {
    if (mods.shift) {
      if (!anchor) anchor = c;
    } else {
      anchor.reset();
    }
    cursor = x;
    return true;
  };

  const std::string& name = key.key;
  if (name == "a" && mods.control) return move_to(0);
  if (name == "e" && mods.control) return move_to(n);
  if (name == "home") return move_to(0);
  if (name == "end") return move_to(n);
  if (name == "left") {
    if (mods.platform) return move_to(0);
    if (word) return move_to(word_boundary(false));
    const std::size_t x = c == 0 ? 0 : c - 1;
    if (!selected) return move_to(x);
    if (mods.shift) {
      cursor = x;
    } else {
      // A plain arrow collapses the selection to its edge instead of stepping: with anchor 2 and
      // cursor 5, left lands on 2, not 4.
      cursor = lo;
      anchor.reset();
    }
    return true;
  }
  if (name == "right") {
    if (mods.platform) return move_to(n);
    if (word) return move_to(word_boundary(true));
    const std::size_t x = std::min(c + 1, n);
    if (!selected) return move_to(x);
    if (mods.shift) {
      cursor = x;
    } else {
      cursor = hi;
      anchor.reset();
    }
    return true;
  }
  if (name == "backspace") {
    if (selected) {
      delete_range(lo, hi);
    } else if (mods.platform) {
      delete_range(0, c);
    } else if (word) {
      delete_range(word_boundary(false), c);
    } else if (c > 0) {
      delete_range(c - 1, c);
    }
    // The key counts as handled even at the start of the text, so it does not fall through to a
    // binding of the view.
    return true;
  }
  if (name == "delete") {
    if (selected) {
      delete_range(lo, hi);
    } else if (word) {
      delete_range(c, word_boundary(true));
    } else {
      delete_range(c, std::min(c + 1, n));
    }
    return true;
  }
  // Alt does not stop a key from typing its text, while control, platform and function do; such
  // keys, unless handled above, go back to the caller.
  if (!key.text.empty() && !mods.control && !mods.platform && !mods.function) {
    insert(key.text);
    return true;
  }
  return false;
}

}  // namespace zelta::line_edit
