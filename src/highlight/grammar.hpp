#pragma once
// TextMate grammars on Oniguruma: a set loaded from JSON, looked up by a code
// block's language token. A set is read-only once loaded and may be shared
// by threads; per-block state lives in a Highlighter (highlighter.hpp).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

namespace detail {
struct GrammarData;
struct SetData;
}  // namespace detail

// A grammar of the set; valid as long as its set.
class Grammar {
 public:
  const std::string& scope_name() const;
  const std::vector<std::string>& extensions() const;  // without the leading "."
  const std::vector<std::string>& names() const;

 private:
  friend class GrammarSet;
  friend class Highlighter;
  explicit Grammar(const detail::GrammarData* data) : data_(data) {}
  const detail::GrammarData* data_;
};

class GrammarSet {
 public:
  GrammarSet();
  ~GrammarSet();
  GrammarSet(GrammarSet&&) noexcept;
  GrammarSet& operator=(GrammarSet&&) noexcept;

  // Adds a grammar from its JSON text (a TextMate grammar with "scopeName",
  // and optionally "extensions" and "names"). Patterns are compiled on first
  // use; one Oniguruma refuses makes a line that reaches it an error.
  // Returns a message when the text is not a grammar.
  std::string add(std::string_view json);

  // The grammar whose extensions hold `token`, else whose names do, ASCII
  // case ignored, later grammars first; null for none (an empty token too).
  const Grammar* find(std::string_view token) const;
  const Grammar* by_scope(std::string_view scope_name) const;

  std::size_t size() const;
  const Grammar& at(std::size_t i) const;
  // Patterns of the whole set that do not compile, as "scope: pattern: why"
  // (compiles every pattern not yet used).
  std::vector<std::string> compile_errors() const;

 private:
  std::unique_ptr<detail::SetData> data_;
  std::vector<Grammar> grammars_;
};

// The grammars built into Zelta, loaded on first use by any thread (others
// wait), read-only afterwards.
const GrammarSet& builtin_grammars();
// How many times the built-in set was loaded (1 after first use): for tests.
int builtin_grammar_loads();
// Bytes of grammar JSON built into the program.
std::size_t builtin_grammar_bytes();

}  // namespace highlight
