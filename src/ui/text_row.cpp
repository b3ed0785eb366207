/*
 * Paints a byte slice of a shaped line in passes that share one horizontal origin and one
 * baseline. The run walker cuts each run to the slice, filters it with a predicate and hands its
 * left and right x to a callback. It runs once before the glyphs and once after them, so both
 * passes get the same edges for the same run.
 */
#include "ui/text_row.hpp"

#include <algorithm>

#include "ui/scene.hpp"
#include "ui/text_shaper.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

// A run's part of the row: bytes [from, to) and its left and right x.
struct RunSpan {
  const TextRun& run;
  float left, right;
};

// Calls `fn` for each run that `wanted` and with bytes inside [begin,
// end), cut to them.
template <class Wanted, class Fn>
void for_each_run(const ShapedLine& line, std::size_t begin, std::size_t end, float x0, Wanted wanted, Fn fn) {
  CaretWalk walk(line);
  std::size_t at = 0;
  for (const TextRun& run : line.runs) {
    // For runs of 5 and 3 bytes and a slice [3, 7), the cuts are [3, 5) and [5, 7). A run wholly
    // outside the slice ends with from >= to and is skipped.
    const std::size_t from = std::max(at, begin), to = std::min(at + run.length, end);
    at += run.length;
    if (from < to && wanted(run)) fn(RunSpan{run, x0 + walk.x_for_index(from), x0 + walk.x_for_index(to)});
  }
}

bool has_background(const TextRun& run) { return run.background.has_value(); }
bool has_decoration(const TextRun& run) { return run.underline || run.strikethrough; }

float baseline_in_row(float top, float line_height, const ShapedLine& line) {
  // In a 20 px row with ascent 12.8 and descent 3.2, the spare 4 px is halved and the baseline
  // lies at top + 14.8.
  return top + (line_height - (line.ascent + line.descent)) / 2 + line.ascent;
}

}  // namespace

void paint_text_row(Window& window, const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                    float line_height) {
  // Where byte 0 of the line would lie, so that byte `begin` lands on origin.x.
  const float x0 = origin.x - line.x_for_index(begin);
  const float baseline = baseline_in_row(origin.y, line_height, line);
  for_each_run(line, begin, end, x0, has_background, [&](const RunSpan& s) {
    Quad q;
    q.bounds = {{s.left, origin.y}, {s.right - s.left, line_height}};
    q.background = *s.run.background;
    window.paint_quad(q);
  });
  window.text_shaper().paint_glyphs(line, begin, end, {origin.x, baseline}, window.scale_factor(),
                                    window.content_mask(), window.opacity(), window.scene_for_painting());
  for_each_run(line, begin, end, x0, has_decoration, [&](const RunSpan& s) {
    if (const auto& u = s.run.underline) {
      Underline paint;
      // With origin.y 0, height 16, baseline 12.8 and thickness 2, min(14.8, 14) picks 14, keeping
      // the line inside the row.
      const float y = std::min(baseline + 2.0f, origin.y + line_height - u->thickness_px);
      paint.bounds = {{s.left, y}, {s.right - s.left, u->thickness_px}};
      paint.color = u->color;
      paint.thickness = u->thickness_px;
      paint.wavy = u->wavy;
      window.paint_underline(paint);
    }
    if (const auto& strike = s.run.strikethrough) {
      Quad q;
      q.bounds = {{s.left, baseline - line.ascent * 0.35f}, {s.right - s.left, strike->thickness_px}};
      q.background = strike->color;
      window.paint_quad(q);
    }
  });
}

}  // namespace ui
