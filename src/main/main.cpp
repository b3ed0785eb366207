// The program's entry: the command line, the configuration, the clean-up of
// stale shell requests, then the application with its first window.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "cli/args.hpp"
#include "cli/cleanup.hpp"
#include "config/schema/load.hpp"
#include "keymap/actions.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "terminal/event_loop/pty_handle.hpp"
#include "os/cache_dir.hpp"
#include "os/environment.hpp"
#include "os/path_variables.hpp"
#include "os/process.hpp"
#include "os/stop_signals.hpp"
#include "app/notification_clicks.hpp"
#include "app/site.hpp"
#include "app/window_open.hpp"
#include "ui/application.hpp"
#include "ui/channel.hpp"
#include "ui/platform/x11/desktop.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace {

using zelta::app::site_url;

struct LaunchResult {
  std::optional<std::string> window_error;
  // Lives until the process ends: a stop signal during the shutdown finds it
  // still there, and a second one ends the process.
  std::unique_ptr<os::StopSignals> stop_signals;
};

ui::Async<> quit_on_first(ui::Receiver<int> signals, ui::AsyncApp app) {
  // Awaited in its own statement: with the co_await inside the if's
  // condition, g++ 12 built a coroutine that never ran its body.
  const auto signal = co_await signals.recv();
  if (signal) app.app().quit();
}

// A stop signal (kill, the session's hang-up, Ctrl+C in the terminal Zelta
// was started from) quits as the Quit action does, so the shutdown ends the
// panes' children and the helpers that run off the terminal.
void quit_on_stop_signals(ui::App& cx, LaunchResult& result) {
  auto [sender, receiver] = ui::channel<int>(cx);
  auto watcher = os::StopSignals::watch([sender = std::move(sender)](int signal) { sender.send(signal); });
  if (!watcher) {
    os::StopSignals::unblock();
    fmt::print(stderr, "zelta: stop signals will end the program at once: {}\n", watcher.error().message());
    return;
  }
  result.stop_signals = std::move(watcher).value();
  cx.spawn([receiver = std::move(receiver)](ui::AsyncApp a) mutable -> ui::Async<> {
      return quit_on_first(std::move(receiver), a);
    }).detach();
}

// Without a window, standard error is the one place to say it.
void open_url(ui::App& app, std::string_view url) {
  if (auto why = app.open_url(url)) fmt::print(stderr, "zelta: {}\n", ui::open_url_failure_text(url, *why));
}

// Handlers that run only when no view on the focus path took the action.
void register_application_actions(ui::App& cx) {
  cx.on_action<zelta::Quit>([](const zelta::Quit&, ui::App& app) { app.quit(); });
  cx.on_action<zelta::Hide>([](const zelta::Hide&, ui::App& app) { app.hide(); });
  cx.on_action<zelta::HideOthers>([](const zelta::HideOthers&, ui::App& app) { app.hide_others(); });
  cx.on_action<zelta::About>([](const zelta::About&, ui::App& app) { open_url(app, site_url); });
  cx.on_action<zelta::NewWindow>([](const zelta::NewWindow&, ui::App& app) {
    // With a window open, the window's own handler opens the next one.
    if (!app.windows().empty()) return;
    config::LoadedConfig loaded = config::load_config();
    auto opened = zelta::app::open_window(
        app, {std::move(loaded.config), std::move(loaded.message), std::nullopt, std::nullopt, false});
    if (!opened) fmt::print(stderr, "zelta: failed to open window: {}\n", opened.error());
  });
  cx.on_action<zelta::OpenHelp>([](const zelta::OpenHelp&, ui::App& app) {
    open_url(app, fmt::format("{}/docs/", site_url));
  });
  cx.on_action<zelta::ReportIssue>([](const zelta::ReportIssue&, ui::App& app) {
    open_url(app, fmt::format("{}/issues/new", site_url));
  });
}

// The desktop asked to reopen: a window with a fresh configuration that
// restores the saved workspaces, whether or not windows are open.
void reopen_app(ui::App& cx) {
  config::LoadedConfig loaded = config::load_config();
  auto opened = zelta::app::open_window(
      cx, {std::move(loaded.config), std::move(loaded.message), std::nullopt, std::nullopt, true});
  if (!opened) fmt::print(stderr, "zelta: failed to open window: {}\n", opened.error());
}

