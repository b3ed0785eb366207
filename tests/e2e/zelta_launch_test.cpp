// The window tests' launch: the environment it gives zelta, read back by
// starting env(1) with the same options in zelta's place.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "support/scoped.hpp"
#include "support/zelta_launch.hpp"

namespace zelta::test {
namespace {

using namespace std::chrono_literals;

// A machine that set these (a CI runner's user directories, a driver cache,
// a shell history) made zelta read and write outside the test's HOME.
TEST(ZeltaLaunch, DropsWhatLeadsOutOfHomeUnlessTheTestSetsIt) {
  std::deque<ScopedEnv> outside;
  for (const char* name : home_escaping_variables) outside.emplace_back(name, std::string("/outside/") + name);
  ScopedEnv other_display("WAYLAND_DISPLAY", "wayland-77");
  ScopedEnv kept("ZELTA_LAUNCH_TEST_KEPT", "yes");
  TempDir home, scratch;

  ZeltaLaunch launch{.display = ":77",
                     .home = home.path(),
                     .scratch = scratch.path(),
                     .set = {{"XDG_DATA_HOME", (home.path() / "data").string()}}};
  SpawnOptions options = zelta_spawn_options(launch);
  options.argv = {"/usr/bin/env"};
  ChildProcess env(options);
  ASSERT_TRUE(env.started());
  ASSERT_EQ(env.wait_exit(30s), 0);

  std::map<std::string, std::string> seen;
  std::ifstream out(scratch.path() / "zelta.out");
  for (std::string line; std::getline(out, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* name : home_escaping_variables) {
    SCOPED_TRACE(name);
    if (std::string_view(name) == "XDG_DATA_HOME") {
      EXPECT_EQ(seen[name], (home.path() / "data").string()) << "the test's own value stays";
    } else {
      EXPECT_FALSE(seen.contains(name));
    }
  }
  EXPECT_EQ(seen["HOME"], home.path().string());
  EXPECT_EQ(seen["DISPLAY"], ":77");
  EXPECT_FALSE(seen.contains("WAYLAND_DISPLAY"));
  EXPECT_EQ(seen["ZELTA_LAUNCH_TEST_KEPT"], "yes") << "the rest of the environment is passed on";
}

}  // namespace
}  // namespace zelta::test
