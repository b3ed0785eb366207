#include "terminal/mod/spawn.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/version.hpp"
#include "support.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "terminal/element/terminal_element.hpp"
#include "terminal/mod/early_child.hpp"
#include "terminal/event_loop/window_size.hpp"

namespace zelta::terminal {
namespace {

using test::PaneTest;
using test::screen;

TEST(UserShell, ProgramThenShellVariableThenFallback) {
  const os::Environment with_shell({"SHELL=/usr/bin/fish"});
  const os::Environment empty_shell({"SHELL="});
  const os::Environment bad_shell({std::string("SHELL=/bin/\xff")});
  const os::Environment none;
  EXPECT_EQ(user_shell(std::string("/bin/bash"), with_shell), "/bin/bash");
  EXPECT_EQ(user_shell(std::nullopt, with_shell), "/usr/bin/fish");
  EXPECT_EQ(user_shell(std::nullopt, empty_shell), "") << "an empty SHELL counts as set";
  EXPECT_EQ(user_shell(std::nullopt, bad_shell), "/bin/zsh");
  EXPECT_EQ(user_shell(std::nullopt, none), "/bin/zsh");
}

TEST(ShellHasIntegration, ByTheFileNamePrefix) {
  struct Case {
    const char* program;
    bool want;
  };
  constexpr Case cases[] = {
      {"/usr/local/bin/zsh-5.9", true}, {"/opt/bash5", true}, {"zsh", true},
      {"/bin/sh", false},               {"/usr/bin/fish", false}, {"/bin/rbash", false},
      {"/opt/zsh/bin/dash", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    config::Config config = config::default_config();
    config.shell.program = c.program;
    EXPECT_EQ(shell_has_integration(config, os::Environment()), c.want);
  }
}

TEST(DropLoginFlags, RemovesExactMatchesOnly) {
  EXPECT_EQ(drop_login_flags({"-l", "--login", "-li", "-c", "--login=x", "-l"}),
            (std::vector<std::string>{"-li", "-c", "--login=x"}));
}

TEST(ChildEnvironment, TerminalVariablesReplaceZeltasOwn) {
  const os::Environment own({"PATH=/usr/bin", "TERM=dumb", "COLORTERM=24bit", "USER=u",
                             "HOME=/home/u", "XDG_ACTIVATION_TOKEN=t", "DESKTOP_STARTUP_ID=d",
                             "LANG=de_DE.UTF-8", "ZELTA_MARK_FD=7"});
  auto env = child_environment(own, {}, "42-7");
  ASSERT_TRUE(env.ok());
  struct Want {
    const char* name;
    std::optional<std::string_view> value;
  };
  const Want wants[] = {
      {"TERM", "xterm-256color"},   {"COLORTERM", "truecolor"},   {"TERM_PROGRAM", "Zelta"},
      {"TERM_PROGRAM_VERSION", base::version}, {"ZELTA_VERSION", base::version}, {"ZELTA_SESSION", "42-7"},
      {"WINDOWID", "0"},            {"USER", "u"},                {"HOME", "/home/u"},
      {"PATH", "/usr/bin"},         {"LANG", "de_DE.UTF-8"},      {"XDG_ACTIVATION_TOKEN", std::nullopt},
      {"DESKTOP_STARTUP_ID", std::nullopt}, {"ZELTA_MARK_FD", std::nullopt},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(env->get(w.name), w.value);
  }
}

TEST(ChildEnvironment, LangOnlyWhenZeltasIsUnsetOrNotUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> own;
    std::vector<std::pair<std::string, std::string>> integration;
    std::optional<std::string_view> lang;
  };
  const Case cases[] = {
      {"Unset", {"USER=u", "HOME=/h"}, {}, "en_US.UTF-8"},
      {"EmptyCountsAsSet", {"USER=u", "HOME=/h", "LANG="}, {}, ""},
      {"PlainCKept", {"USER=u", "HOME=/h", "LANG=C"}, {}, "C"},
      {"InvalidUtf8", {"USER=u", "HOME=/h", std::string("LANG=fr_FR.\xe9")}, {}, "en_US.UTF-8"},
      {"IntegrationGaveOne", {"USER=u", "HOME=/h"}, {{"LANG", "C.UTF-8"}}, "C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = child_environment(os::Environment(c.own), c.integration, "1-0");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env->get("LANG"), c.lang);
  }
}

TEST(SessionId, ProcessIdAndACounterThatOnlyGrows) {
  const std::string prefix = std::to_string(::getpid()) + "-";
  const std::string a = next_session_id();
  const std::string b = next_session_id();
  ASSERT_TRUE(a.starts_with(prefix));
  ASSERT_TRUE(b.starts_with(prefix));
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);
}

TEST(WindowSize, PixelSizesRoundAndSaturate) {
  EXPECT_EQ(initial_window_size(80, 24, 8.0f, 17.0f, 1.0f), (os::WindowSize{24, 80, 640, 408}));
  // 8.3 * 1.5 = 12.45 rounds to 12 and 17 * 1.5 = 25.5 to 26 before multiplying.
  EXPECT_EQ(initial_window_size(10, 2, 8.3f, 17.0f, 1.5f), (os::WindowSize{2, 10, 120, 52}));
  EXPECT_EQ(resized_window_size(300, 50, 8.0f, 17.0f, 2.0f), (os::WindowSize{50, 300, 4800, 1700}));
  EXPECT_EQ(resized_window_size(10, 2, 8.3f, 17.0f, 1.5f), (os::WindowSize{2, 10, 125, 51}));
  EXPECT_EQ(resized_window_size(5000, 3000, 9.0f, 20.0f, 2.0f),
            (os::WindowSize{3000, 5000, 65535, 65535}));
  EXPECT_EQ(resized_window_size(70000, 1, 8.0f, 17.0f, 1.0f).cols, 65535);
  // A grid of 2 columns is told as 1, at spawn and on resize.
  EXPECT_EQ(initial_window_size(2, 1, 8.0f, 17.0f, 1.0f), (os::WindowSize{1, 1, 8, 17}));
  EXPECT_EQ(resized_window_size(2, 30, 8.0f, 17.0f, 1.0f), (os::WindowSize{30, 1, 8, 510}));
  EXPECT_EQ(resized_window_size(3, 1, 8.0f, 17.0f, 1.0f).cols, 3);
}

TEST(TermOptions, FollowTheConfiguration) {
  config::Config config = config::default_config();
  config.cursor.style = config::CursorStyle::Bar;
  config.cursor.blink = false;
  config.shell.scrollback = 123;
  const vt::Options o = term_options(config);
  EXPECT_EQ(o.cursor_style, (vt::CursorStyle{vt::CursorShape::Beam, false}));
  EXPECT_EQ(o.vi_cursor_style, (vt::CursorStyle{vt::CursorShape::Block, false}));
  EXPECT_EQ(o.scrollback, 123u);
  EXPECT_EQ(o.osc52, vt::Osc52::OnlyCopy);
  EXPECT_EQ(o.semantic_escape_chars, ",\u2502`|:\"' ()[]{}<>\t");
}

TEST_F(PaneTest, ChildSeesTheTerminalEnvironment) {
  auto pane = make_pane(std::vector<std::string>{
      "/bin/sh", "-c",
      "echo \"T=$TERM C=$COLORTERM P=$TERM_PROGRAM\"; "
      "echo \"V=$TERM_PROGRAM_VERSION Z=$ZELTA_VERSION W=$WINDOWID\"; "
      "echo \"S=$ZELTA_SESSION\"; sleep 10"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  const std::string session = read(pane).pty->session();
  ASSERT_TRUE(wait_for_screen(*term, "S=" + session)) << screen(*term);
  const std::string s = screen(*term);
  EXPECT_NE(s.find("T=xterm-256color C=truecolor P=Zelta"), std::string::npos) << s;
  const std::string v(base::version);
  EXPECT_NE(s.find("V=" + v + " Z=" + v + " W=0"), std::string::npos) << s;
  EXPECT_EQ(std::string_view(::getenv("TERM_PROGRAM") ? ::getenv("TERM_PROGRAM") : ""), std::string_view(""))
      << "Zelta's own environment is left alone";
}

TEST_F(PaneTest, ChildStartsInThePaneDirectoryAndItsTitleResets) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "pwd; sleep 10"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  EXPECT_TRUE(wait_for_screen(*term, "/tmp")) << screen(*term);
  EXPECT_TRUE(t.run_until([&] { return log().count(1) >= 1; }))
      << "the options update announces the title, which resets the pane's";
  EXPECT_EQ(read(pane).title, "zelta");
  EXPECT_TRUE(read(pane).exit_state.running);
}

TEST_F(PaneTest, UnstartableShellGivesAnExitedPaneAndEnterTriesAgain) {
  struct Case {
    const char* name;
    std::optional<std::string> program;
    std::string title;
  };
  const Case cases[] = {
      {"Missing", "/nonexistent/zelta-no-shell",
       "failed to spawn shell: Failed to spawn command '/nonexistent/zelta-no-shell': No such file "
       "or directory"},
      {"Empty", "", "failed to spawn shell: Failed to spawn command '': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pane = make_pane(std::nullopt, test::test_config([&](config::Config& cfg) {
                            cfg.shell.program = c.program;
                            cfg.shell.args = {"-c", "echo again; sleep 10"};
                          }));
    EXPECT_EQ(read(pane).title, c.title);
    EXPECT_FALSE(read(pane).pty.has_value());
    EXPECT_EQ(read(pane).exit_state, ExitState::exited(std::nullopt));

    // Enter restarts: with a shell that exists now, the pane runs again.
    pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      auto cfg = std::make_shared<config::Config>(*p.config);
      cfg->shell.program = "/bin/sh";
      p.config = cfg;
      respawn_shell(p, cx);
    });
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    EXPECT_TRUE(wait_for_screen(*term, "again")) << screen(*term);
    EXPECT_TRUE(t.run_until([&] { return read(pane).title == "zelta"; }));
    EXPECT_TRUE(read(pane).exit_state.running);
  }
}

