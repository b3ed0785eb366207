#pragma once
// The stb_image decoder (PNG, JPEG, GIF, BMP), compiled in stb.cpp alone with
// sides capped at max_image_side and its allocations capped per call at what
// the picture's header needs (never over max_decoder_bytes); a JPEG with
// more scans than its components need, or too little data to code every
// block of its frame, is refused before decoding.

#include <optional>
#include <string_view>

#include "codec/image.hpp"

namespace codec::detail {

std::optional<ImageSize> stb_info(std::string_view file);
// The first (for GIF, the only) frame as RGBA.
std::optional<RgbaImage> stb_decode(std::string_view file);


}  // namespace codec::detail
