#include "highlight/highlighter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "highlight/grammar.hpp"
#include "highlight/theme.hpp"

namespace highlight {
namespace {

// Each scope a test cares about gets its own colour; the pieces of a line
// print as "text:colour" with "-" for none.
const ThemeRule rules[] = {
    {"keyword", {1, 0}}, {"string", {2, 0}}, {"comment", {3, 0}}, {"entity", {4, 0}},
    {"punctuation", {5, 0}}, {"constant", {6, 0}}, {"markup", {7, 0}},
};
const Theme theme(rules);

std::string show(std::string_view line, const std::vector<Piece>& pieces) {
  std::string out;
  std::size_t start = 0;
  for (const Piece& p : pieces) {
    std::string text(line.substr(start, p.end - start));
    start = p.end;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text + ":" + (p.style.colour == no_colour ? "-" : std::to_string(p.style.colour));
  }
  return out;
}

struct Fixture {
  explicit Fixture(std::string_view json) {
    EXPECT_EQ(set.add(json), "");
    grammar = set.by_scope("source.t");
  }
  std::vector<std::string> lines(std::vector<std::string> input) {
    Highlighter h(*grammar, theme);
    std::vector<std::string> out;
    for (std::string& l : input) {
      l += '\n';
      auto r = h.line(l);
      out.push_back(r ? show(l, *r) : "error: " + r.error());
    }
    return out;
  }
  GrammarSet set;
  const Grammar* grammar = nullptr;
};

using Lines = std::vector<std::string>;

TEST(Highlighter, MatchRulesEarliestWinsTiesByOrder) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"match": "\\bif\\b", "name": "keyword.if"},
      {"match": "\\b(if|else)\\b", "name": "constant.never"},
      {"match": "\"[^\"]*\"", "name": "string.q"}]})j");
  EXPECT_EQ(f.lines({"x if \"s\" else"}), Lines{"x :- if:1  :- \"s\":2  :- else:6"});
}

TEST(Highlighter, BeginEndCarriesAcrossLines) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "/\\*", "end": "\\*/", "name": "comment.block"},
      {"match": "int", "name": "keyword.int"}]})j");
  EXPECT_EQ(f.lines({"int /* a", "b int", "c */ int"}),
            (Lines{"int:1  :- /* a:3", "b int:3", "c */:3  :- int:1"}));
}

TEST(Highlighter, CapturesNameParts) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"match": "(def) (\\w+)", "captures": {"1": {"name": "keyword.def"}, "2": {"name": "entity.name"}}},
      {"begin": "(\")", "end": "(\")", "beginCaptures": {"1": {"name": "punctuation.q"}},
       "endCaptures": {"1": {"name": "punctuation.q"}}, "contentName": "string.body"}]})j");
  EXPECT_EQ(f.lines({"def f \"x\""}), Lines{"def:1  :- f:4  :- \":5 x:2 \":5"});
}

// A capture's patterns run over the captured text alone, under the
// capture's name; captures without patterns keep their names beside them.
TEST(Highlighter, CapturePatternsRunInsideTheCapturedText) {
  struct Case {
    const char* name;
    const char* rule;
    const char* line;
    const char* pieces;
  };
  const Case cases[] = {
      {"TableHeaderNamesEachPart",
       R"j({"match": "^(\\[)([^\\]]*)(\\])", "captures": {"1": {"name": "punctuation.open"},
            "2": {"patterns": [{"match": "[^\\s.]+", "name": "entity.name.section"}]}, "3": {"name": "punctuation.close"}}})j",
       "[a.b]", "[:5 a:4 .:- b:4 ]:5"},
      {"CaptureNameIsTheOuterScope",
       R"j({"match": "'([^']*)'", "captures": {"1": {"name": "string.q", "patterns": [{"match": "\\d", "name": "constant.d"}]}}})j",
       "'a1b' c", "':- a:2 1:6 b:2 ' c:-"},
      // \G holds at the capture's start and $ at its end, as on a line of its own.
      {"AnchorsAreTheCapturedTextsEnds",
       R"j({"match": "(\\w+) (\\w+)", "captures": {"1": {"patterns": [{"match": "\\Gab$", "name": "keyword.ab"}]},
            "2": {"patterns": [{"match": "\\Gab$", "name": "keyword.ab"}]}}})j",
       "ab abc xab ab", "ab:1  abc xab :- ab:1"},
      {"RulesOpenedInsideCloseAtTheCapturesEnd",
       R"j({"match": "\\((.*?)\\)", "captures": {"1": {"patterns": [{"begin": "\"", "end": "\"", "name": "string.q"}]}}})j",
       "(\"a) b", "(:- \"a:2 ) b:-"},
      {"IncludesResolveFromTheCapturingRule",
       R"j({"match": "<(\\w+)>", "captures": {"1": {"patterns": [{"include": "#kw"}]}},
            "repository": {"kw": {"match": "k", "name": "keyword.k"}}})j",
       "<kxk> k", "<:- k:1 x:- k:1 > k:-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(std::string(R"j({"scopeName": "source.t", "patterns": [)j") + c.rule + "]}");
    EXPECT_EQ(f.lines({c.line}), Lines{c.pieces});
  }
}

