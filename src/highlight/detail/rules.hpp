#pragma once
// The compiled form of a grammar: rules in a deque owned by their grammar,
// linked by plain pointers; regexes compiled at load.

#include <oniguruma.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace highlight::detail {

struct RegexDeleter {
  void operator()(OnigRegex r) const { onig_free(r); }
};
using RegexHandle = std::unique_ptr<std::remove_pointer_t<OnigRegex>, RegexDeleter>;

// A pattern, compiled by Oniguruma on its first use by any thread (a grammar
// set holds thousands; most never run). A pattern holding \G also has a form
// in which \G never matches, used when the search does not start where the
// last match ended. `error` is set when Oniguruma refused the pattern.
struct Regex {
  std::string source;
  bool has_g = false;

  void set(std::string pattern);
  // Compiles once; false when Oniguruma refused the pattern.
  bool ensure() const;
  OnigRegex get(bool g_allowed) const { return has_g && !g_allowed ? re_without_g.get() : re.get(); }
  const std::string& error() const { return error_; }

 private:
  mutable std::once_flag once_;
  mutable RegexHandle re, re_without_g;
  mutable std::string error_;
};

// Whether an end or while pattern refers to the begin match (\1 to \9).
bool has_back_references(const std::string& source);

struct GrammarData;
struct Repository;
struct Rule;

// What a grammar says of one capture group: a scope name for the captured
// text, and patterns run over that text as if it were a line of its own
// (null for none).
struct Capture {
  std::string name;  // may hold $1 … $9
  const Rule* patterns = nullptr;
};
using Captures = std::map<int, Capture>;  // group → capture

enum class RuleKind { Match, BeginEnd, BeginWhile, Include, Patterns };

struct Rule {
  RuleKind kind = RuleKind::Patterns;
  std::string name;          // may hold $1 … $9
  std::string content_name;
  Regex match;               // match, or begin
  Regex end;                 // end, or while; compiled unless it has back references
  bool end_has_back_references = false;
  bool apply_end_last = false;
  Captures captures, begin_captures, end_captures;
  std::vector<Rule*> patterns;
  std::string include;       // Include: "#x", "$self", "$base", "scope", "scope#x"
  const Repository* repository = nullptr;  // for "#x": the nearest enclosing one
  GrammarData* grammar = nullptr;
};

struct Repository {
  std::map<std::string, Rule*> rules;
  const Repository* parent = nullptr;
};

struct SetData;

struct GrammarData {
  const SetData* set = nullptr;
  std::string scope_name;
  std::vector<std::string> extensions;
  std::vector<std::string> names;
  Rule* root = nullptr;
  std::deque<Rule> rules;
  std::deque<Repository> repositories;
};

struct SetData {
  std::deque<GrammarData> grammars;
  const GrammarData* by_scope(const std::string& scope) const {
    for (auto it = grammars.rbegin(); it != grammars.rend(); ++it)
      if (it->scope_name == scope) return &*it;
    return nullptr;
  }
};

}  // namespace highlight::detail
