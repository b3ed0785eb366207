#pragma once
// A format-preserving editor for TOML documents: it sets one key of a table
// or replaces one top-level table, and leaves every other byte of the text
// (comments, blank lines, key order, spacing, quoting, line endings) as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace config {

// How a top-level key is written in a document.
enum class TomlForm : std::uint8_t {
  Absent,
  Table,          // a [name] header, or only headers below it such as [name.sub]
  DottedKeys,     // name.key = … lines before the first header
  InlineTable,    // name = { … }
  Array,          // name = [ … ]
  ArrayOfTables,  // [[name]] headers
  OtherValue,     // name = "text", a number, a boolean, a date
};

const char* to_string(TomlForm form);

// A value the editor writes. Strings are written as basic strings, escaped.
using TomlEditValue = std::variant<std::string, bool>;

struct TomlEditError {
  std::string message;
};

class TomlEditor {
 public:
  // Checks the whole text with the configuration's TOML reader first. Text
  // that is not valid TOML (invalid UTF-8 included) gives the reader's full
  // error text: "TOML parse error at line L, column C", the line with a caret
  // under the column, and the reason.
  static base::Result<TomlEditor, TomlEditError> parse(std::string text);

  // How the top-level key `name` is written.
  TomlForm form_of(std::string_view name) const;

  // Sets `key` of the top-level table `table` to the string `value`:
  // - an existing key keeps its place, its comments and the rest of its line;
  //   only the value is replaced (and not even that when it already holds
  //   this string);
  // - a missing key is added after the table's last key (inside the braces
  //   of an inline table, as a `table.key` line for dotted keys);
  // - a missing table is added at the end as a [table] section.
  // A table written as an array or another value cannot hold a key: that is
  // an error, and the text stays as it was.
  base::Result<void, TomlEditError> set_string(std::string_view table, std::string_view key,
                                               std::string_view value);

  // Makes the top-level key `table` a table holding exactly `entries`, in
  // order. A [table] section keeps its header, its comments and its blank
  // lines: its keys go, and the new ones take the place of the first. Every
  // other form (inline table, array, dotted keys, [[table]], a plain value)
  // and every sub-table is removed whole, and a new [table] section takes the
  // place of the first section removed, or goes at the end.
  base::Result<void, TomlEditError> replace_table(
      std::string_view table, const std::vector<std::pair<std::string, TomlEditValue>>& entries);

  // The document as text.
  const std::string& text() const { return text_; }

 private:
  explicit TomlEditor(std::string text) : text_(std::move(text)) {}
  // Makes `edited` the text when it is still valid TOML; an edit that would
  // break the document (a bug, or a key that collides with a sub-table) is
  // refused instead.
  base::Result<void, TomlEditError> commit(std::string edited);

  std::string text_;
};

}  // namespace config
