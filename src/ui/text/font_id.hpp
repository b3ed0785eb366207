#pragma once
// Handles the text system gives out for the faces it has loaded.

#include <compare>
#include <cstdint>

namespace ui {

// A face as resolved for a ui::Font (with any synthetic bold or slant), valid
// for the lifetime of the TextSystem that returned it.
struct FontId {
  std::uint32_t value = 0;
  friend auto operator<=>(const FontId&, const FontId&) = default;
};

using GlyphId = std::uint32_t;

}  // namespace ui
