#pragma once
// The [colors] section: which preset, whether to follow the system
// appearance, and single-colour overrides. Every text is kept as written;
// preset names are judged by validation and colours when the theme is built.

#include <optional>
#include <string>

namespace config {

struct ColorsConfig {
  std::optional<std::string> preset;
  std::optional<std::string> preset_dark;
  std::optional<std::string> preset_light;
  bool follow_system = false;
  std::optional<std::string> background;
  std::optional<std::string> foreground;
  std::optional<std::string> cursor;
  std::optional<std::string> selection_bg;
  std::optional<std::string> selection_fg;
  std::optional<std::string> black;
  std::optional<std::string> red;
  std::optional<std::string> green;
  std::optional<std::string> yellow;
  std::optional<std::string> blue;
  std::optional<std::string> magenta;
  std::optional<std::string> cyan;
  std::optional<std::string> white;
  std::optional<std::string> bright_black;
  std::optional<std::string> bright_red;
  std::optional<std::string> bright_green;
  std::optional<std::string> bright_yellow;
  std::optional<std::string> bright_blue;
  std::optional<std::string> bright_magenta;
  std::optional<std::string> bright_cyan;
  std::optional<std::string> bright_white;
  friend bool operator==(const ColorsConfig&, const ColorsConfig&) = default;
};

}  // namespace config
