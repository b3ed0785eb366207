/*
 * Windows enter their platform's list on construction and leave it on destruction, so the platform
 * must outlive them. New state is stored before the handler is told, so a handler that reads the
 * window back sees the new value.
 */
#include "ui/platform/headless.hpp"

#include <algorithm>

namespace ui {

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options,
                               PlatformWindowHandler& handler)
    : platform_(&platform),
      handler_(&handler),
      bounds_(options.bounds.value_or(Bounds{{0, 0}, {1280, 800}})),
      title_(options.title),
      background_(options.background) {
  platform_->windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  auto& ws = platform_->windows_;
  ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
}

void HeadlessWindow::activate() {
  // The others are turned off first, so this window's handler finds them inactive; those already
  // inactive hear nothing. Handlers run inside this loop, so they must not open or destroy windows
  // of this platform.
  for (HeadlessWindow* other : platform_->windows_)
    if (other != this) other->set_active(false);
  set_active(true);
}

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
  // Cleared before the call, so a request_frame() made inside on_frame() stays set for the next
  // delivery.
  frame_requested_ = false;
  handler_->on_frame();
  return true;
}

Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::open_window(
    const WindowOptions& options, PlatformWindowHandler& handler) {
  if (refusal_) return Result<std::unique_ptr<PlatformWindow>>::failure(*refusal_);
  return std::unique_ptr<PlatformWindow>(std::make_unique<HeadlessWindow>(*this, options, handler));
}

}  // namespace ui
