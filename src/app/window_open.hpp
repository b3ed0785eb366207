#pragma once
// Opening a window: its frame (saved in "window.txt" in the cache
// directory, or a default centred on the primary display), its options from
// the configuration, and its root view.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_frame.hpp"
#include "config/schema/config.hpp"
#include "terminal/grid_geometry.hpp"
#include "terminal/mod/early_child.hpp"
#include "ui/app.hpp"
#include "ui/geometry.hpp"
#include "ui/platform.hpp"
#include "ui/result.hpp"
#include "ui/text_shaper.hpp"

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
  // The first pane's child when it was started before the window.
  std::shared_ptr<terminal::EarlyChild> early = nullptr;
};

// Opens a window with its root view; fails with the framework's reason.
ui::Result<void> open_window(ui::App& cx, OpenWindowArgs args);

// The grid the first window's lone pane is likely to get: the saved frame's
// size (else the default), less the chrome the configuration shows at the
// start and the saved drawer width, in cells of the configured font at
// scale 1. The real window may differ (the display, its scale, a window
// manager): the pane then resizes its terminal once.
terminal::MeasuredGrid first_pane_grid_estimate(const config::Config& config, ui::TextShaper& shaper,
                                                const std::optional<std::filesystem::path>& cache_dir);

// The first window's pane child, started now, while nothing else exists
// yet, so that the shell loads while the application, the window and the
// GPU device are made: for the command line's command, or the user's shell
// when no saved workspaces will be restored instead (a workspaces.json is
// there). None without a display to open the window on, or when it cannot
// start (the pane then tries itself and reports why).
std::shared_ptr<terminal::EarlyChild> start_first_pane_child(const config::Config& config, ui::TextShaper& shaper);

}  // namespace zelta::app
