/*
 * Forwards each frame pass to the held element, saving its layout id and then its bounds for the
 * next pass.
 */
#include "ui/element.hpp"

#include "ui/window.hpp"

namespace ui {

LayoutId AnyElement::request_layout(Window& window, App& app) {
  layout_ = element_->request_layout(window, app);
  return layout_;
}

void AnyElement::prepaint(Window& window, App& app) {
  // Looks up the id saved by request_layout, so that pass must run first.
  bounds_ = window.layout_bounds(layout_);
  element_->prepaint(bounds_, window, app);
}

void AnyElement::paint(Window& window, App& app) { element_->paint(bounds_, window, app); }

}  // namespace ui
