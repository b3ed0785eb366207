#include "terminal/mod/git.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace zelta::terminal {
namespace {

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs `argv` (searched along PATH) with standard input and error on
// /dev/null and its standard output captured. posix_spawn: safe in a
// process with threads.
std::optional<RunResult> run_capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  RunResult result;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  while (::waitpid(pid, &result.status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return result;
}

std::string trim(std::string s) {
  const char* ws = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

bool succeeded(const RunResult& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

}  // namespace

bool git_available() {
  static const bool available = [] {
    auto r = run_capture({"/bin/sh", "-c", "command -v git"});
    return r && succeeded(*r) && !trim(r->out).empty();
  }();
  return available;
}

std::optional<std::string> git_output(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", dir, "-c", "core.fsmonitor=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_capture(argv);
  if (!r || !succeeded(*r)) return std::nullopt;
  return trim(std::move(r->out));
}

std::optional<std::string> git_toplevel(const std::string& dir) {
  if (!git_available()) return std::nullopt;
  auto out = git_output(dir, {"rev-parse", "--show-toplevel"});
  if (!out || out->empty()) return std::nullopt;
  return out;
}

}  // namespace zelta::terminal
