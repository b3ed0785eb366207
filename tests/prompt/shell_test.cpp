// Real zsh and bash loading the integration files in a temporary home.

#include <gtest/gtest.h>

#include <regex>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

#include "prompt/integration.hpp"
#include "prompt/shell_session.hpp"
#include "prompt/run_channel.hpp"
#include "support/poll.hpp"

namespace zelta::prompt {
namespace {

using test::ShellSession;
namespace fs = std::filesystem;

constexpr std::string_view shells[] = {"zsh", "bash"};

config::Config plain_config() { return config::Config{}; }

// As ShellSession::next_prompt, by the marks that carry the secret field
// `zt`: the input start with Zelta's prompt, the prompt start without it.
std::string next_tokened_prompt(ShellSession& s, std::string_view shell, const std::string& zt, bool styled) {
  std::string out = s.read_until("\x1b]133;" + std::string(styled ? "B" : "A") + zt + "\x1b\\");
  if (shell == "zsh") out += s.read_until(test::paste_on);
  return out;
}

TEST(ShellIntegrationRun, ReportsPromptCommandStatusAndDirectory) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
    test::write_text(user_dir.path() / ".zshrc", "touch \"$HOME/user-rc-ran\"\n");
    ShellSession s(shell, plain_config(), user_dir.path().string(),
                   "touch \"$HOME/user-rc-ran\"\n");
    ASSERT_TRUE(s.started());
    fs::create_directory(s.home() / "sub");
    std::string out = s.next_prompt();
    EXPECT_NE(out.find("\x1b]133;A\x1b\\"), std::string::npos);
    EXPECT_NE(out.find("\x1b]133;B\x1b\\"), std::string::npos);  // input starts after the prompt
    s.send("cd sub; false\r");
    out = s.read_until("\x1b]133;D;1\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=cd sub; false\x1b\\"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b]7;file://"), std::string::npos);
    EXPECT_NE(out.find((s.home() / "sub").string() + "\x1b\\"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(s.home() / "user-rc-ran"));

    // A start naming a line of over 4 KiB was dropped whole by the pane's
    // reader, which then took the running command's prompts for the
    // shell's: the start comes without the line.
    s.send(": " + std::string(5000, 'A') + "; false\r");
    out = s.read_until("\x1b]133;D;1\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C\x1b\\"), std::string::npos);
    EXPECT_EQ(out.find("cmdline"), std::string::npos);
    s.next_prompt();

    // A tab (typed with Ctrl+V) is sent as itself: as a space the history
    // would run another command than the one typed.
    s.send("echo 'a\x16\tb'\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=echo 'a%09b'\x1b\\"), std::string::npos) << out;
    s.next_prompt();
  }
}

bool any_file_named(const fs::path& root, std::string_view name) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == name) return true;
  return false;
}

// Directory and branch names are outside input shown in the prompt. zsh only
// doubled "%" while init.zsh runs after a .zshrc that may turn prompt_subst
// on: a directory named $(touch PWNED) ran the command at every prompt.
// Control characters reached the terminal raw, and OSC 7 carried the path
// unencoded (an ESC \ in a name ended the report and what followed was
// taken as a new sequence; "a%41b" came back as "aAb").
TEST(ShellIntegrationRun, HostileDirectoryNamesStayText) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
    test::write_text(user_dir.path() / ".zshrc", "setopt prompt_subst\n");
    // The basename: zsh's own %~ shows control characters visibly already.
    config::Config c;
    config::SegmentConfig cwd;
    cwd.kind = config::SegmentKind::Cwd;
    cwd.options.style = config::CwdStyle::Basename;
    c.prompt.segments = {cwd};
    ShellSession s(shell, c, user_dir.path().string());
    ASSERT_TRUE(s.started());
    s.next_prompt();

    s.send("mkdir -- '$(touch PWNED)' && cd -- '$(touch PWNED)'\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find(" $(touch PWNED) "), std::string::npos) << out;
    s.send("cd ..; mkdir -- $'esc\\e]52;c;eA==\\e\\\\' 'a%41b'; cd -- $'esc\\e]52;c;eA==\\e\\\\'\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("esc%1B]52;c;eA==%1B\\\x1b\\"), std::string::npos) << out;
    EXPECT_NE(out.find(" esc^[]52;c;eA==^[\\ "), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b]52;"), std::string::npos) << out;
    s.send("cd ../a%41b\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("/a%2541b\x1b\\"), std::string::npos) << out;
    EXPECT_FALSE(any_file_named(s.home(), "PWNED"));
  }
}

