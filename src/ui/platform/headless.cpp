#include "ui/platform/headless.hpp"

namespace ui {

HeadlessWindow::HeadlessWindow(const WindowOptions& options, PlatformWindowHandler& handler)
    : handler_(&handler),
      bounds_(options.bounds.value_or(Bounds{{0, 0}, {1280, 800}})),
      title_(options.title),
      background_(options.background) {}

void HeadlessWindow::set_bounds(Bounds bounds, float scale) {
  bounds_ = bounds;
  scale_ = scale;
  handler_->on_bounds_changed();
}

void HeadlessWindow::set_active(bool active) {
  if (active_ == active) return;
  active_ = active;
  handler_->on_active_changed();
}

void HeadlessWindow::set_appearance(Appearance appearance) {
  if (appearance_ == appearance) return;
  appearance_ = appearance;
  handler_->on_appearance_changed();
}

void HeadlessWindow::set_modifiers(Modifiers modifiers) {
  modifiers_ = modifiers;
  handler_->on_input(ModifiersChangedEvent{modifiers});
}

bool HeadlessWindow::deliver_frame() {
  if (!frame_requested_) return false;
  frame_requested_ = false;
  handler_->on_frame();
  return true;
}

Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::open_window(
    const WindowOptions& options, PlatformWindowHandler& handler) {
  if (refusal_) return Result<std::unique_ptr<PlatformWindow>>::failure(*refusal_);
  return std::unique_ptr<PlatformWindow>(std::make_unique<HeadlessWindow>(options, handler));
}

}  // namespace ui
