/*
 * Stores bindings in the order they were added and finds the one a typed sequence selects. Each
 * candidate is compared key by key, and the search goes from the innermost context to the
 * outermost, then to bindings without a predicate. Results point into the stored vector, so they
 * must not be used after add or clear.
 */
#include "ui/keymap.hpp"

namespace ui {
namespace {

enum class SeqMatch { None, Prefix, Complete };

SeqMatch compare(const std::vector<Keystroke>& bound, std::span<const Keystroke> typed) {
  if (typed.size() > bound.size()) return SeqMatch::None;
  // The first key must match as typed; later keys may also match by their Latin name. An empty
  // typed sequence passes the loop and counts as a prefix of a binding that has keys.
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (!(i == 0 ? bound[i].matches_typed(typed[i]) : bound[i].matches_typed_or_latin(typed[i])))
      return SeqMatch::None;
  return typed.size() == bound.size() ? SeqMatch::Complete : SeqMatch::Prefix;
}

}  // namespace

std::optional<KeyBinding> KeyBinding::make(std::string_view keystrokes, BoxedAction action,
                                           std::shared_ptr<const KeyContextPredicate> predicate) {
  auto parsed = parse_keystrokes(keystrokes);
  if (!parsed) return std::nullopt;
  return KeyBinding{std::move(*parsed), std::move(action), std::move(predicate)};
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (auto& b : bindings) bindings_.push_back(std::move(b));
}

Keymap::Match Keymap::match(std::span<const Keystroke> typed,
                            std::span<const KeyContext> stack) const {
  auto try_depth = [&](auto applies) -> Match {
    bool pending = false;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (!applies(*it)) continue;
      switch (compare(it->keystrokes, typed)) {
        case SeqMatch::Complete:
          // Returning here lets the latest added binding win, and also lets a complete match win
          // over a prefix already seen at this depth.
          return {Match::Kind::Complete, &*it};
        case SeqMatch::Prefix:
          pending = true;
          break;
        case SeqMatch::None:
          break;
      }
    }
    return {pending ? Match::Kind::Pending : Match::Kind::None, nullptr};
  };
  for (std::size_t depth = stack.size(); depth > 0; --depth) {
    const auto prefix = stack.first(depth);
    Match m = try_depth([&](const KeyBinding& b) { return b.predicate && b.predicate->eval(prefix); });
    // A pending match ends the search as well, so a longer inner binding holds back a complete
    // outer one.
    if (m.kind != Match::Kind::None) return m;
  }
  return try_depth([](const KeyBinding& b) { return b.predicate == nullptr; });
}

std::vector<const KeyBinding*> Keymap::bindings_for_action(const Action& action) const {
  std::vector<const KeyBinding*> out;
  for (const auto& b : bindings_)
    if (b.action && *b.action == action) out.push_back(&b);
  return out;
}

bool Keymap::leads_to(const Action& action, std::span<const Keystroke> typed) const {
  for (const auto& b : bindings_)
    if (b.action && *b.action == action && compare(b.keystrokes, typed) != SeqMatch::None) return true;
  return false;
}

}  // namespace ui
