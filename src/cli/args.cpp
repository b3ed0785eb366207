/*
 * Sorts the argument list into one of four outcomes, and gives those that do not start the program
 * their output text and exit status. Parsing prints nothing and keeps no state between calls. Only
 * the command line handed to store_command_line outlives it, in a file-wide slot that command_line
 * returns by reference.
 */
#include "cli/args.hpp"

#include "base/check.hpp"
#include "base/version.hpp"

namespace zelta::cli {
namespace {

constexpr std::string_view usage =
    "usage: zelta [<directory>] [options] [-e <command> [args...]]\n"
    "\n"
    "  <directory>              open the first pane there (default: the current directory)\n"
    "  -e <command> [args...]   run this instead of the shell in the first pane; the pane "
    "closes when it exits\n"
    "  --app-id <id>            Wayland app-id / X11 class for the window (default: zelta)\n"
    "  --no-startup-commands    restore pinned workspaces' layout without running their "
    "startup commands\n"
    "  -V, --version            print the version and exit\n"
    "  -h, --help               print this and exit";

constexpr std::string_view app_id_option = "--app-id";
constexpr std::string_view app_id_prefix = "--app-id=";
constexpr std::string_view app_id_missing = "--app-id needs a value";

// No lock guards this pair, so the store must be over before another thread reads.
CommandLine slot;
bool slot_written = false;

}  // namespace

CliOutcome parse_cli(std::span<const std::string> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") return ShowHelp{};
    if (arg == "-V" || arg == "--version") return ShowVersion{};
    if (arg == "-e") {
      if (i + 1 == args.size()) return CliError{"-e needs a command to run"};
      // Everything behind -e is taken unread: in `-e ls --help` the --help belongs to ls. Options
      // and a directory seen before it are kept in line.
      line.command.emplace(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return line;
    }
    if (arg == app_id_option) {
      // The next argument is the value whatever it looks like: an id may
      // begin with "-".
      if (i + 1 == args.size() || args[i + 1].empty()) return CliError{std::string(app_id_missing)};
      // Stepping i past the value keeps the loop from parsing it again; a repeated --app-id
      // replaces the earlier one.
      line.app_id = args[++i];
      continue;
    }
    if (arg.starts_with(app_id_prefix)) {
      if (arg.size() == app_id_prefix.size()) return CliError{std::string(app_id_missing)};
      line.app_id = std::string(arg.substr(app_id_prefix.size()));
      continue;
    }
    if (arg == "--no-startup-commands") {
      line.no_startup_commands = true;
      continue;
    }
    // Process serial numbers that some desktop launchers append.
    if (arg.starts_with("-psn_")) continue;
    // A lone "-" is too short to be an option and counts as a directory, as does an empty
    // argument.
    if (arg.size() > 1 && arg.front() == '-') return CliError{"unknown option: " + std::string(arg)};
    if (line.directory) return CliError{"unexpected argument: " + std::string(arg)};
    line.directory = std::string(arg);
  }
  return line;
}

std::string_view usage_text() { return usage; }

std::string version_text() { return "zelta " + std::string(base::version); }

std::optional<EarlyExit> outcome_exit(const CliOutcome& outcome) {
  // The usage text has no final newline, so it is added here.
  if (std::holds_alternative<ShowHelp>(outcome)) return EarlyExit{0, std::string(usage) + "\n", ""};
  if (std::holds_alternative<ShowVersion>(outcome)) return EarlyExit{0, version_text() + "\n", ""};
  if (const auto* error = std::get_if<CliError>(&outcome))
    return EarlyExit{2, "", "zelta: " + error->message + "\n" + std::string(usage) + "\n"};
  return std::nullopt;
}

void store_command_line(CommandLine line) {
  // A second store would change the object behind references already handed out.
  base::check(!slot_written, "the command line is stored once");
  slot = std::move(line);
  slot_written = true;
}

const CommandLine& command_line() { return slot; }

}  // namespace zelta::cli
