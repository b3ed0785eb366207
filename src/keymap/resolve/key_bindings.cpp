/*
 * Turns resolved bindings into the UI framework's key bindings and hands them to the application.
 * Installing clears the old set, then converts the new keymap one binding at a time, with one
 * cache of parsed context predicates shared across that pass. A binding that cannot be converted
 * drops out here without a message.
 */
#include "keymap/resolve/key_bindings.hpp"

#include <string>
#include <utility>

#include "base/check.hpp"
#include "keymap/detail/text.hpp"
#include "keymap/registry/action_registry.hpp"
#include "ui/app.hpp"

namespace zelta::keymap {

std::optional<ui::KeyBinding> make_key_binding(const ResolvedBinding& binding,
                                               ContextPredicateCache& cache) {
  const ActionEntry* entry = find_action(binding.action);
  if (entry == nullptr) return std::nullopt;

  // A reference, so the parse below fills the cache slot itself. The context's numeric value is
  // the index and must stay below keymap_context_count.
  auto& predicate = cache[static_cast<std::size_t>(binding.context)];
  if (!predicate) {
    predicate = ui::KeyContextPredicate::parse(key_context_name(binding.context));
    base::check(predicate != nullptr, "static context name");
  }

  std::vector<ui::Keystroke> keystrokes;
  for (std::string_view piece : detail::split_at_white_space(binding.keystrokes)) {
    auto keystroke = ui::Keystroke::parse(piece);
    if (!keystroke) return std::nullopt;
    keystrokes.push_back(std::move(*keystroke));
  }
  if (keystrokes.empty()) return std::nullopt;
  return ui::KeyBinding{std::move(keystrokes), entry->build(), predicate};
}

std::vector<ui::KeyBinding> build_key_bindings(std::span<const ResolvedBinding> bindings) {
  ContextPredicateCache cache;
  std::vector<ui::KeyBinding> out;
  out.reserve(bindings.size());
  // Order matters: of two bindings with the same keys and context, the key matcher takes the one
  // bound last.
  for (const ResolvedBinding& binding : bindings)
    if (auto made = make_key_binding(binding, cache)) out.push_back(std::move(*made));
  return out;
}

void install_key_bindings(ui::App& app, const ResolvedKeymap& keymap) {
  app.clear_key_bindings();
  app.bind_keys(build_key_bindings(keymap.bindings));
}

}  // namespace zelta::keymap
