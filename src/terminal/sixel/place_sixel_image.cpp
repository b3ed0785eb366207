/*
 * Registers a decoded picture as raw pixels under a fresh internal id, places it at its pixel
 * size, and then moves the cursor; with images disabled or registration failing it returns early,
 * and the cursor stays where it was.
 */
#include "terminal/sixel/place_sixel_image.hpp"

#include <string>

namespace zelta::terminal {

void place_sixel_image(vt::Term& term, graphics::ImageRegistry& images, codec::RgbaImage picture,
                       std::vector<graphics::ImageMsg>& messages) {
  using namespace graphics;
  if (!images.images_enabled) return;
  ImagePlacement record;
  record.size_mode = ImagePlacement::SizeMode::PixelSize;
  record.width = static_cast<float>(picture.width);
  record.height = static_cast<float>(picture.height);
  record.columns = cells_for(record.width, images.cell_width_px);
  record.rows = cells_for(record.height, images.cell_height_px);
  record.cell_width = images.cell_width_px, record.cell_height = images.cell_height_px;
  const std::uint32_t id = next_internal_image_id(images);
  const std::uint32_t w = picture.width, h = picture.height;
  std::string bytes(picture.pixels.begin(), picture.pixels.end());
  picture.pixels = {};
  if (!register_image(images, id, w, h, {codec::ImageSource::Kind::Raw, true, false}, std::move(bytes), messages))
    return;
  place_image(images, term, id, 0, record, true, messages);
  term.linefeed();
  // A line feed alone keeps the column, so the return to the first column is a step of its own.
  term.carriage_return();
  term.set_pending_wrap(false);
}

}  // namespace zelta::terminal
