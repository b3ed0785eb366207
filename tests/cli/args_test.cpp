/*
 * Exercises the path from raw arguments to what the program does with them. Argument lists go
 * through parse_cli, whose outcome is a command line to run, a request for help or the version, or
 * an error. outcome_exit then turns all but the first into printed text and an exit status. The
 * last test covers the process-wide slot that holds the command line, which is empty until its
 * single store.
 */
#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/version.hpp"

namespace zelta::cli {
namespace {

// The strings copied here are gone once this returns, so an outcome has to own its text rather
// than point into the arguments.
CliOutcome parse(std::initializer_list<const char*> args) {
  const std::vector<std::string> owned(args.begin(), args.end());
  return parse_cli(owned);
}

// Labels a table row for failure messages; the brackets keep empty arguments visible, so "a" and
// "" give "[a] []".
std::string joined(std::initializer_list<const char*> args) {
  std::string out;
  for (const char* a : args) out += std::string(out.empty() ? "" : " ") + "[" + a + "]";
  return out;
}

using Strings = std::vector<std::string>;

// The expected parse; nullptr and an empty command stand for absent.
CommandLine run(const char* directory = nullptr, std::initializer_list<const char*> command = {},
                const char* app_id = nullptr, bool no_startup_commands = false) {
  CommandLine line;
  // Only nullptr means absent: an empty string is still a directory that was given, so run("")
  // differs from run().
  if (directory != nullptr) line.directory = directory;
  // A command of one empty string has size 1 and counts as present, which the row for -e with ""
  // relies on.
  if (command.size() != 0) line.command = Strings(command.begin(), command.end());
  if (app_id != nullptr) line.app_id = app_id;
  line.no_startup_commands = no_startup_commands;
  return line;
}

TEST(ParseCli, RunOutcomes) {
  struct Case {
    std::initializer_list<const char*> args;
    CommandLine line;
  };
  const Case cases[] = {
      {{}, run()},
      {{"~/src"}, run("~/src")},
      // Everything after the program of -e is the command's, even -h.
      {{"~/src", "-e", "vim", "-h"}, run("~/src", {"vim", "-h"})},
      {{"-e", "sh", "-c", "exit 3", "--bogus", "x"},
       run({}, {"sh", "-c", "exit 3", "--bogus", "x"})},
      {{"-e", ""}, run({}, {""})},
      // --app-id takes the next argument whatever it looks like.
      {{"--app-id", "--help"}, run({}, {}, "--help")},
      {{"--app-id", "-e"}, run({}, {}, "-e")},
      {{"--app-id=a", "--app-id=b"}, run({}, {}, "b")},
      {{"--app-id", "a", "--app-id=b=c"}, run({}, {}, "b=c")},
      {{"--no-startup-commands", "--no-startup-commands"}, run({}, {}, {}, true)},
      {{"-psn_0_12345", "dir"}, run("dir")},
      {{"-"}, run("-")},
      {{""}, run("")},
      {{"--no-startup-commands", "dir", "--app-id", "term", "-e", "htop"},
       run("dir", {"htop"}, "term", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CliOutcome outcome = parse(c.args);
    // Stops here on any other outcome, since std::get would throw on it.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(outcome));
    EXPECT_EQ(std::get<CommandLine>(outcome), c.line);
  }
}

TEST(ParseCli, FirstDecidingArgumentEndsTheParse) {
  struct Case {
    std::initializer_list<const char*> args;
    CliOutcome outcome;
  };
  // Arguments are judged left to right, so --bogus before -h is an error while -h before --bogus
  // shows help. An empty argument counts as a positional one: after "a" it is the unexpected
  // second, and the message ends right after the colon and space.
  const Case cases[] = {
      {{"-h", "--bogus"}, ShowHelp{}},
      {{"dir", "--help"}, ShowHelp{}},
      {{"-V"}, ShowVersion{}},
      {{"--version", "-h"}, ShowVersion{}},
      {{"--bogus", "-h"}, CliError{"unknown option: --bogus"}},
      {{"-e"}, CliError{"-e needs a command to run"}},
      {{"--app-id"}, CliError{"--app-id needs a value"}},
      {{"--app-id", ""}, CliError{"--app-id needs a value"}},
      {{"--app-id="}, CliError{"--app-id needs a value"}},
      {{"a", "b"}, CliError{"unexpected argument: b"}},
      {{"a", "", "-h"}, CliError{"unexpected argument: "}},
      {{"-x"}, CliError{"unknown option: -x"}},
      // Options match whole: no "=value" forms, no bundled short options.
      {{"--help=x"}, CliError{"unknown option: --help=x"}},
      {{"-hV"}, CliError{"unknown option: -hV"}},
      {{"--app-idx"}, CliError{"unknown option: --app-idx"}},
      {{"--"}, CliError{"unknown option: --"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    EXPECT_EQ(parse(c.args), c.outcome);
  }
}

// Has no newline at its end; outcome_exit adds one wherever it prints this text.
constexpr std::string_view expected_usage =
    "usage: zelta [<directory>] [options] [-e <command> [args...]]\n"
    "\n"
    "  <directory>              open the first pane there (default: the current directory)\n"
    "  -e <command> [args...]   run this instead of the shell in the first pane; the pane closes "
    "when it exits\n"
    "  --app-id <id>            Wayland app-id / X11 class for the window (default: zelta)\n"
    "  --no-startup-commands    restore pinned workspaces' layout without running their startup "
    "commands\n"
    "  -V, --version            print the version and exit\n"
    "  -h, --help               print this and exit";

TEST(OutcomeExit, WhatIsPrintedAndTheStatus) {
  EXPECT_EQ(usage_text(), expected_usage);
  EXPECT_EQ(outcome_exit(ShowHelp{}), (EarlyExit{0, std::string(expected_usage) + "\n", ""}));
  EXPECT_EQ(outcome_exit(ShowVersion{}), (EarlyExit{0, "zelta " + std::string(base::version) + "\n", ""}));
  // An error puts its text in the last field, with the usage below the message, and exits with 2,
  // where help and version fill the middle field and exit with 0.
  EXPECT_EQ(outcome_exit(parse({"--bogus"})),
            (EarlyExit{2, "", "zelta: unknown option: --bogus\n" + std::string(expected_usage) + "\n"}));
  EXPECT_EQ(outcome_exit(CommandLine{}), std::nullopt);
}

TEST(CommandLineSlot, WrittenOnceThenRead) {
  // Holds only while nothing in this process has stored a command line, so no other test here may
  // call store_command_line.
  EXPECT_EQ(command_line(), CommandLine{});
  store_command_line(run("/tmp", {}, "x"));
  EXPECT_EQ(command_line(), run("/tmp", {}, "x"));
  // The second store dies in a child process, so the test itself lives on to report.
  EXPECT_DEATH(store_command_line(CommandLine{}), "stored once");
}

}  // namespace
}  // namespace zelta::cli
