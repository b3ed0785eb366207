/*
 * Lists one level of a directory for the tree and decides which global ignore file applies to it.
 * walk_level takes that file from global_excludes_now, which does not run git and gives the
 * default until settle_global_excludes has stored git's answer in a cell shared by the whole
 * process. Settling tells its caller whether the answer differs from the default, and so whether
 * levels walked earlier may have used other rules.
 */
#include "tree/mod/walk_level.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "os/walk.hpp"
#include "terminal/mod/git.hpp"

namespace zelta::tree {
namespace {

// The XDG default, which needs no git.
std::optional<std::string> default_excludes_file() {
  std::filesystem::path base;
  // A variable that is set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  const auto file = base / "git/ignore";
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file.string();
}

struct ExcludesCell {
  std::once_flag asked;
  std::mutex mutex;
  bool settled = false;
  std::optional<std::string> file;  // git's answer once settled
  bool differs = false;             // from the default
};

ExcludesCell& excludes_cell() {
  static ExcludesCell cell;
  return cell;
}

}  // namespace

GlobalExcludes global_excludes_now() {
  ExcludesCell& cell = excludes_cell();
  {
    const std::lock_guard lock(cell.mutex);
    if (cell.settled) return GlobalExcludes{cell.file, true};
  }
  return GlobalExcludes{default_excludes_file(), false};
}

std::optional<std::string> ask_global_excludes_file(const std::string& dir) {
  if (terminal::git_available()) {
    if (auto configured = terminal::git_output(dir, {"config", "--path", "--get", "core.excludesFile"});
        configured && !configured->empty())
      return configured;
  }
  return default_excludes_file();
}

bool settle_global_excludes() {
  ExcludesCell& cell = excludes_cell();
  // Git is asked once per process, and before the mutex is taken, so readers of the cell do not
  // wait for it. Concurrent callers block in call_once until the answer is stored.
  std::call_once(cell.asked, [&] {
    const char* home = std::getenv("HOME");
    std::optional<std::string> file = ask_global_excludes_file(home != nullptr && *home != '\0' ? home : "/");
    const std::optional<std::string> fallback = default_excludes_file();
    const std::lock_guard lock(cell.mutex);
    cell.differs = file != fallback;
    cell.file = std::move(file);
    cell.settled = true;
  });
  const std::lock_guard lock(cell.mutex);
  return cell.differs;
}

int walk_level(const std::string& dir, LevelRules rules, const std::function<void(const LevelItem&)>& visit) {
  os::WalkOptions options;
  options.skip_hidden = false;
  options.git_rules = rules.git_and_parents;
  options.parents = rules.git_and_parents;
  options.dot_ignore = true;
  options.max_depth = 1;
  if (rules.git_and_parents) options.global_excludes_file = global_excludes_now().file;
  int dir_error = 0;
  os::walk(dir, options, [&](const os::WalkEntry& e) {
    // Depth 0 is the directory itself: its error becomes the result and it is not visited. Entries
    // below it that have an error are left out silently.
    if (e.depth == 0) {
      if (e.error != 0) dir_error = e.error;
      return true;
    }
    if (e.error == 0) visit(LevelItem{e.path, e.name, e.type == os::FileType::Directory});
    return true;
  });
  return dir_error;
}

}  // namespace zelta::tree
