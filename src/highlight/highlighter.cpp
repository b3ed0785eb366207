// The TextMate tokenizer: per line, the earliest match among the patterns in
// force wins (ties by pattern order, an end pattern first unless
// applyEndPatternLast), begin/end and begin/while rules open and close
// scopes, the open rules carry over to the next line, and a capture with
// patterns is tokenized again on its own.

#include "highlight/highlighter.hpp"

#include <algorithm>
#include <unordered_set>

#include "highlight/detail/rules.hpp"

namespace highlight {

using detail::GrammarData;
using detail::Regex;
using detail::Rule;
using detail::RuleKind;

namespace {

constexpr std::size_t npos = std::string::npos;

std::size_t char_length(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - pos);
}

std::string escape_regex(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (std::string_view("\\|([{}]).?*+^$#-,/ \t").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

struct RegionDeleter {
  void operator()(OnigRegion* r) const { onig_region_free(r, 1); }
};
struct ParamDeleter {
  void operator()(OnigMatchParam* p) const { onig_free_match_param(p); }
};

}  // namespace

// The last search of one pattern on the current line: its first match at or
// after `from` starts at `at` (npos: none). Still the answer for any later
// start up to `at`, so each pattern scans the line about once instead of
// once per token (which made a long line quadratic).
struct CacheEntry {
  std::size_t from = npos;
  std::size_t at = npos;
  std::unique_ptr<OnigRegion, RegionDeleter> region;
};

struct Frame {
  const Rule* rule = nullptr;           // null for the grammar's root
  std::shared_ptr<Regex> dynamic_end;   // an end or while pattern with back references, filled in
  std::size_t scopes_before = 0;        // scopes below this rule's name
  bool has_name = false;
  std::size_t pushed_at = npos;         // line position where the begin match ended, this line only
  // Where \G matched when the rule opened; it matches there again once the
  // rule ends. A line position, possibly of an earlier line: grammars are
  // written against engines that keep it so.
  std::size_t anchor_before = npos;
  std::vector<CacheEntry> cache;        // one per candidate, then the end pattern; this line only
};

// The scopes in force, outermost first, each with the style it gives, so a
// piece's style is known without matching the theme against the whole stack.
class ScopeStack {
 public:
  explicit ScopeStack(const Theme& theme) : theme_(theme) {}
  void push(std::string name) {
    names_.push_back(std::move(name));
    styles_.push_back(theme_.style_of_innermost(names_, style()));
  }
  void truncate(std::size_t n) {
    names_.resize(std::min(n, names_.size()));
    styles_.resize(names_.size());
  }
  std::size_t size() const { return names_.size(); }
  Style style() const { return styles_.empty() ? Style{} : styles_.back(); }
  const std::vector<std::string>& names() const { return names_; }

 private:
  const Theme& theme_;
  std::vector<std::string> names_;
  std::vector<Style> styles_;
};

struct Highlighter::State {
  State(const GrammarData& grammar, const Theme& t) : base(&grammar), scopes(t) {
    region.reset(onig_region_new());
    param.reset(onig_new_match_param());
    onig_initialize_match_param(param.get());
    onig_set_retry_limit_in_match_of_match_param(param.get(), max_retries);
    onig_set_retry_limit_in_search_of_match_param(param.get(), max_retries * 10);
    scopes.push(grammar.scope_name);
    stack.push_back(Frame{nullptr, nullptr, 0, false, npos, npos, {}});
  }

  const GrammarData* base;
  std::vector<Frame> stack;
  ScopeStack scopes;
  std::unordered_map<const Rule*, std::vector<const Rule*>> flat;
  std::size_t capture_depth = 0;  // captures whose patterns are running, one in another
  std::unique_ptr<OnigRegion, RegionDeleter> region;
  std::unique_ptr<OnigMatchParam, ParamDeleter> param;

  // The line being highlighted and its pieces.
  std::string_view line;
  std::vector<Piece> pieces;
  std::string error;

  void emit(std::size_t end) {
    if (end == 0 || (!pieces.empty() && pieces.back().end >= end)) return;
    const Style s = scopes.style();
    if (!pieces.empty() && pieces.back().style == s) {
      pieces.back().end = end;
    } else {
      pieces.push_back(Piece{end, s});
    }
  }

  const Rule* resolve(const Rule& inc) const {
    const std::string& target = inc.include;
    if (target == "$self") return inc.grammar->root;
    if (target == "$base") return base->root;
    const std::size_t hash = target.find('#');
    const GrammarData* g = inc.grammar;
    const detail::Repository* repo = inc.repository;
    if (hash != 0) {
      g = inc.grammar->set->by_scope(target.substr(0, hash));
      if (!g) return nullptr;  // a scope outside the set matches nothing
      if (hash == npos) return g->root;
      repo = g->root->repository;
    }
    const std::string key = target.substr(hash + 1);
    for (; repo; repo = repo->parent) {
      const auto it = repo->rules.find(key);
      if (it != repo->rules.end()) return it->second;
    }
    return nullptr;
  }

  // The match, begin/end and begin/while rules a container offers, includes
  // and nested pattern lists flattened in order.
  const std::vector<const Rule*>& candidates(const Rule* container) {
    const auto it = flat.find(container);
    if (it != flat.end()) return it->second;
    std::vector<const Rule*> out;
    std::unordered_set<const Rule*> seen{container};
    // An explicit stack of (list, index) instead of recursion.
    std::vector<std::pair<const std::vector<Rule*>*, std::size_t>> todo{{&container->patterns, 0}};
    while (!todo.empty()) {
      auto& [list, i] = todo.back();
      if (i >= list->size()) {
        todo.pop_back();
        continue;
      }
      const Rule* r = (*list)[i++];
      if (r->kind == RuleKind::Include) r = resolve(*r);
      if (!r) continue;
      if (r->kind == RuleKind::Patterns || r->kind == RuleKind::Include) {
        if (seen.insert(r).second && todo.size() < 64) todo.emplace_back(&r->patterns, 0);
      } else {
        out.push_back(r);
      }
    }
    return flat.emplace(container, std::move(out)).first->second;
  }

  // Searches `re` from `pos`; the match start, npos for none, or an error.
  std::size_t search(const Regex& re, std::size_t pos, std::size_t anchor, bool& failed) {
    if (!re.ensure()) {
      error = re.error();
      failed = true;
      return npos;
    }
    OnigRegex r = re.get(pos == anchor);
    const auto* s = reinterpret_cast<const OnigUChar*>(line.data());
    const auto* e = s + line.size();
    const int result = onig_search_with_param(r, s, e, s + pos, e, region.get(), ONIG_OPTION_NONE, param.get());
    if (result == ONIG_MISMATCH) return npos;
    if (result < 0) {
      OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
      onig_error_code_to_str(message, result);
      error = reinterpret_cast<const char*>(message);
      failed = true;
      return npos;
    }
    return static_cast<std::size_t>(result);
  }

  std::size_t search_cached(Frame& f, std::size_t slot, const Regex& re, std::size_t pos, std::size_t anchor,
                            bool& failed) {
    // A \G pattern's answer depends on where the search starts.
    if (re.has_g) return search(re, pos, anchor, failed);
    if (f.cache.size() <= slot) f.cache.resize(slot + 1);
    CacheEntry& e = f.cache[slot];
    if (e.from != npos && e.from <= pos && (e.at == npos || e.at >= pos)) {
      if (e.at != npos) onig_region_copy(region.get(), e.region.get());
      return e.at;
    }
    const std::size_t at = search(re, pos, anchor, failed);
    if (failed) return npos;
    e.from = pos;
    e.at = at;
    if (at != npos) {
      if (!e.region) e.region.reset(onig_region_new());
      onig_region_copy(e.region.get(), region.get());
    }
    return at;
  }

  std::string group_text(const OnigRegion* reg, int group) const {
    if (group >= reg->num_regs || reg->beg[group] < 0) return {};
    return std::string(line.substr(static_cast<std::size_t>(reg->beg[group]),
                                   static_cast<std::size_t>(reg->end[group] - reg->beg[group])));
  }

  // A scope name with $1 … $9 replaced by the captured texts.
  std::string expand(const std::string& name, const OnigRegion* reg) const {
    if (name.find('$') == npos) return name;
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '$' && i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') {
        out += group_text(reg, name[i + 1] - '0');
        ++i;
      } else {
        out += name[i];
      }
    }
    return out;
  }

