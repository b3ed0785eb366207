/*
 * Checks how relative paths in environment variables are settled against the folder the process
 * started in. path_variable_changes works out the edits from a given environment, which the table
 * compares; settle_path_variables applies such edits to the process's own environment, which the
 * second test reads back with getenv.
 */
#include "os/path_variables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped.hpp"

namespace os {
namespace {

// Variables to be made absolute. The XDG base directories are not listed, yet the function handles
// them itself, by removing relative ones.
constexpr std::string_view absolute[] = {"HOME", "ZELTA_CONFIG"};

TEST(PathVariables, RelativeNamesBecomeAbsoluteAndRelativeBaseDirectoriesGo) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    // A value replaces the variable and nullopt removes it. Order matters in the comparison:
    // XDG_CONFIG_HOME is expected before XDG_DATA_HOME although the environment lists them the
    // other way round. OTHER is in neither group, so its relative value brings no change.
    std::vector<VariableChange> changes;
  };
  const Case cases[] = {
      {"RelativeHome", {"HOME=rel/home"}, {{"HOME", "/start/rel/home"}}},
      {"DotsOfTheCurrentFolderDropped", {"HOME=./h/./"}, {{"HOME", "/start/h"}}},
      {"HomeIsTheStartFolder", {"HOME=."}, {{"HOME", "/start"}}},
      // A link before ".." decides where it leads, so it is kept.
      {"ParentKept", {"ZELTA_CONFIG=link/../z.toml"}, {{"ZELTA_CONFIG", "/start/link/../z.toml"}}},
      // No "~" expansion: a folder named "~" in the start folder.
      {"TildeIsAName", {"ZELTA_CONFIG=~/my.toml"}, {{"ZELTA_CONFIG", "/start/~/my.toml"}}},
      {"AbsoluteAndEmptyLeft", {"HOME=/home/u", "ZELTA_CONFIG=", "XDG_DATA_HOME=/d", "XDG_CONFIG_HOME="}, {}},
      {"RelativeBaseDirectoriesRemoved",
       {"XDG_DATA_HOME=reldata", "XDG_CONFIG_HOME=./c", "XDG_CACHE_HOME=c", "XDG_STATE_HOME=s", "OTHER=rel"},
       {{"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_DATA_HOME", std::nullopt},
        {"XDG_CACHE_HOME", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_variable_changes(Environment(c.env), "/start", absolute), c.changes);
  }
  EXPECT_TRUE(path_variable_changes(Environment({"HOME=rel"}), "start", absolute).empty())
      << "nothing to make them absolute against";
}

// The process's own environment is what children inherit and what the
// libraries read.
TEST(PathVariables, SettlingEditsThisProcesssEnvironment) {
  zelta::test::TempDir start;
  const auto cwd = std::filesystem::current_path();
  // The relative names are resolved against the working directory, so the move into the temporary
  // folder must come before settle_path_variables. The old directory is restored right after that
  // call, before the checks and before the temporary folder's object is destroyed.
  std::filesystem::current_path(start.path());
  zelta::test::ScopedEnv home("HOME", "relhome");
  zelta::test::ScopedEnv data("XDG_DATA_HOME", "reldata");
  zelta::test::ScopedEnv config("XDG_CONFIG_HOME", "/abs/config");
  settle_path_variables(absolute);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(std::string(std::getenv("HOME")), (start.path() / "relhome").string());
  // A relative base directory is unset rather than left empty, so getenv returns null.
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
  EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), "/abs/config");
}

}  // namespace
}  // namespace os