// A directory unpacked from an archive can hold a repository whose own
// configuration names a clean filter, a command. Every file there is
// stat-dirty, and the prompt's git status ran that command on entering it.
TEST(ShellIntegrationRun, PromptRunsNoFilterTheRepositoryNames) {
  if (std::system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    s.send("git init -q repo && cd repo && git config filter.own.clean 'touch ../filter-ran; cat' && "
           "git config filter.own.required true && echo '* filter=own' > .gitattributes && echo a > a && "
           "git add -A && git -c user.email=a@b -c user.name=n commit -qm x && echo b >> a && "
           "rm ../filter-ran && touch -d 2001-02-03 a .gitattributes\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_FALSE(fs::exists(s.home() / "filter-ran")) << out;
    // The edit still shows: the branch is there, in the dirty colour.
    EXPECT_NE(out.find("master"), std::string::npos) << out;
    // git's own status runs it: the check above sees a filter that runs.
    s.send("touch -d 2002-02-03 .gitattributes && git status --porcelain >/dev/null\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    s.next_prompt();
    EXPECT_TRUE(fs::exists(s.home() / "filter-ran"));
  }
}

// A fifo for HEAD makes every git run there wait for a writer that never
// comes: the prompt's git used to hold each prompt until Ctrl+C. Issue 30's
// testers: a git wrapper's child outlived the limit and held the prompt.
TEST(ShellIntegrationRun, PromptComesWhereGitNeverReturns) {
  if (std::system("command -v git >/dev/null 2>&1 && command -v timeout >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "git or timeout is not installed";
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    s.send("git init -q stuck && rm stuck/.git/HEAD && mkfifo stuck/.git/HEAD && __zelta_git_limit=1 && "
           "cd stuck\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("stuck"), std::string::npos) << out;
    // The time-out turned git off here: with a limit longer than the
    // test's patience, the next prompt still comes.
    s.send("__zelta_git_limit=60\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    s.next_prompt();
    // Elsewhere git runs again.
    s.send("cd .. && git init -q fine && cd fine\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    out = s.next_prompt();
    EXPECT_NE(out.find("master"), std::string::npos) << out;
    // A git that is a wrapper script (a version manager's shim) whose own
    // child goes on: the limit ended the wrapper alone, and the child held
    // the prompt's pipe, and the prompt, for its whole minute.
    s.send("mkdir ../shim && printf '#!/bin/sh\\nsleep 60\\n' > ../shim/git && chmod +x ../shim/git && "
           "git init -q ../wrapped && __zelta_git_limit=1 && PATH=$PWD/../shim:$PATH && cd ../wrapped\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("wrapped"), std::string::npos) << out;
  }
}

// Outside a repository every prompt still started git three times, each
// failing. No git runs there now, and the check that stands in for it misses
// no repository git itself finds: through a link into one, by GIT_DIR, by a
// ".git" file naming one elsewhere, a bare one, and the inside of ".git".
TEST(ShellIntegrationRun, PromptStartsNoGitOutsideARepository) {
  if (std::system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    const fs::path log = s.home() / "git.log";
    s.send("mkdir -p bin plain/deep && printf '#!/bin/sh\\necho \"$*\" >> \"$HOME/git.log\"\\nexec %s \"$@\"\\n' "
           "\"$(command -v git)\" > bin/git && chmod +x bin/git && git init -q real && mkdir real/sub && "
           "ln -s real/sub link && git init -q --bare bare.git && "
           "git init -q --separate-git-dir=\"$HOME/sep.git\" gitfile && PATH=$HOME/bin:$PATH && cd plain/deep\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    s.send("cd ..\r");
    out += s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_FALSE(fs::exists(log)) << zelta::test::slurp(log) << out;
    for (const char* repo : {"cd ../link", "cd ~/plain && export GIT_DIR=$HOME/real/.git",
                             "unset GIT_DIR && cd ~/gitfile", "cd ~/bare.git", "cd ~/real/.git/objects"}) {
      SCOPED_TRACE(repo);
      s.send(std::string(repo) + "\r");
      out = s.read_until("\x1b]133;D;0\x1b\\");
      out += s.next_prompt();
      EXPECT_NE(out.find("\xEE\x82\xA0 master"), std::string::npos) << out;
    }
  }
}

// zsh's "${(%):-%D{FMT}}" printed a stray "}" and a lone '"' in the format
// stopped init.zsh with "unmatched".
// With function tracing bash's DEBUG trap runs inside functions too, and
// the prompt hook's own first command was logged as the command line at
// every prompt while the line typed was not. Issue 30's testers: with
// `set -u` every command printed "PROMPT_COMMAND: unbound variable" from
// the DEBUG trap, and no command start was reported.
TEST(ShellIntegrationRun, UsersShellOptionsLogTheTypedLine) {
  for (std::string_view rc : {"set -T\n", "shopt -s extdebug\n", "set -u\n"}) {
    SCOPED_TRACE(rc);
    ShellSession s("bash", plain_config(), std::nullopt, rc);
    ASSERT_TRUE(s.started());
    std::string out = s.next_prompt();
    s.send("echo ok\r");
    out += s.read_until("\x1b]133;D;0\x1b\\");
    out += s.next_prompt();
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=echo ok\x1b\\"), std::string::npos) << out;
    EXPECT_EQ(out.find("__zelta"), std::string::npos) << out;
    EXPECT_EQ(out.find("unbound variable"), std::string::npos) << out;
  }
}

// bash's DEBUG trap ran before every command and left $_ empty, so
// "mkdir d && cd $_" stayed where it was.
TEST(ShellIntegrationRun, LastArgumentSurvivesTheCommandHook) {
  ShellSession s("bash", plain_config());
  ASSERT_TRUE(s.started());
  s.next_prompt();
  s.send("mkdir d && cd $_\r");
  std::string out = s.read_until("\x1b]133;D;");
  out += s.next_prompt();
  EXPECT_NE(out.find((s.home() / "d").string() + "\x1b\\"), std::string::npos) << out;
}

// bash counts bytes in a locale that is not installed (LC_ALL=C stands in
// for one): the cut of a long directory fell inside a character, and the
// prompt began with the broken half of it.
TEST(ShellIntegrationRun, ShortenedDirectoryKeepsWholeCharacters) {
  config::Config c;
  config::SegmentConfig cwd;
  cwd.kind = config::SegmentKind::Cwd;
  cwd.options.style = config::CwdStyle::Basename;
  cwd.options.max_len = 5;
  c.prompt.segments = {cwd};
  ShellSession s("bash", c, std::nullopt, "export LC_ALL=C\n");
  ASSERT_TRUE(s.started());
  s.next_prompt();
  // The last 5 bytes of the name are the end of a 日 and a whole 本.
  s.send("d=$'\\xe6\\x97\\xa5\\xe6\\x9c\\xac\\xe6\\x97\\xa5\\xe6\\x9c\\xac'; mkdir \"$d\" && cd \"$d\"\r");
  std::string out = s.read_until("\x1b]133;D;0\x1b\\");
  out += s.next_prompt();
  EXPECT_NE(out.find(" \u2026\u672c "), std::string::npos) << out;
}

TEST(ShellIntegrationRun, TimeFormatShownAsWritten) {
  config::Config c;
  config::SegmentConfig time;
  time.kind = config::SegmentKind::Time;
  time.options.format = "%H\"h}";
  c.prompt.segments = {time};
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, c);
    ASSERT_TRUE(s.started());
    const std::string out = s.next_prompt();
    EXPECT_EQ(out.find("unmatched"), std::string::npos) << out;
    const std::size_t at = out.find("\"h} ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(at >= 2 && std::isdigit(static_cast<unsigned char>(out[at - 1])) &&
                std::isdigit(static_cast<unsigned char>(out[at - 2])))
        << out;
  }
}

TEST(ShellIntegrationRun, RunAndCdRequestsWithoutTyping) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    config::Config c;
    c.prompt.newline_before_input = true;  // a two-line prompt for bash to erase
    ShellSession s(shell, c);
    ASSERT_TRUE(s.started());
    fs::create_directory(s.home() / "sub");
    s.next_prompt();

    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "echo $((6*7)) > out.txt"));
    s.send(run_trigger);
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=echo $((6*7)) > out.txt\x1b\\"), std::string::npos)
        << out;
    EXPECT_EQ(test::read_text(s.home() / "out.txt"), "42\n");
    EXPECT_FALSE(fs::exists(s.cache() / "run" / "s1"));

    // A run that changes directory reports it: the status bar, the tab and
    // the tree stayed on the old one until the next typed command.
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "cd sub"));
    s.send(run_trigger);
    out = s.read_until("\x1b]133;D;0\x1b\\");
    out += s.read_until((s.home() / "sub").string() + "\x1b\\");
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "cd .."));
    s.send(run_trigger);
    s.read_until("\x1b]133;D;0\x1b\\");
    s.read_until(s.home().string() + "\x1b\\");

    ASSERT_TRUE(write_run_request(s.cache(), false, "s1", (s.home() / "sub").string()));
    s.send(cd_trigger);
    out = s.read_until((s.home() / "sub").string() + "\x1b\\");
    EXPECT_FALSE(fs::exists(s.cache() / "cd" / "s1"));
    // Right after an end mark, the only place Zelta takes a report from once
    // it knows the shell's secret (zsh's widget reported it on its own).
    const std::size_t report = out.rfind("\x1b]7;file://");
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_TRUE(out.substr(0, report).ends_with("\x1b]133;D;0\x1b\\")) << out;
    if (shell == "bash") {
      out += s.next_prompt();
      EXPECT_NE(out.find("\x1b[2A\x1b[J"), std::string::npos) << out;
    }
  }
}

