#pragma once
// A font description: what a view asks the text system for. How a family is
// found, how fallbacks are walked and features applied is the text system's.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class FontStyle : std::uint8_t { Normal, Italic };

// An OpenType feature setting such as {"calt", 0}.
struct FontFeature {
  std::array<char, 4> tag{};
  std::uint32_t value = 0;
  friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

inline FontFeature feature(const char (&tag)[5], std::uint32_t value) {
  return {{tag[0], tag[1], tag[2], tag[3]}, value};
}

struct Font {
  std::string family;
  std::vector<FontFeature> features;
  std::vector<std::string> fallbacks;  // in order, for characters the family lacks
  std::uint16_t weight = 400;          // CSS scale: 400 normal, 500 medium, 700 bold
  FontStyle style = FontStyle::Normal;
  friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace ui
