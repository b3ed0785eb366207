#include <gtest/gtest.h>

#include <thread>

#include "highlight/grammar.hpp"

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
