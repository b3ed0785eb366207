// Threads: the tables in State marked "guarded" are shared between the
// callers of watch/unwatch and the watcher thread and sit behind `mutex`;
// everything else in State belongs to the watcher thread alone.
#include "os/file_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/check.hpp"

namespace os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Everything that changes the entries of a directory, and nothing that only
// reads them (no IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE): a reload reads the
// very file it watches and must not wake itself up.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The kernel's own default queue limit (fs.inotify.max_queued_events). Events
// held back by the debouncer beyond this are dropped and reported like a
// kernel overflow, so a directory written without pause cannot grow memory.
constexpr std::size_t max_pending_events = 16384;

// A watched directory that disappeared is looked for again this often. Slower
// than the tick so that a directory that never comes back costs one failed
// system call a second, not twenty.
constexpr std::chrono::milliseconds lost_watch_retry{1000};

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// The key under which a directory is registered: absolute, lexically normal,
// without a trailing separator. An empty path is the current directory.
std::optional<fs::path> normal_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir.empty() ? fs::path(".") : dir, ec);
  if (ec || p.empty()) return std::nullopt;
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Holds events back until every path they name has been quiet for the
// debounce timeout. Keyed by path rather than by the whole directory, so a
// log file written every 100 ms cannot starve the events of its neighbours.
// A repeated event merges with its pending copy wherever that sits, so files
// written in turn cannot fill the queue: it holds at most one entry per
// distinct (kind, paths), and the cap is reached only by that many distinct
// changes.
class Debouncer {
 public:
  explicit Debouncer(Clock::duration timeout) : timeout_(timeout) {}

  // False when the event had to be dropped because too many are pending.
  bool add(FileEvent event, Clock::time_point now) {
    for (const auto& p : event.paths) last_seen_[p.native()] = now;
    std::string key = key_of(event);
    if (auto it = index_.find(key); it != index_.end()) {
      // The copy moves to the back: delivered order then still ends with
      // what happened last (created, removed, created again stays
      // "removed, created", never "created, removed").
      events_.splice(events_.end(), events_, it->second);
      return true;
    }
    if (events_.size() >= max_pending_events) return false;
    events_.push_back(Pending{key, std::move(event)});
    index_.emplace(std::move(key), std::prev(events_.end()));
    return true;
  }

  bool empty() const { return events_.empty(); }

  std::vector<FileEvent> take_due(Clock::time_point now) {
    auto quiet = [&](const fs::path& p) {
      auto it = last_seen_.find(p.native());
      return it == last_seen_.end() || now - it->second >= timeout_;
    };
    std::vector<FileEvent> due;
    for (auto it = events_.begin(); it != events_.end();) {
      if (std::all_of(it->event.paths.begin(), it->event.paths.end(), quiet)) {
        index_.erase(it->key);
        due.push_back(std::move(it->event));
        it = events_.erase(it);
      } else {
        ++it;
      }
    }
    // A quiet path needs no time stamp any more: a missing one counts as quiet.
    std::erase_if(last_seen_, [&](const auto& kv) { return now - kv.second >= timeout_; });
    return due;
  }

 private:
  struct Pending {
    std::string key;  // key_of(event), to leave the index when delivered
    FileEvent event;
  };

  // The kind and the paths, each path ended by a NUL, which no path holds.
  static std::string key_of(const FileEvent& event) {
    std::string key(1, static_cast<char>(event.kind));
    for (const auto& p : event.paths) {
      key += p.native();
      key += '\0';
    }
    return key;
  }

  Clock::duration timeout_;
  std::list<Pending> events_;  // in order of each event's latest occurrence
  std::unordered_map<std::string, std::list<Pending>::iterator> index_;
  std::unordered_map<std::string, Clock::time_point> last_seen_;
};

struct PendingMove {
  std::uint32_t cookie = 0;
  fs::path from;
  bool survived_drain = false;
};

}  // namespace

struct FileWatcher::State {
  State(FileWatcherOptions o, Handler h)
      : options(o), handler(std::move(h)), debouncer(o.debounce) {}
  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  FileWatcherOptions options;
  Handler handler;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::thread thread;

  std::mutex mutex;
  std::unordered_map<int, fs::path> dir_by_wd;  // guarded
  std::map<fs::path, int> wd_by_dir;            // guarded; several paths may share one wd
  std::set<fs::path> lost;                      // guarded; watched, but the directory went away

  // Watcher thread only.
  Debouncer debouncer;
  std::optional<PendingMove> pending_move;
  std::vector<WatchError> errors;
  bool overflow_reported = false;
  Clock::time_point next_retry{};
};

