#pragma once
// Starting the zelta program in the window tests: this process's environment
// with the window system, HOME and SHELL the test gives, less the variables
// that would send it to the other window system or its files out of the
// test's HOME; its output and errors go to zelta.out and zelta.err in a
// scratch directory. The test target defines ZELTA_BINARY, the program's path.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

#ifndef ZELTA_BINARY
#error "ZELTA_BINARY: give the test target the zelta program's path"
#endif

namespace zelta::test {

// Dropped from every launch unless the test sets them itself: each sends a
// file that zelta (or its pane's shell) reads or writes somewhere other than
// under HOME: its configuration file, the user directories (configuration,
// git's excludes, the shader and font caches, the trash, state), the
// driver's shader cache and the shell's history. A machine that sets them
// must not make a test read or write outside its temporary HOME.
inline constexpr const char* home_escaping_variables[] = {
    "ZELTA_CONFIG",          "XDG_CONFIG_HOME",       "XDG_CACHE_HOME",      "XDG_DATA_HOME", "XDG_STATE_HOME",
    "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "HISTFILE"};

// Every field has an initializer, so a designated initializer may leave any
// out without g++'s missing-initializer warning.
struct ZeltaLaunch {
  std::vector<std::string> args{};  // after the program's path
  // Where the window opens: an X display (DISPLAY set, WAYLAND_DISPLAY
  // dropped), or, when empty, the Wayland compositor whose variables are in
  // `wayland` (DISPLAY dropped).
  std::string display{};
  std::map<std::string, std::string> wayland{};
  std::filesystem::path home{};
  std::filesystem::path scratch{};                 // gets zelta.out and zelta.err
  std::optional<std::string> shell = "/bin/bash";  // none: this process's SHELL
  std::map<std::string, std::string> set{};        // more variables to replace or add
  std::vector<std::string> unset{};                // more variables to drop
  std::filesystem::path cwd{};                     // where it starts; empty: here
};

inline SpawnOptions zelta_spawn_options(const ZeltaLaunch& launch) {
  SpawnOptions o;
  o.argv = {ZELTA_BINARY};
  o.argv.insert(o.argv.end(), launch.args.begin(), launch.args.end());
  o.set = launch.wayland;
  if (!launch.display.empty()) o.set["DISPLAY"] = launch.display;
  o.set["HOME"] = launch.home.string();
  if (launch.shell) o.set["SHELL"] = *launch.shell;
  for (const auto& [name, value] : launch.set) o.set[name] = value;
  o.unset = {launch.display.empty() ? "DISPLAY" : "WAYLAND_DISPLAY"};
  for (const char* name : home_escaping_variables)
    if (!o.set.contains(name)) o.unset.emplace_back(name);
  o.unset.insert(o.unset.end(), launch.unset.begin(), launch.unset.end());
  o.out = launch.scratch / "zelta.out";
  o.err = launch.scratch / "zelta.err";
  o.cwd = launch.cwd;
  return o;
}

inline ChildProcess start_zelta(const ZeltaLaunch& launch) { return ChildProcess(zelta_spawn_options(launch)); }

}  // namespace zelta::test
