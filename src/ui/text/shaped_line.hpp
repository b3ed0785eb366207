#pragma once
// One line of text after shaping: glyphs with positions, the styled runs, and
// the caret stops that map byte indices to x and back. Immutable once built;
// the text system shares it between callers through its frame cache.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/text/font_id.hpp"
#include "ui/text/text_run.hpp"

namespace ui {

struct ShapedGlyph {
  GlyphId id = 0;
  FontId font;
  float x = 0;             // pen position plus the shaper's offset, in px from the line start
  float y = 0;             // offset from the baseline, px, down is positive
  std::size_t index = 0;   // byte offset of the first character of the glyph's cluster
  std::uint32_t run = 0;   // index into ShapedLine::runs
  bool is_emoji = false;   // from a colour face: rasterised into the polychrome atlas
  // A colour glyph wider than this (px, when above 0) is drawn scaled down
  // to it from its left edge, centred on its own middle vertically.
  float max_width = 0;
};

// A byte index a caret may sit at (a character boundary that does not split a
// base character from its marks), and its x.
struct CaretStop {
  std::size_t index = 0;
  float x = 0;
};

struct ShapedLine {
  std::string text;
  float font_size = 0;
  float width = 0;
  float ascent = 0;    // the largest of the faces used, px above the baseline
  float descent = 0;   // px below the baseline
  std::vector<TextRun> runs;  // normalised: lengths sum to text.size()
  std::vector<ShapedGlyph> glyphs;  // in visual order (left to right)
  std::vector<CaretStop> carets;    // ascending; the last is {text.size(), width}

  std::size_t len() const { return text.size(); }

  // x of the caret before byte `index`; an index inside a character or a
  // cluster gives the x of its start, one at or past the end gives `width`.
  float x_for_index(std::size_t index) const;

  // The caret stop of the character under x: nullopt left of the line or at
  // or past its end.
  std::optional<std::size_t> index_for_x(float x) const;

  // The caret stop nearest to x, for placing a cursor at a click.
  std::size_t closest_index_for_x(float x) const;
};

// x_for_index for a walk along a line: indices asked in ascending order
// cost one pass over the carets instead of a search each. An index before
// the last one asked is searched for, so any order gives the same x.
class CaretWalk {
 public:
  explicit CaretWalk(const ShapedLine& line) : line_(line) {}
  float x_for_index(std::size_t index);

 private:
  const ShapedLine& line_;
  std::size_t next_ = 0;  // the first caret past the last index asked
  std::size_t last_ = 0;
};

}  // namespace ui
