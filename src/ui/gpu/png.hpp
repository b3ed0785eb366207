#pragma once
// A small PNG writer for screenshots and test frames: 8-bit RGBA, no
// filtering, zlib's deflate. The input is a rendered frame (premultiplied
// alpha); the file holds straight alpha, as PNG requires.

#include <string>
#include <vector>

#include "ui/gpu/renderer.hpp"
#include "ui/result.hpp"

namespace ui {

std::vector<std::uint8_t> encode_png(const RgbaImage& image);
Result<void> write_png(const std::string& path, const RgbaImage& image);

}  // namespace ui