// A run request runs as the line typed would: it read the widget's own
// variables in place of the user's `c` and `f` (and REPLY, which the
// command start used), the options it set were undone when the widget
// returned, and the REPLY a `read` set was dropped.
TEST(ShellIntegrationRun, ARunSeesTheUsersVariablesAndKeepsItsOptions) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    s.send("c=user-c f=user-f rc=user-rc REPLY=user-reply\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    s.next_prompt();
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1",
                                  "echo \"$c $f $rc $REPLY\" > vars.txt; read <<< from-read; set -o noclobber"));
    s.send(run_trigger);
    s.read_until("\x1b]133;D;0\x1b\\");
    // With noclobber still set the file is not overwritten.
    s.send("echo x > vars.txt\r");
    s.read_until("\x1b]133;D;1\x1b\\");
    EXPECT_EQ(test::read_text(s.home() / "vars.txt"), "user-c user-f user-rc user-reply\n");
    s.next_prompt();
    s.send("echo \"$REPLY\" > reply.txt\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_EQ(test::read_text(s.home() / "reply.txt"), "from-read\n");
    // A traced bash traces the command, and the command's own `set +x`
    // sticks. (zsh's line editor turns tracing off for the widgets it runs
    // and back on after them, whatever they do.)
    if (shell != "bash") continue;
    s.next_prompt();
    s.send("set -x\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "echo traced-run; set +x"));
    s.send(run_trigger);
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("+ echo traced-run"), std::string::npos) << out;
    s.send("echo after-run\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_EQ(out.find("+ echo after-run"), std::string::npos) << out;
  }
}

