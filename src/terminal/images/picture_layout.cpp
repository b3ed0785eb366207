/*
 * Cells of one screen row merge into runs, and a run that continues a rectangle touched by the row
 * above makes it taller, so a picture shown whole needs a single draw. The builder carries state
 * from row to row, so blank rows must be fed too. picture_draw then joins a rectangle with the
 * store's entry and placement, sizing in device pixels and dividing by `scale` for the logical
 * result.
 */
#include "terminal/images/picture_layout.hpp"

#include <algorithm>
#include <cmath>

namespace zelta::terminal {

// Grows a rectangle only if columns and ids match and the picture rows follow on: placeholder_row
// 2 with height 3 takes a run at 5. Indices are kept because push_back may move the elements.
void PlaceholderRects::end_run(const PlaceholderRect& run) {
  for (std::size_t i : touched_previous_) {
    PlaceholderRect& r = rects_[i];
    if (r.col == run.col && r.width == run.width && r.image_id == run.image_id && r.placement_id == run.placement_id &&
        r.placeholder_col == run.placeholder_col && run.placeholder_row == r.placeholder_row + r.height) {
      ++r.height;
      touched_now_.push_back(i);
      return;
    }
  }
  rects_.push_back(run);
  touched_now_.push_back(rects_.size() - 1);
}

void PlaceholderRects::add_row(const std::vector<std::optional<PlaceholderReading>>& cells) {
  touched_now_.clear();
  std::optional<PlaceholderRect> run;
  for (std::size_t col = 0; col < cells.size(); ++col) {
    const auto& cell = cells[col];
    // Picture columns must follow on too: a run from placeholder_col 4, 3 wide, takes only column
    // 7 next.
    if (run && cell && cell->image_id == run->image_id && cell->placement_id == run->placement_id &&
        cell->row == run->placeholder_row && cell->col == run->placeholder_col + run->width) {
      ++run->width;
      continue;
    }
    if (run) end_run(*run);
    run.reset();
    if (cell) run = PlaceholderRect{row_, col, 1, 1, cell->image_id, cell->placement_id, cell->row, cell->col};
  }
  // A run reaching the last column has no later cell to end it.
  if (run) end_run(*run);
  // A blank row leaves this empty, so nothing joins across the gap.
  touched_previous_ = touched_now_;
  ++row_;
}

namespace {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Disjoint rectangles give size 0, never a negative one.
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

}  // namespace

std::optional<PictureDraw> picture_draw(ImageStore& store, const PlaceholderRect& rect, float origin_x, float origin_y,
                                        float cell_width, float cell_height, float scale) {
  const auto entry = store.images.find(rect.image_id);
  if (entry == store.images.end() || entry->second.state != ImageEntry::State::Decoded) return std::nullopt;
  const graphics::ImagePlacement* placement = nullptr;
  if (const auto it = store.placements.find({rect.image_id, rect.placement_id}); it != store.placements.end()) {
    placement = &it->second;
  } else if (rect.placement_id == 0) {
    // Placement 0 without an exact match takes the image's lowest-numbered one; lower_bound may
    // land on the next image, hence the id check.
    const auto first = store.placements.lower_bound({rect.image_id, 0});
    if (first != store.placements.end() && first->first.first == rect.image_id) placement = &first->second;
  }
  if (!placement) return std::nullopt;
  entry->second.last_drawn = store.draw_tick;

  const float pic_w = static_cast<float>(entry->second.width), pic_h = static_cast<float>(entry->second.height);
  const float src_x = placement->cropped ? static_cast<float>(placement->source_x) : 0;
  const float src_y = placement->cropped ? static_cast<float>(placement->source_y) : 0;
  const float src_w = placement->cropped ? static_cast<float>(placement->source_width) : pic_w;
  const float src_h = placement->cropped ? static_cast<float>(placement->source_height) : pic_h;
  const float dev_cw = cell_width * scale, dev_ch = cell_height * scale;

  float drawn_w, drawn_h, off_x, off_y;
  if (placement->size_mode == graphics::ImagePlacement::SizeMode::CellBox) {
    const float box_w = static_cast<float>(placement->columns) * dev_cw;
    const float box_h = static_cast<float>(placement->rows) * dev_ch;
    // The smaller ratio keeps the proportions: 100x50 in an 80x80 box gives 0.8, so 80x40 with
    // off_y 20.
    float s = std::min(box_w / src_w, box_h / src_h);
    if (std::isnan(s)) s = box_w / src_w;
    drawn_w = s * src_w, drawn_h = s * src_h;
    off_x = (box_w - drawn_w) * 0.5f, off_y = (box_h - drawn_h) * 0.5f;
  } else {
    // Rescales from the placement's stored cell size: 10 then and 15 now makes 40 pixels 60.
    const float fx = dev_cw / placement->cell_width, fy = dev_ch / placement->cell_height;
    off_x = static_cast<float>(placement->offset_x) * fx, off_y = static_cast<float>(placement->offset_y) * fy;
    drawn_w = placement->width * fx, drawn_h = placement->height * fy;
  }
  const float kx = drawn_w / src_w, ky = drawn_h / src_h;
  // Steps back to the picture's own first cell, possibly off screen; float arithmetic lets this go
  // negative.
  const float px = origin_x + (static_cast<float>(rect.col) - rect.placeholder_col) * cell_width;
  const float py = origin_y + (static_cast<float>(rect.row) - rect.placeholder_row) * cell_height;

  PictureDraw draw;
  draw.picture = entry->second.picture;
  // Shifted so the crop's corner, not the picture's, lands at the offset; the clip hides the rest.
  draw.bounds = {px + (off_x - src_x * kx) / scale, py + (off_y - src_y * ky) / scale, pic_w * kx / scale,
                 pic_h * ky / scale};
  const PixelRect cells{origin_x + static_cast<float>(rect.col) * cell_width,
                        origin_y + static_cast<float>(rect.row) * cell_height,
                        static_cast<float>(rect.width) * cell_width, static_cast<float>(rect.height) * cell_height};
  const PixelRect drawn{px + off_x / scale, py + off_y / scale, drawn_w / scale, drawn_h / scale};
  draw.clip = intersect(cells, drawn);
  return draw;
}

}  // namespace zelta::terminal
