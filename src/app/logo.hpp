#pragma once
// The program's logo: a 256×256 RGBA PNG compiled into the binary
// (src/app/assets/logo.png), decoded by a window the first time it shows
// the About panel.

#include <cstdint>
#include <span>

#include "ui/image.hpp"

namespace zelta::app {

std::span<const std::uint8_t> logo_png();
// Null only if the embedded bytes do not decode, which a test rules out.
ui::ImageHandle load_logo();

}  // namespace zelta::app
