/*
 * Checks the lookup of a program name along a PATH-like list, and the start of a child that has no
 * terminal. The lookup runs over a small tree of real files, a link and a misleading directory;
 * the child reports what it sees of its standard streams through its exit code.
 */
#include "os/path_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/child_session.hpp"
#include "support/scoped.hpp"

namespace os {
namespace {

namespace fs = std::filesystem;

TEST(FindInPath, RegularFilesOnlyAlongTheEntries) {
  const zelta::test::TempDir dir("zelta-path");
  fs::create_directories(dir.path() / "a" / "paplay");  // a directory of that name
  fs::create_directories(dir.path() / "b");
  std::ofstream(dir.path() / "b" / "player") << "#!/bin/sh\n";  // execute bit not needed
  fs::create_symlink(dir.path() / "b" / "player", dir.path() / "a" / "linked");
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
  struct Case {
    std::string_view name;
    std::optional<std::string> path;
    bool found;
  };
  // Empty entries do not stop the search: "player" is not in a, so the first row finds it in b.
  // The directory a/paplay does not count as a program. A name with a slash is not looked up, even
  // though b/player exists below the entry given.
  const Case cases[] = {
      {"player", "::" + a + "::" + b + ":", true},
      {"paplay", a + ":" + b, false},
      {"linked", a, true},
      {"player", a, false},
      {"player", std::nullopt, false},
      {"player", "", false},
      {"b/player", dir.path().string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.path.value_or("(unset)"));
    // Keeps an unset list (nullopt) apart from an empty one; the view borrows the string held by
    // the case.
    EXPECT_EQ(find_in_path(c.name, c.path ? std::optional<std::string_view>(*c.path) : std::nullopt),
              c.found);
  }
}

TEST(SpawnQuiet, RunsWithoutATerminalOnTheNullDevice) {
  // The exit code tells the outcomes apart: 1 if read got a line, 2 if standard input or output is
  // a terminal, 3 otherwise.
  auto child = spawn_quiet(Command{"/bin/sh",
                                   {"-c", "echo out; echo err >&2; read x && exit 1; "
                                          "[ -t 0 ] || [ -t 1 ] && exit 2; exit 3"},
                                   Environment::current().entries(),
                                   {}});
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->exit_code(), 3);  // read got end of file, no stream is a terminal
  // Both failures surface from the start itself, not as the exit status of a child.
  EXPECT_FALSE(spawn(Command{"/bin/true", {}, {}, {}}, -1).ok());
  EXPECT_FALSE(spawn_quiet(Command{"/nonexistent/player", {}, {}, {}}).ok());
}

}  // namespace
}  // namespace os
