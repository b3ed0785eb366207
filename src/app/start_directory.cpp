/*
 * Picks the directory a window starts in and words the notice for a command-line directory that
 * could not be used. The four-argument chooser decides from its arguments and the file system; the
 * shorter overload feeds it this process's current directory and home. The notice takes the result
 * as `chosen`, so the choice comes first. FirstWindowNotice::take puts a one-time latch in front
 * of it.
 */
#include "app/start_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "app/open_path.hpp"
#include "os/cache_dir.hpp"

namespace zelta::app {
namespace {

bool is_directory(const std::string& path) {
  std::error_code ec;
  // With `ec` a failed lookup gives false instead of throwing, so an unreadable path counts as no
  // directory.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::optional<std::string> current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // A current directory that was deleted ends here, and the chooser falls through to home.
  if (ec) return std::nullopt;
  return cwd.string();
}

}  // namespace

std::string choose_start_directory(const std::optional<std::string>& directory,
                                   const std::optional<std::string>& command_line_directory,
                                   const std::optional<std::string>& current_dir,
                                   const std::optional<std::string>& home) {
  if (directory) return *directory;
  // has_relative_path is what rules out "/": "/srv/a" has "srv/a" after its root, "/" has nothing.
  const bool use_current =
      !command_line_directory && current_dir && is_directory(*current_dir) &&
      std::filesystem::path(*current_dir).has_relative_path();
  if (command_line_directory && is_directory(*command_line_directory)) return *command_line_directory;
  if (use_current) return *current_dir;
  // Home is not checked on disk; only an empty one falls through to "/".
  if (home && !home->empty()) return *home;
  return "/";
}

std::optional<std::string> start_directory_notice(const std::optional<std::string>& command_line_directory,
                                                  const std::string& chosen,
                                                  const std::optional<std::filesystem::path>& home,
                                                  bool restored) {
  if (!command_line_directory || is_directory(*command_line_directory)) return std::nullopt;
  std::error_code ec;
  // Only picks the wording: a file gives "not a directory", an empty or missing path "no such
  // directory".
  const bool exists = !command_line_directory->empty() && std::filesystem::exists(*command_line_directory, ec);
  std::string text = fmt::format("{}: {}", exists ? "not a directory" : "no such directory",
                                 tilde_path(*command_line_directory, home));
  if (!restored) text += ", started in " + tilde_path(chosen, home);
  return text;
}

std::optional<std::string> FirstWindowNotice::take(const std::optional<std::string>& opener_directory,
                                                   const std::optional<std::string>& command_line_directory,
                                                   const std::string& chosen,
                                                   const std::optional<std::filesystem::path>& home,
                                                   bool restored) {
  // The exchange must stay on the left: it then runs on every call, so a first window with an
  // opener's directory uses up the notice too.
  if (std::exchange(taken_, true) || opener_directory) return std::nullopt;
  return start_directory_notice(command_line_directory, chosen, home, restored);
}

std::string choose_start_directory(const std::optional<std::string>& directory,
                                   const std::optional<std::string>& command_line_directory) {
  const auto home = os::home_dir();
  return choose_start_directory(directory, command_line_directory, current_directory(),
                                home ? std::optional<std::string>(home->string()) : std::nullopt);
}

}  // namespace zelta::app
