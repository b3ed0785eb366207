/*
 * Checks which style a theme gives a stack of scopes, listed outermost first. One rule list serves
 * a table of cases, each with a scope stack and the exact style that must come back.
 */
#include "highlight/theme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace highlight {
namespace {

// bold carries no colour, so the tie on keyword.control shows that the winning rule stands alone:
// the result is plain {1, 0}, without the Bold of the earlier rule.
constexpr Style red{1, 0}, green{2, 0}, blue{4, 0}, bold{no_colour, Bold};

TEST(Theme, SelectorsMatchScopePrefixesAndPaths) {
  const ThemeRule rules[] = {
      {"string, comment", green},
      {"string.regexp", red},
      {"meta.key string", blue},
      {"keyword", bold},
      {"keyword", red},  // the later rule wins a tie
  };
  const Theme theme(rules);
  struct Case {
    const char* name;
    std::vector<std::string> scopes;
    Style style;
  };
  const Case cases[] = {
      {"NoScope", {}, Style{}},
      {"Unmatched", {"source.x", "variable"}, Style{}},
      {"DotPrefix", {"source.x", "string.quoted.double"}, green},
      {"NotAWordPrefix", {"source.x", "strings"}, Style{}},
      {"CommaList", {"source.x", "comment.line"}, green},
      {"LongerPrefixWins", {"source.x", "string.regexp.x"}, red},
      {"DescendantPath", {"source.x", "meta.key.yaml", "string.quoted"}, blue},
      {"PathNeedsTheAncestor", {"source.x", "meta.value", "string.quoted"}, green},
      {"LaterRuleOnTie", {"source.x", "keyword.control"}, red},
      {"InnerUnmatchedKeepsParent", {"source.x", "string.quoted", "meta.interpolation"}, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(theme.style_for(c.scopes), c.style);
  }
}

}  // namespace
}  // namespace highlight
