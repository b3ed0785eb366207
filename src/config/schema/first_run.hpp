#pragma once
// The commented config.toml written when none exists yet: every section with
// its built-in values, so the file documents itself.

#include <string_view>

namespace config {

// UTF-8, every line ending in a line feed. Reading it gives default_config()
// except colors.preset, which it sets to "catppuccin-mocha".
std::string_view first_run_text();

}  // namespace config
