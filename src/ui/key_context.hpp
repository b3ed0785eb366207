#pragma once
// Key contexts: names an element declares ("Terminal"), and predicates over
// the stack of contexts on the focus path that decide where a binding
// applies.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class KeyContext {
 public:
  KeyContext() = default;
  // White-space separated identifiers: "Terminal", "Overlay Modal".
  static KeyContext parse(std::string_view source);
  void add(std::string_view identifier);
  bool contains(std::string_view identifier) const;
  bool empty() const { return identifiers_.empty(); }
  const std::vector<std::string>& identifiers() const { return identifiers_; }

 private:
  std::vector<std::string> identifiers_;
};

// An expression over identifiers with !, &&, || and parentheses, plus
// "a > b": b holds at the innermost context and a at one further out.
// An identifier holds when the innermost context of the stack prefix being
// tried contains it, so "Root" applies only at the depth where Root is set.
class KeyContextPredicate {
 public:
  static std::shared_ptr<const KeyContextPredicate> parse(std::string_view source);
  // stack: outermost first; the last entry is the innermost considered.
  bool eval(std::span<const KeyContext> stack) const;

  struct Node {
    enum class Kind : std::uint8_t { Identifier, Not, And, Or, Descendant } kind;
    std::string identifier;
    int lhs = -1, rhs = -1;
  };

 private:
  bool eval_node(int node, std::span<const KeyContext> stack) const;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace ui
