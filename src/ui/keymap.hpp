#pragma once
// Key bindings and how a typed sequence is matched against them.
//
// Matching walks the context stack of the focus path from the innermost
// context outwards. At each depth it considers the bindings whose predicate
// holds there, later bindings before earlier ones: a binding equal to the
// typed sequence completes; one that the sequence is a proper prefix of
// makes it wait. The first depth with either decides, and at one depth a
// complete match beats a prefix. Bindings without a predicate apply
// everywhere, after every context.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ui/action.hpp"
#include "ui/key_context.hpp"
#include "ui/keystroke.hpp"

namespace ui {

struct KeyBinding {
  std::vector<Keystroke> keystrokes;
  BoxedAction action;
  std::shared_ptr<const KeyContextPredicate> predicate;  // null: applies everywhere

  // nullopt when the keystroke text does not parse.
  static std::optional<KeyBinding> make(std::string_view keystrokes, BoxedAction action,
                                        std::shared_ptr<const KeyContextPredicate> predicate);
};

class Keymap {
 public:
  struct Match {
    enum class Kind : std::uint8_t { None, Pending, Complete } kind = Kind::None;
    const KeyBinding* binding = nullptr;  // set for Complete
  };

  void add(std::vector<KeyBinding> bindings);
  void clear() { bindings_.clear(); }
  const std::vector<KeyBinding>& bindings() const { return bindings_; }

  Match match(std::span<const Keystroke> typed, std::span<const KeyContext> stack) const;
  // In the order they were added.
  std::vector<const KeyBinding*> bindings_for_action(const Action& action) const;
  // Whether `typed` is, or begins, a binding of `action` in any context.
  bool leads_to(const Action& action, std::span<const Keystroke> typed) const;

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace ui