// A command run on request ran inside the line editor, which had asked for
// bracketed paste for its own line: pastes and dropped paths reached the
// command wrapped in ESC [ 200~, which `less` took as keys, and the pane's
// "only as a paste it asked for" rule let them through. The command runs
// with it off, and the line editor gets it back after.
TEST(ShellIntegrationRun, ARunCommandGetsNoBracketedPasteItDidNotAskFor) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "echo marker-$((6*7))"));
    s.send(run_trigger);
    const std::string out = s.read_until("\x1b]133;D;0");
    const std::size_t marker = out.find("marker-42\r\n");
    ASSERT_NE(marker, std::string::npos) << out;
    const std::size_t mode = out.rfind("\x1b[?2004", marker);
    ASSERT_NE(mode, std::string::npos) << out;
    EXPECT_EQ(out.substr(mode, 8), "\x1b[?2004l") << out;
    const std::string after = out.substr(marker) + s.read_until("\x1b]133;A");
    EXPECT_NE(after.find("\x1b[?2004h"), std::string::npos) << after;
  }
}

// A shell that execs another program takes its integration with it: the
// pane waited for its marks for good ("exec bash" running, every "cd here"
// refused as busy). An exec of redirections alone keeps the shell, and so
// does one of a program bash cannot find (zsh ends there). Assignments,
// exec's own options, `command` or `builtin` before it, a later element of
// a list (zsh's hook sees the whole line), and a line run from the history
// are execs all the same; quoted text and a named descriptor (`{fd}>`,
// taken for a program by zsh) are not.
TEST(ShellIntegrationRun, ExecOfAProgramSaysTheShellIsReplaced) {
  struct Case {
    const char* line;
    bool replaced;
    bool run = false;                // run on request instead of typed
    std::string_view only = "";      // the shell the case is for; both if empty
  };
  const Case cases[] = {
      {"exec 3>/dev/null", false},
      {"exec {fd}>/dev/null; echo fd=$fd", false},
      {"echo 'x; exec sh' \"&& exec sh\"", false},
      {"exec zelta-no-such-program", false, false, "bash"},
      {"exec $P", true},  // still to be expanded: taken as found
      {"P=1 Q=2 exec -l -a name sh", true},
      {"exec -- sh", true},
      // Redirections ahead of the program; typed, bash's trap sees them
      // moved after it, as its command text puts them.
      {"exec 2>/dev/null sh", true, false, "zsh"},
      {"exec > /dev/null 2>&1 {fd}>/dev/null sh", true, true},
      {"command exec sh", true},
      {" builtin exec sh", true},
      {"true && exec sh", true},
      {"cd .; exec sh", true},
      {"exec sh", true, true},
      {"echo x; exec sh", true, true},
  };
  for (std::string_view shell : shells) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shell) + ": " + c.line);
      if (!c.only.empty() && c.only != shell) continue;
      ShellSession s(shell, plain_config());
      ASSERT_TRUE(s.started());
      s.next_prompt();
      s.send("P=sh\r");
      s.read_until("\x1b]133;D;0\x1b\\");
      s.next_prompt();
      if (c.run) {
        ASSERT_TRUE(write_run_request(s.cache(), true, "s1", c.line));
        s.send(run_trigger);
      } else {
        s.send(std::string(c.line) + "\r");
      }
      const std::string out = c.replaced ? s.read_until("\x1b]133;D;replaced\x1b\\") : s.read_until("\x1b]133;A");
      EXPECT_EQ(out.find("replaced") != std::string::npos, c.replaced) << out;
      if (c.replaced) {
        const std::string_view typed = std::string_view(c.line).substr(c.line[0] == ' ' ? 1 : 0);
        EXPECT_NE(out.find(typed, out.find("cmdline_url=")), std::string::npos) << out;
      }
    }
  }
}

// A cd request with text typed but not entered at the prompt. bash's
// trigger was followed by a carriage return, which accepted readline's line:
// the user's half-typed command ran in the new directory, and bash 5.2 cut
// it to its first word after the widget's command substitution ("touch X1
// X2" ran as touch). Where readline was not in its plain state (a history
// search, a pending ESC, vi command mode) the widget did not run and the
// return ran the line as it stood: a search found "rm -rf build" and ran it.
// Nothing may run in any state, and where the widget runs the directory
// changes.
TEST(ShellIntegrationRun, CdRequestNeverRunsHalfTypedText) {
  struct State {
    const char* name;
    std::string_view setup;  // entered before, one line
    std::string_view keys;   // then typed, not entered
    bool cds;
  };
  const State states[] = {
      {"Plain", "", "echo ran >> log", true},
      {"HistorySearch", "", "\x12" "echo ran", false},
      {"PendingEscape", "", "echo ran >> log\x1b", false},
      {"ViInsert", "vi", "echo ran >> log", true},
      {"ViCommand", "vi", "echo ran >> log\x1b", true},
  };
  for (std::string_view shell : shells) {
    for (const State& state : states) {
      SCOPED_TRACE(std::string(shell) + " " + state.name);
      ShellSession s(shell, plain_config());
      ASSERT_TRUE(s.started());
      const fs::path sub = s.home() / "sub";
      fs::create_directory(sub);
      s.next_prompt();
      s.send("echo ran >> log\r");
      s.read_until("\x1b]133;D;0\x1b\\");
      s.next_prompt();
      if (!state.setup.empty()) {
        s.send(shell == "bash" ? "set -o vi\r" : "bindkey -v\r");
        s.read_until("\x1b]133;D;0\x1b\\");
        s.next_prompt();
      }
      s.send(state.keys);
      ASSERT_TRUE(write_run_request(s.cache(), false, "s1", sub.string()));
      s.send(cd_trigger);
      std::string out;
      if (state.cds) out = s.read_until(sub.string() + "\x1b\\");
      // A line accepted with the trigger would have run by now.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(test::read_text(s.home() / "log"), "ran\n") << out;
    }
  }
}

