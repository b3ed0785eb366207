#include "prompt/integration.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include "base/check.hpp"
#include "os/atomic_file.hpp"
#include "os/read_file.hpp"
#include "prompt/compile.hpp"
#include "prompt/script_templates.hpp"
#include "unicode/utf8.hpp"

namespace zelta::prompt {

namespace fs = std::filesystem;

namespace detail {

std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string_view>>& slots) {
  std::string out;
  out.reserve(text.size() + 4096);
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    base::check(close != std::string_view::npos, "a script template slot is not closed");
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto slot = std::find_if(slots.begin(), slots.end(),
                                   [&](const auto& s) { return s.first == name; });
    base::check(slot != slots.end(), "a script template names an unknown slot");
    out.append(text.substr(pos, open - pos)).append(slot->second);
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace detail

namespace {

// Every mark ends with the shell's token field when it has one
// ($__zelta_zt, prompt::mark_fd_variable).
constexpr std::string_view cmd_start_plain = "builtin printf '\\033]133;C%s\\033\\\\' \"$__zelta_zt\"";
// A line the user kept out of the history: the empty command line says so,
// and Zelta then does not read the line off the screen either.
constexpr std::string_view cmd_start_withheld =
    "builtin printf '\\033]133;C%s;cmdline_url=\\033\\\\' \"$__zelta_zt\"";

// The command start of the command line in shell variable `var`. It names
// the line unless the line is longer than 1,000 characters (at most 4,000
// bytes, or 3,000 for one of control characters once encoded, and the
// token field's 36 before it): Zelta reads marks of up to 4 KiB, and a
// longer one was dropped whole, the command left unseen (the pane idle
// while it ran). Cut short, the line would be another
// command. The line goes percent-encoded: its line breaks and tabs stay
// what they are (as spaces the history would run another command).
std::string cmd_start_cmdline(std::string_view var) {
  const std::string v(var);
  return "local __zelta_url; if (( ${#" + v + "} > 1000 )); then " + std::string(cmd_start_plain) +
         "; else __zelta_url_path \"$" + v +
         "\"; builtin printf '\\033]133;C%s;cmdline_url=%s\\033\\\\' \"$__zelta_zt\" \"$__zelta_url\"; fi";
}

// The newest history entry is the line just entered, as typed. When its
// number is the newest one at the prompt (or there is none) but the entry
// changed, erasedups moved the line there from further back. When neither
// changed the history did not take the line: the entry is the line only if
// it is the command at hand, whole (ignoredups kept out a repeat);
// otherwise the user kept the line out of the history (ignorespace,
// HISTIGNORE, `set +o history`), and the start says the line is withheld. An entry that merely holds the
// command was another line: ` echo deploy` after `echo deploy --to
// production` was named as that. A repeated list (`make; make install`)
// goes unnamed, the safe side. When the history took more than one entry
// (the lines of a loop with cmdhist off) the newest is its last line, not
// the command: it goes unnamed too. $BASH_COMMAND never stands in for the
// line: it is bash's reprint of the first simple command, re-spaced, with
// $'...' decoded and the rest of the line gone, and run again from the
// history it was another command (`git stash  &&  git pull` ran as
// `git stash`).
std::string bash_cmd_start_cmdline() {
  return "local __zelta_cmd __zelta_num\n"
         "  __zelta_newest_history\n"
         "  if (( ${__zelta_num:-0} == ${__zelta_hist_seen:-0} + 1 )) ||\n"
         "     [[ ${__zelta_num:-0} == \"$__zelta_hist_seen\" &&\n"
         "        ( $__zelta_cmd != \"$__zelta_hist_seen_line\" || $__zelta_cmd == \"$BASH_COMMAND\" ) ]]; then\n"
         "    __zelta_hist_seen=$__zelta_num\n"
         "    " + cmd_start_cmdline("__zelta_cmd") + "\n"
         "  else\n"
         "    " + std::string(cmd_start_withheld) + "\n"
         "  fi";
}

std::string_view prompt_switch(const config::Config& config) {
  return config.prompt.enabled ? "1" : "0";
}

std::string script(std::string_view tmpl, const config::Config& config, Shell shell,
                   std::string_view cmd_start) {
  const CompiledPrompt compiled = compile_prompt(config, shell);
  const bool cmdline = config.commands.emit_cmdline;
  return detail::fill_template(
      tmpl, {{"PROMPT_SWITCH", prompt_switch(config)},
             {"CMD_START", cmdline ? cmd_start : cmd_start_plain},
             {"SEGMENTS", compiled.segment_lines},
             {"SEP", compiled.separator},
             {"END", compiled.end_cap},
             {"LINE_BREAK", compiled.line_break},
             {"RUN_CMD_START", cmdline ? cmd_start_cmdline("__zelta_c") : std::string(cmd_start_plain)}});
}

std::string path_text(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

bool write(const fs::path& path, std::string_view bytes) {
  // A file that already holds these bytes is kept: on a full disk the
  // rewrite failed, and every new shell started without the integration
  // although the file it reads was whole. A link is written through as
  // before, whatever its target holds.
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) {
    const auto held = os::read_regular_file(path, bytes.size());
    if (held && *held == bytes) return true;
  }
  // Otherwise regenerated; a crash only costs a rewrite.
  return os::write_file_atomically(path, bytes, {.mode = {}, .durable = false}).ok();
}

}  // namespace

std::string init_zsh_script(const config::Config& config) {
  // A line the user kept out of the history (a leading space with
  // hist_ignore_space) is not named either.
  return script(detail::init_zsh_template, config, Shell::Zsh,
                "if [[ -o hist_ignore_space && $1 == ' '* ]]; then " + std::string(cmd_start_withheld) + "; else " +
                    cmd_start_cmdline("1") + "; fi");
}

std::string init_bash_script(const config::Config& config) {
  return script(detail::init_bash_template, config, Shell::Bash, bash_cmd_start_cmdline());
}

std::string zdotdir_shim(std::string_view name, const fs::path& init_zsh) {
  std::string tail;
  if (name == ".zshrc") {
    tail = "builtin source \"" + escape_double_quoted(path_text(init_zsh)) +
           "\"\n"
           "export ZDOTDIR=\"${_ZELTA_USER_ZDOTDIR:-$HOME}\"\n"
           "unset _ZELTA_USER_ZDOTDIR\n";
  }
  return detail::fill_template(detail::zdotdir_shim_template, {{"NAME", name}, {"TAIL", tail}});
}

namespace {

// Whether shell arguments keep the shell from reading the start-up files
// the integration comes through (bash's --init-file, zsh's ZDOTDIR).
bool args_skip_start_up_files(const std::vector<std::string>& args, Shell shell) {
  // Short options that take the next argument as their value.
  const std::string_view valued = shell == Shell::Bash ? "oO" : "o";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") return i + 1 < args.size();  // a script follows
    if (arg.starts_with("--")) {
      static constexpr std::string_view bash_skips[] = {"--norc", "--posix", "--rcfile", "--init-file"};
      static constexpr std::string_view zsh_skips[] = {"--no-rcs", "--norcs", "--no_rcs"};
      const auto& skips = shell == Shell::Bash ? std::span<const std::string_view>(bash_skips)
                                               : std::span<const std::string_view>(zsh_skips);
      if (std::find(skips.begin(), skips.end(), arg) != skips.end()) return true;
      continue;
    }
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '+')) {
      const std::string_view letters = arg.substr(1);
      // A command (-c) is run instead of reading lines; zsh's -f reads no
      // start-up files at all.
      if (arg[0] == '-' && (letters.find('c') != std::string_view::npos ||
                            (shell == Shell::Zsh && letters.find('f') != std::string_view::npos)))
        return true;
      if (letters.find_first_of(valued) != std::string_view::npos) ++i;
      continue;
    }
    return true;  // a script to run
  }
  return false;
}

}  // namespace

