#pragma once
// A private X server for tests and benchmarks (Xvfb picks its own display
// number through -displayfd, so parallel runs never collide), and helpers to
// run X tools such as xdotool against it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace zelta::test {

inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(p.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a program with DISPLAY set (and no WAYLAND_DISPLAY, so programs
// that pick their window system open on this server); its process id, or
// -1. The output goes to `out_fd` when it is not -1.
inline pid_t start_on(const std::string& display, const std::vector<std::string>& argv,
                      int out_fd = -1) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
      env_store.emplace_back(*e);
  env_store.push_back("DISPLAY=" + display);
  std::vector<char*> env, args;
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

inline int wait_exit(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with DISPLAY set and waits; its exit status, or -1. The
// output goes to `out` when given.
inline int run_on(const std::string& display, const std::vector<std::string>& argv,
                  std::string* out = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (out != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = start_on(display, argv, pipe_fds[1]);
  if (out != nullptr) {
    ::close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    while (pid > 0 && (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
      out->append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
  }
  return wait_exit(pid);
}

class XServer {
 public:
  // `extra`: more Xvfb arguments (such as "-extension", "MIT-SHM" to turn
  // an extension off).
  explicit XServer(int width_px = 1280, int height_px = 800, const std::vector<std::string>& extra = {}) {
    if (!have_program("Xvfb")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;  // the write end must survive exec
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    // -terminate: the server ends when its last client leaves, and the
    // fixture holds one connection until stop(), so a test process that
    // dies leaves no server behind.
    const std::string screen = std::to_string(width_px) + "x" + std::to_string(height_px) + "x24";
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-terminate"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    keeper_ = xcb_connect(display_.c_str(), nullptr);
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Empty when Xvfb is missing or did not start.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  void stop() {
    if (keeper_ != nullptr) xcb_disconnect(keeper_);
    keeper_ = nullptr;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* keeper_ = nullptr;
};

// The id of the first window named exactly "zelta", once it exists.
inline std::optional<std::string> find_window(const std::string& display) {
  std::string out;
  if (run_on(display, {"xdotool", "search", "--name", "^zelta$"}, &out) != 0) return std::nullopt;
  const std::string id = out.substr(0, out.find('\n'));
  if (id.empty()) return std::nullopt;
  return id;
}

// The ids of zelta's windows, oldest first; by class, since a window's title
// follows its active pane.
inline std::vector<std::string> zelta_windows(const std::string& display) {
  std::string out;
  run_on(display, {"xdotool", "search", "--classname", "^zelta$"}, &out);
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

// What the window tests drive and watch a window with: Xvfb, xdotool, xwd,
// ImageMagick's convert and bash.
inline bool have_window_tools() {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert", "bash"})
    if (!have_program(tool)) return false;
  return true;
}

// The window's size in pixels as xdotool reads it.
inline std::optional<std::pair<int, int>> window_size(const std::string& display, const std::string& window) {
  std::string out;
  if (run_on(display, {"xdotool", "getwindowgeometry", "--shell", window}, &out) != 0) return std::nullopt;
  auto value = [&](const std::string& name) {
    const std::size_t at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 1);
  };
  return std::pair{value("WIDTH"), value("HEIGHT")};
}

}  // namespace zelta::test
