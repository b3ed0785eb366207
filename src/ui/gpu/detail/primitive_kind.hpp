#pragma once
// The scene's primitive kinds as the renderer numbers them: one pipeline
// each, and the number is the instance buffer's binding in the shaders.

#include <cstdint>

namespace ui::detail {

enum class PrimitiveKind : std::uint8_t { Shadow, Quad, Underline, MonochromeSprite, PolychromeSprite };
inline constexpr int primitive_kind_count = 5;

}  // namespace ui::detail
