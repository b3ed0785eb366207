#pragma once
// Where the grid element draws pictures: placeholder cells gathered into
// rectangles, and for each rectangle the whole picture's bounds and the part
// of the window it may cover. Pure geometry over the cells the element
// copied and the pane's image store, so the picture pass is a loop over
// picture_draw results.
// Threads: the UI thread (it reads and marks the store).

#include <cstdint>
#include <optional>
#include <vector>

#include "terminal/graphics/placeholders.hpp"
#include "terminal/images/image_store.hpp"

namespace zelta::terminal {

struct PlaceholderRect {
  std::uint64_t row = 0, col = 0;       // first screen row and column
  std::uint64_t width = 0, height = 0;  // in cells
  std::uint32_t image_id = 0, placement_id = 0;
  std::uint16_t placeholder_row = 0, placeholder_col = 0;  // of the top-left cell, inside the picture
  friend bool operator==(const PlaceholderRect&, const PlaceholderRect&) = default;
};

// Builds rectangles row by row from the top: feed each screen row's
// readings, one per column (nothing for a cell that is no placeholder).
class PlaceholderRects {
 public:
  void add_row(const std::vector<std::optional<PlaceholderReading>>& cells);
  const std::vector<PlaceholderRect>& rects() const { return rects_; }

 private:
  void end_run(const PlaceholderRect& run);
  std::vector<PlaceholderRect> rects_;
  std::vector<std::size_t> touched_previous_, touched_now_;
  std::uint64_t row_ = 0;
};

struct PixelRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PictureDraw {
  ui::ImageHandle picture;
  PixelRect bounds;  // the whole picture, stretched to this
  PixelRect clip;    // what of it may show
};

// The draw for one rectangle, or nothing (picture pending, failed, evicted,
// or no placement to go by). Marks the picture drawn at the store's tick.
// `origin` and `cell` are logical pixels; `scale` the window's factor.
std::optional<PictureDraw> picture_draw(ImageStore& store, const PlaceholderRect& rect, float origin_x, float origin_y,
                                        float cell_width, float cell_height, float scale);

}  // namespace zelta::terminal
