#pragma once
// img(): an image painted from the polychrome atlas, or from a texture of its
// own when a side is larger than atlas_image_side. Without a size it takes
// the image's size in logical pixels; given one side, the other follows the
// image's aspect ratio. How the pixels fill the box is its object fit:
//
//   img(icon).size(px(16))
//   img(photo).w(full()).h(px(120)).object_fit(ObjectFit::Cover).rounded(6)

#include <cstdint>
#include <optional>
#include <string>

#include "ui/element.hpp"
#include "ui/image.hpp"
#include "ui/scene.hpp"
#include "ui/style.hpp"

namespace ui {

enum class ObjectFit : std::uint8_t {
  Contain,    // as large as fits whole, centred (the default)
  Cover,      // fills the box, centred, cut at its edges
  Fill,       // stretched to the box
  ScaleDown,  // like Contain, never larger than the image
  None,       // the image's own size, centred, cut at the box's edges
};

// The largest side of an image drawn from the polychrome atlas.
inline constexpr std::uint32_t atlas_image_side = 1024;

// Where an image of `image` size lands inside `box` for a fit.
Bounds fit_image(Bounds box, Size image, ObjectFit fit);

class Img final : public Element {
 public:
  explicit Img(ImageHandle image) : image_(std::move(image)) {}

  Img id(std::string id) && { return edit([&](Img& i) { i.id_ = std::move(id); }); }
  Img w(Length l) && { return edit([l](Img& i) { i.layout_.size.width = l; }); }
  Img h(Length l) && { return edit([l](Img& i) { i.layout_.size.height = l; }); }
  Img size(Length l) && { return edit([l](Img& i) { i.layout_.size = {l, l}; }); }
  Img grow(float g = 1) && { return edit([g](Img& i) { i.layout_.grow = g; }); }
  Img flex_none() && { return edit([](Img& i) { i.layout_.shrink = 0; }); }
  Img layout_style(const LayoutStyle& s) && { return edit([&s](Img& i) { i.layout_ = s; }); }
  Img object_fit(ObjectFit fit) && { return edit([fit](Img& i) { i.fit_ = fit; }); }
  Img rounded(float r) && { return edit([r](Img& i) { i.corner_radii_ = {r, r, r, r}; }); }

  LayoutId request_layout(Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  template <class F>
  Img edit(F&& f) {
    f(*this);
    return std::move(*this);
  }

  ImageHandle image_;
  std::optional<std::string> id_;
  LayoutStyle layout_;
  ObjectFit fit_ = ObjectFit::Contain;
  Corners corner_radii_;
};

inline Img img(ImageHandle image) { return Img(std::move(image)); }

}  // namespace ui
