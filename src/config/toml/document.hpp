#pragma once
// Our view of a parsed TOML document. The reader underneath keeps tables as
// sorted maps; here every table keeps its entries in file order (by source
// position), and each value says which of the TOML forms it was written in,
// because the configuration rules treat those forms differently.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace config::toml {

enum class Kind : std::uint8_t {
  String,
  Integer,
  Float,     // inf, nan and -0.0 included
  Boolean,
  Datetime,  // offset or local date-time, local date, local time
  Array,          // [a, b, ...]
  ArrayOfTables,  // [[name]] headers
  InlineTable,    // { k = v, ... }
  Table,          // [name] header, dotted keys, or implied by a deeper header
};

// 1-based line and column; the column counts characters, not bytes.
// line 0 means "no position".
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Entry;

struct Value {
  Kind kind = Kind::Table;
  Position pos;
  std::string text;        // String: the content; Datetime: its TOML text
  std::int64_t integer = 0;
  double number = 0;       // Float
  bool boolean = false;
  std::vector<Value> items;    // Array, ArrayOfTables
  std::vector<Entry> entries;  // Table, InlineTable: in file order

  bool is_table() const { return kind == Kind::Table || kind == Kind::InlineTable; }
  bool is_array() const { return kind == Kind::Array || kind == Kind::ArrayOfTables; }
  const Value* find(std::string_view key) const;
};

struct Entry {
  std::string key;
  Position key_pos;
  Value value;
};

struct ParseError {
  std::string message;
  Position pos;
};

// No configuration nests tables and arrays more than a few levels. The reader
// underneath recurses once per level and runs out of stack some ten thousand
// levels down, so text nesting deeper than this is refused before it sees it.
inline constexpr std::size_t max_nesting_depth = 128;

// Parses a whole document; the value is the root table. Malformed TOML, a key
// written twice, invalid UTF-8 and nesting past max_nesting_depth are refused
// with a position.
using Parsed = base::Result<Value, ParseError>;
Parsed parse(std::string_view text);

// "string", "integer", "float", "boolean", "datetime", "array", "table".
std::string_view kind_name(Kind kind);

}  // namespace config::toml