// A grammar that includes itself from a capture matches the same text again
// at every level; the nesting stops at max_capture_depth, where the captures
// keep their names. Sixteen nested groups over the same text would run 16^8
// times over if each ran its patterns; the first owns the text.
TEST(Highlighter, CapturePatternsReachingThemselvesStayBounded) {
  const int groups = 16;
  std::string rule = R"j({"match": ")j" + std::string(groups, '(') + ".+" + std::string(groups, ')') +
                     R"j(", "captures": {"1": {"name": "string.all", "patterns": [{"include": "$self"}]})j";
  for (int g = 2; g <= groups; ++g) rule += ", \"" + std::to_string(g) + R"j(": {"patterns": [{"include": "$self"}]})j";
  Fixture f(R"j({"scopeName": "source.t", "patterns": [)j" + rule + "}}]}");
  EXPECT_EQ(f.lines({"abc"}), Lines{"abc:2"});
  const std::string longest(max_line_bytes - 1, 'a');
  EXPECT_TRUE(f.lines({longest}) == Lines{longest + ":2"});
}

TEST(Highlighter, EndTakesBackReferencesFromBegin) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.heredoc"}]})j");
  EXPECT_EQ(f.lines({"<<EOF", "a.b EO", "EOF", "x"}), (Lines{"<<EOF:2", "a.b EO:2", "EOF:2", "x:-"}));
}

TEST(Highlighter, BackslashGIsWhereTheInnermostRuleOpened) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "@", "end": "(?!\\G)", "name": "keyword.at", "patterns": [{"match": "\\G\\w+", "name": "entity.n"}]}]})j");
  // \G stays after "@" through the match of "name", so the end (?!\G)
  // matches right after it and the space is outside.
  EXPECT_EQ(f.lines({"@name rest"}), Lines{"@:1 name:4  rest:-"});
}

// A rule that ends at a line's start ("^") handed \G to the next line's
// start, where its parent's "\G" rule opened again: a Makefile rule's
// prerequisites swallowed every recipe line after it.
TEST(Highlighter, BackslashGReturnsToWhereTheEndedRuleOpened) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "^(\\w+):", "end": "^(?!\\t)", "name": "entity.rule", "patterns": [
        {"begin": "\\G", "end": "^", "name": "string.prerequisites"},
        {"begin": "^\\t", "end": "$", "name": "keyword.recipe"}]}]})j");
  EXPECT_EQ(f.lines({"all: dep", "\techo hi", "x"}), (Lines{"all::4  dep:2", "\techo hi:1", "x:-"}));
}

TEST(Highlighter, BeginWhileContinuesWhileTheConditionHolds) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "^>", "while": "^>", "name": "markup.quote"}]})j");
  EXPECT_EQ(f.lines({"> a", "> b", "c"}), (Lines{"> a:7", "> b:7", "c:-"}));
}

