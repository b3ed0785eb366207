#include "app/logo.hpp"

#include <string_view>

#include "codec/image.hpp"

namespace zelta::app {

ui::ImageHandle load_logo() {
  const auto bytes = logo_png();
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The size announced is only checked against the limits for a file.
  const auto decoded = codec::decode_image(codec::ImageSource{}, 256, 256, file);
  if (!decoded) return nullptr;
  return ui::Image::from_rgba(decoded->width, decoded->height, decoded->pixels);
}

}  // namespace zelta::app
