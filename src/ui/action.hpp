#pragma once
// Actions: the commands that key bindings, menus and code dispatch.
//
// An action type is a unit struct with a registered name:
//
//   struct SplitRight final : ui::UnitAction<SplitRight> {
//     static constexpr std::string_view action_name = "zelta::SplitRight";
//   };
//   ui::register_action<SplitRight>();   // once, before the application runs
//
// Two actions are equal exactly when they are of the same type. The process-
// wide registry builds any registered action by name.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// A value that differs between any two action types.
using ActionTypeId = const void*;

template <class A>
ActionTypeId action_type_id() {
  static const char tag = 0;
  return &tag;
}

class Action {
 public:
  virtual ~Action() = default;
  virtual ActionTypeId type_id() const = 0;
  virtual std::string_view name() const = 0;
  virtual std::unique_ptr<Action> clone() const = 0;

  template <class A>
  const A* as() const {
    return type_id() == action_type_id<A>() ? static_cast<const A*>(this) : nullptr;
  }
  friend bool operator==(const Action& a, const Action& b) { return a.type_id() == b.type_id(); }
};

template <class Self>
class UnitAction : public Action {
 public:
  ActionTypeId type_id() const override { return action_type_id<Self>(); }
  std::string_view name() const override { return Self::action_name; }
  std::unique_ptr<Action> clone() const override { return std::make_unique<Self>(); }
};

// An owned action that copies by cloning.
class BoxedAction {
 public:
  BoxedAction() = default;
  template <class A, class = std::enable_if_t<std::is_base_of_v<Action, A>>>
  BoxedAction(A action) : action_(std::make_unique<A>(std::move(action))) {}
  explicit BoxedAction(std::unique_ptr<Action> action) : action_(std::move(action)) {}
  BoxedAction(const BoxedAction& o) : action_(o.action_ ? o.action_->clone() : nullptr) {}
  BoxedAction(BoxedAction&&) noexcept = default;
  BoxedAction& operator=(BoxedAction o) noexcept {
    std::swap(action_, o.action_);
    return *this;
  }

  explicit operator bool() const { return action_ != nullptr; }
  const Action& operator*() const { return *action_; }
  const Action* operator->() const { return action_.get(); }
  const Action* get() const { return action_.get(); }

  friend bool operator==(const BoxedAction& a, const BoxedAction& b) {
    if (!a.action_ || !b.action_) return !a.action_ && !b.action_;
    return *a.action_ == *b.action_;
  }

 private:
  std::unique_ptr<Action> action_;
};

struct ActionRecord {
  std::string_view name;
  ActionTypeId type;
  BoxedAction (*build)();
};

// Filled at start-up on the main thread, read afterwards; no locking.
class ActionRegistry {
 public:
  // A second registration of the same name replaces the first.
  void add(ActionRecord record);
  std::optional<BoxedAction> build(std::string_view name) const;
  const ActionRecord* find(std::string_view name) const;
  const std::vector<ActionRecord>& records() const { return records_; }

 private:
  std::vector<ActionRecord> records_;
};

ActionRegistry& action_registry();

template <class A>
void register_action() {
  action_registry().add({A::action_name, action_type_id<A>(), [] { return BoxedAction(A{}); }});
}

}  // namespace ui
