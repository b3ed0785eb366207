#pragma once
// A finished sixel picture registered and placed at the cursor, which then
// moves to the start of the line below it.
// Threads: the PTY thread, with the terminal lock held.

#include <vector>

#include "codec/image.hpp"
#include "terminal/graphics/image_registry.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

void place_sixel_image(vt::Term& term, graphics::ImageRegistry& images, codec::RgbaImage picture,
                       std::vector<graphics::ImageMsg>& messages);

}  // namespace zelta::terminal
