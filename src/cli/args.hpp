#pragma once
// The command line: "zelta [<directory>] [options] [-e <command> [args...]]".
// Parsing is pure; what to print and the exit status for help, version and
// errors come from outcome_exit, so main() only writes and returns.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelta::cli {

struct CommandLine {
  std::optional<std::string> directory;             // where the first pane starts
  std::optional<std::vector<std::string>> command;  // -e: program, then its arguments
  std::optional<std::string> app_id;                // --app-id
  bool no_startup_commands = false;
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

struct ShowHelp {
  friend bool operator==(ShowHelp, ShowHelp) = default;
};
struct ShowVersion {
  friend bool operator==(ShowVersion, ShowVersion) = default;
};
struct CliError {
  std::string message;  // without the "zelta: " prefix
  friend bool operator==(const CliError&, const CliError&) = default;
};

using CliOutcome = std::variant<CommandLine, ShowHelp, ShowVersion, CliError>;

// Reads the arguments after the program name, left to right; the first one
// that decides help, version or an error ends the parse, and everything
// after the program of -e belongs to the command.
CliOutcome parse_cli(std::span<const std::string> args);

// The usage text, eight lines without a final newline.
std::string_view usage_text();

// "zelta <version>" without a newline.
std::string version_text();

// How the process ends instead of starting: help and version go to standard
// output with status 0, errors with the usage to standard error with
// status 2. nullopt for a CommandLine, which starts the program.
struct EarlyExit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
  friend bool operator==(const EarlyExit&, const EarlyExit&) = default;
};
std::optional<EarlyExit> outcome_exit(const CliOutcome& outcome);

// The process-wide command line: written once by main() before the
// configuration is read and any window exists, read on the UI thread after.
// Reading before it is written gives an empty CommandLine.
void store_command_line(CommandLine line);
const CommandLine& command_line();

}  // namespace zelta::cli
