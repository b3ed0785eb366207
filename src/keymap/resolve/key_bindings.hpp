#pragma once
// Resolved bindings as the UI framework's key bindings, and their
// installation into the application's keymap.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "keymap/registry/default_bindings.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "ui/key_context.hpp"
#include "ui/keymap.hpp"

namespace ui {
class App;
}

namespace zelta::keymap {

// One predicate per key context, parsed on first use and shared by every
// binding of that context. Lives for one build_key_bindings call.
using ContextPredicateCache =
    std::array<std::shared_ptr<const ui::KeyContextPredicate>, keymap_context_count>;

// The framework binding of one resolved binding: its keystrokes, a new
// action of its registry row and its context predicate. nullopt (the
// binding is skipped) when the id has no row or the keystrokes do not parse.
std::optional<ui::KeyBinding> make_key_binding(const ResolvedBinding& binding,
                                               ContextPredicateCache& cache);

// All bindings in order, leaving out the ones make_key_binding skips.
std::vector<ui::KeyBinding> build_key_bindings(std::span<const ResolvedBinding> bindings);

// Replaces every key binding of the application with the keymap's, all at
// once: at launch and on a configuration reload that changed the keymap.
void install_key_bindings(ui::App& app, const ResolvedKeymap& keymap);

}  // namespace zelta::keymap
