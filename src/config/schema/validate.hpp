#pragma once
// Checks that a well-formed configuration must still pass: values the reader
// accepts by type but that make no sense (an unknown preset, an accent that
// is no colour, opacities and thickness out of range).

#include <string>

#include "config/schema/config.hpp"
#include "config/schema/result.hpp"

namespace config {

// Fails with the message of the first failing check. Checks run in a fixed
// order: preset names, ssh accents, inactive opacities, cursor thickness.
Result<void, std::string> validate_config(const Config& config);

}  // namespace config
