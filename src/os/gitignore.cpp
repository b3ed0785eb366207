/*
 * Compiles gitignore text into patterns and tells whether they ignore a path. Each line is
 * stripped of its markers, which become flags, and the rest is turned into tokens, with bracket
 * sets kept in one table that the tokens index. Plain names and a star followed by fixed bytes are
 * reduced to string comparisons, while other patterns run through a token matcher. A lookup asks
 * the patterns from last to first, so the latest one that fits decides.
 */
#include "os/gitignore.hpp"

#include <algorithm>
#include <cctype>

namespace os {

namespace {

using Token = IgnoreRules::Token;
using Op = Token::Op;
using Pattern = IgnoreRules::Pattern;

// Bytes from 128 up belong to no class, so the parts of a UTF-8 character never count as letters,
// whatever the locale says.
bool posix_class(std::string_view name, unsigned char c) {
  if (c >= 128) return false;
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// Has to list the same names as posix_class: a name known only there would never be asked for, and
// one known only here would add no bytes.
bool is_posix_class_name(std::string_view name) {
  static constexpr std::string_view names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                               "lower", "print", "punct", "space", "upper", "xdigit"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Reads a bracket expression starting after its '['; returns the position
// after its ']' or none when it never closes (the whole pattern is then
// dropped: it could match nothing).
std::optional<std::size_t> parse_class(std::string_view p, std::size_t i, std::bitset<256>& set) {
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  bool first = true;
  while (i < p.size()) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // A ']' in first place is a member and not the end, so "[]a]" matches ']' or 'a'.
    if (c == ']' && !first) {
      // The flip has to come before the reset, or "[!a]" would bring '/' back in.
      if (negate) set.flip();
      set.reset('/');  // no wildcard crosses a directory boundary
      return i + 1;
    }
    first = false;
    if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const std::size_t end = p.find(":]", i + 2);
      // With an unknown name the '[' becomes an ordinary member: "[[:foo:]]" is the set of '[',
      // ':', 'f' and 'o', followed by a literal ']'.
      if (end != std::string_view::npos && is_posix_class_name(p.substr(i + 2, end - i - 2))) {
        const std::string_view name = p.substr(i + 2, end - i - 2);
        for (int b = 0; b < 256; ++b)
          if (posix_class(name, static_cast<unsigned char>(b))) set.set(b);
        i = end + 2;
        continue;
      }
    }
    if (c == '\\') {
      if (++i >= p.size()) return std::nullopt;
      c = static_cast<unsigned char>(p[i]);
    }
    ++i;
    // A '-' makes a range only with a member after it: "[a-c]" adds three bytes, while in "[a-]"
    // the '-' comes round again as a member itself.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(p[i + 1]);
      i += 2;
      if (hi == '\\') {
        if (i >= p.size()) return std::nullopt;
        hi = static_cast<unsigned char>(p[i++]);
      }
      // The counter is an int because an unsigned char could never pass a hi of 255 and the loop
      // would not end. A reversed range such as "c-a" adds nothing.
      for (int b = c; b <= hi; ++b) set.set(b);
    } else {
      set.set(c);
    }
  }
  return std::nullopt;
}

// Compiles a pattern body (no '!', no trailing '/', no leading '/') into
// tokens; none when it is malformed.
std::optional<std::vector<Token>> compile(std::string_view p, std::vector<std::bitset<256>>& classes) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;  // a lone trailing backslash escapes nothing
      tokens.push_back({Op::Byte, static_cast<std::uint8_t>(p[i + 1]), 0});
      i += 2;
    } else if (c == '?') {
      tokens.push_back({Op::AnyByte, 0, 0});
      ++i;
    } else if (c == '[') {
      std::bitset<256> set;
      const auto end = parse_class(p, i + 1, set);
      if (!end) return std::nullopt;
      // A set stays in the table even if its pattern is dropped further on; the indexes of other
      // tokens are not disturbed by it.
      classes.push_back(set);
      tokens.push_back({Op::Class, 0, static_cast<std::uint32_t>(classes.size() - 1)});
      i = *end;
    } else if (c == '*') {
      std::size_t run = i;
      while (run < p.size() && p[run] == '*') ++run;
      // Two or more stars cross directories only when they fill a whole component; "a**b" fails
      // this test and gets a single Star.
      const bool starts_component = i == 0 || p[i - 1] == '/';
      const bool ends_component = run == p.size() || p[run] == '/';
      if (run - i >= 2 && starts_component && ends_component) {
        if (run == p.size()) {
          tokens.push_back({Op::AllStars, 0, 0});  // "a/**": everything inside a
          i = run;
        } else {
          tokens.push_back({Op::DirStars, 0, 0});  // "**/" and "/**/": zero or more directories
          i = run + 1;
        }
      } else {
        if (tokens.empty() || tokens.back().op != Op::Star) tokens.push_back({Op::Star, 0, 0});
        i = run;
      }
    } else {
      tokens.push_back({Op::Byte, static_cast<std::uint8_t>(c), 0});
      ++i;
    }
  }
  return tokens;
}