// A cd request while the shell reads a command of several lines. bash's
// widget emptied the line being typed, changed directory and accepted the
// empty line: the loop's body lost its text and ran in the new directory,
// a quote got an empty line, and the erase at the next prompt took the
// loop's last line of output. zsh changed directory under the half-typed
// command. The command must run as typed, where it was started, and a
// later cd at the prompt still works.
TEST(ShellIntegrationRun, CdRequestInsideACommandOfSeveralLinesChangesNothing) {
  struct Case {
    const char* name;
    std::string_view first;   // entered: the shell asks for more
    std::string_view before;  // typed before the request
    std::string_view after;   // typed after it, ending the command
    std::string_view log;     // what the command writes; H is the home
  };
  const Case cases[] = {
      {"LoopBody", "for i in 1 2; do\r", "echo \"$i $PWD\" >> l", "og\rdone\r", "1 H\n2 H\n"},
      {"OpenQuote", "echo \"a\r", "b", "c $PWD\" >> log\r", "a\nbc H\n"},
      {"HereDocument", "cat <<E >> log\r", "x", "y\r$PWD\rE\r", "xy\nH\n"},
  };
  for (std::string_view shell : shells) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shell) + " " + c.name);
      ShellSession s(shell, plain_config());
      ASSERT_TRUE(s.started());
      const fs::path sub = s.home() / "sub";
      fs::create_directory(sub);
      s.next_prompt();
      s.send(c.first);
      s.send(c.before);
      ASSERT_TRUE(write_run_request(s.cache(), false, "s1", sub.string()));
      s.send(cd_trigger);
      s.send(c.after);
      std::string out = s.read_until("\x1b]133;D;0\x1b\\");
      out += s.next_prompt();
      std::string log(c.log);
      for (std::size_t at = 0; (at = log.find('H', at)) != std::string::npos; at += s.home().string().size())
        log.replace(at, 1, s.home().string());
      EXPECT_EQ(test::read_text(s.home() / "log"), log) << out;
      EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9]+A\x1b\\[J"))) << out;
      EXPECT_FALSE(fs::exists(s.cache() / "cd" / "s1"));
      EXPECT_NE(out.find("\x1b]133;R;cd\x1b\\"), std::string::npos) << out;  // Zelta says why

      ASSERT_TRUE(write_run_request(s.cache(), false, "s1", sub.string()));
      s.send(cd_trigger);
      s.read_until(sub.string() + "\x1b\\");
    }
  }
}

// `source ~/.bashrc` after an edit set PROMPT_COMMAND anew: Zelta's hook
// was gone (no marks, the prompt frozen), or ran after the user's prompt
// command, which took $? (every command reported 0).
TEST(ShellIntegrationRun, SourcingTheStartupFileAgainKeepsTheHook) {
  for (std::string_view rc : {"PROMPT_COMMAND='history -a'\n", "PROMPT_COMMAND=\"history -a; $PROMPT_COMMAND\"\n"}) {
    SCOPED_TRACE(rc);
    ShellSession s("bash", plain_config(), std::nullopt, rc);
    ASSERT_TRUE(s.started());
    s.next_prompt();
    // The prompt right after the source may come without marks: the hook
    // is put back at the next command.
    s.send("source ~/.bashrc\r");
    s.next_prompt();
    s.send("true\r");
    s.read_until("\x1b]133;D;0\x1b\\");
    s.next_prompt();
    s.send("false\r");
    std::string out = s.read_until("\x1b]133;D;1\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=false\x1b\\"), std::string::npos) << out;
    s.next_prompt();
  }
}