  // Emits the match [start, end) of `reg` under the current scopes plus the
  // captures covering each part. A capture with patterns owns its
  // text: they run over it under the names of the captures around it and
  // its own, and a capture starting inside it is dropped (its patterns say
  // what that text is). False on an error in those patterns.
  bool emit_captures(const detail::Captures& captures, const OnigRegion* reg, std::size_t start, std::size_t end) {
    struct Span {
      std::size_t b, e;
      std::string name;
      const Rule* patterns;
    };
    std::vector<Span> spans;
    for (const auto& [group, capture] : captures) {
      const Rule* patterns = capture_depth < max_capture_depth ? capture.patterns : nullptr;
      if ((capture.name.empty() && !patterns) || group >= reg->num_regs || reg->beg[group] < 0) continue;
      const auto b = static_cast<std::size_t>(reg->beg[group]);
      const auto e = static_cast<std::size_t>(reg->end[group]);
      if (b >= e || b < start || e > end) continue;
      spans.push_back(Span{b, e, expand(capture.name, reg), patterns});
    }
    // `reg` is not read past this point: running a capture's patterns
    // searches again, and `reg` may be the region those searches fill.
    if (spans.empty()) {
      emit(end);
      return true;
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& x, const Span& y) { return x.b != y.b ? x.b < y.b : x.e > y.e; });
    std::size_t owned_to = 0;
    std::erase_if(spans, [&](const Span& s) {
      if (s.b < owned_to) return true;
      if (s.patterns) owned_to = s.e;
      return false;
    });
    std::vector<std::size_t> cuts{start, end};
    for (const Span& s : spans) {
      cuts.push_back(s.b);
      cuts.push_back(s.e);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const std::size_t depth = scopes.size();
    for (std::size_t k = 0; k + 1 < cuts.size();) {
      // A part is the text between two cuts, or all the text of a capture
      // with patterns (a capture only partly over it leaves cuts inside).
      // Parts never overlap, so each depth of captures with patterns costs
      // at most one more pass over the line.
      const auto owner =
          std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.patterns && s.b == cuts[k]; });
      const std::size_t b = cuts[k];
      const std::size_t e = owner != spans.end() ? owner->e : cuts[k + 1];
      for (const Span& s : spans)
        if (s.b <= b && e <= s.e && !s.name.empty()) scopes.push(s.name);
      if (owner != spans.end()) {
        if (!run_capture_patterns(*owner->patterns, b, e)) return false;
      } else {
        emit(e);
      }
      scopes.truncate(depth);
      while (cuts[k] < e) ++k;
    }
    return true;
  }

  // Runs a capture's patterns over [b, e) as over a line ending at e: "$"
  // matches there and lookahead stops there, while lookbehind still sees the
  // text before b. Rules they open close at e.
  bool run_capture_patterns(const Rule& container, std::size_t b, std::size_t e) {
    if (stack.size() >= max_open_rules) {
      error = "rules nested too deep";
      return false;
    }
    const std::string_view whole = line;
    const std::size_t floor = stack.size();
    stack.push_back(Frame{&container, nullptr, scopes.size(), false, npos, npos, {}});
    line = whole.substr(0, e);
    ++capture_depth;
    // \G matches at b: grammars test the captured text whole with "\G…$".
    const bool ok = tokenize(b, b);
    --capture_depth;
    line = whole;
    while (stack.size() > floor) pop_frame();
    return ok;
  }

  std::shared_ptr<Regex> fill_back_references(const std::string& source, const OnigRegion* reg) const {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '\\' && i + 1 < source.size()) {
        if (source[i + 1] >= '1' && source[i + 1] <= '9') {
          out += escape_regex(group_text(reg, source[i + 1] - '0'));
        } else {
          out += source[i];
          out += source[i + 1];
        }
        ++i;
      } else {
        out += source[i];
      }
    }
    auto re = std::make_shared<Regex>();
    re->set(std::move(out));
    return re;
  }

  void pop_frame() {
    scopes.truncate(stack.back().scopes_before);
    stack.pop_back();
  }

  bool run(std::string_view text) {
    line = text;
    pieces.clear();
    for (Frame& f : stack) {
      f.pushed_at = npos;
      f.cache.clear();
    }
    std::size_t pos = 0;
    std::size_t anchor = npos;

    // Open begin/while rules continue only while their condition matches
    // at the start of the line.
    for (std::size_t i = 1; i < stack.size(); ++i) {
      const Frame& f = stack[i];
      if (f.rule->kind != RuleKind::BeginWhile) continue;
      bool failed = false;
      const Regex& cond = f.dynamic_end ? *f.dynamic_end : f.rule->end;
      const std::size_t at = search(cond, pos, pos, failed);
      if (failed) return false;
      if (at != pos) {
        while (stack.size() > i) pop_frame();
        break;
      }
      const auto end = static_cast<std::size_t>(region->end[0]);
      // The condition's captures sit under the rule's own name; the scopes
      // of the rules inside it come back afterwards.
      const std::size_t keep = f.scopes_before + (f.has_name ? 1 : 0);
      const std::vector<std::string> inner(scopes.names().begin() + static_cast<std::ptrdiff_t>(keep),
                                           scopes.names().end());
      scopes.truncate(keep);
      if (!emit_captures(f.rule->end_captures, region.get(), pos, end)) return false;
      for (const std::string& name : inner) scopes.push(name);
      pos = anchor = end;
    }

    return tokenize(pos, anchor);
  }

  // Tokenizes the line from `pos` to its end with the open rules in force.
  bool tokenize(std::size_t pos, std::size_t anchor) {
    const std::size_t max_steps = 4 * (line.size() - pos) + 64;
    for (std::size_t step = 0;; ++step) {
      if (step > max_steps) {
        error = "no progress";
        return false;
      }
      if (pos >= line.size()) break;
      Frame& top = stack.back();  // not valid past emit_captures: a capture's patterns push frames
      const Rule* container = top.rule ? top.rule : base->root;
      const std::vector<const Rule*>& cands = candidates(container);

      std::size_t best_at = npos;
      const Rule* best = nullptr;  // null with best_at set: the end pattern
      std::unique_ptr<OnigRegion, RegionDeleter> best_region(onig_region_new());
      bool failed = false;
      const bool has_end = top.rule && top.rule->kind == RuleKind::BeginEnd;
      auto try_end = [&] {
        const Regex& end = top.dynamic_end ? *top.dynamic_end : top.rule->end;
        const std::size_t at = search_cached(top, cands.size(), end, pos, anchor, failed);
        if (at != npos && (best_at == npos || at < best_at || (at == best_at && !top.rule->apply_end_last))) {
          best_at = at;
          best = nullptr;
          onig_region_copy(best_region.get(), region.get());
        }
      };
      if (has_end && !top.rule->apply_end_last) try_end();
      if (failed) return false;
      for (std::size_t k = 0; k < cands.size(); ++k) {
        const Rule* c = cands[k];
        const std::size_t at = search_cached(top, k, c->match, pos, anchor, failed);
        if (failed) return false;
        if (at != npos && (best_at == npos || at < best_at)) {
          best_at = at;
          best = c;
          onig_region_copy(best_region.get(), region.get());
          if (at == pos) break;  // nothing later can start earlier
        }
      }
      if (has_end && top.rule->apply_end_last) try_end();
      if (failed) return false;

      if (best_at == npos) break;
      const OnigRegion* reg = best_region.get();
      const auto mend = static_cast<std::size_t>(reg->end[0]);
      emit(best_at);

      if (!best) {  // the end of the innermost open rule
        const Rule* rule = top.rule;
        const std::size_t pushed_at = top.pushed_at;
        const std::size_t anchor_before = top.anchor_before;
        scopes.truncate(top.scopes_before + (top.has_name ? 1 : 0));
        if (!emit_captures(rule->end_captures, reg, best_at, mend)) return false;
        pop_frame();
        if (mend == pos && pushed_at == pos) {
          // Opened and closed at the same place: step over a character.
          const std::size_t next = pos + char_length(line, pos);
          emit(next);
          pos = next;
        } else {
          pos = mend;
        }
        // Not where the end matched: a rule that ends at a line's start
        // ("^") would otherwise let a "\G" rule of its parent open again
        // at once, and the next line would never leave it.
        anchor = anchor_before;
        continue;
      }
      if (best->kind == RuleKind::Match) {
        const std::size_t depth = scopes.size();
        if (!best->name.empty()) scopes.push(expand(best->name, reg));
        if (!emit_captures(best->captures, reg, best_at, mend)) return false;
        scopes.truncate(depth);
        if (mend == pos) {  // an empty match changes nothing: step over a character
          const std::size_t next = pos + char_length(line, pos);
          emit(next);
          pos = next;
        } else {
          pos = mend;
        }
        // A match leaves \G where it was.
        continue;
      }
      // A begin match opens the rule.
      if (mend == pos && top.rule == best && top.pushed_at == pos) {
        const std::size_t next = pos + char_length(line, pos);
        emit(next);
        pos = next;
        continue;
      }
      if (stack.size() >= max_open_rules) {
        error = "rules nested too deep";
        return false;
      }
      Frame f{best, nullptr, scopes.size(), !best->name.empty(), mend, anchor, {}};
      if (f.has_name) scopes.push(expand(best->name, reg));
      // Read from the match before its captures' patterns search again.
      const std::string content = best->content_name.empty() ? std::string() : expand(best->content_name, reg);
      if (best->end_has_back_references) f.dynamic_end = fill_back_references(best->end.source, reg);
      if (!emit_captures(best->begin_captures, reg, best_at, mend)) return false;
      if (!content.empty()) scopes.push(content);
      stack.push_back(std::move(f));
      pos = anchor = mend;
    }
    emit(line.size());
    return true;
  }
};

Highlighter::Highlighter(const Grammar& grammar, const Theme& theme)
    : state_(std::make_unique<State>(*grammar.data_, theme)) {}

Highlighter::~Highlighter() = default;

base::Result<std::vector<Piece>, std::string> Highlighter::line(std::string_view text) {
  if (text.size() > max_line_bytes) return base::Failure(std::string("line too long"));
  if (!state_->run(text)) return base::Failure(state_->error);
  return std::move(state_->pieces);
}

}  // namespace highlight
