#include "app/config_reload.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "config/schema/load.hpp"
#include "config/schema/validate.hpp"
#include "config/toml/error_text.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

bool is_plain_file_name(const fs::path& name) {
  return !name.empty() && name != "." && name != "..";
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

void fail(ConfigHost& host, std::string message) {
  host.push_error_toast(std::move(message));
  host.notify();
}

ui::Async<> config_watch_loop(HostAccess host, ui::Receiver<ConfigChanged> changes, ui::AsyncApp cx) {
  while (co_await changes.recv()) {
    const bool alive = host(cx, [](ConfigHost& h) { reload_config(h); });
    if (!alive) co_return;
  }
}

}  // namespace

void on_config_dir_events(const os::WatchBatch& batch, const std::vector<std::string>& file_names,
                          const ui::Sender<ConfigChanged>& changes) {
  if (batch.is_error()) return;  // the watcher keeps going; the next batch counts
  for (const os::FileEvent& event : batch.events) {
    for (const fs::path& path : event.paths) {
      const fs::path name = path.filename();
      if (is_plain_file_name(name) &&
          std::find(file_names.begin(), file_names.end(), name.native()) != file_names.end()) {
        (void)changes.send(ConfigChanged{});  // false only when the task is gone
        return;
      }
    }
  }
}

void reload_config(ConfigHost& host, const fs::path& path) {
  auto text = config::read_config_text(path);
  if (!text.ok()) {
    const bool too_large = text.error() == config::config_too_large;
    return fail(host, (too_large ? "config error: " : "config unreadable: ") + text.error());
  }
  auto parsed = config::parse_config(*text);
  if (!parsed.ok()) return fail(host, "config error: " + config::first_error_line(parsed.error()));
  if (auto valid = config::validate_config(*parsed); !valid) return fail(host, std::move(valid).error());

  const config::ConfigRef old = host.config();
  base::check(old != nullptr, "the window has no configuration");
  // Comments, layout and keys written with their default value change no
  // value: such saves touch nothing, not even the toasts.
  if (*parsed == *old) return;
  const bool shell_or_prompt_changed = parsed->shell != old->shell || parsed->prompt != old->prompt;
  const bool keymap_changed = parsed->keymap != old->keymap;
  const bool tree_width_changed = !(parsed->tree.width == old->tree.width);

  if (tree_width_changed) host.reset_drawer_width();
  auto next = std::make_shared<const config::Config>(std::move(*parsed));
  host.set_config(next);
  host.set_run_startup_commands(next->workspaces.run_startup_commands &&
                                !host.startup_commands_skipped());
  // Cancelling a theme picker opened before this reload would bring back
  // the theme from before it, which the file no longer names: the picker
  // closes and the file's theme stays.
  if (host.theme_picker_selection()) host.dismiss_overlay();
  host.apply_config(std::make_shared<const config::Theme>(
      config::select_preset_name(next->colors, host.system_dark())));
  if (keymap_changed) {
    const std::vector<std::string> errors = host.install_keymap(next->keymap);
    if (!errors.empty()) return fail(host, "keymap: " + join_lines(errors));
  }
  host.remove_sticky_toasts();
  if (shell_or_prompt_changed) host.push_notice(reload_notice, reload_notice_fade);
  host.notify();
}

void reload_config(ConfigHost& host) { reload_config(host, config::config_path()); }

std::unique_ptr<ConfigWatcher> start_config_watcher(ui::App& app, HostAccess host) {
  const fs::path path = config::config_path();
  const fs::path name = path.filename();
  if (!is_plain_file_name(name)) return nullptr;
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";

  // A config.toml linked from elsewhere (a dotfiles repository) changes
  // there: an editor saving through the link touches only the target, so
  // the target's folder is watched too. The link itself is read as the
  // watcher starts; a link pointed elsewhere later is not followed.
  std::vector<std::string> names{name.native()};
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path();
  const bool linked = !ec && !target.empty() && is_plain_file_name(target.filename());
  if (linked && target.filename() != name) names.push_back(target.filename().native());

  auto [changes_tx, changes_rx] = ui::channel<ConfigChanged>(app);
  auto started = os::FileWatcher::start(
      os::FileWatcherOptions{config_debounce, config_watch_tick},
      [names = std::move(names), tx = std::move(changes_tx)](os::WatchBatch batch) {
        on_config_dir_events(batch, names, tx);
      });
  if (!started) return nullptr;
  std::unique_ptr<os::FileWatcher> watcher = *std::move(started);
  if (!watcher->watch(dir)) return nullptr;  // an error: no live reload for this window
  // Failing, the link's own folder is still watched.
  if (linked && target.parent_path() != dir) (void)watcher->watch(target.parent_path());

  ui::Task task = app.spawn(
      [host = std::move(host), rx = std::move(changes_rx)](ui::AsyncApp cx) mutable -> ui::Async<> {
        return config_watch_loop(std::move(host), std::move(rx), cx);
      });
  return std::make_unique<ConfigWatcher>(std::move(watcher), std::move(task));
}

}  // namespace app
