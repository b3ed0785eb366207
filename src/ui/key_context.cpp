/*
 * Parses context names and context predicates, and evaluates predicates against a stack of
 * contexts. The parser appends nodes to a flat vector and links them by index, children before
 * their parent, so the root is the node added last. Evaluation walks from the root and shortens
 * the stack when it looks for an outer context. A predicate that fails to parse is dropped whole.
 */
#include "ui/key_context.hpp"

#include <algorithm>
#include <cctype>

namespace ui {

KeyContext KeyContext::parse(std::string_view source) {
  KeyContext out;
  std::size_t i = 0;
  while (i < source.size()) {
    while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
    std::size_t j = i;
    while (j < source.size() && !std::isspace(static_cast<unsigned char>(source[j]))) ++j;
    // Trailing white space leaves j equal to i; the check keeps an empty name out of the context.
    if (j > i) out.add(source.substr(i, j - i));
    i = j;
  }
  return out;
}

void KeyContext::add(std::string_view identifier) {
  if (!contains(identifier)) identifiers_.emplace_back(identifier);
}

bool KeyContext::contains(std::string_view identifier) const {
  return std::find(identifiers_.begin(), identifiers_.end(), identifier) != identifiers_.end();
}

namespace {

// Recursive descent; precedence from loosest: >, ||, &&, !.
class Parser {
 public:
  Parser(std::string_view src, std::vector<KeyContextPredicate::Node>& nodes)
      : src_(src), nodes_(nodes) {}

  int parse() {
    const int n = descendant();
    // Text left over after a full expression, such as the bracket in "a)", makes the parse fail.
    skip();
    return pos_ == src_.size() ? n : -1;
  }

 private:
  using Kind = KeyContextPredicate::Node::Kind;
  void skip() {
    while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
  }
  bool eat(std::string_view token) {
    skip();
    if (src_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  int add(Kind kind, int lhs, int rhs, std::string id = {}) {
    // -2 marks a failed operand and is passed up, while -1 means that the node has no such child.
    // The loops below stop at a negative lhs, so a failure ends the descent.
    if (lhs == -2 || rhs == -2) return -2;
    nodes_.push_back({kind, std::move(id), lhs, rhs});
    return static_cast<int>(nodes_.size()) - 1;
  }
  int descendant() {
    // The loop makes the operator group to the left: "a > b > c" becomes (a > b) > c.
    int lhs = disjunction();
    while (lhs >= 0 && eat(">")) lhs = add(Kind::Descendant, lhs, disjunction());
    return lhs;
  }
  int disjunction() {
    int lhs = conjunction();
    while (lhs >= 0 && eat("||")) lhs = add(Kind::Or, lhs, conjunction());
    return lhs;
  }
  int conjunction() {
    int lhs = unary();
    while (lhs >= 0 && eat("&&")) lhs = add(Kind::And, lhs, unary());
    return lhs;
  }
  int unary() {
    if (eat("!")) {
      // Calling unary again binds "!" tighter than the binary operators, so "!a && b" negates a
      // alone, and "!!a" works too.
      const int inner = unary();
      return inner < 0 ? -2 : add(Kind::Not, inner, -1);
    }
    if (eat("(")) {
      const int inner = descendant();
      return inner >= 0 && eat(")") ? inner : -2;
    }
    skip();
    const std::size_t start = pos_;
    while (pos_ < src_.size() &&
           (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_' ||
            src_[pos_] == '-'))
      ++pos_;
    if (pos_ == start) return -2;
    return add(Kind::Identifier, -1, -1, std::string(src_.substr(start, pos_ - start)));
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::vector<KeyContextPredicate::Node>& nodes_;
};

}  // namespace

std::shared_ptr<const KeyContextPredicate> KeyContextPredicate::parse(std::string_view source) {
  auto p = std::make_shared<KeyContextPredicate>();
  p->root_ = Parser(source, p->nodes_).parse();
  if (p->root_ < 0) return nullptr;
  return p;
}

bool KeyContextPredicate::eval(std::span<const KeyContext> stack) const {
  // The empty check protects back() and size() - 1 in eval_node, which need at least one context.
  return !stack.empty() && eval_node(root_, stack);
}

bool KeyContextPredicate::eval_node(int index, std::span<const KeyContext> stack) const {
  const Node& n = nodes_[static_cast<std::size_t>(index)];
  switch (n.kind) {
    case Node::Kind::Identifier:
      return stack.back().contains(n.identifier);
    case Node::Kind::Not:
      return !eval_node(n.lhs, stack);
    case Node::Kind::And:
      return eval_node(n.lhs, stack) && eval_node(n.rhs, stack);
    case Node::Kind::Or:
      return eval_node(n.lhs, stack) || eval_node(n.rhs, stack);
    case Node::Kind::Descendant:
      if (!eval_node(n.rhs, stack)) return false;
      // Tries shorter prefixes, nearest ancestor first. For "a > b" on the stack a, x, b, the
      // right side holds at b; the prefix a, x fails because x is innermost there, and the prefix
      // a succeeds.
      for (std::size_t len = stack.size() - 1; len > 0; --len)
        if (eval_node(n.lhs, stack.first(len))) return true;
      return false;
  }
  return false;
}

}  // namespace ui
