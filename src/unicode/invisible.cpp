#include "unicode/invisible.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>

#include "unicode/width.hpp"

namespace unicode {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
  std::uint8_t value;
};

// Generated: invisible_table (value 1) and join_table (JoinContext flags),
// sorted, disjoint ranges.
#include "invisible_table.inc"

// What a joiner needs to know of the characters beside it.
enum JoinContext : std::uint8_t {
  Pictographic = 1,  // an emoji, or a skin tone that ends one
  Virama = 2,        // joins the consonants around it into a conjunct
  JoinsForward = 4,  // takes a joining form towards the next letter (Arabic, Syriac, N'Ko...)
  JoinsBackward = 8,
  Transparent = 16,  // a mark or format character the joining looks through
};

constexpr char32_t zwnj = 0x200C, zwj = 0x200D;
constexpr char32_t waving_black_flag = 0x1F3F4, cancel_tag = 0xE007F;
// How far a joiner looks back through marks and selectors for the letter or
// emoji it follows; no script stacks more marks on one letter, and a longer
// run shows the joiner written out, which hides nothing.
constexpr int max_look_back = 32;

std::uint8_t range_value(std::span<const CodeRange> table, char32_t c) {
  const auto it =
      std::upper_bound(table.begin(), table.end(), c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != table.begin() && c <= std::prev(it)->last ? std::prev(it)->value : 0;
}

std::uint8_t join_context(char32_t c) { return range_value(join_table, c); }

bool is_tag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// The character that ends just before byte `pos`, and where it starts; a
// byte that no sequence ending at `pos` explains is U+FFFD on its own, as
// decode_utf8 reads it going forward.
struct Before {
  char32_t ch;
  std::size_t start;
};
Before decode_before(std::string_view text, std::size_t pos) {
  for (std::size_t length = 2; length <= 4 && length <= pos; ++length) {
    const Decoded d = decode_utf8(text, pos - length);
    if (d.length == length) return {d.ch, pos - length};
  }
  return {decode_utf8(text, pos - 1).ch, pos - 1};
}

// Whether the joiner or non-joiner at `pos` changes how the text around it
// draws, so that writing it out would break a word or an emoji apart.
bool joiner_draws(std::string_view text, std::size_t pos, const Decoded& joiner) {
  const std::size_t next_pos = pos + joiner.length;
  const char32_t next = next_pos < text.size() ? decode_utf8(text, next_pos).ch : 0;
  const std::uint8_t after = next ? join_context(next) : 0;
  if (pos == 0) return false;
  Before before = decode_before(text, pos);
  // A joiner beside another joiner joins nothing more: each would take the
  // other for its partner, and "name" + two joiners would look like "name".
  const auto is_joiner = [](char32_t c) { return c == zwj || c == zwnj; };
  if (is_joiner(before.ch) || is_joiner(next)) return false;
  if (join_context(before.ch) & Virama) {
    // After a virama a joiner asks for the half form or the chillu, a
    // non-joiner for the visible virama before the next consonant.
    return joiner.ch == zwj || (next && char_width(next) > 0);
  }
  for (int step = 0; (join_context(before.ch) & Transparent) && before.start > 0 && step < max_look_back; ++step)
    before = decode_before(text, before.start);
  const std::uint8_t context = join_context(before.ch);
  if (joiner.ch == zwj && (context & Pictographic) && (after & Pictographic)) return true;  // 👨‍👩‍👧
  const bool forward = context & JoinsForward, backward = after & JoinsBackward;
  // A non-joiner shows where it breaks a join that would happen; a joiner
  // where it gives a letter its joined form without a partner letter.
  return joiner.ch == zwnj ? forward && backward : forward != backward;
}

// The subdivision flags Unicode recommends showing: a waving black flag,
// the tags spelling the region, then a cancel tag. Any other tag sequence
// draws as the bare flag with its text hidden, so only these show raw.
constexpr std::array<std::u32string_view, 3> flag_tags = {U"gbeng", U"gbsct", U"gbwls"};

bool tag_draws(std::string_view text, std::size_t pos) {
  // Back to the first tag of the run (a flag's tags are at most six).
  std::size_t start = pos;
  for (int step = 0; step < 7 && start > 0; ++step) {
    const Before b = decode_before(text, start);
    if (!is_tag(b.ch)) break;
    start = b.start;
  }
  if (start == 0 || decode_before(text, start).ch != waving_black_flag) return false;
  std::u32string spelled;
  std::size_t at = start;
  while (at < text.size() && spelled.size() <= 6) {
    const Decoded d = decode_utf8(text, at);
    if (!is_tag(d.ch)) {
      if (d.ch != cancel_tag) return false;
      return std::find(flag_tags.begin(), flag_tags.end(), spelled) != flag_tags.end();
    }
    spelled += static_cast<char32_t>(d.ch - 0xE0000);
    at += d.length;
  }
  return false;
}

}  // namespace

bool is_invisible_format(char32_t c) {
  if (c < 0xAD) [[likely]]
    return false;  // the first is the soft hyphen
  return range_value(invisible_table, c) != 0;
}

bool is_shown_as_escape(std::string_view text, std::size_t pos) {
  const Decoded d = decode_utf8(text, pos);
  if (d.ch >= 0x80 && d.ch <= 0x9F) return true;
  if (!is_invisible_format(d.ch)) return false;
  if (d.ch == zwj || d.ch == zwnj) return !joiner_draws(text, pos, d);
  if (is_tag(d.ch) || d.ch == cancel_tag) {
    if (d.ch == cancel_tag) {
      // Only the cancel tag that ends a flag's tags draws; a second one is
      // text hidden after the flag.
      if (pos == 0) return true;
      const Before before = decode_before(text, pos);
      return !is_tag(before.ch) || !tag_draws(text, before.start);
    }
    return !tag_draws(text, pos);
  }
  return true;
}

std::string stand_in(std::string_view text, std::size_t pos, bool escapes) {
  const char32_t c = decode_utf8(text, pos).ch;
  if (c < 0x20) return to_utf8(0x2400 + c);
  if (c == 0x7F) return to_utf8(0x2421);
  if (escapes && is_shown_as_escape(text, pos)) return code_point_escape(c);
  return {};
}

std::string with_stand_ins(std::string_view text, bool escapes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    if (const std::string shown = stand_in(text, i, escapes); shown.empty())
      append_utf8(out, d.ch);
    else
      out += shown;
    i += d.length;
  }
  return out;
}

}  // namespace unicode
