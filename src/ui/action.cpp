/*
 * Keeps one list of action records, searched in order, so an action can be built from its name at
 * run time.
 */
#include "ui/action.hpp"

namespace ui {

void ActionRegistry::add(ActionRecord record) {
  for (auto& r : records_) {
    if (r.name == record.name) {
      r = record;
      return;
    }
  }
  records_.push_back(record);
}

// The pointer goes stale when a later add() grows the vector.
const ActionRecord* ActionRegistry::find(std::string_view name) const {
  for (const auto& r : records_)
    if (r.name == name) return &r;
  return nullptr;
}

std::optional<BoxedAction> ActionRegistry::build(std::string_view name) const {
  const ActionRecord* r = find(name);
  if (r == nullptr) return std::nullopt;
  return r->build();
}

ActionRegistry& action_registry() {
  static ActionRegistry registry;
  return registry;
}

}  // namespace ui