// A line the user kept out of the history (a leading space with
// ignorespace) was still named by bash's simple command, or read off the
// screen, and reached the status bar, the command history and
// notifications: its start says it is withheld. A repeated line that
// ignoredups did not keep is still named; a withheld line whose command
// only appears in the newest entry (bash) is not that entry.
TEST(ShellIntegrationRun, ALineKeptOutOfTheHistoryIsNotNamed) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
    test::write_text(user_dir.path() / ".zshrc", "setopt hist_ignore_space\n");
    ShellSession s(shell, plain_config(), user_dir.path().string(), "HISTCONTROL=ignoreboth\n");
    ASSERT_TRUE(s.started());
    s.next_prompt();
    // The first line of all, with the history still empty.
    s.send(" echo first\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=\x1b\\"), std::string::npos) << out;
    s.next_prompt();
    for (int i = 0; i < 2; ++i) {
      s.send("echo one\r");
      const std::string out = s.read_until("\x1b]133;D;0\x1b\\");
      EXPECT_NE(out.find("\x1b]133;C;cmdline_url=echo one\x1b\\"), std::string::npos) << out;
      s.next_prompt();
    }
    s.send(" echo secret\r");
    out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=\x1b\\"), std::string::npos) << out;
    EXPECT_EQ(out.find("cmdline_url=echo secret"), std::string::npos) << out;
    s.next_prompt();
    if (shell != "bash") continue;
    for (const char* line : {"echo deploy --to production; true\r", " echo deploy; true\r", "echo a b c\r",
                             " echo a\r"}) {
      s.send(line);
      out = s.read_until("\x1b]133;D;0\x1b\\");
      if (line[0] == ' ') {
        EXPECT_NE(out.find("\x1b]133;C;cmdline_url=\x1b\\"), std::string::npos) << line << out;
      }
      s.next_prompt();
    }
    // With the history off, and with no room in it.
    for (const char* off : {"set +o history\r", "set -o history; HISTSIZE=0\r"}) {
      s.send(off);
      s.read_until("\x1b]133;D;0\x1b\\");
      s.next_prompt();
      s.send("echo hidden\r");
      out = s.read_until("\x1b]133;D;0\x1b\\");
      EXPECT_NE(out.find("\x1b]133;C;cmdline_url=\x1b\\"), std::string::npos) << off << out;
      s.next_prompt();
    }
  }
}

// bash named a line by $BASH_COMMAND whenever that was not found in the
// history entry: the first simple command alone, re-spaced and with $'...'
// decoded, so running the line again from the history ran another command.
// The line is named as typed, also one that erasedups moved up from further
// back in the history; when the newest entry is not the line (a loop of
// several entries with cmdhist off) it goes unnamed rather than misnamed.
TEST(ShellIntegrationRun, BashNamesTheLineAsTyped) {
  ShellSession s("bash", plain_config(), std::nullopt, "alias say=echo\nshopt -u cmdhist\nHISTCONTROL=erasedups\n");
  ASSERT_TRUE(s.started());
  s.next_prompt();
  struct Case {
    std::string_view typed;
    std::string_view url;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"echo  one;  echo two >/dev/null; echo three", "echo  one;  echo two >/dev/null; echo three"},
           {"echo $'\\x41\\t' x", "echo $'\\x41\\t' x"},
           {"true; echo b", "true; echo b"},
           {"say  aliased", "say  aliased"},
           {"echo  one;  echo two >/dev/null; echo three", "echo  one;  echo two >/dev/null; echo three"},
           {"for i in 1; do\recho x\rdone", ""},
       }) {
    SCOPED_TRACE(c.typed);
    s.send(std::string(c.typed) + "\r");
    std::string out = s.read_until("\x1b]133;D;0\x1b\\");
    EXPECT_NE(out.find("\x1b]133;C;cmdline_url=" + std::string(c.url) + "\x1b\\"), std::string::npos) << out;
    s.next_prompt();
  }
}

// zsh's warn_nested_var printed a warning for each global the hooks set,
// at every prompt ("scalar parameter __zelta_dur set in enclosing scope").
TEST(ShellIntegrationRun, ZshHooksWarnOfNothingUnderWarnNestedVar) {
  const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
  test::write_text(user_dir.path() / ".zshrc", "setopt warn_nested_var\n");
  ShellSession s("zsh", plain_config(), user_dir.path().string());
  ASSERT_TRUE(s.started());
  std::string out = s.next_prompt();
  s.send("true\r");
  out += s.read_until("\x1b]133;D;0\x1b\\");
  out += s.next_prompt();
  EXPECT_EQ(out.find("enclosing scope"), std::string::npos) << out;
}

// With `set -e` in .bashrc, a failing test inside Zelta's hooks ended the
// shell: at the first prompt (a prompt command `[ -f x ] && . x`) and at
// every cd request (the widget's read fails at the file's end).
TEST(ShellIntegrationRun, BashWithErrexitKeepsRunning) {
  ShellSession s("bash", plain_config(), std::nullopt, "set -e\nPROMPT_COMMAND='[ -f ~/.nosuch ] && . ~/.nosuch'\n");
  ASSERT_TRUE(s.started());
  const fs::path sub = s.home() / "sub";
  fs::create_directory(sub);
  s.next_prompt();
  ASSERT_TRUE(write_run_request(s.cache(), false, "s1", sub.string()));
  s.send(cd_trigger);
  std::string out = s.read_until(sub.string() + "\x1b\\");
  s.send("echo fin$((6*7))\r");
  out += s.read_until("fin42\r\n");
  EXPECT_NE(out.find("fin42"), std::string::npos) << out;
}

