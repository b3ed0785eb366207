// Loading grammars from JSON (the one file that includes nlohmann-json) and
// looking them up by a code block's language token.

#include "highlight/grammar.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "highlight/detail/rules.hpp"

namespace highlight {

using detail::GrammarData;
using detail::Repository;
using detail::Rule;
using detail::RuleKind;
using json = nlohmann::json;

namespace {

// A missing key and a value that is not a string both read as empty, so callers cannot tell them
// apart and treat both as absent.
std::string text_of(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Declared ahead because the builders recurse into one another: a rule builds its captures and
// repository, and both build rules.
Rule* build_rule(GrammarData& g, const json& j, const Repository* repo);

// A capture with patterns is built as a rule of its own holding them (and
// its own repository, if it has one), so "#x" includes inside it resolve as
// they would in the rule that captured.
detail::Captures captures_of(GrammarData& g, const json& j, const char* key, const Repository* repo) {
  detail::Captures out;
  const auto it = j.find(key);
  if (it == j.end()) return out;
  auto add = [&](int group, const json& c) {
    if (!c.is_object()) return;
    detail::Capture& capture = out[group];
    capture.name = text_of(c, "name");
    const auto patterns = c.find("patterns");
    if (patterns != c.end() && patterns->is_array() && !patterns->empty()) {
      Rule* r = build_rule(g, c, repo);
      r->kind = RuleKind::Patterns;  // only a container, whatever else the capture holds
      capture.patterns = r;
    }
  };
  if (it->is_object()) {
    for (const auto& [k, v] : it->items()) {
      char* end = nullptr;
      const long group = std::strtol(k.c_str(), &end, 10);
      // The range is tested before the cast to int, so a huge key cannot wrap into a valid group.
      // A key such as "2a" leaves end at the "a" and is skipped.
      if (end && *end == '\0' && group >= 0 && group < 1000) add(static_cast<int>(group), v);
    }
  } else if (it->is_array()) {
    // In the array form the index is the group number. An entry that is not an object adds nothing
    // but still takes its place, so in [null, {...}] the object belongs to group 1.
    for (std::size_t i = 0; i < it->size() && i < 1000; ++i) add(static_cast<int>(i), (*it)[i]);
  }
  return out;
}

bool flag_of(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

const Repository* build_repository(GrammarData& g, const json& j, const Repository* parent);

Rule* build_rule(GrammarData& g, const json& j, const Repository* repo) {
  // The reference is still written to after nested calls have appended more rules, and parents
  // keep the returned pointer, so g.rules must be a container whose elements stay put as it grows.
  Rule& r = g.rules.emplace_back();
  r.grammar = &g;
  r.repository = repo;
  if (!j.is_object()) return &r;  // an empty container: matches nothing
  // Must come before captures and patterns are built: they are handed r.repository, and names
  // declared here have to hide those of the enclosing repositories.
  if (const auto it = j.find("repository"); it != j.end() && it->is_object())
    r.repository = build_repository(g, *it, repo);
  r.name = text_of(j, "name");
  r.content_name = text_of(j, "contentName");
  if (j.contains("include")) {
    r.kind = RuleKind::Include;
    r.include = text_of(j, "include");
  } else if (j.contains("match")) {
    r.kind = RuleKind::Match;
    r.match.set(text_of(j, "match"));
    r.captures = captures_of(g, j, "captures", r.repository);
  } else if (j.contains("begin")) {
    r.match.set(text_of(j, "begin"));
    const bool has_while = j.contains("while");
    // With both "end" and "while" present, "end" decides the kind. A "begin" with neither opens
    // nothing and becomes a plain match on the begin pattern.
    r.kind = j.contains("end") ? RuleKind::BeginEnd : has_while ? RuleKind::BeginWhile : RuleKind::Match;
    // "captures" serves both ends of the rule. A more specific key replaces it whole, without
    // merging, even when that key holds an empty object.
    const detail::Captures both = captures_of(g, j, "captures", r.repository);
    r.begin_captures = j.contains("beginCaptures") ? captures_of(g, j, "beginCaptures", r.repository) : both;
    r.end_captures = j.contains(has_while ? "whileCaptures" : "endCaptures")
                         ? captures_of(g, j, has_while ? "whileCaptures" : "endCaptures", r.repository)
                         : both;
    if (r.kind == RuleKind::Match) r.captures = r.begin_captures;
    const std::string end = text_of(j, r.kind == RuleKind::BeginWhile ? "while" : "end");
    r.apply_end_last = flag_of(j, "applyEndPatternLast");
    // Such an end depends on what the begin matched, so the highlighter fills it in at each
    // opening: "</\1>" after group 1 matched "b" becomes "</b>".
    r.end_has_back_references = detail::has_back_references(end);
    if (r.kind != RuleKind::Match) r.end.set(end);
  }
  // List order is kept because it settles ties: of two patterns matching at the same position, the
  // highlighter takes the earlier one.
  if (const auto it = j.find("patterns"); it != j.end() && it->is_array()) {
    for (const json& p : *it) r.patterns.push_back(build_rule(g, p, r.repository));
  }
  return &r;
}

const Repository* build_repository(GrammarData& g, const json& j, const Repository* parent) {
  Repository& repo = g.repositories.emplace_back();
  repo.parent = parent;
  // Each rule gets this repository as its scope while it is still being filled. That works because
  // includes stay as names until highlighting, so a rule may refer to a sibling built after it.
  for (const auto& [key, value] : j.items()) repo.rules[key] = build_rule(g, value, &repo);
  return &repo;
}

std::vector<std::string> strings_of(const json& j, const char* key, bool strip_dot) {
  std::vector<std::string> out;
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const json& v : *it) {
    if (!v.is_string()) continue;
    std::string s = v.get<std::string>();
    if (strip_dot && s.starts_with('.')) s.erase(0, 1);
    out.push_back(std::move(s));
  }
  return out;
}

// The sizes are compared first because std::equal reads as many characters of b as a has. Only A
// to Z are folded; other bytes must be identical.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

const std::string& Grammar::scope_name() const { return data_->scope_name; }
const std::vector<std::string>& Grammar::extensions() const { return data_->extensions; }
const std::vector<std::string>& Grammar::names() const { return data_->names; }

GrammarSet::GrammarSet() : data_(std::make_unique<detail::SetData>()) {}
GrammarSet::~GrammarSet() = default;
// Moving hands over the pointer and leaves the SetData where it is, so each grammar's back pointer
// to its set stays valid.
GrammarSet::GrammarSet(GrammarSet&&) noexcept = default;
GrammarSet& GrammarSet::operator=(GrammarSet&&) noexcept = default;

std::string GrammarSet::add(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, tested next.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "not a JSON object";
  const std::string scope = text_of(j, "scopeName");
  if (scope.empty()) return "no scopeName";
  // Reached only once the text has passed its checks, so a refused grammar leaves the set
  // unchanged.
  GrammarData& g = data_->grammars.emplace_back();
  g.set = data_.get();
  g.scope_name = scope;
  g.extensions = strings_of(j, "extensions", true);
  g.names = strings_of(j, "names", false);
  const Repository* repo = nullptr;
  if (const auto it = j.find("repository"); it != j.end() && it->is_object())
    repo = build_repository(g, *it, nullptr);
  // The root rule is built from the patterns alone. Passing the whole document would build the
  // repository a second time and take the grammar's display name for a scope name.
  json top = json::object();
  if (const auto it = j.find("patterns"); it != j.end()) top["patterns"] = *it;
  g.root = build_rule(g, top, repo);
  grammars_.push_back(Grammar(&g));
  return {};
}

// All extensions are tried before any name, so an early grammar with extension "h" beats a later
// one named "h". The result points into grammars_, which a later add may reallocate, so finish
// loading before keeping it.
const Grammar* GrammarSet::find(std::string_view token) const {
  if (token.empty()) return nullptr;
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it)
    for (const std::string& e : it->extensions())
      if (ascii_iequal(e, token)) return &*it;
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it)
    for (const std::string& n : it->names())
      if (ascii_iequal(n, token)) return &*it;
  return nullptr;
}

const Grammar* GrammarSet::by_scope(std::string_view scope) const {
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it)
    if (it->scope_name() == scope) return &*it;
  return nullptr;
}

std::size_t GrammarSet::size() const { return grammars_.size(); }
const Grammar& GrammarSet::at(std::size_t i) const { return grammars_.at(i); }

std::vector<std::string> GrammarSet::compile_errors() const {
  std::vector<std::string> out;
  for (const GrammarData& g : data_->grammars) {
    // Nested, captured and repository rules all sit in this one flat list, so no walk down the
    // tree is needed.
    for (const Rule& r : g.rules) {
      const bool has_end = r.kind == RuleKind::BeginEnd || r.kind == RuleKind::BeginWhile;
      if ((r.kind == RuleKind::Match || has_end) && !r.match.ensure())
        out.push_back(g.scope_name + ": " + r.match.source + ": " + r.match.error());
      // An end with back references is compiled once filled in; its
      // source is a pattern all the same when the references are empty.
      if (has_end && !r.end_has_back_references && !r.end.ensure())
        out.push_back(g.scope_name + ": " + r.end.source + ": " + r.end.error());
    }
  }
  return out;
}

}  // namespace highlight
