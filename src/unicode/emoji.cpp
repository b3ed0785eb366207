#include "unicode/emoji.hpp"

#include <algorithm>
#include <iterator>

namespace unicode {
namespace {

struct EmojiRange {
  char32_t first;
  char32_t last;
};

// Generated: emoji_presentation_table, sorted, disjoint ranges.
#include "emoji_table.inc"

}  // namespace

bool has_emoji_presentation(char32_t cp) {
  if (cp < 0x231A) [[likely]]
    return false;  // the first default emoji is the watch
  const auto* end = std::end(emoji_presentation_table);
  const auto* it = std::upper_bound(std::begin(emoji_presentation_table), end, cp,
                                    [](char32_t c, const EmojiRange& r) { return c < r.first; });
  return it != std::begin(emoji_presentation_table) && cp <= std::prev(it)->last;
}

}  // namespace unicode
