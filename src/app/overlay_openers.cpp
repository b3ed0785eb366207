// The root element's overlay openers. The palette's, the history's and the
// file finder's keys are switches: pressed again they close their own
// overlay, and from any other overlay they switch to theirs, the new one
// saving the focus the old one had saved. A theme picker left this way puts
// its theme back first. UI thread only.

#include <utility>

#include "app/root_actions.hpp"
#include "keymap/actions.hpp"

namespace zelta::app {

using namespace overlays;

bool Zelta::leave_overlay_for(std::size_t kind, ui::Window& window, Cx& cx) {
  if (!overlay_) return false;
  if (overlay_->index() == kind) {
    dismiss_overlay(window, cx);
    return true;
  }
  cancel_overlay(window, cx);
  return false;
}

void Zelta::toggle_palette(ui::Window& window, Cx& cx) {
  if (!leave_overlay_for(ModalOverlay(Palette{}).index(), window, cx)) open_palette(window, cx);
}

void Zelta::toggle_command_history(ui::Window& window, Cx& cx) {
  if (!leave_overlay_for(ModalOverlay(History{}).index(), window, cx)) open_command_history(window, cx);
}

void Zelta::toggle_file_finder(ui::Window& window, Cx& cx) {
  if (!leave_overlay_for(ModalOverlay(FileFinder{}).index(), window, cx)) open_file_finder(window, cx);
}

ui::Div with_overlay_openers(ui::Div e, Zelta::Cx& cx) {
  using Cx = Zelta::Cx;
  return std::move(e)
      .on_action<zelta::CommandPalette>(cx.listener(
          [](Zelta& root, const zelta::CommandPalette&, ui::Window& w, Cx& c) { root.toggle_palette(w, c); }))
      .on_action<zelta::CommandHistory>(cx.listener(
          [](Zelta& root, const zelta::CommandHistory&, ui::Window& w, Cx& c) { root.toggle_command_history(w, c); }))
      .on_action<zelta::FileFinder>(cx.listener(
          [](Zelta& root, const zelta::FileFinder&, ui::Window& w, Cx& c) { root.toggle_file_finder(w, c); }))
      .on_action<zelta::SetStartupCommand>(cx.listener([](Zelta& root, const zelta::SetStartupCommand&, ui::Window& w,
                                                          Cx& c) { root.open_startup_command_prompt(w, c); }));
}

}  // namespace zelta::app
