/*
 * Words the errors of the record readers and pairs each with its place in the document.
 * invalid_type describes the value it found through `unexpected`, which leans on `quoted` for
 * strings and on float_text for floats; unknown_field lists the accepted names through
 * expected_list. No state is kept between calls.
 */
#include "config/schema/detail/messages.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace config::detail {
namespace {

// A string as a debug-quoted literal: quotes, backslashes and control
// characters escaped, everything else as written.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Unsigned, so the bytes of multi-byte UTF-8 characters count as 0x80 and up and stay as
    // written; as negative chars they would fall under the `< 0x20` test and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string expected_list(std::span<const std::string_view> names) {
  if (names.empty()) return "nothing";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt gives the shortest digits that read back exactly, maybe with an
  // exponent; spell that out as plain decimal.
  std::string shortest = fmt::format("{}", value);
  std::string sign;
  // The sign comes off first so that `dot` and the mantissa's length count digits only.
  if (shortest.front() == '-') {
    sign = "-";
    shortest.erase(0, 1);
  }
  const std::size_t e = shortest.find('e');
  std::string plain = shortest;
  if (e != std::string::npos) {
    // atoi takes the sign and leading zeros of the exponent as they come: "+20" is 20, "-07" is
    // -7.
    const int exponent = std::atoi(shortest.c_str() + e + 1);
    std::string mantissa = shortest.substr(0, e);
    std::string digits;
    int point = 0;  // digits before the decimal point
    const std::size_t dot = mantissa.find('.');
    if (dot == std::string::npos) {
      digits = mantissa;
      point = static_cast<int>(mantissa.size());
    } else {
      digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
      point = static_cast<int>(dot);
    }
    // For 1.5e-07 the digits are 15 and the point is 1 - 7 = -6, giving "0.", six zeros and 15.
    // For 1e+20 the digit is 1 and the point 21, giving 1 and twenty zeros.
    point += exponent;
    if (point <= 0) {
      plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      plain = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
  }
  // Whole numbers gain their point here, which keeps a float apart from an integer in the message;
  // negative zero ends as "-0.0".
  if (plain.find('.') == std::string::npos) plain += ".0";
  return sign + plain;
}

std::string unexpected(const toml::Value& value) {
  switch (value.kind) {
    case toml::Kind::String: return "string " + quoted(value.text);
    case toml::Kind::Integer: return fmt::format("integer `{}`", value.integer);
    case toml::Kind::Float: return fmt::format("floating point `{}`", float_text(value.number));
    case toml::Kind::Boolean: return fmt::format("boolean `{}`", value.boolean);
    case toml::Kind::Array:
    case toml::Kind::ArrayOfTables: return "sequence";
    case toml::Kind::Datetime:  // presented to a reader as a one-key table
    case toml::Kind::InlineTable:
    case toml::Kind::Table: return "map";
  }
  return "value";
}

ReadError invalid_type(const toml::Value& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", unexpected(value), expected), value.pos};
}

// Expects a value already known to be an Integer, since it prints `integer` without looking at the
// kind; read_unsigned checks that first.
ReadError invalid_value_negative(const toml::Value& value, std::string_view expected) {
  return {fmt::format("invalid value: integer `{}`, expected {}", value.integer, expected), value.pos};
}

// Takes a position rather than a value because the key is at fault: read_record passes the key's
// own position, or the value's for a datetime.
ReadError unknown_field(std::string_view key, toml::Position pos,
                        std::span<const std::string_view> fields) {
  return {fmt::format("unknown field `{}`, expected {}", key, expected_list(fields)), pos};
}

}  // namespace config::detail
