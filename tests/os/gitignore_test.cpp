/*
 * Checks how ignore rules in the .gitignore syntax are parsed and matched against paths. Each test
 * is a table of cases handed to run(), which parses the rule text afresh for every row and
 * compares the three-way answer of match(). The tables cover line syntax, anchoring by slashes,
 * wildcards within one component, and double stars across directories.
 */
#include "os/gitignore.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace os {
namespace {

// One row: the whole text of a rules file, which may hold several lines, and a path relative to
// the rules' root. A directory is marked by is_dir and not by a trailing '/' in the path.
struct Case {
  std::string_view rules, path;
  bool is_dir;
  // True means ignored and false means a '!' rule named the path last, so a negated path differs
  // from one that no rule mentions.
  std::optional<bool> ignored;  // none: no rule names the path
};

// Gives match() the name that patterns without a slash are compared with: "a/b/foo" yields "foo",
// and a path without '/' is returned whole. The result is a view into the argument.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void run(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rules \"" << c.rules << "\" path \"" << c.path << "\""
                                    << (c.is_dir ? "/" : ""));
    const IgnoreRules rules = IgnoreRules::parse(c.rules);
    EXPECT_EQ(rules.match(c.path, last_component(c.path), c.is_dir), c.ignored);
  }
}

TEST(IgnoreRulesLines, CommentsEscapesBlanksAndNegation) {
  // Backslashes are doubled for C++: "\\#foo" is the line \#foo, where the escape makes '#' an
  // ordinary character. A lone "!" or "/" leaves no pattern, so it names nothing.
  run({
      {"#foo", "#foo", false, std::nullopt},
      {"\\#foo", "#foo", false, true},
      {"\n\n   \n", "x", false, std::nullopt},
      {"foo   ", "foo", false, true},   // trailing blanks dropped
      {"foo\\ ", "foo ", false, true},  // an escaped one kept
      {"foo\\ ", "foo", false, std::nullopt},
      {"foo\r\n", "foo", false, true},
      {"*.log\n!keep.log", "keep.log", false, false},
      {"*.log\n!keep.log", "a.log", false, true},
      {"!keep.log\n*.log", "keep.log", false, true},  // the last rule that names it wins
      {"\\!x", "!x", false, true},
      {"!", "!", false, std::nullopt},
      {"/", "x", true, std::nullopt},
      {"[abc", "[abc", false, std::nullopt},  // malformed lines name nothing
      {"foo\\", "foo", false, std::nullopt},
  });
}

TEST(IgnoreRulesAnchoring, SlashesDecideWhereAPatternApplies) {
  // A slash at the start or in the middle ties the pattern to the root: "a/b" misses "x/a/b",
  // while "foo" is found at any depth. "doc/frotz/" is anchored by its middle slash and not by its
  // last one.
  run({
      {"build/", "build", true, true},
      {"build/", "build", false, std::nullopt},  // a trailing '/' wants a directory
      {"build/", "a/build", true, true},         // and alone does not anchor
      {"foo", "a/b/foo", false, true},
      {"/foo", "foo", false, true},
      {"/foo", "a/foo", false, std::nullopt},
      {"a/b", "a/b", false, true},
      {"a/b", "x/a/b", false, std::nullopt},
      {"src/*.c", "src/x.c", false, true},
      {"src/*.c", "src/y/x.c", false, std::nullopt},
      {"doc/frotz/", "doc/frotz", true, true},
      {"doc/frotz/", "a/doc/frotz", true, std::nullopt},
  });
}

TEST(IgnoreRulesWildcards, StarsQuestionMarksAndClasses) {
  // A pattern must cover the whole name, so "[[:digit:]]*" takes "1a" but not "a1". A ']' placed
  // first in a class is a member of it, '!' and '^' both negate, and even a negated class does not
  // match '/'. The last row offers many stars but no 'b' in the path, so it must end without a
  // match.
  run({
      {"*", ".hidden", false, true},
      {"a*c", "abbc", false, true},
      {"x/a*c", "x/a/c", false, std::nullopt},  // '*' stays inside one component
      {"?.c", "a.c", false, true},
      {"?.c", "ab.c", false, std::nullopt},
      {"x?y", "x/y", false, std::nullopt},
      {"[abc].txt", "b.txt", false, true},
      {"[abc].txt", "d.txt", false, std::nullopt},
      {"[!a].txt", "b.txt", false, true},
      {"[^a].txt", "a.txt", false, std::nullopt},
      {"[a-c]x", "bx", false, true},
      {"[a-c]x", "dx", false, std::nullopt},
      {"[]]", "]", false, true},
      {"[[:digit:]]*", "1a", false, true},
      {"[[:digit:]]*", "a1", false, std::nullopt},
      {"x[!a]y", "x/y", false, std::nullopt},
      {"\\*", "*", false, true},
      {"\\*", "a", false, std::nullopt},
      {"*.py[co]", "m.pyc", false, true},
      {"a*b*c*d*e*f*g*h*i*j*k*l*z", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
       false, std::nullopt},
  });
}

TEST(IgnoreRulesWildcards, DoubleStarsCrossDirectories) {
  run({
      {"**/foo", "foo", false, true},
      {"**/foo", "a/b/foo", false, true},
      {"**/a/b", "x/a/b", false, true},
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "a/xb", false, std::nullopt},
      {"a/**", "a/x", false, true},
      {"a/**", "a/x/y", false, true},
      {"a/**", "a", true, std::nullopt},
      {"**", "a/b", false, true},
      {"x/a**b", "x/axxb", false, true},  // not beside '/': one component only
      {"x/a**b", "x/a/b", false, std::nullopt},
  });
}

}  // namespace
}  // namespace os
