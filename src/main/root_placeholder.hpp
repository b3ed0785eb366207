#pragma once
// The window's root view until the root view with its panes exists: an
// empty box with the "Root" key context, filling the window, so key
// bindings scoped to "Root" already apply.

#include "ui/context.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "ui/window.hpp"

namespace zelta {

struct RootPlaceholder {
  ui::AnyElement render(ui::Window&, ui::Context<RootPlaceholder>&) {
    return ui::div().size_full().key_context("Root");
  }
};

}  // namespace zelta
