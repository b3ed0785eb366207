#pragma once
// A private headless Wayland compositor for tests: sway (wlroots' headless
// back end, software rendering, no input devices) or weston's headless
// back end, each with its own XDG_RUNTIME_DIR, so parallel runs never share
// a socket. Sway refuses to run as root; as root the fixture starts it as
// nobody, and the tests, still root, can use its sockets. Tools (grim,
// wtype, wl-copy, wl-paste, swaymsg) run with env().

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/xvfb.hpp"

namespace zelta::test {

// The full path of a program on PATH; empty when there is none.
inline std::string program_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

class WaylandCompositor {
 public:
  enum class Kind { Sway, Weston };

  static bool available(Kind kind) {
    return have_program(kind == Kind::Sway ? "sway" : "weston") && have_program("setpriv");
  }

  explicit WaylandCompositor(Kind kind = Kind::Sway) : kind_(kind), runtime_("zelta-wayland") {
    if (!available(kind)) return;
    const std::filesystem::path dir = runtime_.path();
    const bool root = ::geteuid() == 0;
    if (root && ::chown(dir.c_str(), 65534, 65534) != 0) return;  // nobody, nogroup
    ::chmod(dir.c_str(), 0700);
    SpawnOptions o;
    if (root) o.argv = {program_path("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    if (kind == Kind::Sway) {
      const std::filesystem::path config = dir / "config";
      // One output, no bar, no programs of the desktop's own config.
      std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n";
      ::chmod(config.c_str(), 0644);
      if (root) ::chown(config.c_str(), 65534, 65534);
      if (o.argv.empty()) o.argv = {program_path("sway")};
      else o.argv.push_back("sway");
      o.argv.insert(o.argv.end(), {"-c", config.string()});
      o.set = {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
    } else {
      if (o.argv.empty()) o.argv = {program_path("weston")};
      else o.argv.push_back("weston");
      o.argv.insert(o.argv.end(), {"--backend=headless-backend.so", "--width=1024", "--height=768",
                                   "--socket=wayland-test", "--idle-time=0"});
    }
    o.set["XDG_RUNTIME_DIR"] = dir.string();
    o.set["HOME"] = dir.string();
    o.unset = {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET"};
    o.err = dir.parent_path() / (dir.filename().string() + ".log");
    log_ = o.err;
    process_.emplace(o);
    if (!process_->started()) return;
    // Ready once its socket is there (and, for sway, its IPC socket).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
      find_sockets();
      if (!socket_.empty() && (kind != Kind::Sway || !ipc_.empty())) {
        keep_a_keyboard();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    socket_.clear();
  }
  ~WaylandCompositor() {
    stop();
    std::error_code ec;
    std::filesystem::remove(log_, ec);
  }
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  // Empty when the compositor is missing or did not start.
  const std::string& socket() const { return socket_; }
  std::string log() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // What a client needs to find this compositor (and no X server).
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e = {{"WAYLAND_DISPLAY", socket_},
                                            {"XDG_RUNTIME_DIR", runtime_.path().string()}};
    if (!ipc_.empty()) e["SWAYSOCK"] = ipc_;
    return e;
  }
  // Runs a tool against the compositor: its exit status (-1 when it did not
  // start or end within the timeout); its output goes to `out` when given.
  int run(const std::vector<std::string>& argv, std::string* out = nullptr,
          std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    TempDir scratch("zelta-tool");
    SpawnOptions o;
    o.argv = argv;
    o.argv[0] = program_path(argv[0]);
    o.set = env();
    o.set["LP_NUM_THREADS"] = "1";
    o.unset = {"DISPLAY"};
    o.out = scratch.path() / "out";
    ChildProcess child(o);
    const std::optional<int> status = child.wait_exit(timeout);
    if (out != nullptr) {
      std::ifstream in(o.out, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      *out = text.str();
    }
    return status.value_or(-1);
  }
  void stop() {
    keyboard_.reset();
    process_.reset();
  }

 private:
  // A keyboard for the compositor's whole life. The seat has none of its
  // own, so without this each wtype brings one: the seat announces it, a
  // client sets it up, and keys sent before that go nowhere, a race that a
  // sleep in wtype only makes unlikely. With this one there from the start,
  // a client has its keyboard once it has connected, and a wtype's keys only
  // switch the seat's keymap, which reaches the client before the keys.
  // Sway only: weston has no virtual keyboards.
  void keep_a_keyboard() {
    if (kind_ != Kind::Sway || !have_program("wtype")) return;
    SpawnOptions o;
    o.argv = {program_path("wtype"), "-s", "3600000"};  // an hour: longer than any test
    o.set = env();
    o.unset = {"DISPLAY"};
    keyboard_.emplace(o);
    // The seat has it once the compositor lists it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string inputs;
    while (keyboard_->running() && std::chrono::steady_clock::now() < deadline) {
      if (run({"swaymsg", "-t", "get_inputs"}, &inputs) == 0 && inputs.find("\"keyboard\"") != std::string::npos)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void find_sockets() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_.path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(ec)) continue;
      if (name.rfind("wayland-", 0) == 0) socket_ = name;
      if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
    }
  }

  Kind kind_;
  TempDir runtime_;
  std::filesystem::path log_;
  std::optional<ChildProcess> process_;
  std::optional<ChildProcess> keyboard_;
  std::string socket_, ipc_;
};

}  // namespace zelta::test