namespace {

using State = FileWatcher::State;

// Forgets a watch descriptor; the caller holds the mutex.
void forget_wd_locked(State& s, int wd) {
  s.dir_by_wd.erase(wd);
  std::erase_if(s.wd_by_dir, [wd](const auto& kv) { return kv.second == wd; });
}

void report_overflow(State& s) {
  if (s.overflow_reported) return;
  s.overflow_reported = true;
  s.errors.push_back({"too many file-system events at once; some changes were not seen", {}});
}

void add_event(State& s, FileEventKind kind, std::vector<fs::path> paths, Clock::time_point now) {
  if (!s.debouncer.add(FileEvent{kind, std::move(paths)}, now)) report_overflow(s);
}

void flush_move_out(State& s, Clock::time_point now) {
  if (!s.pending_move) return;
  add_event(s, FileEventKind::MovedOut, {std::move(s.pending_move->from)}, now);
  s.pending_move.reset();
}

// The watched directory itself went away (deleted, unmounted, moved): its
// watch is gone or useless, so report it and look for the path again later.
void lose_watch(State& s, int wd, bool remove_from_kernel, const char* what) {
  std::optional<fs::path> dir;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.dir_by_wd.find(wd);
    if (it == s.dir_by_wd.end()) return;  // unwatched by the caller: nothing to report
    for (const auto& [path, w] : s.wd_by_dir)
      if (w == wd) s.lost.insert(path);
    dir = it->second;
    forget_wd_locked(s, wd);
    // Its IN_IGNORED arrives later for a descriptor we no longer know.
    if (remove_from_kernel) inotify_rm_watch(s.inotify_fd, wd);
  }
  s.errors.push_back({"watched directory " + dir->string() + " " + what, dir});
}

void handle_event(State& s, const inotify_event& ev, Clock::time_point now) {
  if (ev.mask & IN_Q_OVERFLOW) {
    report_overflow(s);
    return;
  }
  if (ev.mask & IN_IGNORED) {
    lose_watch(s, ev.wd, false, "was removed");
    return;
  }
  if (ev.mask & IN_MOVE_SELF) {
    lose_watch(s, ev.wd, true, "was moved away");
    return;
  }
  if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT)) return;  // IN_IGNORED follows
  // About the directory itself: only its mode, owner or times matter (one
  // that can no longer be read lists nothing, though its entries stay).
  if (ev.len == 0 && !(ev.mask & IN_ATTRIB)) return;

  fs::path path;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.dir_by_wd.find(ev.wd);
    if (it == s.dir_by_wd.end()) return;  // queued before an unwatch
    path = ev.len == 0 ? it->second : it->second / std::string(ev.name, ::strnlen(ev.name, ev.len));
  }

  if (ev.mask & IN_MOVED_FROM) {
    flush_move_out(s, now);
    s.pending_move = PendingMove{ev.cookie, std::move(path)};
    return;
  }
  if (ev.mask & IN_MOVED_TO) {
    if (s.pending_move && s.pending_move->cookie == ev.cookie) {
      add_event(s, FileEventKind::Renamed, {std::move(s.pending_move->from), std::move(path)}, now);
      s.pending_move.reset();
    } else {
      flush_move_out(s, now);
      add_event(s, FileEventKind::MovedIn, {std::move(path)}, now);
    }
    return;
  }
  FileEventKind kind = FileEventKind::Modified;
  if (ev.mask & IN_CREATE)
    kind = FileEventKind::Created;
  else if (ev.mask & IN_DELETE)
    kind = FileEventKind::Removed;
  else if (ev.mask & IN_ATTRIB)
    kind = FileEventKind::AttributesChanged;
  add_event(s, kind, {std::move(path)}, now);
}

void drain_inotify(State& s, Clock::time_point now) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(s.inotify_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: drained
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      handle_event(s, *ev, now);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  // The two halves of a rename are queued back to back; a half that stayed
  // alone through a whole further drain went to an unwatched place.
  if (s.pending_move) {
    if (s.pending_move->survived_drain)
      flush_move_out(s, now);
    else
      s.pending_move->survived_drain = true;
  }
}

void retry_lost(State& s, Clock::time_point now) {
  std::vector<fs::path> found;
  {
    std::lock_guard lock(s.mutex);
    for (auto it = s.lost.begin(); it != s.lost.end();) {
      int wd = inotify_add_watch(s.inotify_fd, it->c_str(), watch_mask);
      if (wd < 0) {
        ++it;
        continue;
      }
      s.dir_by_wd.try_emplace(wd, *it);
      s.wd_by_dir[*it] = wd;
      found.push_back(*it);
      it = s.lost.erase(it);
    }
  }
  // What happened while nobody watched is unknown: everything there is new.
  for (const auto& dir : found) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      add_event(s, FileEventKind::Created, {it->path()}, now);
  }
}

