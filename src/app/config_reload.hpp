#pragma once
// Live reload of config.toml: a watcher on the file's directory wakes a task
// on the UI thread, which re-reads, validates and, when some value changed,
// applies the configuration to its window.
// Threads: on_config_dir_events runs on the watcher's thread and only sends
// a message; everything else runs on the UI thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "app/config_host.hpp"
#include "os/file_watcher.hpp"
#include "ui/app.hpp"

namespace app {

inline constexpr std::chrono::milliseconds config_debounce{200};
inline constexpr std::chrono::milliseconds config_watch_tick{50};
inline constexpr std::chrono::seconds reload_notice_fade{4};
inline constexpr const char* reload_notice =
    "config reloaded — shell/prompt changes apply to new sessions";

// A message without data: the configuration file may have changed.
struct ConfigChanged {};

// Sends one message when some path of the batch names the configuration
// file (one of `file_names`, compared byte for byte: the file's, and where
// it is a symbolic link, its target's); error batches send nothing.
void on_config_dir_events(const os::WatchBatch& batch, const std::vector<std::string>& file_names,
                          const ui::Sender<ConfigChanged>& changes);

// One reload of the file at `path` into the host's window:
// - unreadable, malformed or failing a check: a sticky error toast, nothing
//   applied;
// - equal to the configuration in use: nothing at all;
// - otherwise applied whole (theme, panes, file tree, key bindings when
//   [keymap] changed), earlier sticky toasts removed, and a fading notice
//   when [shell] or [prompt] changed. Keymap errors still apply the rest but
//   leave a sticky toast instead of the notice.
void reload_config(ConfigHost& host, const std::filesystem::path& path);
// The same for config_path(), taken afresh on every reload.
void reload_config(ConfigHost& host);

// How the reload task reaches its window: runs the function inside an
// update of the root view, or returns false once the root view is gone.
using HostAccess = std::function<bool(ui::App&, const std::function<void(ConfigHost&)>&)>;

// Watches the directory of config_path() and reloads on every change. Keep
// it in the root view: dropping it stops watching and ends the task.
class ConfigWatcher {
 public:
  ConfigWatcher(std::unique_ptr<os::FileWatcher> watcher, ui::Task task)
      : watcher_(std::move(watcher)), task_(std::move(task)) {}

 private:
  std::unique_ptr<os::FileWatcher> watcher_;
  ui::Task task_;
};

// Null when live reload is impossible (no parent directory or file name in
// the path, or the watcher or the watch failed); the window works without it.
// There is no reload at start.
std::unique_ptr<ConfigWatcher> start_config_watcher(ui::App& app, HostAccess host);

}  // namespace app
