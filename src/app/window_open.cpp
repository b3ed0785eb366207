#include "app/window_open.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/zelta.hpp"
#include "cli/args.hpp"
#include "os/cache_dir.hpp"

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
  for (const auto& limit : {display ? std::optional(display->size) : std::nullopt, largest}) {
    if (!limit) continue;
    out.size.width = std::min(out.size.width, limit->width);
    out.size.height = std::min(out.size.height, limit->height);
  }
  if (out.size.width < min_saved_frame_side || out.size.height < min_saved_frame_side)
    return std::nullopt;
  if (display) {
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
  if (!options.bounds) options.bounds = default_window_frame(display);
  auto window = cx.open_window<Zelta>(options, [&](ui::Window& window, ui::App& app) {
    return app.new_entity<Zelta>([&](ui::Context<Zelta>& root_cx) {
      return Zelta::create(std::move(args.config), std::move(args.message), std::move(args.directory),
                           std::move(args.command), args.restore, window, root_cx);
    });
  });
  if (!window) return window.error();
  return {};
}

}  // namespace zelta::app
