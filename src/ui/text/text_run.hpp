#pragma once
// A styled stretch of text: what shape_line takes for each byte range.

#include <cstddef>
#include <optional>

#include "ui/color.hpp"
#include "ui/font.hpp"

namespace ui {

struct UnderlineStyle {
  Hsla color;
  float thickness_px = 1;
  bool wavy = false;
  friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

struct StrikethroughStyle {
  Hsla color;
  float thickness_px = 1;
  friend bool operator==(const StrikethroughStyle&, const StrikethroughStyle&) = default;
};

// Runs follow each other: the first covers bytes [0, length), the next starts
// where it ends. Runs that stop short of the text are extended by the last
// one; a run boundary inside a UTF-8 sequence moves to the end of it.
struct TextRun {
  std::size_t length = 0;  // bytes
  Font font;
  Hsla color;
  std::optional<Hsla> background;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace ui
