#pragma once
// Reading helpers for the config tests: a document text in, a Config or the
// reading error (message and position) out.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "config/schema/config.hpp"
#include "config/toml/document.hpp"

// Readable failure output for the value types the tests compare.
namespace config {
inline void PrintTo(const Duration& d, std::ostream* os) { *os << d.secs << " s " << d.nanos << " ns"; }
template <ConfigEnum E>
std::ostream& operator<<(std::ostream& os, E e) {
  return os << to_string(e);
}
}  // namespace config

namespace config::toml {
inline void PrintTo(const Position& p, std::ostream* os) { *os << "line " << p.line << ", column " << p.column; }
}  // namespace config::toml

namespace config::test {

inline Config read_ok(std::string_view text) {
  const toml::Parsed parsed = toml::parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  if (!parsed.ok()) return default_config();
  auto config = read_config(*parsed);
  EXPECT_TRUE(config.ok()) << config.error().message;
  return config.ok() ? *config : default_config();
}

// The reading error of a well-formed document that does not read.
inline ReadError read_error(std::string_view text) {
  const toml::Parsed parsed = toml::parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  if (!parsed.ok()) return {"<malformed TOML: " + parsed.error().message + ">", {}};
  auto config = read_config(*parsed);
  EXPECT_FALSE(config.ok()) << "read without error: " << text;
  if (config.ok()) return {"<read without error>", {}};
  return config.error();
}

inline std::string read_message(std::string_view text) { return read_error(text).message; }

}  // namespace config::test
