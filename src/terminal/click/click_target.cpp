/*
 * Turns a position in the terminal grid into the URL or file path to open. read_click_row comes
 * first and yields a hyperlink's target, a refusal, or the row's characters. Those characters go
 * to resolve_text_target, which cuts out the token around the column, tries it as a URL, and
 * otherwise passes it through parse_path_position and resolve_path. Characters and cells
 * correspond one to one, so indexes into the text serve as columns throughout. The file system is
 * asked through a callback, and path_exists_cached keeps such answers in a cache its caller owns.
 */
#include "terminal/click/click_target.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>

#include "unicode/utf8.hpp"
#include "vt/row.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::click {
namespace {

// Not a delimiter, so a wide character does not split its token; it is skipped when the token is
// encoded as UTF-8.
constexpr char32_t wide_tail = U'\0';

bool is_unicode_space(char32_t ch) {
  return (ch >= 0x09 && ch <= 0x0d) || ch == 0x20 || ch == 0x85 || ch == 0xa0 || ch == 0x1680 ||
         (ch >= 0x2000 && ch <= 0x200a) || ch == 0x2028 || ch == 0x2029 || ch == 0x202f || ch == 0x205f || ch == 0x3000;
}

bool is_trailing_punctuation(char32_t ch) {
  return ch == '!' || ch == ',' || ch == '.' || ch == ':' || ch == ';' || ch == '?';
}

// Only `text` is folded to lower case, so `prefix` must already be lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Rule a: a ':' that is not the first character, followed by one or more
// digits forming a number below 2^32.
std::optional<std::pair<std::string_view, std::uint32_t>> split_number(std::string_view text) {
  // The last colon is taken, so "a.c:12:5" splits into "a.c:12" and 5; a second call then splits
  // off 12.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view digits = text.substr(colon + 1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 32 bits, such as 4294967296, ends here as an error.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{text.substr(0, colon), n};
}

// A base of "/" gives "/x" rather than "//x".
std::string join(const std::string& base, std::string_view rest) {
  if (!base.empty() && base.back() == '/') return base + std::string(rest);
  return base + "/" + std::string(rest);
}

// The placeholder character of image cells splits tokens like a space.
constexpr char32_t image_placeholder = 0x10EEEE;

}  // namespace

bool line_in_range(const vt::Term& t, int line) {
  // With 100 lines of history and 24 on the screen, -100 to 23 are in range.
  return line >= -static_cast<int>(t.history_size()) && line < t.lines();
}

RowReading read_click_row(const vt::Term& t, std::uint64_t column, int line) {
  RowReading r;
  if (!line_in_range(t, line) || t.cols() <= 0) return r;
  const vt::Row& row = t.row(line);
  // A column past the row's end means its last cell. The limit is applied in 64 bits, before the
  // narrowing to int could change a huge column.
  const int c = static_cast<int>(std::min<std::uint64_t>(column, static_cast<std::uint64_t>(row.cols() - 1)));
  const vt::CellExtra* extra = row.extra(c);
  if (extra != nullptr && extra->hyperlink) {
    const vt::Hyperlink* link = extra->hyperlink.get();
    if (!is_openable_hyperlink(link->uri)) {
      r.link_refused = true;
      return r;
    }
    // The extent grows both ways over neighbouring cells with an equal link, and stays within this
    // row.
    int first = c;
    while (first > 0 && same_hyperlink(row, link, first - 1)) --first;
    int end = c + 1;
    while (end < row.cols() && same_hyperlink(row, link, end)) ++end;
    r.link = ResolvedTarget{UrlTarget{link->uri}, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end)};
    return r;
  }
  r.chars.reserve(static_cast<std::size_t>(row.cols()));
  for (const vt::Cell& cell : row.cells()) {
    // Tested before the character itself: a spacer turned into a space would split the token at
    // every wide character.
    if (cell.has(vt::WideCharSpacer)) {
      r.chars.push_back(U'\0');
    } else {
      const char32_t ch = cell.ch();
      // An empty cell becomes a space because zero is reserved for wide tails.
      r.chars.push_back(ch == image_placeholder || ch == 0 ? U' ' : ch);
    }
  }
  return r;
}

bool is_link_delimiter(char32_t ch) {
  switch (ch) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return is_unicode_space(ch);
  }
}

bool is_openable_hyperlink(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (uri.size() > scheme.size() && starts_with_ascii_nocase(uri, scheme)) return true;
  }
  return false;
}

bool same_hyperlink(const vt::Row& row, const vt::Hyperlink* link, int col) {
  if (col < 0 || col >= row.cols()) return false;
  const vt::CellExtra* extra = row.extra(col);
  const vt::Hyperlink* other = extra != nullptr ? extra->hyperlink.get() : nullptr;
  // Two cells without a link match; a link and no link do not.
  if (link == nullptr || other == nullptr) return link == other;
  return *link == *other;
}