ShellIntegration write_integration_files(const config::Config& config, std::string_view program,
                                         const fs::path& cache_dir,
                                         const std::optional<std::string>& user_zdotdir) {
  if (!config.shell.integration && !config.prompt.enabled) return {};
  std::string name = fs::path(program).filename().string();
  if (unicode::to_valid_utf8(name) != name) name.clear();
  // A shell that will not read the files is not integrated: the marks'
  // secret would reach it on a descriptor nothing reads or closes, open in
  // every program it starts.
  const bool zsh = name.size() >= 3 && name.starts_with("zsh");
  const bool bash = name.size() >= 4 && name.starts_with("bash");
  if ((zsh || bash) && args_skip_start_up_files(config.shell.args, zsh ? Shell::Zsh : Shell::Bash)) return {};

  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) return {};

  if (name.size() >= 3 && name.starts_with("zsh")) {
    const fs::path zdotdir = cache_dir / "zdotdir";
    fs::create_directories(zdotdir, ec);
    if (ec) return {};
    const fs::path init = cache_dir / "init.zsh";
    if (!write(init, init_zsh_script(config))) return {};
    for (std::string_view file : {".zshenv", ".zprofile", ".zshrc"})
      if (!write(zdotdir / file, zdotdir_shim(file, init))) return {};
    ShellIntegration out;
    out.shell = Shell::Zsh;
    out.env.emplace_back("ZDOTDIR", path_text(zdotdir));
    if (user_zdotdir && unicode::to_valid_utf8(*user_zdotdir) == *user_zdotdir)
      out.env.emplace_back("_ZELTA_USER_ZDOTDIR", *user_zdotdir);
    return out;
  }
  if (name.size() >= 4 && name.starts_with("bash")) {
    const fs::path init = cache_dir / "init.bash";
    if (!write(init, init_bash_script(config))) return {};
    // bash takes long options only before the first short one: after "-i"
    // the "--init-file" would stop it with "invalid option".
    std::vector<std::string> args{"--init-file", path_text(init)};
    for (const std::string& arg : config.shell.args)
      if (arg != "-l" && arg != "--login") args.push_back(arg);
    return {.args = std::move(args), .env = {}, .shell = Shell::Bash};
  }
  return {};
}

}  // namespace zelta::prompt
