#pragma once
// The root view's action listeners, registered by its render every frame:
// on the root element for the tab, pane, workspace, focus, chrome and font
// actions, and on the workspaces panel for the panel's own. Each holds the
// root view weakly, runs in the bubble phase and does nothing once the view
// is gone. UI thread only.

#include <utility>

#include "app/zelta.hpp"
#include "ui/div.hpp"

namespace zelta::app {

// One bubble-phase listener for action A calling f(root, window, cx).
template <class A, class F>
ui::Div on_root_action(ui::Div element, Zelta::Cx& cx, F f) {
  return std::move(element).on_action<A>(cx.listener(
      [f = std::move(f)](Zelta& root, const A&, ui::Window& w, Zelta::Cx& c) { f(root, w, c); }));
}

ui::Div with_root_actions(ui::Div root, Zelta::Cx& cx);

// The openers of the palette, the history and the file finder (each closes
// its own overlay when it is open) and of the pane's startup-command prompt
// (overlay_openers.cpp).
ui::Div with_overlay_openers(ui::Div root, Zelta::Cx& cx);

// The workspaces panel's focus, key context, action listeners and the
// key-down listener that answers a delete question.
ui::Div with_workspaces_panel_actions(ui::Div panel, const Zelta& root, Zelta::Cx& cx);

}  // namespace zelta::app
