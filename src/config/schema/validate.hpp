#pragma once
// Checks that a well-formed configuration must still pass: values the reader
// accepts by type but that make no sense (an unknown preset, an accent that
// is no colour, opacities and thickness out of range).

#include <optional>
#include <string>

#include "config/schema/config.hpp"

namespace config {

// The message of the first failing check, or none. Checks run in a fixed
// order: preset names, ssh accents, inactive opacities, cursor thickness.
std::optional<std::string> validate_config(const Config& config);

}  // namespace config
