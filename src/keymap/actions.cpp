#include "keymap/actions.hpp"

#include "keymap/registry/action_registry.hpp"

namespace zelta {

void register_actions() {
  // Each registry row's constructor yields its type, so registering from the
  // table covers every type exactly once without a second list to keep in
  // step. The framework builds by name and has no parameters to read: any
  // value it is handed is ignored.
  for (const keymap::ActionEntry& entry : keymap::action_registry()) {
    const ui::BoxedAction sample = entry.build();
    ui::action_registry().add({sample->name(), sample->type_id(), entry.build});
  }
}

}  // namespace zelta