std::optional<Pattern> parse_line(std::string_view line, std::vector<std::bitset<256>>& classes) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  // Trailing spaces go unless the last one is escaped with a backslash.
  while (!line.empty() && line.back() == ' ') {
    std::size_t slashes = 0;
    for (std::size_t j = line.size() - 1; j > 0 && line[j - 1] == '\\'; --j) ++slashes;
    if (slashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  Pattern pattern;
  if (!line.empty() && line[0] == '!') {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    pattern.dir_only = true;
    line.remove_suffix(1);
  }
  // Tested after the trailing slash is gone but before the leading one is: "build/" stays
  // unanchored, while "/build" is anchored although its text ends up as "build".
  if (line.find('/') != std::string_view::npos) pattern.anchored = true;
  if (!line.empty() && line[0] == '/') line.remove_prefix(1);
  // Lines such as "/", "!" or nothing but spaces end here.
  if (line.empty()) return std::nullopt;
  auto tokens = compile(line, classes);
  if (!tokens) return std::nullopt;
  const bool all_bytes = std::all_of(tokens->begin(), tokens->end(), [](const Token& t) { return t.op == Op::Byte; });
  const bool star_then_bytes =
      tokens->size() > 1 && tokens->front().op == Op::Star &&
      std::all_of(tokens->begin() + 1, tokens->end(), [](const Token& t) { return t.op == Op::Byte; });
  // "*.o" is stored as the suffix ".o". A lone "*" has no bytes to compare and stays a token list.
  if (all_bytes || star_then_bytes) {
    pattern.kind = all_bytes ? Pattern::Kind::Literal : Pattern::Kind::Suffix;
    for (const Token& t : *tokens)
      if (t.op == Op::Byte) pattern.literal.push_back(static_cast<char>(t.byte));
  } else {
    pattern.tokens = std::move(*tokens);
  }
  return pattern;
}

// The set of text positions each token can reach, one token at a time:
// O(tokens × length) whatever the pattern, so no rule can make a check
// take exponential time.
bool glob_match(const std::vector<Token>& tokens, const std::vector<std::bitset<256>>& classes, std::string_view text) {
  const std::size_t n = text.size();
  // Kept between calls to reuse their memory, and per thread so that matches running at the same
  // time do not share them.
  thread_local std::vector<std::uint8_t> reach, next;
  reach.assign(n + 1, 0);
  // reach[p] says that the tokens so far can match exactly the first p bytes; before the first
  // token that is only the empty prefix.
  reach[0] = 1;
  for (const Token& t : tokens) {
    next.assign(n + 1, 0);
    bool any = false;
    switch (t.op) {
      case Op::Byte:
      case Op::AnyByte:
      case Op::Class:
        for (std::size_t p = 0; p < n; ++p) {
          if (!reach[p]) continue;
          const auto c = static_cast<unsigned char>(text[p]);
          // A Byte may be '/', since slashes within a pattern are plain bytes; parse_class has
          // already taken '/' out of each set.
          const bool ok = t.op == Op::Byte      ? c == t.byte
                          : t.op == Op::AnyByte ? c != '/'
                                                : classes[t.class_index].test(c);
          if (ok) next[p + 1] = 1, any = true;
        }
        break;
      // Spreads from each reached position up to the next slash without crossing it: on "ab/c",
      // position 0 gives 0, 1 and 2.
      case Op::Star: {
        bool running = false;
        for (std::size_t q = 0; q <= n; ++q) {
          running = running || reach[q];
          if (running) next[q] = 1, any = true;
          if (q < n && text[q] == '/') running = false;
        }
        break;
      }
      case Op::DirStars: {
        bool seen = false;  // some position before q was reached
        for (std::size_t q = 0; q <= n; ++q) {
          if (reach[q] || (seen && text[q - 1] == '/')) next[q] = 1, any = true;
          seen = seen || reach[q];
        }
        break;
      }
      // Unlike Star, this spreads across slashes to the end of the text.
      case Op::AllStars: {
        bool seen = false;
        for (std::size_t q = 0; q <= n; ++q) {
          seen = seen || reach[q];
          if (seen) next[q] = 1, any = true;
        }
        break;
      }
    }
    // Once no position is reached, no later token can reach one again.
    if (!any) return false;
    reach.swap(next);
  }
  return reach[n] != 0;
}

bool pattern_match(const Pattern& p, const std::vector<std::bitset<256>>& classes, std::string_view text) {
  switch (p.kind) {
    case Pattern::Kind::Literal:
      return text == p.literal;
    case Pattern::Kind::Suffix:
      // The part under the star must hold no slash: ".o" fits "x.o" but not "d/x.o".
      return text.size() >= p.literal.size() && text.ends_with(p.literal) &&
             text.substr(0, text.size() - p.literal.size()).find('/') == std::string_view::npos;
    case Pattern::Kind::Glob:
      return glob_match(p.tokens, classes, text);
  }
  return false;
}

}  // namespace

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  text = text.substr(0, ignore_file_limit);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark some editors write
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Handles CRLF line ends; a '\r' left in place would become part of the pattern and hide
    // trailing spaces from parse_line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto pattern = parse_line(line, rules.classes_)) {
      // Becomes true with the first kept pattern that match compares with the path instead of the
      // name.
      rules.needs_path_ = rules.needs_path_ || pattern->anchored;
      rules.patterns_.push_back(std::move(*pattern));
    }
  }
  return rules;
}

// None means that no pattern fits, which is not the same as false: with "*.log" followed by
// "!a.log", "b.log" gives true, "a.log" false and "c.txt" none.
std::optional<bool> IgnoreRules::match(std::string_view path, std::string_view name, bool is_dir) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (pattern_match(*it, classes_, it->anchored ? path : name)) return !it->negated;
  }
  return std::nullopt;
}

}  // namespace os
