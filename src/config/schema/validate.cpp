/*
 * Judges a finished configuration by its raw fields and changes nothing in it. The checks
 * deliberately skip the clamping accessors of the section records, which would turn a bad number
 * into a good one before it could be reported. The first failing check returns its message, so a
 * configuration with several faults reveals them one at a time, and reaching the end means
 * success.
 */
#include "config/schema/validate.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "config/theme/parse_color.hpp"
#include "config/theme/presets.hpp"

namespace config {

namespace {

std::string preset_list() {
  std::string out;
  for (std::string_view name : PRESET_NAMES) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Both comparisons are false for NaN, so NaN fails.
bool within(float value, float lo, float hi) { return lo <= value && value <= hi; }

}  // namespace

Result<void, std::string> validate_config(const Config& config) {
  const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 3> presets{{
      {"preset", &config.colors.preset},
      {"preset_dark", &config.colors.preset_dark},
      {"preset_light", &config.colors.preset_light},
  }};
  for (const auto& [key, value] : presets) {
    // An absent key passes. A present one must match exactly, so "Nord" fails where "nord" passes,
    // and all three keys are checked whether or not follow_system is on.
    if (*value && find_preset(**value) == nullptr) {
      return fmt::format("unknown color {} \"{}\" — available: {}", key, **value, preset_list());
    }
  }
  for (const SshHost& host : config.ssh.hosts) {
    if (!parse_color(host.accent)) {
      return fmt::format("ssh.hosts: bad accent \"{}\" for \"{}\" — use #rrggbb", host.accent,
                         host.match);
    }
  }
  if (!within(config.window.inactive_pane_opacity, 0.05f, 1.0f) ||
      !within(config.window.inactive_window_opacity, 0.05f, 1.0f)) {
    return "window.inactive_pane_opacity / inactive_window_opacity must be between 0.05 and 1.0";
  }
  if (!within(config.cursor.thickness, 0.0f, 1.0f)) {
    return "cursor.thickness must be between 0 and 1 (a fraction of a cell)";
  }
  return {};
}

}  // namespace config