// Issue 30's testers: with `set -x` the scripts' own commands were traced
// on the screen with the marks' secret in them as text, where a session
// log keeps it. The marks themselves are the only place it appears; the
// user's commands are still traced.
TEST(ShellIntegrationRun, TracingShowsNotTheMarksSecret) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
    test::write_text(user_dir.path() / ".zshrc", "setopt xtrace\n");
    ShellSession s(shell, plain_config(), user_dir.path().string(), "set -x\n", token);
    ASSERT_TRUE(s.started());
    std::string out = next_tokened_prompt(s, shell, ";zt=" + token, true);
    s.send("echo traced$((6*7))\r");
    out += s.read_until("\x1b]133;D;0;zt=" + token + "\x1b\\");
    out += next_tokened_prompt(s, shell, ";zt=" + token, true);
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "echo ran$((6*7))"));
    s.send(run_trigger);
    out += s.read_until("\x1b]133;D;0;zt=" + token + "\x1b\\");
    EXPECT_NE(out.find("echo traced42"), std::string::npos) << out;
    // bash traces the command run for the user too (zsh traces nothing in
    // a line editor's widget).
    if (shell == "bash") {
      EXPECT_NE(out.find("echo ran42"), std::string::npos) << out;
    }
    // Everything but the marks.
    static const std::regex marks("\x1b\\]133;[^\x1b]*\x1b\\\\");
    EXPECT_EQ(std::regex_replace(out, marks, "").find(token), std::string::npos) << out;
  }
}

// A program's output passed for the shell's marks (`cat` of a captured
// log ended the command while it still ran): every mark the scripts print
// carries the token the shell was given, typed commands' and the run
// channel's, with Zelta's prompt and without, and no program the shell
// starts sees it: not one its first start-up file runs, and not under the
// user's export of every variable or of the prompt (which holds it). Nor
// does the shell's starting environment, which any program of the user
// reads in /proc/<pid>/environ; the pipe it came in is closed before a
// start-up file runs a program, which inherits its standard descriptors
// alone (and ls the one it lists them through).
TEST(ShellIntegrationRun, EveryMarkCarriesTheTokenAndNoProgramSeesIt) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string zt = ";zt=" + token;
  const std::string dump = "env > \"$HOME/rc-env.txt\"; ls /proc/self/fd > \"$HOME/rc-fds.txt\"\n";
  for (std::string_view shell : shells) {
    for (const bool styled : {true, false}) {
      SCOPED_TRACE(std::string(shell) + (styled ? " styled" : " plain"));
      const auto user_dir = zelta::test::TempDir("zelta-zdotdir");
      test::write_text(user_dir.path() / ".zshenv", dump + "setopt all_export\n");
      test::write_text(user_dir.path() / ".zshrc", "export PROMPT\n");
      config::Config c;
      c.prompt.enabled = styled;
      ShellSession s(shell, c, user_dir.path().string(), dump + "set -a\n", token);
      ASSERT_TRUE(s.started());
      const auto prompt = [&] { return next_tokened_prompt(s, shell, zt, styled); };
      std::string out = prompt();
      EXPECT_NE(out.find("\x1b]133;A" + zt + "\x1b\\"), std::string::npos) << out;
      s.send("env > env.txt; ls /proc/self/fd > fds.txt; false\r");
      out = s.read_until("\x1b]133;D;1" + zt + "\x1b\\");
      EXPECT_NE(out.find("\x1b]133;C" + zt + ";cmdline_url=env > env.txt; ls /proc/self/fd > fds.txt; false\x1b\\"),
                std::string::npos)
          << out;
      prompt();
      s.send(": " + std::string(2000, 'A') + "\r");
      out = s.read_until("\x1b]133;D;0" + zt + "\x1b\\");
      EXPECT_NE(out.find("\x1b]133;C" + zt + "\x1b\\"), std::string::npos) << out;
      prompt();
      ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "(exit 4)"));
      s.send(run_trigger);
      out = s.read_until("\x1b]133;D;4" + zt + "\x1b\\");
      EXPECT_NE(out.find("\x1b]133;C" + zt + ";cmdline_url=(exit 4)\x1b\\"), std::string::npos) << out;
      // A cd dropped inside a command of several lines.
      s.send("for i in 1; do\r");
      ASSERT_TRUE(write_run_request(s.cache(), false, "s1", s.home().string()));
      s.send(cd_trigger);
      s.read_until("\x1b]133;R;cd" + zt + "\x1b\\");
      s.send(":\rdone\r");
      s.read_until("\x1b]133;D;0" + zt + "\x1b\\");
      const std::string environ = test::read_text("/proc/" + std::to_string(s.pid()) + "/environ");
      EXPECT_NE(environ.find("ZELTA_SESSION=s1"), std::string::npos) << environ;
      for (const char* file : {"env.txt", "rc-env.txt"}) {
        const std::string env = test::read_text(s.home() / file);
        EXPECT_NE(env.find("ZELTA_SESSION=s1"), std::string::npos) << file;
        EXPECT_EQ(env.find(token), std::string::npos) << file << ": " << env;
        EXPECT_EQ(env.find("ZELTA_MARK"), std::string::npos) << file << ": " << env;
      }
      EXPECT_EQ(environ.find(token), std::string::npos) << environ;
      for (const char* file : {"fds.txt", "rc-fds.txt"}) {
        EXPECT_EQ(test::read_text(s.home() / file), "0\n1\n2\n3\n") << file;
      }
    }
  }
}

// A timed read from a descriptor of 1024 or more aborts bash and zsh at
// start (their select sets end there). A spawn never names such a number,
// but should one reach the start-up scripts they leave it alone: the shell
// starts with its marks unsigned and the descriptor neither read nor closed.
TEST(ShellIntegrationRun, AMarksDescriptorFrom1024OnIsLeftAlone) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config(), std::nullopt, {}, token, 1500);
    ASSERT_TRUE(s.started());
    std::string out = s.next_prompt();
    EXPECT_NE(out.find("\x1b]133;A\x1b\\"), std::string::npos) << out;
    s.send("cat <&1500; echo fin$((6*7))\r");
    out = s.read_until("fin42\r\n");
    EXPECT_NE(out.find(token + "\r\nfin42"), std::string::npos) << out;
  }
}

