/*
 * Flattens theme rules into a selector table and resolves a stack of nested scopes to one style.
 * The constructor splits each rule at commas and each selector at white space; a Selector finds
 * its style through the rule's index. style_for walks inwards from the outermost scope and hands
 * each result to style_of_innermost as the parent style.
 */
#include "highlight/theme.hpp"

#include <sstream>

namespace highlight {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// "string" matches "string" and "string.quoted", not "strings".
bool prefix_matches(std::string_view selector, std::string_view scope) {
  return scope.starts_with(selector) && (scope.size() == selector.size() || scope[selector.size()] == '.');
}

std::size_t dot_parts(std::string_view s) {
  std::size_t n = 1;
  for (const char c : s) n += c == '.';
  return n;
}

}  // namespace

Theme::Theme(std::span<const ThemeRule> rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // Pushed even when the rule yields no selector, so that styles_ stays indexed by rule number.
    styles_.push_back(rules[i].style);
    std::string_view rest = rules[i].selectors;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view one = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      Selector sel{{}, i};
      std::istringstream words{std::string(one)};
      for (std::string w; words >> w;) sel.path.push_back(w);
      if (!sel.path.empty()) selectors_.push_back(std::move(sel));
    }
  }
}

Style Theme::style_for(std::span<const std::string> scopes) const {
  Style style;
  for (std::size_t depth = 1; depth <= scopes.size(); ++depth) style = style_of_innermost(scopes.first(depth), style);
  return style;
}

Style Theme::style_of_innermost(std::span<const std::string> scopes, Style parent) const {
  if (scopes.empty()) return parent;
  const std::size_t depth = scopes.size() - 1;
  const Selector* best = nullptr;
  std::size_t best_parts = 0;
  for (const Selector& sel : selectors_) {
    if (!prefix_matches(sel.path.back(), scopes[depth])) continue;
    // The earlier parts of the path match ancestors, in order.
    std::size_t at = depth;
    bool ok = true;
    // Walks outwards, taking the nearest matching ancestor for each part. Decrementing at after a
    // match stops two parts from sharing one scope.
    for (std::size_t k = sel.path.size() - 1; k-- > 0;) {
      while (at > 0 && !prefix_matches(sel.path[k], scopes[at - 1])) --at;
      if (at == 0) {
        ok = false;
        break;
      }
      --at;
    }
    if (!ok) continue;
    // More specific: a longer scope prefix, then a longer path; the later
    // rule on a tie.
    const std::size_t parts = dot_parts(sel.path.back()) * 64 + sel.path.size();
    if (!best || parts > best_parts || (parts == best_parts && sel.rule >= best->rule)) {
      best = &sel;
      best_parts = parts;
    }
  }
  // The winning style replaces the parent's whole, colour and font together; nothing is merged.
  return best ? styles_[best->rule] : parent;
}

}  // namespace highlight
