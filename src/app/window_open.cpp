#include "app/window_open.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/zelta.hpp"
#include "cli/args.hpp"
#include "terminal/mod/cache_dir.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

std::optional<float> read_float(std::string_view token) {
  float value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Only finite numbers: a window of NaN or infinite size is no frame.
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<ui::Bounds> saved_frame() {
  const auto dir = terminal::cache_dir();
  if (!dir) return std::nullopt;
  return read_window_frame(*dir / "window.txt");
}

}  // namespace

std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path) {
  // Only a regular file, and only its start: a FIFO or a device put there
  // must not hang or flood the start of the program.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_window_frame(text);
}

std::optional<ui::Bounds> parse_window_frame(std::string_view text) {
  std::vector<float> numbers;
  std::size_t pos = 0, token_start = 0;
  auto take = [&](std::size_t end) {
    if (end > token_start)
      if (auto v = read_float(text.substr(token_start, end - token_start))) numbers.push_back(*v);
  };
  while (pos < text.size() && numbers.size() < 4) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    if (is_white_space(d.ch)) {
      take(pos);
      token_start = pos + d.length;
    }
    pos += d.length;
  }
  if (numbers.size() < 4) take(text.size());
  if (numbers.size() < 4 || numbers[2] < 200 || numbers[3] < 200) return std::nullopt;
  return ui::Bounds{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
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
  options.bounds = saved_frame();
  if (!options.bounds) options.bounds = default_window_frame(cx.primary_display_bounds());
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
