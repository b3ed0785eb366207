/*
 * Checks that validate_config reports the first rule a configuration breaks, with its exact
 * message, and accepts values on the bounds. Each case is TOML text read through test::read_ok and
 * then validated. Cases that break two rules at once pin the order: a preset is reported before
 * the thickness, preset_dark before preset_light, an accent before an opacity, and an opacity
 * before the thickness.
 */
#include "config/schema/validate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/theme/presets.hpp"
#include "support.hpp"

namespace config {
namespace {

// Built from PRESET_NAMES in its own order, so the expected messages follow when a preset is added
// or moved.
std::string all_presets() {
  std::string out;
  for (std::string_view name : PRESET_NAMES) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

// The name is quoted exactly as configured, which keeps an empty name or a leading space visible,
// as in preset " nord".
std::string unknown(std::string_view key, std::string_view name) {
  return "unknown color " + std::string(key) + " \"" + std::string(name) + "\" — available: " +
         all_presets();
}

// Both opacity settings share this text, so the message does not tell which of them failed.
const std::string opacity_message =
    "window.inactive_pane_opacity / inactive_window_opacity must be between 0.05 and 1.0";
const std::string thickness_message = "cursor.thickness must be between 0 and 1 (a fraction of a cell)";

TEST(ValidateConfig, FirstFailingCheckInOrder) {
  struct Case {
    const char* name;
    std::string toml;
    std::optional<std::string> message;
  };
  // Bounds are inclusive: an opacity of 0.05 passes and 0.04 fails. NaN needs its own cases
  // because it compares false with both bounds, so a test for "below or above" would let it
  // through.
  const Case cases[] = {
      {"Defaults", "", std::nullopt},
      {"EveryPresetNamePasses", "[colors]\npreset = \"zelta\"\npreset_dark = \"nord\"\npreset_light = \"white\"",
       std::nullopt},
      {"PresetIsCaseSensitiveAndBeatsLaterChecks", "[colors]\npreset = \"Nord\"\n[cursor]\nthickness = 2",
       unknown("preset", "Nord")},
      {"EmptyPresetIsQuoted", "[colors]\npreset = \"\"", unknown("preset", "")},
      {"NoTrimming", "[colors]\npreset = \" nord\"", unknown("preset", " nord")},
      {"PresetDarkBeforePresetLight",
       "[colors]\npreset_light = \"day\"\npreset_dark = \"night\"", unknown("preset_dark", "night")},
      {"PresetLight", "[colors]\nfollow_system = true\npreset_light = \"day\"", unknown("preset_light", "day")},
      {"BadAccentNamesTheHost",
       "[[ssh.hosts]]\nmatch = \"ok\"\naccent = \"#fff\"\n[[ssh.hosts]]\nmatch = \"*.prod\"\naccent = \"red\"",
       "ssh.hosts: bad accent \"red\" for \"*.prod\" — use #rrggbb"},
      {"AccentBeforeOpacity",
       "[window]\ninactive_pane_opacity = 0\n[[ssh.hosts]]\nmatch = \"a\"\naccent = \"\"",
       "ssh.hosts: bad accent \"\" for \"a\" — use #rrggbb"},
      {"OpacityLowerBoundIncluded", "[window]\ninactive_pane_opacity = 0.05\ninactive_window_opacity = 1.0",
       std::nullopt},
      {"OpacityBelowBound", "[window]\ninactive_pane_opacity = 0.04", opacity_message},
      {"WindowOpacityAboveBound", "[window]\ninactive_window_opacity = 1.01", opacity_message},
      {"OpacityNaN", "[window]\ninactive_window_opacity = nan", opacity_message},
      {"OpacityBeforeThickness", "[window]\ninactive_pane_opacity = 2\n[cursor]\nthickness = 2",
       opacity_message},
      {"ThicknessBoundsIncluded", "[cursor]\nthickness = 1", std::nullopt},
      {"ThicknessZero", "[cursor]\nthickness = 0", std::nullopt},
      {"ThicknessAbove", "[cursor]\nthickness = 1.5", thickness_message},
      {"ThicknessNegative", "[cursor]\nthickness = -0.1", thickness_message},
      {"ThicknessNaN", "[cursor]\nthickness = nan", thickness_message},
      // Judged elsewhere or not at all: the window's own opacity and colour
      // overrides (a bad override is skipped when the theme is built).
      {"UncheckedValues", "[window]\nopacity = 7\n[colors]\nbackground = \"nope\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate_config(test::read_ok(c.toml));
    // Success becomes an empty optional, so one comparison catches a missing error, an unexpected
    // error and a wrong message.
    EXPECT_EQ(checked.ok() ? std::nullopt : std::optional(checked.error()), c.message);
  }
}

}  // namespace
}  // namespace config
