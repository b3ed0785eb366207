#include "ui/text/line_wrap.hpp"

#include <string_view>

namespace ui {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Layout adds and subtracts positions in floats, so a box sized to a line's
// own width can come back a few ulps narrower (21.599998 px for 21.6); what
// overshoots by less than a 64th of a pixel still fits.
constexpr float fit_slack_px = 1.0f / 64;

}  // namespace

std::vector<std::size_t> wrap_line(const ShapedLine& line, float width, std::span<const std::string> break_after) {
  std::vector<std::size_t> boundaries;
  const auto& stops = line.carets;
  const auto space_at = [&](std::size_t stop) {
    return stops[stop].index < line.text.size() && is_space(line.text[stops[stop].index]);
  };
  const auto follows_separator = [&](std::size_t byte) {
    const std::string_view before = std::string_view(line.text).substr(0, byte);
    for (const std::string& separator : break_after)
      if (!separator.empty() && before.ends_with(separator)) return true;
    return false;
  };
  std::size_t row_start = 0;              // stop where the current row begins
  std::size_t break_stop = 0;  // first stop after the row's latest spaces; 0 for none
  std::size_t separator_stop = 0;  // the same after spaces that follow a separator
  std::size_t spaces_begin = 0;    // byte where the current run of spaces begins
  bool word_on_row = false;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    if (space_at(i)) {
      if (i == 0 || !space_at(i - 1)) spaces_begin = stops[i].index;
      // Spaces break only after a word: indentation stays with what follows.
      if (word_on_row && !space_at(i + 1)) {
        break_stop = i + 1;
        if (follows_separator(spaces_begin)) separator_stop = i + 1;
      }
      continue;
    }
    word_on_row = true;
    const auto overflows = [&] { return i != row_start && stops[i + 1].x - stops[row_start].x > width; };
    if (!overflows()) continue;
    const std::size_t chosen = separator_stop > row_start ? separator_stop : break_stop;
    if (chosen > row_start) {
      // Everything from the break up to here fitted behind the old start, so
      // only this character can overflow the new row (a word wider than it).
      row_start = chosen;
      boundaries.push_back(stops[row_start].index);
      if (overflows()) {
        row_start = i;
        boundaries.push_back(stops[row_start].index);
      }
    } else {
      row_start = i;
      boundaries.push_back(stops[row_start].index);
    }
    // A later space of the old row is still a place to break the new one.
    if (break_stop <= row_start) break_stop = 0;
    separator_stop = 0;
  }
  return boundaries;
}

std::size_t truncate_line(const ShapedLine& line, float width, float suffix_width) {
  if (line.width <= width + fit_slack_px) return line.len();
  const auto& stops = line.carets;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < stops.size() && stops[i].x + suffix_width <= width + fit_slack_px; ++i) cut = i;
  while (cut > 0 && is_space(line.text[stops[cut - 1].index])) --cut;
  return stops.empty() ? 0 : stops[cut].index;
}

std::size_t truncate_line_start(const ShapedLine& line, float width, float prefix_width) {
  if (line.width <= width + fit_slack_px) return 0;
  for (const CaretStop& stop : line.carets)
    if (stop.index > 0 && line.width - stop.x + prefix_width <= width + fit_slack_px) return stop.index;
  return line.len();
}

}  // namespace ui
