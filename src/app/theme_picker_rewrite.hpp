#pragma once
// The theme picker's configuration logic: previewing the selected preset in
// the whole window, and recording a confirmed choice in the running Config
// and in config.toml, edited in place so every other byte keeps its text.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/config_host.hpp"
#include "config/schema/colors.hpp"
#include "config/schema/result.hpp"

namespace app {

// Shows the selected preset, as built in (no overrides), with the current
// Config. Does nothing unless the theme picker is open. The Config is not
// changed.
void preview_preset(ConfigHost& host);

// Makes the selected preset the configured one, writes it into the file at
// `path`, previews it and closes the picker. With follow_system the key for
// the current appearance (preset_dark or preset_light) is set and every other
// colour value kept; otherwise [colors] becomes just the preset. A file that
// cannot be edited or written leaves a sticky error toast; the choice still
// applies to the running window.
void apply_theme_to_config(ConfigHost& host, const std::filesystem::path& path);
// The same for config_path().
void apply_theme_to_config(ConfigHost& host);

// The text of config.toml with the `colors` entry rewritten for `colors` (the
// new [colors] record) after `key` was set to `name`; or the "couldn't edit
// config: {}" message with the editor's full error text.
config::Result<std::string, std::string> rewrite_colors_entry(std::string text,
                                                              const config::ColorsConfig& colors,
                                                              std::string_view key,
                                                              std::string_view name);

}  // namespace app
