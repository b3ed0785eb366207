#pragma once
// Opening a window: its frame (saved in "window.txt" in the cache
// directory, or a default centred on the primary display), its options from
// the configuration, and its root view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_frame.hpp"
#include "config/schema/config.hpp"
#include "ui/app.hpp"
#include "ui/geometry.hpp"
#include "ui/platform.hpp"
#include "ui/result.hpp"

namespace zelta::app {

inline constexpr ui::Size default_window_size{1200, 800};

// The saved frame as it may open: its size cut down to the display's and to
// the largest window the GPU can draw (a larger one fails to get a swapchain
// or takes gigabytes), its origin kept. None when it cannot fit: cut below
// 200, or wholly off the display (the default frame goes there instead).
std::optional<ui::Bounds> fit_window_frame(const ui::Bounds& saved,
                                           const std::optional<ui::Bounds>& display,
                                           const std::optional<ui::Size>& largest);

// The default frame: 1200 × 800, centred on `display`, at (0, 0) without one.
ui::Bounds default_window_frame(const std::optional<ui::Bounds>& display);

// Everything but the frame: title, application id, minimum size, and the
// background the configured opacity and blur ask for.
ui::WindowOptions window_options(const config::Config& config, const std::string& app_id);

struct OpenWindowArgs {
  config::Config config;
  std::optional<std::string> message;  // for the window's sticky error toast
  std::optional<std::string> directory;
  std::optional<std::vector<std::string>> command;
  bool restore = false;
};

// Opens a window with its root view; fails with the framework's reason.
ui::Result<void> open_window(ui::App& cx, OpenWindowArgs args);

}  // namespace zelta::app
