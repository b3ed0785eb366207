#pragma once
// What a tab drag carries and the label that follows the pointer.

#include <cstddef>
#include <memory>
#include <string>

#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/window.hpp"

namespace zelta::app {

// The index, in the active workspace, of the tab the drag started on.
struct DraggedTab {
  std::size_t index = 0;
};

// The tab's title in white on black, whatever the theme.
struct TabDragLabel {
  std::shared_ptr<const std::string> title;
  ui::AnyElement render(ui::Window& window, ui::Context<TabDragLabel>& cx);
};

}  // namespace zelta::app