// A pane narrowed below 3 cells and 3 rows killed zsh: its single-line
// editor, told of exactly 2 columns, failed a heap check and aborted at the
// next line typed, and the session was lost. Real shells run a line there.
TEST_F(PaneTest, RealShellsRunATypedLineInAPaneNarrowedToTwoCells) {
  struct Case {
    const char* prompt;
    const char* assignment;  // quoted apart, so that its echo is not the prompt
    std::vector<std::string> command;
  };
  const Case cases[] = {{"zsh-ready", "PS1=zsh''-ready\r", {"/bin/zsh", "-f", "-i"}},
                        {"bash-ready", "PS1=bash''-ready\r", {"/bin/bash", "--norc", "-i"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    zelta::test::TempDir dir{"zelta-narrow"};
    auto config = test::test_config();
    TerminalPane::Seed seed{.config = config,
                            .theme = test::test_theme(),
                            .tree_root = "/tmp",
                            .start_dir = dir.path().string(),
                            .command = c.command,
                            .grid = std::nullopt};
    ui::Entity<TerminalPane> pane = TerminalPane::build(t.app(), std::move(seed));
    ASSERT_TRUE(read(pane).pty.has_value());
    auto term = read(pane).pty->shared_term();
    pane.update(t.app(), [&c](TerminalPane& p, ui::Context<TerminalPane>&) {
      write_to_pty(p, c.assignment);
    });
    ASSERT_TRUE(wait_for_screen(*term, c.prompt)) << screen(*term);
    // What the grid host does when the pane narrows.
    const MeasuredGrid narrow{2, 1, 8.0f, 17.0f, 1.0f};
    resize_terminal(*term, narrow);
    pane.update(t.app(), [&narrow](TerminalPane& p, ui::Context<TerminalPane>&) {
      send_to_pty_loop(*p.pty, pty_msg::Resize{narrow});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { write_to_pty(p, "echo ran > out\r"); });
    EXPECT_TRUE(zelta::test::poll_until([&] { return zelta::test::slurp(dir.path() / "out") == "ran\n"; },
                                        std::chrono::seconds(10)));
    t.run_until_idle();
    EXPECT_TRUE(read(pane).exit_state.running);
  }
}

// The first pane's child starts before the window exists, at an estimated
// grid; the pane adopts that very process, gets everything it printed
// meanwhile, and its terminal takes the pane's real size.
TEST_F(PaneTest, EarlyChildIsAdoptedWithItsOutputAndResizedToThePane) {
  const std::vector<std::string> command{
      "/bin/sh", "-c",
      "echo \"first $(stty size) S=$ZELTA_SESSION\"; while [ \"$(stty size)\" = '10 30' ]; do sleep 0.05; done; "
      "echo \"now $(stty size)\"; sleep 10"};
  auto config = test::test_config();
  auto early = start_early_child(*config, command, "/tmp", MeasuredGrid{30, 10, 8, 17, 1});
  ASSERT_NE(early, nullptr);
  const pid_t pid = early->child->process().pid();
  const std::string session = early->session;
  // The window takes its time: the child has printed its first line first.
  pollfd ready{early->child->pty().master_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10'000), 1);

  TerminalPane::Seed seed{.config = config,
                          .theme = test::test_theme(),
                          .tree_root = "/tmp",
                          .start_dir = "/tmp",
                          .command = command,
                          .grid = MeasuredGrid{40, 12, 8, 17, 1},
                          .early = std::move(early)};
  ui::Entity<TerminalPane> pane = TerminalPane::build(t.app(), std::move(seed));
  const TerminalPane& p = pane.read(t.app());
  ASSERT_TRUE(p.pty.has_value()) << p.title;
  EXPECT_EQ(p.pty->pid(), pid) << "the pane started a second child";
  EXPECT_EQ(p.pty->session(), session);
  auto term = p.pty->shared_term();
  EXPECT_TRUE(wait_for_screen(*term, "first 10 30 S=" + session)) << screen(*term);
  EXPECT_TRUE(wait_for_screen(*term, "now 12 40")) << screen(*term);
}

// A child started for another command or directory is not the pane's: it
// ends, and the pane starts its own.
TEST_F(PaneTest, EarlyChildThatDoesNotMatchIsEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> early_command;
    std::string early_cwd;
  };
  const std::vector<std::string> command{"/bin/sh", "-c", "pwd; sleep 10"};
  const Case cases[] = {
      {"OtherDirectory", command, "/"},
      {"OtherCommand", {"/bin/sh", "-c", "sleep 10"}, "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto early = start_early_child(*test::test_config(), c.early_command, c.early_cwd, MeasuredGrid{});
    ASSERT_NE(early, nullptr);
    const pid_t early_pid = early->child->process().pid();
    TerminalPane::Seed seed{.config = test::test_config(),
                            .theme = test::test_theme(),
                            .tree_root = "/tmp",
                            .start_dir = "/tmp",
                            .command = command,
                            .grid = std::nullopt,
                            .early = std::move(early)};
    ui::Entity<TerminalPane> pane = TerminalPane::build(t.app(), std::move(seed));
    const TerminalPane& p = pane.read(t.app());
    ASSERT_TRUE(p.pty.has_value()) << p.title;
    EXPECT_NE(p.pty->pid(), early_pid);
    errno = 0;
    EXPECT_EQ(::kill(early_pid, 0), -1) << "the early child was neither ended nor reaped";
    EXPECT_EQ(errno, ESRCH);
    auto term = p.pty->shared_term();
    EXPECT_TRUE(wait_for_screen(*term, "/tmp")) << screen(*term);
  }
}

std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The descriptors of process `pid` that are pipes, as "fd -> pipe:[inode]".
std::vector<std::string> pipes_of(pid_t pid) {
  std::vector<std::string> out;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // A descriptor can close between the listing and its link's read (the
    // child's own start-up, an exec closing what it marked close-on-exec).
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (target.starts_with("pipe:")) out.push_back(entry.path().filename().string() + " -> " + target);
  }
  EXPECT_FALSE(ec) << dir << ": " << ec.message();
  return out;
}

// Whether Zelta may send a shell the run channel's keys depends on how the
// running child was started, not on the configuration of the moment: the
// pane records it at the spawn, also when it adopts a child started early.
TEST_F(PaneTest, ThePaneRecordsWhichIntegrationScriptItsChildLoaded) {
  zelta::test::TempDir home{"zelta-spawn"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  struct Case {
    const char* name;
    const char* program;
    std::optional<std::vector<std::string>> command;
    bool early;
    std::optional<prompt::Shell> want;
  };
  const Case cases[] = {
      {"Bash", "/bin/bash", std::nullopt, false, prompt::Shell::Bash},
      {"BashStartedEarly", "/bin/bash", std::nullopt, true, prompt::Shell::Bash},
      {"Sh", "/bin/sh", std::nullopt, false, std::nullopt},
      {"ACommandInsteadOfTheShell", "/bin/bash", std::vector<std::string>{"/bin/bash", "-c", "sleep 10"}, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = test::test_config([&](config::Config& cfg) { cfg.shell.program = c.program; });
    std::shared_ptr<EarlyChild> early;
    pid_t early_pid = 0;
    if (c.early) {
      early = start_early_child(*config, c.command, "/tmp", MeasuredGrid{});
      ASSERT_NE(early, nullptr);
      early_pid = early->child->process().pid();
    }
    TerminalPane::Seed seed{.config = config,
                            .theme = test::test_theme(),
                            .tree_root = "/tmp",
                            .start_dir = "/tmp",
                            .command = c.command,
                            .grid = std::nullopt,
                            .early = std::move(early)};
    ui::Entity<TerminalPane> pane = TerminalPane::build(t.app(), std::move(seed));
    const TerminalPane& p = pane.read(t.app());
    ASSERT_TRUE(p.pty.has_value()) << p.title;
    if (c.early) {
      EXPECT_EQ(p.pty->pid(), early_pid) << "not adopted";
    }
    EXPECT_EQ(p.integrated_shell, c.want);
    // A child that loads no integration script is handed no descriptor
    // (nothing would close it, and all it started would inherit it), nor
    // the variable naming one. The shell's own start-up runs commands
    // through pipes; the command's sleep has none of its own.
    if (!c.want) {
      // The start returns once the child's exec has begun, which can be
      // before the kernel has laid out the new program's environment.
      const std::string path = "/proc/" + std::to_string(p.pty->pid()) + "/environ";
      std::string environ;
      EXPECT_TRUE(t.run_until([&] { return !(environ = whole_file(path)).empty(); }));
      EXPECT_NE(environ.find("ZELTA_SESSION="), std::string::npos) << environ;
      EXPECT_EQ(environ.find("ZELTA_MARK"), std::string::npos) << environ;
      if (c.command) {
        EXPECT_EQ(pipes_of(p.pty->pid()), std::vector<std::string>{});
      }
    }
  }
}

// A program printed a captured mark (`cat` of a log taken from a shell with
// integration) and the pane took it for the shell's: its D ended the
// command while `read` still waited, and "cd here" typed its trigger into
// the read. The shell's own marks carry a token Zelta gave it, which it
// hands to none of its programs. The token came in the shell's environment,
// which the kernel keeps in /proc/<pid>/environ, readable by every program
// of the user for as long as the shell lives, after the scripts had unset
// it: any program could read it there and forge the marks. It comes in a
// pipe, which the shell reads and closes before its start-up files run.
TEST_F(PaneTest, AMarkAProgramPrintsNeitherEndsTheCommandNorLearnsTheToken) {
  zelta::test::TempDir home{"zelta-marks"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  std::ofstream(home.path() / "captured.log", std::ios::binary)
      << "some log line\n\x1b]133;D;0\x1b\\\nafter the mark\n";
  struct Case {
    const char* program;
    bool early;  // the first pane's child, started before the window
  };
  for (const Case& c : {Case{"/bin/bash", false}, Case{"/bin/zsh", false}, Case{"/bin/bash", true}}) {
    SCOPED_TRACE(std::string(c.program) + (c.early ? " early" : ""));
    auto config = test::test_config([&](config::Config& cfg) { cfg.shell.program = c.program; });
    std::shared_ptr<EarlyChild> early;
    if (c.early) {
      early = start_early_child(*config, std::nullopt, home.path().string(), MeasuredGrid{});
      ASSERT_NE(early, nullptr);
    }
    const pid_t early_pid = early ? early->child->process().pid() : 0;
    ui::Entity<TerminalPane> pane = early ? TerminalPane::build(t.app(), TerminalPane::Seed{.config = config,
                                                                                          .theme = test::test_theme(),
                                                                                          .tree_root = "/tmp",
                                                                                          .start_dir = home.path().string(),
                                                                                          .command = std::nullopt,
                                                                                          .grid = std::nullopt,
                                                                                          .early = std::move(early)})
                                          : make_pane(std::nullopt, config, home.path().string());
    if (c.early) {
      ASSERT_TRUE(read(pane).pty);
      ASSERT_EQ(read(pane).pty->pid(), early_pid) << "not adopted";
    }
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    ASSERT_TRUE(t.run_until([&] { return !read(pane).prompt_lines.empty(); })) << screen(*term);
    send_input(*read(pane).pty,
               "env > env.txt; ls /proc/self/fd > fds.txt; echo \"$__zelta_zt\" > zt.txt; cat captured.log; "
               "read -r x; (exit 3)\r");
    ASSERT_TRUE(wait_for_screen(*term, "after the mark")) << screen(*term);
    t.run_until_idle();
    EXPECT_TRUE(read(pane).command_log.current_id) << "the printed mark ended the command";
    send_input(*read(pane).pty, "typed\r");
    const auto ended = [&] {
      const CommandLog& log = read(pane).command_log;
      return !log.current_id && !log.records.empty() && log.records.back().exit_code;
    };
    ASSERT_TRUE(t.run_until(ended)) << screen(*term);
    EXPECT_EQ(read(pane).command_log.records.back().exit_code, 3);

    // The shell got a token (its marks were taken, and a printed one was
    // not), and neither its starting environment nor its programs show it;
    // a program it starts inherits no descriptor but its standard ones
    // (and the one ls lists them through): the shell kept no pipe open.
    std::string token = whole_file(home.path() / "zt.txt");
    ASSERT_TRUE(token.starts_with(";zt=") && token.ends_with("\n")) << token;
    token = token.substr(4, token.size() - 5);
    EXPECT_EQ(token.size(), 32u);
    const pid_t shell = read(pane).pty->pid();
    const std::string environ = whole_file("/proc/" + std::to_string(shell) + "/environ");
    const std::string env = whole_file(home.path() / "env.txt");
    EXPECT_NE(environ.find("ZELTA_SESSION="), std::string::npos) << environ;
    EXPECT_NE(env.find("ZELTA_SESSION="), std::string::npos) << env;
    EXPECT_EQ(environ.find(token), std::string::npos) << environ;
    EXPECT_EQ(env.find(token), std::string::npos) << env;
    EXPECT_EQ(env.find("ZELTA_MARK"), std::string::npos) << env;
    EXPECT_EQ(whole_file(home.path() / "fds.txt"), "0\n1\n2\n3\n");
  }
}

}  // namespace
}  // namespace zelta::terminal
