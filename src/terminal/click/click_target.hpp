#pragma once
// What a click with the open-link modifier opens: the URL or the file path
// (with an optional ":line" or ":line:column") written under the pointer, or
// an OSC 8 hyperlink to a web or mail address. Pure logic over one row of
// characters; the pane reads the row under its lock and answers the
// file-system questions through a small cache (terminal/mod/links.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "ui/clock.hpp"

namespace vt {
class Row;
class Term;
struct Hyperlink;
}  // namespace vt

namespace zelta::terminal::click {

struct UrlTarget {
  std::string text;
  friend bool operator==(const UrlTarget&, const UrlTarget&) = default;
};
struct PathTarget {
  std::string path;  // absolute when the base directory is
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  friend bool operator==(const PathTarget&, const PathTarget&) = default;
};
using ClickTarget = std::variant<UrlTarget, PathTarget>;

// A target and the columns of the text it came from: [first_col, end_col).
struct ResolvedTarget {
  ClickTarget target;
  std::uint64_t first_col = 0;
  std::uint64_t end_col = 0;
  friend bool operator==(const ResolvedTarget&, const ResolvedTarget&) = default;
};

// Unicode white space and " ' ( ) < > [ ] { }.
bool is_link_delimiter(char32_t ch);

// An OSC 8 target the pane offers: longer than, and beginning with, one of
// "http://", "https://", "mailto:" (ASCII case ignored).
bool is_openable_hyperlink(std::string_view uri);

// Whether the cell at `col` carries the same hyperlink as `link` (both none,
// or equal id and target).
bool same_hyperlink(const vt::Row& row, const vt::Hyperlink* link, int col);

// A path text with the position after it: "src/a.c:12:5" gives line 12 and
// column 5, "a:b:7" line 7 for "a:b". Absent when nothing is left of the
// path, when it has neither '/' nor '.' and no line, or holds "://".
struct PathPosition {
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  friend bool operator==(const PathPosition&, const PathPosition&) = default;
};
std::optional<PathPosition> parse_path_position(std::string_view token);

// Where a relative path is looked for, in this order after the home
// directory's "~/".
struct PathBases {
  std::optional<std::string> cwd;
  std::optional<std::string> git_root;
  std::optional<std::string> tree_root;
  std::optional<std::string> home;
};
using ExistsFn = std::function<bool(const std::string& path)>;

// The first candidate of `path` that exists: "~/" under the home directory,
// an absolute path itself, else joined to each base in turn; "~" alone
// never resolves.
std::optional<std::string> resolve_path(std::string_view path, const PathBases& bases, const ExistsFn& exists);

// One cell per character of `row`: U+0000 stands for the second cell of a
// wide character. The target written around column `col`, with its extent.
std::optional<ResolvedTarget> resolve_text_target(std::u32string_view row, std::size_t col, const PathBases& bases,
                                                  const ExistsFn& exists);

// Whether `line` is a line of the terminal, scrollback included.
bool line_in_range(const vt::Term& term, int line);

// What a click needs of one row, read under the terminal lock: the target
// of an openable OSC 8 hyperlink at the column with its extent, or a refusal
// (a hyperlink of another scheme: its text is not searched either), or else
// the row's characters for resolve_text_target (the image placeholder read
// as a space, U+0000 for the second cell of a wide character).
struct RowReading {
  std::optional<ResolvedTarget> link;
  bool link_refused = false;
  std::u32string chars;
};
RowReading read_click_row(const vt::Term& term, std::uint64_t column, int line);

// Answers to "does this path exist", each kept 2 s; past 512 entries the
// cache is emptied at the next miss, so pointer moves over the same text
// cost no system call.
struct ExistenceCache {
  struct Entry {
    bool exists = false;
    ui::Instant at{};
  };
  std::unordered_map<std::string, Entry> entries;
  std::uint64_t queries = 0;  // metadata queries made, for the benchmark and tests
};
inline constexpr std::size_t existence_cache_limit = 512;
bool path_exists_cached(ExistenceCache& cache, const std::string& path, ui::Instant now);

// Copy links of rendered pages: "zelta-copy:N".
inline constexpr std::string_view copy_link_prefix = "zelta-copy:";
// N of such a target: an optional '+' and decimal digits, no overflow.
std::optional<std::uint64_t> copy_link_index(std::string_view uri);
// "copied 1 line", "copied 3 lines": lines are the pieces between '\n', not
// counting an empty one after a final '\n'.
std::string copied_lines_notice(std::string_view text);

}  // namespace zelta::terminal::click