std::optional<PathPosition> parse_path_position(std::string_view token) {
  PathPosition out;
  std::string_view path = token;
  // The number nearest the end is read first, so it is the column only if another number precedes
  // it; alone, it is the line.
  if (const auto first = split_number(path)) {
    path = first->first;
    if (const auto second = split_number(path)) {
      path = second->first;
      out.line = second->second;
      out.column = first->second;
    } else {
      out.line = first->second;
    }
  }
  if (path.empty() || path.find("://") != std::string_view::npos) return std::nullopt;
  // A bare word such as "make" is no path, but "make:3" is accepted for its line number.
  if (!out.line && path.find_first_of("/.") == std::string_view::npos) return std::nullopt;
  out.path = std::string(path);
  return out;
}

std::optional<std::string> resolve_path(std::string_view path, const PathBases& bases, const ExistsFn& exists) {
  if (path == "~") return std::nullopt;
  auto check = [&](std::string candidate) -> std::optional<std::string> {
    if (exists(candidate)) return candidate;
    return std::nullopt;
  };
  if (path.starts_with("~/")) {
    if (!bases.home) return std::nullopt;
    return check(join(*bases.home, path.substr(2)));
  }
  if (path.starts_with("/")) return check(std::string(path));
  // The first hit wins, so a file under cwd hides one of the same relative path under the git
  // root.
  for (const std::optional<std::string>* base : {&bases.cwd, &bases.git_root, &bases.tree_root}) {
    if (!*base) continue;
    if (auto found = check(join(**base, path))) return found;
  }
  return std::nullopt;
}

std::optional<ResolvedTarget> resolve_text_target(std::u32string_view row, std::size_t col, const PathBases& bases,
                                                  const ExistsFn& exists) {
  if (row.empty()) return std::nullopt;
  // A column beyond the text counts as the last character.
  const std::size_t i = std::min(col, row.size() - 1);
  if (is_link_delimiter(row[i])) return std::nullopt;
  std::size_t first = i;
  while (first > 0 && !is_link_delimiter(row[first - 1])) --first;
  std::size_t end = i + 1;
  while (end < row.size() && !is_link_delimiter(row[end])) ++end;
  while (end > first && is_trailing_punctuation(row[end - 1])) --end;
  // Nothing is left when the token was all punctuation, such as "...". Otherwise the extent
  // excludes the trimmed end, even if the click fell on it.
  if (end == first) return std::nullopt;

  std::string token;
  for (std::size_t k = first; k < end; ++k) {
    if (row[k] != wide_tail) unicode::append_utf8(token, row[k]);
  }
  if (token.empty()) return std::nullopt;
  // URLs go first, since parse_path_position rejects whatever holds "://".
  for (std::string_view prefix : {"http://", "https://", "file://"}) {
    if (token.starts_with(prefix)) return ResolvedTarget{UrlTarget{token}, first, end};
  }
  const std::optional<PathPosition> pos = parse_path_position(token);
  if (!pos) return std::nullopt;
  const std::optional<std::string> path = resolve_path(pos->path, bases, exists);
  if (!path) return std::nullopt;
  return ResolvedTarget{PathTarget{*path, pos->line, pos->column}, first, end};
}

bool path_exists_cached(ExistenceCache& cache, const std::string& path, ui::Instant now) {
  if (const auto it = cache.entries.find(path); it != cache.entries.end()) {
    const ui::Instant at = it->second.at;
    // An entry stamped later than `now` counts as fresh; one exactly 2 s old is queried again.
    if (now < at || now - at < std::chrono::seconds(2)) return it->second.exists;
  }
  if (cache.entries.size() > existence_cache_limit) cache.entries.clear();
  struct stat st {};
  // stat follows symbolic links, so a dangling link counts as missing, as does a path that cannot
  // be reached.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  ++cache.queries;
  cache.entries.insert_or_assign(path, ExistenceCache::Entry{exists, now});
  return exists;
}

std::optional<std::uint64_t> copy_link_index(std::string_view uri) {
  // Refusing the bare prefix also guarantees that `digits` has a first character to look at below.
  if (uri.size() <= copy_link_prefix.size() || !uri.starts_with(copy_link_prefix)) return std::nullopt;
  std::string_view digits = uri.substr(copy_link_prefix.size());
  // from_chars takes no plus sign, so one is removed; a second fails the digit check.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string copied_lines_notice(std::string_view text) {
  std::size_t lines = 0;
  if (!text.empty()) {
    for (char c : text) lines += c == '\n' ? 1 : 0;
    // Text after the last break is one more line: "a\nb" gives 2, "a\n" gives 1, and empty text
    // gives 0.
    if (text.back() != '\n') ++lines;
  }
  return "copied " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace zelta::terminal::click
