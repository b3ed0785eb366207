#include "ui/platform/x11/desktop.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/uri.hpp"

extern char** environ;

namespace ui::x11 {
namespace {

// Written only before other threads start; read only by the UI thread.
std::vector<std::string>& kept_out() {
  static std::vector<std::string> names;
  return names;
}

// The process's environment without the variables kept out, copied on the
// calling thread: the thread that waits for the program may outlive the
// list (it is destroyed at exit) and the environment (setenv frees).
std::vector<std::string> opened_programs_environment() {
  std::vector<std::string> out;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    const std::string_view entry = *p;
    const bool kept = std::any_of(kept_out().begin(), kept_out().end(), [&](const std::string& name) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    if (!kept) out.emplace_back(entry);
  }
  return out;
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts argv[0] from PATH with stdin and stdout on /dev/null in a session
// of its own; the pid, or the error number when it could not start.
struct Started {
  pid_t pid = -1;
  int error = 0;
};

Started spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args = pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  std::vector<char*> env = pointers(environment);
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? Started{pid, 0} : Started{-1, rc};
}

std::string why_not_started(const std::string& program, int error) {
  return program + (error == ENOENT ? " not found" : ": " + std::string(std::strerror(error)));
}

bool succeeded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the first command, and the second when the first cannot start or
// fails. The start happens here, so a program missing from PATH is known
// to the caller at once (a desktop without xdg-open is common); a detached
// thread waits so the UI thread never blocks on them.
std::optional<std::string> run_with_fallback(std::vector<std::string> first, std::vector<std::string> second) {
  std::vector<std::string> env = opened_programs_environment();
  Started started = spawn(first, env);
  if (started.pid <= 0) {
    if (second.empty()) return why_not_started(first[0], started.error);
    started = spawn(second, env);
    if (started.pid <= 0) return why_not_started(second[0], started.error);
    // The second is the one running now: a failure is logged under its name.
    first = std::move(second);
    second = {};
  }
  std::thread([pid = started.pid, first = std::move(first), second = std::move(second), env = std::move(env)] {
    if (succeeded(pid)) return;
    if (second.empty()) {
      std::fprintf(stderr, "zelta: could not run %s\n", first[0].c_str());
      return;
    }
    const Started again = spawn(second, env);
    if (again.pid <= 0 || !succeeded(again.pid))
      std::fprintf(stderr, "zelta: could not run %s\n", second[0].c_str());
  }).detach();
  return std::nullopt;
}

}  // namespace

void keep_out_of_opened_programs(std::string name) { kept_out().push_back(std::move(name)); }

std::string file_uri(std::string_view path) { return "file://" + base::percent_encode_path(path); }

std::optional<std::string> open_url_with_desktop(std::string_view url) {
  // xdg-open takes no "--": an argument that starts with '-' would be read
  // as an option, so such a string is not handed over.
  if (url.empty() || url.front() == '-') return "not a URL";
  return run_with_fallback({"xdg-open", std::string(url)}, {});
}

void reveal_path_with_desktop(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::string(path), ec);
  if (ec) return;
  // A file manager that implements the freedesktop interface selects the
  // file; otherwise the folder that holds it is opened.
  std::filesystem::path folder = absolute.parent_path();
  if (std::filesystem::is_directory(absolute, ec)) folder = absolute;
  const auto failed = run_with_fallback({"dbus-send", "--session", "--dest=org.freedesktop.FileManager1",
                                         "--print-reply", "--type=method_call", "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "array:string:" + file_uri(absolute.string()), "string:"},
                                        {"xdg-open", folder.string()});
  if (failed) std::fprintf(stderr, "zelta: could not reveal %s: %s\n", absolute.c_str(), failed->c_str());
}

}  // namespace ui::x11
