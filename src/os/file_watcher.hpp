#pragma once
// A debounced file-system watcher on inotify. Directories are watched one by
// one, never recursively; many directories can share one watcher.
// Threads: watch/unwatch are called from any thread (usually the UI thread);
// reading inotify, debouncing and calling the handler happen on the watcher's
// own thread. The shared directory tables sit behind one mutex in the .cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "os/sys_result.hpp"

namespace os {

enum class FileEventKind : std::uint8_t {
  Created,
  Modified,           // written (or closed after being opened for writing)
  AttributesChanged,  // mode, owner, times (a touch)
  Removed,
  Renamed,   // paths = {old, new}; both names lie in watched directories
  MovedIn,   // paths = {new}; came from outside every watched directory
  MovedOut,  // paths = {old}; went outside every watched directory
};

const char* to_string(FileEventKind kind);

struct FileEvent {
  FileEventKind kind = FileEventKind::Modified;
  std::vector<std::filesystem::path> paths;  // absolute: watched directory / entry name

  friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

struct WatchError {
  std::string message;
  std::optional<std::filesystem::path> dir;  // the directory concerned, when there is one
};

// What the handler receives: either events (errors empty) or errors (events
// empty), never both and never neither.
struct WatchBatch {
  std::vector<FileEvent> events;
  std::vector<WatchError> errors;

  bool is_error() const { return !errors.empty(); }
};

struct FileWatcherOptions {
  // A path's events are delivered once that path has seen no new event for
  // this long, so one save (truncate, write, close; or temp file + rename)
  // arrives as one batch.
  std::chrono::milliseconds debounce{200};
  // How often pending events are looked at while some are pending. Idle
  // watchers sleep in poll(2) without waking up.
  std::chrono::milliseconds tick{50};
};

class FileWatcher {
 public:
  using Handler = std::function<void(WatchBatch)>;

  // Starts the watcher thread. Fails when inotify, the wake-up eventfd or
  // the thread cannot be created. The handler runs on the watcher's thread,
  // one batch at a time; it must not destroy the watcher.
  static SysResult<std::unique_ptr<FileWatcher>> start(FileWatcherOptions options, Handler handler);

  // Stops the thread and waits for it; pending events are dropped. A handler
  // call in progress finishes first.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Watches the entries of `dir` (not its subdirectories), and the mode,
  // owner and times of `dir` itself (AttributesChanged naming `dir`). A
  // relative path is taken relative to the current directory now; an empty
  // one is the current directory. Events name absolute paths. Watching a
  // directory twice is a no-op. When a watched directory is removed or moved
  // away, an error batch says so and the watcher keeps trying to watch that
  // path again; once a directory is there again, every entry it holds is
  // reported as Created.
  base::Result<void, WatchError> watch(const std::filesystem::path& dir);
  // Stops watching `dir`; an error when it was not watched.
  base::Result<void, WatchError> unwatch(const std::filesystem::path& dir);

  struct State;  // defined in the .cpp; public only so helpers there can name it

 private:
  explicit FileWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace os
