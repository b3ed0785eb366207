#pragma once
// WebP through libwebp's demuxer: the canvas size, the first frame, the EXIF chunk.

#include <optional>
#include <string_view>

#include "codec/image.hpp"

namespace codec::detail {

struct WebpInfo {
  ImageSize size;
  int orientation = 1;
};

std::optional<WebpInfo> webp_info(std::string_view file);
// The first frame painted on the canvas (transparent where it leaves it
// uncovered), not yet turned.
std::optional<RgbaImage> webp_decode(std::string_view file);

}  // namespace codec::detail
