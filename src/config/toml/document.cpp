// The one place that includes toml++: parses with it and copies the result
// into our Value tree, restoring the file order of keys from their positions.

#include "config/toml/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <toml++/toml.h>

#include "config/detail/nesting.hpp"

namespace config::toml {
namespace {

Position position_of(const ::toml::source_region& region) {
  return {region.begin.line, region.begin.column};
}

std::string time_text(const ::toml::time& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  // Whole seconds get no fraction. Otherwise the nanoseconds are padded to nine digits, which
  // keeps leading zeros, and then lose their trailing ones: 1,000,000 ns gives "001000000", then
  // ".001". The value is not zero here, so the trimming loop stops before the string is empty.
  if (t.nanosecond != 0) {
    std::string frac = fmt::format("{:09}", t.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  return out;
}

std::string date_text(const ::toml::date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string date_time_text(const ::toml::date_time& dt) {
  std::string out = date_text(dt.date) + "T" + time_text(dt.time);
  // A local date-time has no offset and gets no suffix, which keeps it distinct from UTC, written
  // with Z.
  if (dt.offset) {
    const int minutes = dt.offset->minutes;
    if (minutes == 0) {
      out += 'Z';
    } else {
      // The sign is taken off first because / and % would both carry it: -330 minutes becomes 330,
      // then 5 and 30, written "-05:30".
      const int magnitude = minutes < 0 ? -minutes : minutes;
      out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return out;
}

// Declared ahead because convert_table and convert call each other, going deeper with each level
// of nesting.
Value convert(const ::toml::node& node);

Value convert_table(const ::toml::table& table) {
  Value out;
  out.kind = table.is_inline() ? Kind::InlineTable : Kind::Table;
  out.pos = position_of(table.source());
  out.entries.reserve(table.size());
  for (const auto& [key, child] : table) {
    out.entries.push_back(Entry{std::string(key.str()), position_of(key.source()), convert(child)});
  }
  // toml++ sorts keys by name; the configuration rules need file order.
  std::stable_sort(out.entries.begin(), out.entries.end(), [](const Entry& a, const Entry& b) {
    // Keys of an inline table often share a line, so the column decides there: in { b = 1, a = 2 }
    // it keeps b ahead of a.
    if (a.key_pos.line != b.key_pos.line) return a.key_pos.line < b.key_pos.line;
    return a.key_pos.column < b.key_pos.column;
  });
  return out;
}

bool is_header_array(const ::toml::array& array) {
  // std::all_of is true for an empty range, so without this line x = [] would count as an array of
  // tables.
  if (array.empty()) return false;
  return std::all_of(array.begin(), array.end(), [](const ::toml::node& n) {
    const auto* t = n.as_table();
    // Tables written under [[name]] headers are not inline, whereas those in [{...}] are; a single
    // inline or non-table element makes the whole a plain array.
    return t != nullptr && !t->is_inline();
  });
}

Value convert(const ::toml::node& node) {
  Value out;
  out.pos = position_of(node.source());
  switch (node.type()) {
    case ::toml::node_type::table:
      return convert_table(*node.as_table());
    case ::toml::node_type::array: {
      const auto& array = *node.as_array();
      out.kind = is_header_array(array) ? Kind::ArrayOfTables : Kind::Array;
      out.items.reserve(array.size());
      for (const auto& item : array) out.items.push_back(convert(item));
      return out;
    }
    case ::toml::node_type::string:
      out.kind = Kind::String;
      out.text = node.as_string()->get();
      return out;
    case ::toml::node_type::integer:
      out.kind = Kind::Integer;
      out.integer = node.as_integer()->get();
      return out;
    case ::toml::node_type::floating_point:
      out.kind = Kind::Float;
      out.number = node.as_floating_point()->get();
      return out;
    case ::toml::node_type::boolean:
      out.kind = Kind::Boolean;
      out.boolean = node.as_boolean()->get();
      return out;
    case ::toml::node_type::date:
      out.kind = Kind::Datetime;
      out.text = date_text(node.as_date()->get());
      return out;
    case ::toml::node_type::time:
      out.kind = Kind::Datetime;
      out.text = time_text(node.as_time()->get());
      return out;
    case ::toml::node_type::date_time:
      out.kind = Kind::Datetime;
      out.text = date_time_text(node.as_date_time()->get());
      return out;
    case ::toml::node_type::none:
      break;
  }
  out.kind = Kind::String;  // unreachable for a parsed document
  return out;
}

}  // namespace

// A linear search over the direct children only, with no dotted paths. The pointer refers into
// entries, so it lasts only while this Value lives and its entries are not changed.
const Value* Value::find(std::string_view key) const {
  for (const auto& e : entries) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Parsed parse(std::string_view text) {
  // Runs before toml++ parses the text and before convert recurses through the result, so input
  // that is too deep comes back as an ordinary error with its position.
  if (const auto deep = config::detail::find_deep_nesting(text, max_nesting_depth))
    return ParseError{fmt::format("nested deeper than {} levels", max_nesting_depth), *deep};
  try {
    const ::toml::table table = ::toml::parse(text);
    Value root = convert_table(table);
    // Replaces the position taken from toml++, so the root reports the start of the text whatever
    // the document holds, even when it is empty.
    root.pos = {1, 1};
    return root;
  } catch (const ::toml::parse_error& e) {
    // The description is a view tied to the exception, so it is copied into a string before the
    // handler ends.
    return ParseError{std::string(e.description()), position_of(e.source())};
  }
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Float: return "float";
    case Kind::Boolean: return "boolean";
    case Kind::Datetime: return "datetime";
    // How an array or a table was written matters to the reader of the tree but not in a message,
    // so both spellings share one name.
    case Kind::Array:
    case Kind::ArrayOfTables: return "array";
    case Kind::InlineTable:
    case Kind::Table: return "table";
  }
  return "value";
}

}  // namespace config::toml
