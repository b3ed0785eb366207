#pragma once
// Starting programs from tests and benchmarks: this process's environment
// less some names and plus others, standard input from /dev/null, standard
// output and error to files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace zelta::test {

struct SpawnOptions {
  std::vector<std::string> argv;              // argv[0] is a path, not looked up
  std::map<std::string, std::string> set;     // replace or add these
  std::vector<std::string> unset;             // and drop these
  std::filesystem::path out, err;             // empty: inherited
  std::filesystem::path cwd{};                // empty: this process's
};

// The child's process id, or -1 when it could not start.
inline pid_t spawn_process(const SpawnOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (o.set.contains(name) || std::find(o.unset.begin(), o.unset.end(), name) != o.unset.end())
      continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : o.set) env.push_back(name + "=" + value);
  std::vector<std::string> argv_text = o.argv;
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!o.out.empty())
    posix_spawn_file_actions_addopen(&actions, 1, o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!o.err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // After the opens, so relative out and err paths stay this process's.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
  pid_t pid = -1;
  if (argv.size() < 2 || posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A started program that is ended (SIGTERM, then SIGKILL after 5 s) when
// the object goes, unless it ended before.
class ChildProcess {
 public:
  explicit ChildProcess(const SpawnOptions& options) : pid_(spawn_process(options)) {}
  ~ChildProcess() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status (128 + the signal for a killed child) once it ended
  // within `timeout`; polls, so a zero timeout only looks.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else if (std::chrono::steady_clock::now() > deadline)
        break;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  bool running() { return started() && !wait_exit(std::chrono::milliseconds(0)); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace zelta::test
