/*
 * Turns a TOML value into the index of a name in a list the caller supplies, without knowing which
 * enum the list belongs to. A string is looked up directly; a table must hold exactly one entry,
 * whose key is looked up and whose value must then carry no data. Failures return as a ReadError
 * with the position of the part that caused them.
 */
#include "config/schema/enums.hpp"

#include <fmt/format.h>

#include <optional>

#include "config/schema/detail/messages.hpp"

namespace config {
namespace {

ReadError unknown_variant(std::string_view text, toml::Position pos,
                          std::span<const std::string_view> names) {
  return {fmt::format("unknown variant `{}`, expected {}", text, detail::expected_list(names)), pos};
}

Result<std::size_t> find_name(std::string_view text, toml::Position pos,
                              std::span<const std::string_view> names) {
  // The comparison is exact, so "Bar" does not match "bar".
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return Failure{unknown_variant(text, pos, names)};
}

// The value of a table-form choice carries no data; only an empty container
// is allowed there.
Result<void> check_empty(const toml::Value& v) {
  switch (v.kind) {
    case toml::Kind::Table:
    case toml::Kind::InlineTable:
      if (v.entries.empty()) return {};
      return ReadError{"expected empty table", v.pos};
    case toml::Kind::Array:
      if (v.items.empty()) return {};
      return ReadError{"expected empty table", v.pos};
    case toml::Kind::ArrayOfTables:
      return ReadError{"expected empty array", v.pos};
    default:
      return ReadError{fmt::format("expected table, found {}", toml::kind_name(v.kind)), v.pos};
  }
}

}  // namespace

Result<std::size_t> read_enum(const toml::Value& value, std::span<const std::string_view> names) {
  if (value.kind == toml::Kind::String) return find_name(value.text, value.pos, names);
  if (!value.is_table()) return Failure{ReadError{"wanted string or table", value.pos}};
  if (value.entries.empty())
    return Failure{ReadError{"wanted exactly 1 element, found 0 elements", value.pos}};
  if (value.entries.size() > 1)
    return Failure{ReadError{"wanted exactly 1 element, more than 1 element", value.pos}};
  const toml::Entry& entry = value.entries.front();
  // The key is judged before its value, so { foo = 1 } reports the unknown variant `foo` and not
  // the value. The error points at the key, not at the enclosing table.
  auto index = find_name(entry.key, entry.key_pos, names);
  if (!index) return index;
  if (auto empty = check_empty(entry.value); !empty) return Failure{std::move(empty).error()};
  return index;
}

}  // namespace config
