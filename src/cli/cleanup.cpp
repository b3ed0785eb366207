#include "cli/cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace zelta::cli {
namespace {

timespec to_timespec(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const nanoseconds since = duration_cast<nanoseconds>(t.time_since_epoch());
  seconds secs = duration_cast<seconds>(since);
  nanoseconds rest = since - secs;
  if (rest.count() < 0) {  // before 1970: keep tv_nsec in 0..999,999,999
    secs -= seconds(1);
    rest += seconds(1);
  }
  return timespec{static_cast<time_t>(secs.count()), static_cast<long>(rest.count())};
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Deletes the entries of `dir` that `stale` picks: it is given each name
// (never "." or "..") and its lstat, or null when that could not be read.
// Works relative to the opened directory, so a directory swapped for a
// link halfway through cannot send the removals elsewhere. A folder that is
// itself a symbolic link is not ours to clean: O_NOFOLLOW refuses it.
// Plain unlink: a symbolic link goes itself, its target stays, and a
// subdirectory is refused.
template <class Stale>
void remove_entries(const std::filesystem::path& dir, Stale stale) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* stream = ::fdopendir(fd);  // owns fd from here on
  if (stream == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info {};
    const bool known = ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (stale(std::string_view(name), known ? &info : nullptr)) (void)::unlinkat(fd, name, 0);
  }
  ::closedir(stream);
}

// Whether `name` is a temporary file of an atomic write of one of `owners`:
// "." + the file's name + "." + digits and dots + ".tmp".
bool is_temporary_of(std::string_view name, std::span<const std::string_view> owners) {
  constexpr std::string_view suffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(suffix)) return false;
  for (const std::string_view owner : owners) {
    std::string_view rest = name.substr(1);
    if (!rest.starts_with(owner) || rest.size() <= owner.size() + suffix.size() || rest[owner.size()] != '.')
      continue;
    rest = rest.substr(owner.size() + 1, rest.size() - owner.size() - 1 - suffix.size());
    return !rest.empty() && rest.find_first_not_of("0123456789.") == std::string_view::npos;
  }
  return false;
}

// Temporary files an atomic write left when the program was killed between
// writing and renaming: each run picks new names, so nothing else would
// ever remove them. Old ones only, so a write of another instance in
// progress keeps its file.
void remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> owners,
                              const timespec& cutoff) {
  remove_entries(dir, [&](std::string_view name, const struct stat* info) {
    return is_temporary_of(name, owners) && info != nullptr && S_ISREG(info->st_mode) &&
           earlier(info->st_mtim, cutoff);
  });
}

}  // namespace

void cleanup_stale_requests(const std::filesystem::path& cache_dir,
                            std::chrono::system_clock::time_point now) {
  const timespec cutoff = to_timespec(now - stale_request_age);
  // A request whose time cannot be read goes too.
  for (const char* sub : {"cd", "run"}) {
    remove_entries(cache_dir / sub, [&](std::string_view, const struct stat* info) {
      return info == nullptr || earlier(info->st_mtim, cutoff);
    });
  }
  for (const char* name : {"cd_target", "run_target"}) (void)::unlink((cache_dir / name).c_str());
  static constexpr std::string_view owners[] = {"workspaces.json", "window.txt", "last_version.txt", "init.bash",
                                                "init.zsh"};
  remove_stale_temporaries(cache_dir, owners, cutoff);
  static constexpr std::string_view zsh_shims[] = {".zshenv", ".zprofile", ".zshrc"};
  remove_stale_temporaries(cache_dir / "zdotdir", zsh_shims, cutoff);
}

void cleanup_stale_config_temporaries(const std::filesystem::path& config_file,
                                      std::chrono::system_clock::time_point now) {
  const std::string name = config_file.filename().string();
  if (name.empty()) return;
  const std::string_view owners[] = {name};
  remove_stale_temporaries(config_file.parent_path(), owners, to_timespec(now - stale_request_age));
}

void cleanup_stale_requests(const std::filesystem::path& cache_dir) {
  cleanup_stale_requests(cache_dir, std::chrono::system_clock::now());
}

}  // namespace zelta::cli
