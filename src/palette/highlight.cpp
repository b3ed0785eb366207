#include "palette/highlight.hpp"

#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::palette {

StyledText highlight_matches(std::string_view text, std::span<const std::size_t> positions, ui::Hsla color,
                             ui::Hsla escape_color) {
  // Each source character's bytes in the shown text, and whether it is a
  // stand-in.
  struct Span {
    std::size_t start, length;
    bool escaped;
  };
  std::vector<Span> characters;
  StyledText out;
  out.text.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    const std::string stand_in = unicode::stand_in(text, i, true);
    // The start is taken before appending, so it is an offset in the shown text: "a", U+0001, "b"
    // gives spans 0+1, 1+3 and 4+1.
    characters.push_back({out.text.size(), stand_in.empty() ? d.length : stand_in.size(), !stand_in.empty()});
    if (stand_in.empty())
      out.text.append(text.substr(i, d.length));
    else
      out.text += stand_in;
    i += d.length;
  }

  const HighlightStyle matched{color};
  const HighlightStyle escaped{escape_color, 400};
  auto add = [&](const Span& c, const HighlightStyle& style) {
    // Touching runs merge only when styles agree; weights 700 and 400 keep a match apart from an
    // escape even in the same colour.
    if (!out.highlights.empty() && out.highlights.back().end == c.start && out.highlights.back().style == style)
      out.highlights.back().end = c.start + c.length;
    else
      out.highlights.push_back({c.start, c.start + c.length, style});
  };
  // Positions are increasing, so one walk over the characters places both
  // kinds of run in order.
  std::size_t next = 0;
  // A repeated position is skipped at the next index, so it highlights once.
  for (std::size_t index = 0; index < characters.size(); ++index) {
    while (next < positions.size() && positions[next] < index) ++next;
    const bool is_match = next < positions.size() && positions[next] == index;
    if (is_match)
      add(characters[index], matched);
    else if (characters[index].escaped)
      add(characters[index], escaped);
  }
  return out;
}

std::vector<ui::TextRun> StyledText::text_runs(const ui::TextStyle& base) const {
  const auto run = [&](std::size_t length, const HighlightStyle* h) {
    ui::TextRun r;
    r.length = length;
    r.font = base.font();
    r.color = base.color;
    if (h) {
      r.font.weight = h->weight;
      r.color = h->color;
    }
    return r;
  };
  std::vector<ui::TextRun> runs;
  // First byte no run covers yet; a highlight 1 to 3 in five bytes yields lengths 1, 2, 2.
  std::size_t at = 0;
  for (const HighlightRun& h : highlights) {
    // Out-of-order or overlapping runs (a caller's own positions) are
    // skipped rather than laid over each other.
    if (h.begin < at || h.end > text.size() || h.end <= h.begin) continue;
    if (h.begin > at) runs.push_back(run(h.begin - at, nullptr));
    runs.push_back(run(h.end - h.begin, &h.style));
    at = h.end;
  }
  if (at < text.size()) runs.push_back(run(text.size() - at, nullptr));
  return runs;
}

}  // namespace zelta::palette
