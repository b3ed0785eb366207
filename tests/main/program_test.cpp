// The zelta binary as a user starts it: what it prints, where, and how it
// ends, for the paths that need no display.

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

#include <gtest/gtest.h>

#include "base/version.hpp"
#include "cli/args.hpp"


#include "support/process.hpp"
#include "support/scoped.hpp"

namespace {

using zelta::test::TempDir;


namespace fs = std::filesystem;

struct Finished {
  std::optional<int> status;  // none: still running at the deadline (then killed)
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


// Runs the program with `args` in this process's environment, less the
// names in `unset`, plus `set`; standard output and error go to files in
// `scratch`. Polls for the exit for up to a minute.
Finished run_zelta(const std::vector<std::string>& args, const fs::path& scratch,
                   const std::vector<std::string>& unset = {},
                   const std::map<std::string, std::string>& set = {}) {
  const fs::path out_path = scratch / "stdout";
  const fs::path err_path = scratch / "stderr";
  zelta::test::SpawnOptions o;
  o.argv = {ZELTA_BINARY};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.set = set;
  o.unset = unset;
  o.out = out_path;
  o.err = err_path;
  zelta::test::ChildProcess process(o);
  EXPECT_TRUE(process.started()) << "cannot start " << ZELTA_BINARY;
  if (!process.started()) return {};

  Finished result;
  result.status = process.wait_exit(std::chrono::seconds(60));  // none: ended by the destructor
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

struct EarlyCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(Program, HelpVersionAndErrorsEndBeforeStarting) {
  const std::string usage = std::string(zelta::cli::usage_text()) + "\n";
  ASSERT_TRUE(usage.starts_with("usage: zelta [<directory>] [options] [-e <command> [args...]]\n"));
  const std::string version = "zelta " + std::string(base::version) + "\n";
  const EarlyCase cases[] = {
      {{"-V"}, 0, version, ""},
      {{"--version"}, 0, version, ""},
      {{"-h"}, 0, usage, ""},
      {{"--bogus"}, 2, "", "zelta: unknown option: --bogus\n" + usage},
      {{"/tmp", "-V", "--bogus"}, 0, version, ""},
      {{"a", "b"}, 2, "", "zelta: unexpected argument: b\n" + usage},
      {{"-e"}, 2, "", "zelta: -e needs a command to run\n" + usage},
  };
  TempDir scratch;
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // No display either way: a parse that wrongly went on would fail later
    // with a different message instead of hanging on a window.
    Finished r = run_zelta(c.args, scratch.path(), {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Program, WithoutDisplayWritesConfigAndReportsTheWindowFailure) {
  TempDir home;
  TempDir scratch;
  Finished r = run_zelta({}, scratch.path(), {"DISPLAY", "WAYLAND_DISPLAY", "ZELTA_CONFIG"},
                         {{"HOME", home.path().string()}});
  ASSERT_TRUE(r.status.has_value()) << "still running after a minute; stderr: " << r.err;
  EXPECT_NE(*r.status, 0);
  EXPECT_LT(*r.status, 128) << "ended by a signal; stderr: " << r.err;
  EXPECT_NE(r.err.find("zelta: failed to open window: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".config/zelta/config.toml"));
}

TEST(Program, BrokenConfigIsReportedAndStartUpGoesOn) {
  TempDir home;
  TempDir scratch;
  const fs::path config = home.path() / "config.toml";
  std::ofstream(config) << "font_size = [\n";
  Finished r = run_zelta({}, scratch.path(), {"DISPLAY", "WAYLAND_DISPLAY"},
                         {{"HOME", home.path().string()}, {"ZELTA_CONFIG", config.string()}});
  ASSERT_TRUE(r.status.has_value()) << r.err;
  EXPECT_TRUE(r.err.starts_with("config error: ")) << r.err;
  EXPECT_NE(r.err.find("zelta: failed to open window: "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(config), "font_size = [\n");  // the user's file is never rewritten
}

}  // namespace
