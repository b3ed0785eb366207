#pragma once
// Opening a window: its frame (saved in "window.txt" in the cache
// directory, or a default centred on the primary display), its options from
// the configuration, and its root view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema/config.hpp"
#include "ui/app.hpp"
#include "ui/geometry.hpp"
#include "ui/platform.hpp"
#include "ui/result.hpp"

namespace zelta::app {

inline constexpr ui::Size default_window_size{1200, 800};

// The frame saved in `text`: the first four tokens (split at Unicode white
// space) that read as finite 32-bit floats are x, y, width and height; other
// tokens are skipped. None with fewer than four numbers, or a width or a
// height below 200.
std::optional<ui::Bounds> parse_window_frame(std::string_view text);

// The frame saved in the file at `path`; none when it is missing, not a
// regular file (a FIFO would hang the start) or holds no usable frame.
std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path);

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
