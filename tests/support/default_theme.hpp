#pragma once
// The theme a window shows with no configuration: the window tests compare
// screenshot pixels with its colours.

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"

namespace zelta::test {

inline const config::Theme& default_theme() {
  static const config::Theme theme = config::select_preset_name(config::Config{}.colors, true);
  return theme;
}

}  // namespace zelta::test
