/*
 * Works out the frame and options of a window, opens it with its root view, and can start the
 * first pane's child beforehand. open_window takes the saved frame if it still fits the display
 * and the GPU limit, and the default frame otherwise. start_first_pane_child runs before any
 * window exists, so it sizes the child's grid from the saved files and the configuration alone.
 * Its result reaches the root view through the early field of OpenWindowArgs.
 */
#include "app/window_open.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/chrome.hpp"
#include "app/saved_workspaces.hpp"
#include "app/start_directory.hpp"
#include "app/zelta.hpp"
#include "cli/args.hpp"
#include "os/cache_dir.hpp"
#include "terminal/element/terminal_element.hpp"

namespace zelta::app {
namespace {

std::optional<ui::Bounds> saved_frame() {
  const auto dir = os::cache_dir();
  if (!dir) return std::nullopt;
  return read_window_frame(*dir / "window.txt");
}

}  // namespace

std::optional<ui::Bounds> fit_window_frame(const ui::Bounds& saved,
                                           const std::optional<ui::Bounds>& display,
                                           const std::optional<ui::Size>& largest) {
  ui::Bounds out = saved;
  // A missing limit is skipped, and the two sides are cut separately: 3000 × 1000 on a 1920 × 1080
  // display becomes 1920 × 1000.
  for (const auto& limit : {display ? std::optional(display->size) : std::nullopt, largest}) {
    if (!limit) continue;
    out.size.width = std::min(out.size.width, limit->width);
    out.size.height = std::min(out.size.height, limit->height);
  }
  // read_window_frame has already refused saved sides below 200, so for those frames only a small
  // display or GPU limit leads here.
  if (out.size.width < min_saved_frame_side || out.size.height < min_saved_frame_side)
    return std::nullopt;
  if (display) {
    // The comparisons are strict, so a frame that merely touches an edge counts as off the
    // display. On a display spanning x 0 to 1920, a frame at x = 1920 is refused and one at 1919
    // is kept, with one pixel showing.
    const bool overlaps = out.origin.x < display->origin.x + display->size.width &&
                          out.origin.x + out.size.width > display->origin.x &&
                          out.origin.y < display->origin.y + display->size.height &&
                          out.origin.y + out.size.height > display->origin.y;
    if (!overlaps) return std::nullopt;
  }
  return out;
}

ui::Bounds default_window_frame(const std::optional<ui::Bounds>& display) {
  if (!display) return ui::Bounds{{0, 0}, default_window_size};
  // On a 1920 × 1080 display at (0, 0) this gives x = 960 − 600 = 360 and y = 540 − 400 = 140.
  return ui::Bounds{{display->origin.x + display->size.width / 2 - default_window_size.width / 2,
                     display->origin.y + display->size.height / 2 - default_window_size.height / 2},
                    default_window_size};
}

ui::WindowOptions window_options(const config::Config& config, const std::string& app_id) {
  ui::WindowOptions options;
  options.title = "zelta";
  options.app_id = app_id;
  options.focus = true;
  options.show = true;
  options.min_size = ui::Size{400, 300};
  // Blur counts only below full opacity; at 1 or above the background option keeps its default.
  if (config.window.opacity < 1.0f)
    options.background = config.window.blur ? ui::WindowBackground::Blurred
                                            : ui::WindowBackground::Transparent;
  return options;
}

ui::Result<void> open_window(ui::App& cx, OpenWindowArgs args) {
  const auto& app_id = cli::command_line().app_id;
  ui::WindowOptions options = window_options(args.config, app_id ? *app_id : "zelta");
  const std::optional<ui::Bounds> display = cx.primary_display_bounds();
  if (const auto saved = saved_frame())
    options.bounds = fit_window_frame(*saved, display, cx.largest_window_size());
  // Bounds are still empty here both when no frame was saved and when the saved one did not fit.
  if (!options.bounds) options.bounds = default_window_frame(display);
  // The callback moves the configuration and the other arguments out of args, so anything that
  // reads args.config, as window_options does, has to come before this call.
  auto window = cx.open_window<Zelta>(options, [&](ui::Window& window, ui::App& app) {
    return app.new_entity<Zelta>([&](ui::Context<Zelta>& root_cx) {
      return Zelta::create(std::move(args.config), std::move(args.message), std::move(args.directory),
                           std::move(args.command), args.restore, window, root_cx, std::move(args.early));
    });
  });
  if (!window) return window.error();
  return {};
}

terminal::MeasuredGrid first_pane_grid_estimate(const config::Config& config, ui::TextShaper& shaper,
                                                const std::optional<std::filesystem::path>& cache_dir) {
  ui::Size viewport = default_window_size;
  std::optional<float> saved_drawer;
  if (cache_dir) {
    // Without a display or GPU limit to pass, the saved size is taken uncut, and the origin plays
    // no part in the grid.
    if (const auto saved = read_window_frame(*cache_dir / "window.txt"))
      if (const auto fitted = fit_window_frame(*saved, std::nullopt, std::nullopt)) viewport = fitted->size;
    // Read separately from the frame: a file whose frame is refused as too small can still supply
    // its fifth number, the drawer width.
    const std::vector<float> numbers = read_window_numbers(*cache_dir / "window.txt");
    if (numbers.size() >= 5) saved_drawer = numbers[4];
  }
  const std::optional<float> drawer =
      config.tree.open_on_startup ? std::optional(drawer_width(saved_drawer, config.tree.width, viewport.width))
                                  : std::nullopt;
  const ui::Size box = lone_pane_box(viewport, drawer, config.tabs.enabled, config.status_bar.enabled);
  const terminal::CellSize cell = terminal::measure_cell(config.font, 0.0f, shaper);
  const auto [cols, rows] = terminal::fit_grid(box, config.window.padding, cell.width, cell.height);
  return terminal::MeasuredGrid{cols, rows, cell.width, cell.height, 1.0f};
}

std::shared_ptr<terminal::EarlyChild> start_first_pane_child(const config::Config& config, ui::TextShaper& shaper) {
  // A variable set to an empty string counts as unset.
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  // Without a display the window cannot open: no child to end again.
  if (!set("WAYLAND_DISPLAY") && !set("DISPLAY")) return nullptr;
  const auto& command = cli::command_line().command;
  // An explicit command skips this test, so its child starts even when saved workspaces exist.
  if (!command) {
    const auto saved = workspaces_json_path();
    std::error_code ec;
    // With the error code overload, a failed lookup gives false instead of throwing, and the child
    // is started as if there were no file.
    if (saved && std::filesystem::exists(*saved, ec)) return nullptr;
  }
  const std::string cwd = choose_start_directory(std::nullopt, cli::command_line().directory);
  return terminal::start_early_child(config, command, cwd,
                                     first_pane_grid_estimate(config, shaper, os::cache_dir()));
}

}  // namespace zelta::app