void on_finish_launching(ui::App& cx, config::LoadedConfig& loaded, std::shared_ptr<ui::TextSystem> text_system,
                         std::shared_ptr<zelta::terminal::EarlyChild> early, LaunchResult& result) {
  cx.on_window_closed([](ui::WindowId, ui::App& app) {
      if (app.windows().empty()) app.quit();
    }).detach();

  ui::use_text_system(cx, std::move(text_system));
  quit_on_stop_signals(cx, result);

  zelta::keymap::install_key_bindings(cx, zelta::keymap::resolve_keymap(loaded.config.keymap));
  register_application_actions(cx);
  zelta::app::start_notification_clicks(cx);

  // Without its first window the program has nothing to show: stop, and let
  // app_main report why.
  const auto& command = zelta::cli::command_line().command;
  auto opened = zelta::app::open_window(
      cx, {std::move(loaded.config), std::move(loaded.message), std::nullopt, command, !command, std::move(early)});
  if (!opened) {
    result.window_error = std::move(opened).error();
    cx.quit();
  }
}

// lavapipe, the software Vulkan device, rasterises on one thread per CPU the
// process may use. While output scrolls, every frame is the whole window,
// and for as long as it is drawn those threads take every CPU from the
// program writing the output and from the pane's reader, so the output
// stalls frame after frame: on two CPUs a flood of coloured text ran at
// 64 % of a plain pty's speed with two such threads and at 72 % with one
// (medians of four runs on a loaded machine). Half the CPUs, at least one,
// unless the user chose; a hardware device never reads the variable.
void limit_software_render_threads() {
  if (std::getenv("LP_NUM_THREADS") != nullptr) return;
  os::set_for_this_process("LP_NUM_THREADS", std::to_string(std::max(1, os::usable_cpus() / 2)));
  ui::x11::keep_out_of_opened_programs("LP_NUM_THREADS");
}

// A relative HOME or configuration path means the folder Zelta was started
// in, for Zelta and for every program it starts, wherever those run.
constexpr std::string_view absolute_path_variables[] = {"HOME", "ZELTA_CONFIG"};

int app_main(int argc, char** argv) {
  // First, while this is the only thread.
  os::settle_path_variables(absolute_path_variables);
  limit_software_render_threads();
  os::raise_open_file_limit();
  os::StopSignals::block();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  zelta::cli::CliOutcome outcome = zelta::cli::parse_cli(args);
  if (auto exit = zelta::cli::outcome_exit(outcome)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  zelta::cli::store_command_line(std::get<zelta::cli::CommandLine>(std::move(outcome)));

  config::LoadedConfig loaded = config::load_config();
  // The window's root view reports the message (a sticky toast, and on
  // standard error); without a window it is reported here.
  const std::optional<std::string> config_message = loaded.message;

  // The fonts first: the first pane's child starts at once at the grid they
  // give, and loads while the display connection, the window and the GPU
  // device are made.
  auto text_system = std::make_shared<ui::TextSystem>();
  ui::register_builtin_fonts(*text_system);
  std::shared_ptr<zelta::terminal::EarlyChild> early;
  {
    ui::SystemTextShaper shaper(text_system);
    early = zelta::app::start_first_pane_child(loaded.config, shaper);
  }

  if (auto dir = os::cache_dir()) zelta::cli::cleanup_stale_requests(*dir);
  zelta::cli::cleanup_stale_config_temporaries(config::config_path(), std::chrono::system_clock::now());

  zelta::register_actions();
  ui::Application application = ui::Application::create(ui::Backend::Auto);
  application.app().on_reopen(reopen_app);
  LaunchResult result;
  application.run([&](ui::App& cx) { on_finish_launching(cx, loaded, std::move(text_system), std::move(early), result); });

  // The windows go, every task ends and every view is released, so each
  // pane lets go of its child. The children are ended on threads that would
  // die with the process, leaving a child that ignores SIGHUP alive: wait
  // for them.
  // A helper program stuck on something (git on a repository someone else
  // made) would hold the background thread that waits for it, and the
  // shutdown would wait for that thread.
  os::end_captured_children();
  application.app().shut_down();
  zelta::terminal::wait_for_child_endings(zelta::terminal::child_endings_limit);
  if (result.window_error) {
    if (config_message) fmt::print(stderr, "{}\n", *config_message);
    fmt::print(stderr, "zelta: failed to open window: {}\n", *result.window_error);
  }
  const int status = result.window_error ? 1 : 0;
  // What is left is memory, and releasing it cost most of a second after
  // the window had gone (the software GPU device alone frees its compiled
  // pipelines page by page); the system takes it back at once. Nothing else
  // is pending: the background threads were joined by the shut-down, and no
  // file is written at exit.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
