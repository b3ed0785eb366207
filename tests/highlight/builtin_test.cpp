#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "highlight/grammar.hpp"
#include "highlight/highlighter.hpp"
#include "highlight/theme.hpp"

namespace highlight {
namespace {

TEST(BuiltinGrammars, EveryGrammarLoadsAndEveryPatternCompiles) {
  const GrammarSet& set = builtin_grammars();
  EXPECT_EQ(set.at(0).scope_name(), "text.plain");
  EXPECT_GE(set.size(), 26u);
  EXPECT_EQ(set.compile_errors(), std::vector<std::string>{});
}

TEST(BuiltinGrammars, LookupOfTheLanguagesNamed) {
  const GrammarSet& set = builtin_grammars();
  struct Case {
    const char* token;
    const char* scope;
  };
  const Case cases[] = {
      {"sh", "source.shell"}, {"bash", "source.shell"}, {"PY", "source.python"}, {"python", "source.python"},
      {"js", "source.js"},    {"ts", "source.ts"},      {"json", "source.json"}, {"yaml", "source.yaml"},
      {"toml", "source.toml"}, {"ini", "source.ini"},   {"diff", "source.diff"}, {"md", "text.md"},
      {"c", "source.c"},      {"cpp", "source.c++"},    {"rs", "source.rust"},   {"go", "source.go"},
      {"java", "source.java"}, {"kt", "source.kotlin"}, {"swift", "source.swift"}, {"rb", "source.ruby"},
      {"lua", "source.lua"},  {"sql", "source.sql"},    {"html", "text.html.basic"}, {"css", "source.css"},
      {"xml", "text.xml"},    {"makefile", "source.makefile"}, {"dockerfile", "source.dockerfile"},
      {"txt", "text.plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const Grammar* g = set.find(c.token);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->scope_name(), c.scope);
  }
}

// The TOML grammar names a table header's parts, and the Makefile grammar a
// rule's target, only through patterns inside a capture; those patterns were
// dropped at load, so "[table]" and "all:" stayed uncoloured.
TEST(BuiltinGrammars, NamesGivenInsideCapturesAreStyled) {
  const ThemeRule rules[] = {{"entity.name.section, entity.name.function", {4, Bold}}};
  const Theme theme(rules);
  struct Case {
    const char* token;
    const char* line;
    const char* styled;  // the texts of the pieces the rule styles, joined by " "
  };
  const Case cases[] = {
      {"toml", "[table]\n", "table"},
      {"toml", "[a.b]\n", "a b"},
      {"toml", "[[array]]\n", "array"},
      {"makefile", "all: x\n", "all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Highlighter h(*builtin_grammars().find(c.token), theme);
    const std::string line = c.line;
    auto pieces = h.line(line);
    ASSERT_TRUE(pieces.ok());
    std::string styled;
    std::size_t start = 0;
    for (const Piece& p : *pieces) {
      if (p.style == Style{4, Bold}) styled += (styled.empty() ? "" : " ") + line.substr(start, p.end - start);
      start = p.end;
    }
    EXPECT_EQ(styled, c.styled);
  }
}

// A Makefile rule's recipe lines were taken for more of its prerequisites
// (the engine let the prerequisites' "\G" rule open again at each line's
// start), so they stayed uncoloured.
TEST(BuiltinGrammars, MakefileRecipeLinesAreRecipes) {
  const ThemeRule rules[] = {{"meta.scope.recipe", {4, Bold}}};
  const Theme theme(rules);
  Highlighter h(*builtin_grammars().find("makefile"), theme);
  ASSERT_TRUE(h.line("all: dep\n").ok());
  const std::string recipe = "\techo hi\n";
  auto pieces = h.line(recipe);
  ASSERT_TRUE(pieces.ok());
  std::string styled;
  std::size_t start = 0;
  for (const Piece& p : *pieces) {
    if (p.style == Style{4, Bold}) styled += recipe.substr(start, p.end - start);
    start = p.end;
  }
  EXPECT_NE(styled.find("echo hi"), std::string::npos) << styled;
}

// Two threads asking first at once: one loads, the other waits for it.
TEST(BuiltinGrammars, FirstUseFromTwoThreadsLoadsOnce) {
  const GrammarSet* seen[2] = {};
  std::thread a([&] { seen[0] = &builtin_grammars(); });
  std::thread b([&] { seen[1] = &builtin_grammars(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(builtin_grammar_loads(), 1);
}

}  // namespace
}  // namespace highlight
