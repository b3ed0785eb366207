#include "config/schema/detail/readers.hpp"

#include <cmath>
#include <limits>

namespace config::detail {
namespace {

// The nearest float; beyond the float range an infinity. A plain cast of an
// out-of-range double is undefined behaviour.
float to_f32(double d) {
  // Halfway between the largest float and 2^128: from here on, round to inf.
  constexpr double overflow = 340282356779733661637539395458142568448.0;
  if (std::isfinite(d) && std::fabs(d) >= overflow)
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

Result<std::uint64_t> read_unsigned(const toml::Value& v, std::string_view name) {
  if (v.kind != toml::Kind::Integer) return Failure{invalid_type(v, name)};
  if (v.integer < 0) return Failure{invalid_value_negative(v, name)};
  return static_cast<std::uint64_t>(v.integer);
}

}  // namespace

Result<bool> read_bool(const toml::Value& v) {
  if (v.kind != toml::Kind::Boolean) return Failure{invalid_type(v, "a boolean")};
  return v.boolean;
}

Result<float> read_f32(const toml::Value& v) {
  // Out-of-range doubles become infinities, NaN stays NaN: kept as read.
  if (v.kind == toml::Kind::Float) return to_f32(v.number);
  if (v.kind == toml::Kind::Integer) return static_cast<float>(v.integer);
  return Failure{invalid_type(v, "f32")};
}

Result<std::uint64_t> read_u64(const toml::Value& v) { return read_unsigned(v, "u64"); }
Result<std::uint64_t> read_usize(const toml::Value& v) { return read_unsigned(v, "usize"); }

Result<std::string> read_string(const toml::Value& v) {
  if (v.kind != toml::Kind::String) return Failure{invalid_type(v, "a string")};
  return v.text;
}

Result<std::vector<std::string>> read_string_list(const toml::Value& v) {
  return read_list<std::string, read_string>(v);
}

}  // namespace config::detail
