#include "tree/mod/walk_level.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "os/walk.hpp"
#include "terminal/mod/git.hpp"

namespace zelta::tree {
namespace {

// Git's user-wide excludes file: core.excludesFile, else the XDG default
// when it exists. Asked once per process: a listing must not start a git
// process of its own.
const std::optional<std::string>& global_excludes_file() {
  static const std::optional<std::string> file = []() -> std::optional<std::string> {
    if (terminal::git_available()) {
      const char* home = std::getenv("HOME");
      if (auto configured = terminal::git_output(home != nullptr ? home : "/", {"config", "--path", "--get", "core.excludesFile"});
          configured && !configured->empty())
        return configured;
    }
    std::filesystem::path base;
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
  }();
  return file;
}

}  // namespace

void walk_level(const std::string& dir, LevelRules rules, const std::function<void(const LevelItem&)>& visit) {
  os::WalkOptions options;
  options.skip_hidden = false;
  options.git_rules = rules.git_and_parents;
  options.parents = rules.git_and_parents;
  options.dot_ignore = true;
  options.max_depth = 1;
  if (rules.git_and_parents) options.global_excludes_file = global_excludes_file();
  os::walk(dir, options, [&](const os::WalkEntry& e) {
    if (e.depth == 0 || e.error != 0) return true;
    visit(LevelItem{e.path, e.name, e.type == os::FileType::Directory});
    return true;
  });
}

}  // namespace zelta::tree