void deliver(State& s, Clock::time_point now) {
  if (!s.debouncer.empty()) {
    auto due = s.debouncer.take_due(now);
    if (!due.empty()) s.handler(WatchBatch{std::move(due), {}});
    if (s.debouncer.empty()) s.overflow_reported = false;
  }
  if (!s.errors.empty()) s.handler(WatchBatch{{}, std::exchange(s.errors, {})});
}

int poll_timeout_ms(State& s, Clock::time_point now) {
  std::optional<Clock::duration> wait;
  if (!s.debouncer.empty() || s.pending_move) wait = s.options.tick;
  bool any_lost;
  {
    std::lock_guard lock(s.mutex);
    any_lost = !s.lost.empty();
  }
  if (any_lost) {
    auto until_retry = std::max<Clock::duration>(s.next_retry - now, Clock::duration::zero());
    wait = wait ? std::min(*wait, until_retry) : until_retry;
  }
  if (!wait) return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60'000));
}

void run(State& s) {
  for (;;) {
    pollfd fds[2] = {{s.inotify_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    int r = ::poll(fds, 2, poll_timeout_ms(s, Clock::now()));
    if (r < 0 && errno != EINTR) {
      s.handler(WatchBatch{{}, {{"the watcher stopped: " + errno_text(errno), {}}}});
      return;
    }
    if (fds[1].revents) return;
    auto now = Clock::now();
    drain_inotify(s, now);
    if (now >= s.next_retry) {
      retry_lost(s, now);
      s.next_retry = now + lost_watch_retry;
    }
    deliver(s, Clock::now());
  }
}

}  // namespace

const char* to_string(FileEventKind kind) {
  switch (kind) {
    case FileEventKind::Created: return "created";
    case FileEventKind::Modified: return "modified";
    case FileEventKind::AttributesChanged: return "attributes changed";
    case FileEventKind::Removed: return "removed";
    case FileEventKind::Renamed: return "renamed";
    case FileEventKind::MovedIn: return "moved in";
    case FileEventKind::MovedOut: return "moved out";
  }
  return "unknown";
}

SysResult<std::unique_ptr<FileWatcher>> FileWatcher::start(FileWatcherOptions options, Handler handler) {
  auto state = std::make_unique<State>(options, std::move(handler));
  state->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return last_error("inotify_init1");
  state->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake_fd < 0) return last_error("eventfd");
  try {
    state->thread = std::thread([s = state.get()] { run(*s); });
  } catch (const std::system_error& e) {
    return SysError{"pthread_create", e.code().value()};
  }
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

FileWatcher::FileWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

FileWatcher::~FileWatcher() {
  base::check(std::this_thread::get_id() != state_->thread.get_id(),
              "a file watcher destroyed by its own handler");
  std::uint64_t one = 1;
  while (::write(state_->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  state_->thread.join();
}

base::Result<void, WatchError> FileWatcher::watch(const fs::path& dir) {
  auto key = normal_dir(dir);
  if (!key) return WatchError{"cannot make an absolute path of " + dir.string(), dir};
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.wd_by_dir.count(*key)) return {};
  int wd = inotify_add_watch(s.inotify_fd, key->c_str(), watch_mask);
  if (wd < 0) return WatchError{key->string() + ": " + errno_text(errno), *key};
  s.lost.erase(*key);
  // Another registered path may name the same directory (a symlink); events
  // are then reported under the path registered first.
  s.dir_by_wd.try_emplace(wd, *key);
  s.wd_by_dir[*key] = wd;
  return {};
}

base::Result<void, WatchError> FileWatcher::unwatch(const fs::path& dir) {
  auto key = normal_dir(dir);
  if (!key) return WatchError{"cannot make an absolute path of " + dir.string(), dir};
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.lost.erase(*key)) return {};
  auto it = s.wd_by_dir.find(*key);
  if (it == s.wd_by_dir.end()) return WatchError{key->string() + " is not watched", *key};
  int wd = it->second;
  s.wd_by_dir.erase(it);
  bool shared = std::any_of(s.wd_by_dir.begin(), s.wd_by_dir.end(),
                            [wd](const auto& kv) { return kv.second == wd; });
  if (shared) {
    // Keep the kernel watch for the other path, reporting under its name.
    auto other = std::find_if(s.wd_by_dir.begin(), s.wd_by_dir.end(),
                              [wd](const auto& kv) { return kv.second == wd; });
    s.dir_by_wd[wd] = other->first;
    return {};
  }
  s.dir_by_wd.erase(wd);
  inotify_rm_watch(s.inotify_fd, wd);
  return {};
}

}  // namespace os