// Ctrl+C on a command started through the run channel. In bash the
// interrupt ended the widget after its eval, so readline's terminal
// settings were never put back: the terminal echoed each typed line and
// readline echoed it again. zsh reported the command's end as status 1.
// The command is `cat -A` reading the terminal, and the ^C byte reaches it
// once its copy of a line shows it running, as a user's would.
TEST(ShellIntegrationRun, CtrlCOnARunRequestReportsItAndLeavesTheLineEditorAsItWas) {
  for (std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    ShellSession s(shell, plain_config());
    ASSERT_TRUE(s.started());
    s.next_prompt();
    ASSERT_TRUE(write_run_request(s.cache(), true, "s1", "cat -A"));
    s.send(run_trigger);
    s.read_until("\x1b]133;C;cmdline_url=cat -A\x1b\\");
    s.send("ping\n");
    s.read_until("ping$");
    s.send("\x03");
    std::string out = s.read_until("\x1b]133;D;");
    out += s.read_until("\x1b\\");
    EXPECT_TRUE(out.ends_with("\x1b]133;D;130\x1b\\")) << out;
    // zsh's line editor goes on and redraws its prompt; bash's starts anew.
    s.read_until(test::input_start);
    constexpr std::string_view line = "echo fin$((6*7))";
    s.send(std::string(line) + "\r");
    out = s.read_until("fin42\r\n");
    // The line as shown, besides the command start naming it.
    std::size_t shown = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
      shown += out.compare(at + line.size(), 2, "\x1b\\") == 0 ? 0 : 1;
    EXPECT_EQ(shown, 1u) << out;
  }
}

// Typing a command without the run channel put it after whatever the user
// had half typed: "rm -rf " and "cd '/x'" ran as rm -rf cd /x. Every shell
// here, with line editing or reading in canonical mode (sh), must drop the
// half-typed text and run the command alone.
TEST(TypedCommandLine, HalfTypedTextIsDroppedInEveryShell) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/usr/bin/bash", {"--norc", "--noprofile", "-i"}},
      {"/usr/bin/zsh", {"-f", "-i"}},
      // fish ignores PS1; its prompt is a function.
      {"/usr/bin/fish", {"--no-config", "-i", "-C", "function fish_prompt; echo -n 'ready> '; end"}},
      {"/usr/bin/sh", {"-i"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    if (!fs::exists(c.program)) continue;  // fish is not always installed
    const zelta::test::TempDir home("zelta-typed");
    const fs::path sub = home.path() / "sub";
    const fs::path where = home.path() / "where";
    fs::create_directory(sub);
    std::vector<std::string> env = {"HOME=" + home.path().string(), "TERM=xterm-256color", "LANG=C.UTF-8",
                                    "HISTFILE=/dev/null", "PS1=ready> "};
    if (const char* path = ::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    auto child = os::test::start(os::Command{c.program, c.args, std::move(env), home.path().string()},
                                 os::WindowSize{.rows = 30, .cols = 120});
    ASSERT_TRUE(child);
    // zsh drops what arrives before its line editor takes the terminal,
    // which switches bracketed paste on.
    const std::string_view ready = std::string_view(c.program).ends_with("zsh") ? test::paste_on : "ready> ";
    os::test::read_until_contains(child->pty, ready);

    const std::string keys = "touch X1 X2" + typed_command_line("cd '" + sub.string() + "'") +
                             typed_command_line("pwd > '" + where.string() + "'");
    ASSERT_EQ(child->pty.write(std::as_bytes(std::span(keys.data(), keys.size()))).count, keys.size());
    os::test::read_until(child->pty, [&](const std::string&) {
      std::error_code ec;
      const auto size = fs::file_size(where, ec);
      return !ec && size > 0;
    });
    EXPECT_EQ(test::read_text(where), sub.string() + "\n");
    for (const fs::path& dir : {home.path(), sub})
      for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("X")) << entry.path();
  }
}

// Request files were 0666 less the umask: command lines readable by others.
TEST(RunChannel, RequestsArePrivateAndWholeAndNamedSafely) {
  const zelta::test::TempDir cache("zelta-cache");
  ASSERT_TRUE(write_run_request(cache.path(), true, "s1", "first"));
  ASSERT_TRUE(write_run_request(cache.path(), true, "s1", "make test"));
  EXPECT_EQ(test::read_text(cache.path() / "run" / "s1"), "make test");
  struct stat st;
  ASSERT_EQ(::stat((cache.path() / "run" / "s1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((cache.path() / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(write_run_request(cache.path(), false, "s1", "/tmp"));
  ASSERT_EQ(::stat((cache.path() / "cd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(cache.path() / "run")) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  for (std::string_view bad : {"", ".", "..", "../x", "a/b"})
    EXPECT_FALSE(write_run_request(cache.path(), true, bad, "x")) << bad;
}

}  // namespace
}  // namespace zelta::prompt
