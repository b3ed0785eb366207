#pragma once
// Box styles: the flexbox properties the layout engine implements, and what
// painting needs. Sizes are border-box (padding and borders count inside a
// width), as with `box-sizing: border-box`.

#include <cstdint>
#include <optional>
#include <vector>

#include <string>

#include "ui/color.hpp"
#include "ui/font.hpp"
#include "ui/geometry.hpp"
#include "ui/scene.hpp"

namespace ui {

// A length as a style states it. Fraction is a share of the containing
// block's inner size (1 = 100 %); with an indefinite containing block it
// acts as Auto, as in CSS.
struct Length {
  enum class Kind : std::uint8_t { Auto, Px, Rem, Fraction } kind = Kind::Auto;
  float value = 0;
  friend bool operator==(const Length&, const Length&) = default;
};

inline constexpr Length auto_length() { return {}; }
inline constexpr Length px(float v) { return {Length::Kind::Px, v}; }
inline constexpr Length rems(float v) { return {Length::Kind::Rem, v}; }
inline constexpr Length relative(float fraction) { return {Length::Kind::Fraction, fraction}; }
inline constexpr Length full() { return relative(1); }

template <class T>
struct Sides {
  T top{}, right{}, bottom{}, left{};
  friend bool operator==(const Sides&, const Sides&) = default;
};

template <class T>
struct Axes {
  T width{}, height{};
  friend bool operator==(const Axes&, const Axes&) = default;
};

enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden };
enum class Display : std::uint8_t { Flex, None };

struct LayoutStyle {
  Display display = Display::Flex;
  FlexDirection direction = FlexDirection::Row;
  FlexWrap wrap = FlexWrap::NoWrap;
  Axes<Length> gap{px(0), px(0)};  // width: between columns, height: between rows
  float grow = 0;
  float shrink = 1;
  Length basis;
  Axes<Length> size;
  Axes<Length> min_size;
  Axes<Length> max_size;
  Sides<Length> padding{px(0), px(0), px(0), px(0)};
  Sides<Length> margin{px(0), px(0), px(0), px(0)};
  Sides<float> border;  // px
  Align align_items = Align::Stretch;
  std::optional<Align> align_self;
  Justify justify = Justify::Start;
  Position position = Position::Relative;
  Sides<Length> inset;  // Auto where unset
  Axes<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  friend bool operator==(const LayoutStyle&, const LayoutStyle&) = default;
};

enum class CursorStyle : std::uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  ResizeLeftRight,
  ResizeUpDown,
};

struct BoxShadow {
  Hsla color;
  Point offset;
  float blur_radius = 0;
  float spread_radius = 0;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// What text inherits down the element tree; unset fields come from the
// parent.
struct TextStyle {
  std::string family = "JetBrainsMono Nerd Font Mono";
  float size_px = 14;
  std::uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;
  Hsla color{0, 0, 0, 1};
  float line_height_factor = 1.3f;  // of the font size
  std::vector<FontFeature> features;  // inherited with the family
  friend bool operator==(const TextStyle&, const TextStyle&) = default;

  Font font() const {
    Font f;
    f.family = family;
    f.features = features;
    f.weight = weight;
    f.style = style;
    return f;
  }
  float line_height() const { return size_px * line_height_factor; }
};

struct TextStyleRefinement {
  std::optional<std::string> family;
  std::optional<float> size_px;
  std::optional<std::uint16_t> weight;
  std::optional<FontStyle> style;
  std::optional<Hsla> color;
  std::optional<std::vector<FontFeature>> features;
  void apply(TextStyle& t) const {
    if (family) t.family = *family;
    if (features) t.features = *features;
    if (size_px) t.size_px = *size_px;
    if (weight) t.weight = *weight;
    if (style) t.style = *style;
    if (color) t.color = *color;
  }
};

// How a box paints; the part a hover style may change.
struct VisualStyle {
  std::optional<Hsla> background;
  Hsla border_color{0, 0, 0, 0};
  Corners corner_radii;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  std::optional<CursorStyle> cursor;
  TextStyleRefinement text;
};

}  // namespace ui