// A begin/while condition's captures were emitted with the inner rules'
// scopes cut off, and the cut scopes came back as empty names: text of a
// rule open inside the quote lost its colour on every later line.
TEST(Highlighter, WhileConditionKeepsTheScopesInsideIt) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"begin": "^>", "while": "^>", "name": "markup.quote",
       "patterns": [{"begin": "\\(", "end": "\\)", "name": "string.paren"}]}]})j");
  EXPECT_EQ(f.lines({"> (a", "> b)", "> c"}), (Lines{"> :7 (a:2", ">:7  b):2", "> c:7"}));
}

TEST(Highlighter, IncludesResolve) {
  GrammarSet set;
  ASSERT_EQ(set.add(R"j({"scopeName": "source.other", "patterns": [{"match": "o", "name": "constant.o"}],
                        "repository": {"x": {"match": "x", "name": "markup.x"}}})j"),
            "");
  ASSERT_EQ(set.add(R"j({"scopeName": "source.t", "patterns": [
      {"include": "#kw"}, {"include": "source.other"}, {"include": "source.other#x"},
      {"include": "source.missing"}, {"begin": "\\(", "end": "\\)", "patterns": [{"include": "$self"}]}],
      "repository": {"kw": {"patterns": [{"match": "k", "name": "keyword.k"}]}}})j"),
            "");
  Highlighter h(*set.by_scope("source.t"), theme);
  const std::string line = "k o x (k) z\n";
  auto r = h.line(line);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(show(line, *r), "k:1  :- o:6  :- x:7  (:- k:1 ) z:-");
}

TEST(Highlighter, EmptyMatchAdvancesOneCharacter) {
  Fixture f(R"j({"scopeName": "source.t", "patterns": [
      {"match": "(?=a)", "name": "keyword.empty"}, {"begin": "(?=b)", "end": "(?=b)", "name": "string.e"}]})j");
  EXPECT_EQ(f.lines({"aab"}), Lines{"aab:-"});
}

TEST(Highlighter, BoundedWorkIsAnError) {
  // A pattern Oniguruma refuses.
  Fixture bad(R"j({"scopeName": "source.t", "patterns": [{"match": "(", "name": "keyword.x"}]})j");
  EXPECT_EQ(bad.set.compile_errors().size(), 1u);
  EXPECT_TRUE(bad.lines({"x"})[0].starts_with("error: "));
  // Catastrophic backtracking stops at the retry limit.
  Fixture slow(R"j({"scopeName": "source.t", "patterns": [{"match": "(a+)+$", "name": "keyword.x"}]})j");
  EXPECT_TRUE(slow.lines({std::string(40, 'a') + "b"})[0].starts_with("error: "));
  // A line over the cap.
  Fixture plain(R"j({"scopeName": "source.t", "patterns": []})j");
  EXPECT_TRUE(plain.lines({std::string(max_line_bytes, 'x')})[0].starts_with("error: "));
  EXPECT_EQ(plain.lines({"x"})[0], "x:-");
}

TEST(GrammarSet, NotAGrammarIsAMessage) {
  GrammarSet set;
  EXPECT_NE(set.add("{"), "");
  EXPECT_NE(set.add("{\"patterns\": []}"), "");
  EXPECT_EQ(set.size(), 0u);
}

TEST(GrammarSet, LookupByExtensionThenNameLaterFirst) {
  GrammarSet set;
  ASSERT_EQ(set.add(R"j({"scopeName": "a", "extensions": [".py"], "names": ["snake"]})j"), "");
  ASSERT_EQ(set.add(R"j({"scopeName": "b", "extensions": [".PY", ".pyw"], "names": ["py"]})j"), "");
  ASSERT_EQ(set.add(R"j({"scopeName": "c", "names": ["Pyw"]})j"), "");
  EXPECT_EQ(set.find("py")->scope_name(), "b");
  EXPECT_EQ(set.find("pyw")->scope_name(), "b");   // extensions before names
  EXPECT_EQ(set.find("SNAKE")->scope_name(), "a");
  EXPECT_EQ(set.find(""), nullptr);
  EXPECT_EQ(set.find("rust"), nullptr);
}

}  // namespace
}  // namespace highlight
