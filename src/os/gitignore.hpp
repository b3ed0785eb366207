#pragma once
// The rules of one ignore file (.gitignore, .ignore, info/exclude, the global
// excludes file) and whether they name a path. Paths and patterns are bytes.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Ignore files come from the checked-out tree; past this size the rest of a
// file is not read, so a huge one costs bounded memory and time per entry.
inline constexpr std::size_t ignore_file_limit = 1 << 20;

class IgnoreRules {
 public:
  // One pattern per line; comments, blank and malformed lines are dropped.
  static IgnoreRules parse(std::string_view text);

  // What the last rule naming the entry says: true ignored, false kept by a
  // '!' rule, none when no rule names it. `path` is relative to the directory
  // the rules apply to ('/'-separated, no leading '/'); `name` is its last
  // component.
  std::optional<bool> match(std::string_view path, std::string_view name, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  // Whether some rule looks at more than the entry's name (needs `path`).
  bool needs_path() const { return needs_path_; }

  struct Token {
    enum class Op : std::uint8_t { Byte, AnyByte, Class, Star, DirStars, AllStars };
    Op op = Op::Byte;
    std::uint8_t byte = 0;
    std::uint32_t class_index = 0;
  };
  struct Pattern {
    enum class Kind : std::uint8_t { Literal, Suffix, Glob };  // the first two skip the general matcher
    Kind kind = Kind::Glob;
    std::string literal;  // Literal: the whole text; Suffix: what follows the leading '*'
    std::vector<Token> tokens;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // a '/' before the end: matched against the path, not the name
  };

 private:
  std::vector<Pattern> patterns_;
  std::vector<std::bitset<256>> classes_;
  bool needs_path_ = false;
};

}  // namespace os
