#pragma once
// The wording of reading errors, shared by every record reader.

#include <span>
#include <string>
#include <string_view>

#include "config/schema/result.hpp"

namespace config::detail {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

// What was found, as the invalid-type message names it: `string "x"`,
// "integer `5`", "floating point `1.0`", "boolean `true`", "sequence", "map".
std::string unexpected(const toml::Value& value);

// A double as shortest round-trip decimal without an exponent, with ".0"
// for whole numbers; "inf", "-inf", "NaN".
std::string float_text(double value);

ReadError invalid_type(const toml::Value& value, std::string_view expected);
ReadError invalid_value_negative(const toml::Value& value, std::string_view expected);
ReadError unknown_field(std::string_view key, toml::Position pos,
                        std::span<const std::string_view> fields);

}  // namespace config::detail
