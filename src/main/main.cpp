// The program's entry: the command line, the configuration, the clean-up of
// stale shell requests, then the application with its first window.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "cli/args.hpp"
#include "cli/cleanup.hpp"
#include "config/schema/load.hpp"
#include "keymap/actions.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "main/root_placeholder.hpp"
#include "ui/application.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace {

// $HOME/.cache/zelta, or nothing when HOME is unset or empty: without a home
// there is no cache to clean.
std::optional<std::filesystem::path> cache_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".cache" / "zelta";
}

struct LaunchResult {
  std::optional<std::string> window_error;
};

void on_finish_launching(ui::App& cx, const config::LoadedConfig& loaded, LaunchResult& result) {
  cx.on_window_closed([](ui::WindowId, ui::App& app) {
      if (app.windows().empty()) app.quit();
    }).detach();

  auto text_system = std::make_shared<ui::TextSystem>();
  ui::register_builtin_fonts(*text_system);
  ui::use_text_system(cx, std::move(text_system));

  zelta::keymap::install_key_bindings(cx, zelta::keymap::resolve_keymap(loaded.config.keymap));
  cx.on_action<zelta::Quit>([](const zelta::Quit&, ui::App& app) { app.quit(); });

  ui::WindowOptions options;
  options.title = "zelta";
  const auto& app_id = zelta::cli::command_line().app_id;
  options.app_id = app_id ? *app_id : "zelta";
  auto window = cx.open_window<zelta::RootPlaceholder>(options, [](ui::Window&, ui::App& app) {
    return app.new_entity<zelta::RootPlaceholder>(
        [](ui::Context<zelta::RootPlaceholder>&) { return zelta::RootPlaceholder{}; });
  });
  if (!window) {
    result.window_error = window.error();
    cx.quit();
  }
}

int app_main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  zelta::cli::CliOutcome outcome = zelta::cli::parse_cli(args);
  if (auto exit = zelta::cli::outcome_exit(outcome)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  zelta::cli::store_command_line(std::get<zelta::cli::CommandLine>(std::move(outcome)));

  config::LoadedConfig loaded = config::load_config();
  if (loaded.message) fmt::print(stderr, "{}\n", *loaded.message);

  if (auto dir = cache_dir()) zelta::cli::cleanup_stale_requests(*dir);

  zelta::register_actions();
  ui::Application application = ui::Application::create(ui::Backend::Auto);
  LaunchResult result;
  application.run([&](ui::App& cx) { on_finish_launching(cx, loaded, result); });

  if (result.window_error) {
    fmt::print(stderr, "zelta: failed to open window: {}\n", *result.window_error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
