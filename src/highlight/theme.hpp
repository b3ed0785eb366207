#pragma once
// Scope-selector themes: rules of comma-separated selectors (each a path of
// scope prefixes, "meta.mapping.key string") mapped to a colour index and
// font-style bits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

inline constexpr std::uint8_t no_colour = 255;
enum FontStyle : std::uint8_t { Bold = 1, Underline = 2, Italic = 4 };

struct Style {
  std::uint8_t colour = no_colour;  // 0-15 the terminal palette, 16 dim, 255 none
  std::uint8_t font = 0;            // FontStyle bits
  friend bool operator==(Style, Style) = default;
};

struct ThemeRule {
  std::string_view selectors;
  Style style;
};

class Theme {
 public:
  explicit Theme(std::span<const ThemeRule> rules);

  // The style of text under `scopes` (outermost first): each scope, outermost
  // to innermost, takes the style of the most specific rule matching it with
  // its ancestors (the later rule on a tie); a scope no rule matches keeps
  // the style of its parent.
  Style style_for(std::span<const std::string> scopes) const;
  // One step of style_for: the style of the innermost of `scopes`, given the
  // style of its parent.
  Style style_of_innermost(std::span<const std::string> scopes, Style parent) const;

 private:
  struct Selector {
    std::vector<std::string> path;  // scope prefixes, outermost first
    std::size_t rule;
  };
  std::vector<Selector> selectors_;
  std::vector<Style> styles_;
};

}  // namespace highlight
