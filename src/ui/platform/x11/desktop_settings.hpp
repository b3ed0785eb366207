#pragma once
// What the desktop tells X clients about itself, read from the root
// window's RESOURCE_MANAGER string and the XSETTINGS manager's blob. Pure
// parsers, no server needed; both inputs come from other programs and any
// byte sequence is safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/platform.hpp"

namespace ui::x11 {

// Xft.dpi from X resources ("Xft.dpi:\t144" → 144); none when absent or not
// a positive number.
std::optional<float> xft_dpi(std::string_view resources);

// Device pixels per logical pixel for a dpi (96 is 1), clamped to 0.5–8 so
// a broken setting cannot make windows unusable.
float scale_for_dpi(std::optional<float> dpi);

// One setting of an XSETTINGS blob: a string, or an integer.
struct XSetting {
  std::optional<std::string> text;
  std::optional<std::int32_t> number;
};
std::optional<XSetting> find_xsetting(std::string_view blob, std::string_view name);

// Dark unless the desktop names a theme or colour scheme that is not dark.
Appearance appearance_from_xsettings(std::string_view blob);

}  // namespace ui::x11
