/*
 * Binary searches over the ascending caret stops turn byte indices into x and back, while
 * CaretWalk finds the same x by advancing a position kept between calls.
 */
#include "ui/text/shaped_line.hpp"

#include <algorithm>

namespace ui {

float ShapedLine::x_for_index(std::size_t index) const {
  if (carets.empty()) return 0;
  if (index >= text.size()) return width;
  // The stop before the first one past `index` starts its cluster: with stops at 0, 3 and 4, index
  // 2 gives the x of stop 0.
  auto it = std::upper_bound(carets.begin(), carets.end(), index,
                             [](std::size_t i, const CaretStop& c) { return i < c.index; });
  return it == carets.begin() ? 0 : std::prev(it)->x;
}

float CaretWalk::x_for_index(std::size_t index) {
  const std::vector<CaretStop>& carets = line_.carets;
  if (carets.empty()) return 0;
  if (index >= line_.text.size()) return line_.width;
  // The scan below only moves forward, so a smaller index has to restart it.
  if (index < last_) next_ = 0;
  last_ = index;
  while (next_ < carets.size() && carets[next_].index <= index) ++next_;
  return next_ == 0 ? 0 : carets[next_ - 1].x;
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const {
  // Written as !(x >= 0) so that NaN is rejected too.
  if (carets.size() < 2 || !(x >= 0) || x >= width) return std::nullopt;
  // The final stop is the end of the line, not a character.
  auto end = std::prev(carets.end());
  auto it = std::upper_bound(carets.begin(), end, x, [](float v, const CaretStop& c) { return v < c.x; });
  if (it == carets.begin()) return std::nullopt;
  return std::prev(it)->index;
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
  if (carets.empty() || !(x > 0)) return 0;
  if (x >= width) return text.size();
  auto it = std::upper_bound(carets.begin(), carets.end(), x, [](float v, const CaretStop& c) { return v < c.x; });
  if (it == carets.begin()) return carets.front().index;
  if (it == carets.end()) return carets.back().index;
  const CaretStop& before = *std::prev(it);
  // A tie goes to the earlier stop: between 10 and 20, x = 15 picks 10.
  return x - before.x <= it->x - x ? before.index : it->index;
}

}  // namespace ui
