#pragma once
// The faces built into the binary: JetBrains Mono in four styles, and the
// icon glyphs the chrome and the prompt use, which act as the family's own
// fallback so they draw without any system font.

#include <string_view>

namespace ui {

class TextSystem;

inline constexpr std::string_view builtin_family = "JetBrainsMono Nerd Font Mono";

void register_builtin_fonts(TextSystem& text_system);

}  // namespace ui
