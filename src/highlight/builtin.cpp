// The grammars built into Zelta: loaded once per process on first use.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "base/check.hpp"
#include "highlight/grammar.hpp"

namespace highlight {

namespace detail {
extern const char* const builtin_grammar_json[];
extern const std::size_t builtin_grammar_count;
}  // namespace detail

namespace {
// Counts completed loads, not calls to builtin_grammars().
std::atomic<int> loads{0};
}

// Concurrent first callers wait in call_once until the whole set is built, and later calls return
// the same object. It is never destroyed, so references stay valid even during static destruction.
const GrammarSet& builtin_grammars() {
  static std::once_flag once;
  static GrammarSet* set = nullptr;
  std::call_once(once, [] {
    auto* s = new GrammarSet();  // lives for the process
    for (std::size_t i = 0; i < detail::builtin_grammar_count; ++i) {
      const std::string error = s->add(detail::builtin_grammar_json[i]);
      base::check(error.empty(), "a built-in grammar does not load");
    }
    loads.fetch_add(1, std::memory_order_relaxed);
    set = s;
  });
  return *set;
}

// Relaxed order is enough, as the number publishes no other data.
int builtin_grammar_loads() { return loads.load(std::memory_order_relaxed); }

// Sums the JSON text without its terminators, and does not trigger a load.
std::size_t builtin_grammar_bytes() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < detail::builtin_grammar_count; ++i)
    n += std::char_traits<char>::length(detail::builtin_grammar_json[i]);
  return n;
}

}  // namespace highlight
