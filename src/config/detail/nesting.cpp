#include "config/detail/nesting.hpp"

#include <cstdint>
#include <vector>

namespace config::detail {
namespace {

struct Scan {
  std::string_view text;
  std::size_t limit = 0;
  std::size_t i = 0;
  std::optional<std::size_t> deep = std::nullopt;  // byte offset of the first level past the limit
};

char peek(const Scan& s, std::size_t ahead = 0) {
  return s.i + ahead < s.text.size() ? s.text[s.i + ahead] : '\0';
}

bool more(const Scan& s) { return !s.deep && s.i < s.text.size(); }

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool starts_key(char c) { return c == '"' || c == '\'' || is_bare_key_char(c); }

void note_level(Scan& s, std::size_t level, std::size_t at) {
  if (level > s.limit && !s.deep) s.deep = at;
}

void skip_blanks(Scan& s) {
  while (peek(s) == ' ' || peek(s) == '\t') ++s.i;
}

void skip_line(Scan& s) {
  while (s.i < s.text.size() && s.text[s.i] != '\n') ++s.i;
}

// At a quote: past the whole string, single- or multi-line. A single-line
// string that reaches the end of its line is malformed; the scan goes on at
// the line break.
void skip_string(Scan& s) {
  const char quote = peek(s);
  const bool escapes = quote == '"';
  if (peek(s, 1) == quote && peek(s, 2) == quote) {
    s.i += 3;
    while (s.i < s.text.size()) {
      if (escapes && peek(s) == '\\') {
        s.i += 2;
      } else if (peek(s) == quote && peek(s, 1) == quote && peek(s, 2) == quote) {
        s.i += 3;
        // Up to two more quotes belong to the content: """a""""" is a"".
        for (int extra = 0; extra < 2 && peek(s) == quote; ++extra) ++s.i;
        return;
      } else {
        ++s.i;
      }
    }
    return;
  }
  ++s.i;
  while (s.i < s.text.size() && peek(s) != '\n') {
    const char c = peek(s);
    ++s.i;
    if (c == quote) return;
    if (escapes && c == '\\' && peek(s) != '\n') ++s.i;
  }
}

// Reads a dotted key; returns how many parts it has. Part k sits at level
// first_level + k - 1.
std::size_t read_key(Scan& s, std::size_t first_level) {
  std::size_t parts = 0;
  while (more(s)) {
    skip_blanks(s);
    const std::size_t start = s.i;
    if (peek(s) == '"' || peek(s) == '\'') {
      skip_string(s);
    } else {
      while (is_bare_key_char(peek(s))) ++s.i;
    }
    if (s.i == start) break;
    ++parts;
    note_level(s, first_level + parts - 1, start);
    skip_blanks(s);
    if (peek(s) != '.') break;
    ++s.i;
  }
  return parts;
}

// Reads the value after a key's "=", `depth` levels deep, through its arrays
// and inline tables, up to the end of its line (or of its last bracket).
void read_value(Scan& s, std::size_t depth) {
  struct Frame {
    bool inline_table;
    std::size_t key_levels;  // levels the current key's dotted parts add
  };
  std::vector<Frame> frames;  // never more than the limit: the scan stops there
  bool want_key = false;
  while (more(s)) {
    skip_blanks(s);
    const char c = peek(s);
    if (want_key && c != '\n' && c != '\r' && c != '#') {
      want_key = false;
      if (starts_key(c)) {
        const std::size_t parts = read_key(s, depth);
        if (parts > 1) {
          frames.back().key_levels = parts - 1;
          depth += parts - 1;
        }
        skip_blanks(s);
        if (peek(s) == '=') ++s.i;
        continue;
      }
    }
    switch (c) {
      case '\n':
        if (frames.empty()) return;
        ++s.i;  // arrays may span lines
        break;
      case '#':
        skip_line(s);
        break;
      case '"':
      case '\'':
        skip_string(s);
        break;
      case '[':
      case '{':
        ++depth;
        note_level(s, depth, s.i);
        ++s.i;
        frames.push_back({c == '{', 0});
        want_key = c == '{';
        break;
      case ']':
      case '}':
        ++s.i;
        if (frames.empty()) return;
        depth -= 1 + frames.back().key_levels;
        frames.pop_back();
        if (frames.empty()) return;
        break;
      case ',':
        ++s.i;
        if (!frames.empty() && frames.back().inline_table) {
          depth -= frames.back().key_levels;
          frames.back().key_levels = 0;
          want_key = true;
        }
        break;
      default:
        ++s.i;
        break;
    }
  }
}

toml::Position position_at(std::string_view text, std::size_t offset) {
  toml::Position pos{1, 1};
  for (std::size_t k = 0; k < offset; ++k) {
    const auto b = static_cast<std::uint8_t>(text[k]);
    if (b == '\n') {
      ++pos.line;
      pos.column = 1;
    } else if ((b & 0xC0) != 0x80) {  // continuation bytes share their character's column
      ++pos.column;
    }
  }
  return pos;
}

}  // namespace

std::optional<toml::Position> find_deep_nesting(std::string_view text, std::size_t limit) {
  Scan s{text, limit};
  std::size_t table_depth = 0;  // levels of the table the last header opened
  while (more(s)) {
    skip_blanks(s);
    const char c = peek(s);
    if (c == '\n' || c == '\r') {
      ++s.i;
    } else if (c == '#') {
      skip_line(s);
    } else if (c == '[') {
      const std::size_t start = s.i;
      ++s.i;
      const bool array_of_tables = peek(s) == '[';
      if (array_of_tables) ++s.i;
      table_depth = read_key(s, 1) + (array_of_tables ? 1 : 0);
      note_level(s, table_depth, start);
      skip_line(s);
    } else {
      const std::size_t parts = read_key(s, table_depth);
      skip_blanks(s);
      if (parts == 0 || peek(s) != '=') {
        skip_line(s);  // malformed: the reader stops here
        continue;
      }
      ++s.i;
      read_value(s, table_depth + parts - 1);
    }
  }
  if (!s.deep) return std::nullopt;
  return position_at(text, *s.deep);
}

}  // namespace config::detail
