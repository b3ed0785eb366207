#include "ui/div.hpp"

#include "ui/window.hpp"

namespace ui {

void Div::paint(Window& window, App& app) {
  const bool own_node = !context_.empty() || focus_ || !actions_.empty() || !key_down_.empty();
  if (own_node) {
    window.begin_dispatch_node();
    if (!context_.empty()) window.set_key_context(context_);
    if (focus_) window.track_focus(*focus_);
    for (const auto& a : actions_) window.on_action(a.type, a.phase, a.fn);
    for (const auto& k : key_down_) window.on_key_down(k.phase, k.fn);
  }
  for (auto& c : children_) c.paint(window, app);
  if (own_node) window.end_dispatch_node();
}

}  // namespace ui
