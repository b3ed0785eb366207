#include "palette/highlight.hpp"

#include "unicode/utf8.hpp"

namespace zelta::palette {

StyledText highlight_matches(std::string_view text, std::span<const std::size_t> positions,
                             ui::Hsla color) {
  struct Span {
    std::size_t start, length;
  };
  std::vector<Span> characters;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = unicode::decode_utf8(text, i).length;
    characters.push_back({i, length});
    i += length;
  }

  StyledText out{std::string(text), {}};
  const HighlightStyle style{color};
  for (const std::size_t index : positions) {
    if (index >= characters.size()) continue;
    const Span c = characters[index];
    if (!out.highlights.empty() && out.highlights.back().end == c.start)
      out.highlights.back().end = c.start + c.length;
    else
      out.highlights.push_back({c.start, c.start + c.length, style});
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
