#pragma once
// The files that make zsh and bash report prompts, commands, exit statuses
// and directories, draw the compiled prompt, and take requests through the
// run channel (two key sequences whose widgets read a request file).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/schema/config.hpp"
#include "prompt/compile.hpp"

namespace zelta::prompt {

// What the integration gives a shell: arguments in place of shell.args, and
// variables added to the child's environment. Empty: no integration.
struct ShellIntegration {
  std::optional<std::vector<std::string>> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<Shell> shell;  // whose init script the shell will load
  friend bool operator==(const ShellIntegration&, const ShellIntegration&) = default;
};

// The key sequences whose widgets take a request of the run channel. The
// trigger is all that is sent: bash's binding accepts the line (emptied
// by its widget) itself, so where readline does not run the widget (a
// history search, a pending prefix) nothing is accepted; zsh's widget
// redraws the prompt and leaves the line as it was.
inline constexpr std::string_view cd_trigger = "\x1b[9001~";
inline constexpr std::string_view run_trigger = "\x1b[9002~";

// The variable naming the descriptor on which a shell is handed the secret
// its scripts add to every OSC 133 mark as a "zt=<hex>" field (ahead of a
// command line's field, which runs to the mark's end): a pipe holding the
// secret and a line break. The number is no secret; the secret itself stays
// out of the environment, which the kernel keeps readable in
// /proc/<pid>/environ for the shell's whole life. Before anything else runs
// the scripts read it into an unexported variable, close the descriptor and
// unset the variable, so the programs the shell starts inherit neither.
inline constexpr std::string_view mark_fd_variable = "ZELTA_MARK_FD";

// The init scripts' texts (tests compare them; the writer writes them).
std::string init_zsh_script(const config::Config& config);
std::string init_bash_script(const config::Config& config);
// The ZDOTDIR shim for the zsh start-up file `name` (".zshenv", ".zprofile"
// or ".zshrc"); only ".zshrc" loads `init_zsh`.
std::string zdotdir_shim(std::string_view name, const std::filesystem::path& init_zsh);

// Writes the integration files for `program` under `cache_dir` (created when
// missing) and says how to start the shell with them. Never fails: any
// failure gives the empty value and the shell starts as configured. The
// files are shared by every pane and may be read by a starting shell at any
// moment, so each one is replaced whole through a rename.
// `user_zdotdir` is Zelta's own ZDOTDIR, handed to the shim.
ShellIntegration write_integration_files(const config::Config& config, std::string_view program,
                                         const std::filesystem::path& cache_dir,
                                         const std::optional<std::string>& user_zdotdir);

}  // namespace zelta::prompt
