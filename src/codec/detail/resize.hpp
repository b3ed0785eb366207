#pragma once
// Scaling a decoded picture down (stb_image_resize, triangle filter).

#include <cstdint>

#include "codec/image.hpp"

namespace codec::detail {

// The size a picture of w × h takes when its larger side must not pass
// `side`: each side × side / larger side, rounded half away from zero, at least 1.
ImageSize fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t side);
// Scales the picture down to fitted_size when its larger side passes `side`;
// false when the scaler could not have its working memory.
bool fit_texture_side(RgbaImage& image, std::uint32_t side);

}  // namespace codec::detail
