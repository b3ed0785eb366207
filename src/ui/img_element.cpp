/*
 * Lays out and paints an image element. Layout hands the window a measuring callback built on the
 * image's pixel size; painting then gets the resulting box, fits the image into it and inserts one
 * sprite in the scene. The sprite refers either to a tile of the shared atlas or to the image
 * itself, depending on the image's sides.
 */
#include "ui/img_element.hpp"

#include <algorithm>

#include "ui/app.hpp"
#include "ui/window.hpp"

namespace ui {

Bounds fit_image(Bounds box, Size image, ObjectFit fit) {
  if (image.width <= 0 || image.height <= 0 || fit == ObjectFit::Fill) return box;
  // A 100x100 image in a 200x100 box has sx 2 and sy 1: Contain takes 1 and leaves 50 free at the
  // left and right, Cover takes 2 and reaches 50 past the top and bottom.
  const float sx = box.size.width / image.width, sy = box.size.height / image.height;
  float scale = 1;
  switch (fit) {
    case ObjectFit::Contain: scale = std::min(sx, sy); break;
    case ObjectFit::Cover: scale = std::max(sx, sy); break;
    case ObjectFit::ScaleDown: scale = std::min({sx, sy, 1.0f}); break;
    case ObjectFit::None:
    case ObjectFit::Fill: break;
  }
  const Size size{image.width * scale, image.height * scale};
  return {{box.origin.x + (box.size.width - size.width) / 2, box.origin.y + (box.size.height - size.height) / 2},
          size};
}

LayoutId Img::request_layout(Window& window, App&) {
  const Size natural = image_ ? Size{static_cast<float>(image_->width()), static_cast<float>(image_->height())}
                              : Size{};
  return window.request_measured_layout(
      layout_, [natural](std::optional<float> width, std::optional<float> height, AvailableSpace, AvailableSpace) {
        if (natural.width <= 0 || natural.height <= 0) return Size{width.value_or(0), height.value_or(0)};
        if (width && height) return Size{*width, *height};
        // A 400x200 image given a width of 120 gets a height of 60.
        if (width) return Size{*width, *width * natural.height / natural.width};
        if (height) return Size{*height * natural.width / natural.height, *height};
        return natural;
      });
}

void Img::paint(Bounds bounds, Window& window, App& app) {
  if (id_) {
    window.push_element_id(*id_);
    // Recorded before the early returns, so an element with an id is known even when it has
    // nothing to paint.
    window.record_element({window.element_path(), bounds, {}, false});
    window.pop_element_id();
  }
  if (!image_ || bounds.size.width <= 0 || bounds.size.height <= 0) return;
  // Small images share the polychrome atlas; a large one would crowd the
  // glyphs out of it (or not fit at all), so it gets a texture of its own.
  const bool own_texture = image_->width() > atlas_image_side || image_->height() > atlas_image_side;
  const auto tile = own_texture ? std::nullopt : app.text_shaper().image_tile(*image_);
  if (!own_texture && !tile) return;
  const Bounds dest =
      fit_image(bounds, {static_cast<float>(image_->width()), static_cast<float>(image_->height())}, fit_);
  // Cover and None may reach past the box: cut there.
  window.push_content_mask(bounds);
  PolychromeSprite sprite;
  sprite.bounds = dest;
  // Must be read before the pop below, while the mask still includes this box.
  sprite.mask = window.content_mask();
  sprite.corner_radii = corner_radii_;
  sprite.opacity = window.opacity();
  if (own_texture) {
    sprite.picture_id = image_->id();
    sprite.picture = image_;
  } else {
    sprite.tile = *tile;
  }
  window.pop_content_mask();
  if (sprite.mask.bounds.size.width <= 0 || sprite.mask.bounds.size.height <= 0) return;
  window.scene_for_painting().insert(sprite);
}

}  // namespace ui
