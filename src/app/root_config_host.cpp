/*
 * Holds the two RootConfigHost calls that must first check the open overlay's kind or find the
 * window.
 */
#include "app/root_config_host.hpp"

namespace zelta::app {

std::optional<std::size_t> RootConfigHost::theme_picker_selection() const {
  if (!root_.overlay()) return std::nullopt;
  if (const auto* picker = std::get_if<overlays::ThemePicker>(&*root_.overlay())) return picker->selected;
  return std::nullopt;
}

void RootConfigHost::dismiss_overlay() {
  // Without a window, nothing is dismissed.
  if (ui::Window* window = cx_.app().window(root_.window_id())) root_.dismiss_overlay(*window, cx_);
}

}  // namespace zelta::app
