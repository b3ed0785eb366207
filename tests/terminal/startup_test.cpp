#include "terminal/mod/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/mod/dispatch.hpp"
#include "terminal/mod/input_ops.hpp"
#include "view_support.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;
using test::mark;
using test::PaneTest;
namespace fs = std::filesystem;
namespace ev = terminal_event;

// bash is integrated, sh is not; the pane itself never starts either.
std::shared_ptr<const config::Config> shell_config(const char* program, bool integration = true) {
  return test::test_config([=](config::Config& c) {
    c.shell.program = program;
    c.shell.integration = integration;
  });
}

PaneMsg wakeup() {
  return pane_msg::Term{TermEvent(std::in_place_type<vt::Event>, vt::Wakeup{})};
}

class StartupTest : public test::ViewTest {
 protected:
  using PaneCx = ui::Context<TerminalPane>;

  void dispatch(const ui::Entity<TerminalPane>& pane, std::vector<PaneMsg> batch) {
    pane.update(t.app(), [&](TerminalPane& p, PaneCx& cx) { handle_terminal_event(p, std::move(batch), cx); });
    t.run_until_idle();
  }
  void arm(const ui::Entity<TerminalPane>& pane, std::string text, OnExit on_exit,
           config::Duration timeout = config::Duration::from_secs(5)) {
    pane.update(t.app(), [&](TerminalPane& p, PaneCx& cx) {
      set_startup_command(p, StartupCommand{std::move(text), on_exit}, cx);
      arm_startup_command(p, timeout, cx);
    });
    t.run_until_idle();
  }
  // A pane that never started a child, holding what a spawn of `program`
  // would record: bash loads Zelta's script (prompt.enabled is on), sh none.
  ui::Entity<TerminalPane> make_shell_pane(const char* program, bool integration = true) {
    auto pane = make_idle_pane(shell_config(program, integration));
    if (fs::path(program).filename() == "bash")
      pane.update(t.app(), [](TerminalPane& p, PaneCx&) { p.integrated_shell = prompt::Shell::Bash; });
    return pane;
  }
  StartupState state(const ui::Entity<TerminalPane>& pane) { return read(pane).startup_state; }
  // A stand-in "bash" in `home` that prints "ready", then each byte it
  // reads in hex; and the bytes it has shown after "ready", once there are
  // `count` of them.
  // `before` runs first (a slow start-up file turning modes on).
  static fs::path hex_echoing_bash(const fs::path& home, std::string_view before = "") {
    const fs::path bash = home / "bash";
    std::ofstream(bash) << "#!/bin/sh\n" << before << "\nstty raw -echo opost\necho ready\nexec od -An -tx1 -v -w1\n";
    fs::permissions(bash, fs::perms::owner_all);
    return bash;
  }
  std::vector<std::string> bytes_read(vt::Locked<vt::Term>& term, std::size_t count) {
    std::vector<std::string> got;
    t.run_until(
        [&] {
          const std::string text = test::screen(term);
          std::istringstream words(text.substr(text.find("ready") + 5));
          got.assign(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
          return got.size() >= count;
        },
        test::deadline);
    return got;
  }
  // One run of the typed command: its start, then its end with `code`.
  void run_once(const ui::Entity<TerminalPane>& pane, std::optional<std::int32_t> code) {
    dispatch(pane, {mark(shell_mark::CommandStart{std::nullopt})});
    dispatch(pane, {mark(shell_mark::CommandEnd{code})});
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const TerminalEvent& e : log().events)
      if (const auto* n = std::get_if<ev::Notice>(&e)) out.push_back(n->text);
    return out;
  }
};

TEST_F(StartupTest, ReadyAtTheFirstPromptMarkOr500msAfterOutputWithoutIntegration) {
  // Integrated: output alone never types; the first prompt mark does, once.
  auto bash = make_shell_pane("/bin/bash");
  arm(bash, "make", OnExit::Shell);
  EXPECT_EQ(state(bash), StartupState::Armed);
  dispatch(bash, {wakeup()});
  t.advance_clock(600ms);
  EXPECT_EQ(state(bash), StartupState::Armed);
  EXPECT_FALSE(read(bash).ready_timer_armed);
  dispatch(bash, {mark(shell_mark::PromptStart{})});
  EXPECT_EQ(state(bash), StartupState::Typed);
  EXPECT_EQ(read(bash).run_started, t.app().now());

  // Without integration (sh, or bash with integration off): 500 ms after
  // the first output, whatever follows; OnExit then has nothing to act on.
  for (const char* program : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(program);
    auto sh = make_shell_pane(program, false);
    arm(sh, "make", OnExit::Restart);
    t.advance_clock(1s);
    EXPECT_EQ(state(sh), StartupState::Armed) << "no output, no timer";
    dispatch(sh, {wakeup()});
    t.advance_clock(300ms);
    dispatch(sh, {wakeup(), wakeup()});
    t.advance_clock(199ms);
    EXPECT_EQ(state(sh), StartupState::Armed);
    t.advance_clock(1ms);
    EXPECT_EQ(state(sh), StartupState::Done);
    const ui::Instant typed = *read(sh).run_started;
    run_once(sh, 1);
    t.advance_clock(10s);
    EXPECT_EQ(read(sh).run_started, typed) << "typed once";
  }

  // A shell that sends its own prompt marks is served without integration.
  auto marked = make_shell_pane("/bin/sh");
  arm(marked, "make", OnExit::Shell);
  dispatch(marked, {mark(shell_mark::PromptStart{})});
  EXPECT_EQ(state(marked), StartupState::Done);
  EXPECT_TRUE(notices().empty());
}

TEST_F(StartupTest, TimeoutSkipsWithANoticeAndZeroMeansNoLimit) {
  auto pane = make_shell_pane("/bin/bash");
  arm(pane, "make", OnExit::Shell);
  t.advance_clock(3s);
  // A new arming voids the first timeout: the skip comes 5 s after it.
  arm(pane, "make", OnExit::Shell);
  t.advance_clock(2s);
  EXPECT_EQ(state(pane), StartupState::Armed);
  t.advance_clock(3s);
  EXPECT_EQ(state(pane), StartupState::Done);
  EXPECT_EQ(notices(), std::vector<std::string>{"startup command skipped — the shell wasn't ready after 5.0s"});
  // A prompt after the skip types nothing.
  dispatch(pane, {mark(shell_mark::PromptStart{})});
  EXPECT_FALSE(read(pane).run_started);

  auto unlimited = make_shell_pane("/bin/bash");
  arm(unlimited, "make", OnExit::Shell, config::Duration{});
  t.advance_clock(std::chrono::hours(1));
  EXPECT_EQ(state(unlimited), StartupState::Armed);
  dispatch(unlimited, {mark(shell_mark::PromptStart{})});
  EXPECT_EQ(state(unlimited), StartupState::Typed);
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(StartupTest, RestartBacksOffOneTwoFourEightSecondsAndStopsAtTheFifthExit) {
  auto pane = make_shell_pane("/bin/bash");
  arm(pane, "server", OnExit::Restart);
  dispatch(pane, {mark(shell_mark::PromptStart{})});
  for (const auto delay : {1s, 2s, 4s, 8s}) {
    SCOPED_TRACE(delay.count());
    run_once(pane, 1);
    EXPECT_EQ(state(pane), StartupState::RestartPending);
    t.advance_clock(delay - 1ms);
    EXPECT_EQ(state(pane), StartupState::RestartPending);
    t.advance_clock(1ms);
    EXPECT_EQ(state(pane), StartupState::Typed);
    EXPECT_EQ(read(pane).run_started, t.app().now());
  }
  run_once(pane, 1);
  EXPECT_EQ(state(pane), StartupState::Done);
  EXPECT_EQ(notices(), std::vector<std::string>{"startup command exited 5 times in a minute — stopped restarting"});
  t.advance_clock(1min);
  EXPECT_EQ(state(pane), StartupState::Done);
}

TEST_F(StartupTest, ALongRunStartsTheBackoffAgainAndAnEndedShellKeepsItPending) {
  auto pane = make_shell_pane("/bin/bash");
  arm(pane, "server", OnExit::Restart);
  dispatch(pane, {mark(shell_mark::PromptStart{})});
  run_once(pane, 1);
  t.advance_clock(1s);
  run_once(pane, 1);
  t.advance_clock(2s);
  dispatch(pane, {mark(shell_mark::CommandStart{std::nullopt})});
  t.advance_clock(60s);
  dispatch(pane, {mark(shell_mark::CommandEnd{1})});
  t.advance_clock(1s);
  EXPECT_EQ(state(pane), StartupState::Typed) << "a run of a minute resets the backoff to 1 s";
  EXPECT_EQ(read(pane).restart_exits.size(), 1u);

  run_once(pane, 1);
  pane.update(t.app(), [](TerminalPane& p, PaneCx&) { p.exit_state = ExitState::exited(0); });
  t.advance_clock(1min);
  EXPECT_EQ(state(pane), StartupState::RestartPending);
}

TEST_F(StartupTest, CloseRequestsTheCloseOnZeroAndKeepsThePaneOtherwise) {
  struct Case {
    std::optional<std::int32_t> code;
    const char* notice;  // null: CloseRequested instead
  };
  for (const Case c : {Case{0, nullptr}, Case{2, "startup command exited with status 2 — pane kept open"},
                       Case{std::nullopt, "startup command exited with status unknown — pane kept open"}}) {
    SCOPED_TRACE(c.code.value_or(-1));
    log().events.clear();
    auto pane = make_shell_pane("/bin/bash");
    arm(pane, "make", OnExit::Close);
    dispatch(pane, {mark(shell_mark::PromptStart{}), mark(shell_mark::CommandStart{std::nullopt}),
                    mark(shell_mark::CommandEnd{c.code})});
    EXPECT_EQ(state(pane), StartupState::Done);
    // The startup step's event comes before the command log's of the same mark.
    const auto& events = log().events;
    const auto finished = std::find_if(events.begin(), events.end(),
                                       [](const TerminalEvent& e) { return std::holds_alternative<ev::CommandFinished>(e); });
    ASSERT_NE(finished, events.end());
    ASSERT_NE(finished, events.begin());
    const TerminalEvent& before = *(finished - 1);
    if (c.notice) {
      ASSERT_TRUE(std::holds_alternative<ev::Notice>(before));
      EXPECT_EQ(std::get<ev::Notice>(before).text, c.notice);
      EXPECT_EQ(log().count(12), 0u);
    } else {
      EXPECT_TRUE(std::holds_alternative<ev::CloseRequested>(before));
    }
    // The log takes the startup command's text as the command line.
    EXPECT_EQ(std::get<ev::CommandFinished>(*finished).title, "make");
  }
}

TEST_F(StartupTest, SettingTheSameCommandTwiceRendersOnceAndArmingWithoutOneDoesNothing) {
  auto pane = make_shell_pane("/bin/bash");
  ui::Subscription sub;
  auto renders = t.app().new_entity<int>([&](ui::Context<int>& cx) {
    sub = cx.observe(pane, [](int& n, ui::Context<int>&) { ++n; });
    return 0;
  });
  auto set = [&](std::optional<StartupCommand> command) {
    pane.update(t.app(), [&](TerminalPane& p, PaneCx& cx) { set_startup_command(p, command, cx); });
    t.run_until_idle();
  };
  pane.update(t.app(), [](TerminalPane& p, PaneCx& cx) { arm_startup_command(p, config::Duration::from_secs(5), cx); });
  EXPECT_EQ(state(pane), StartupState::None);
  set(StartupCommand{"make", OnExit::Close});
  set(StartupCommand{"make", OnExit::Close});
  EXPECT_EQ(renders.read(t.app()), 1);
  set(StartupCommand{"make", OnExit::Restart});
  set(std::nullopt);
  set(std::nullopt);
  EXPECT_EQ(renders.read(t.app()), 3);
  EXPECT_EQ(state(pane), StartupState::None) << "storing runs nothing";
}

// A real bash in a temporary HOME, its startup command armed: it runs once
// the shell is ready, through the run channel or typed.
TEST_F(StartupTest, RealBashRunsTheArmedCommandInItsDirectory) {
  for (const bool integration : {true, false}) {
    SCOPED_TRACE(integration);
    zelta::test::TempDir home{"zelta-startup"};
    test::AppScopedEnv home_env(t, "HOME", home.path().string());
    const fs::path dir = home.path() / "work";
    fs::create_directories(dir);
    TerminalPane::Seed seed{.config = shell_config("/bin/bash", integration),
                            .theme = test::test_theme(),
                            .tree_root = dir.string(),
                            .start_dir = dir.string(),
                            .command = std::nullopt,
                            .grid = std::nullopt};
    auto pane = TerminalPane::build(t.app(), std::move(seed));
    arm(pane, "echo ready > f", OnExit::Shell);
    // The shell creates the file before it writes the line: wait for the line.
    ASSERT_TRUE(t.run_until(
        [&] {
          std::error_code ec;
          const auto size = fs::file_size(dir / "f", ec);
          return !ec && size > 0;
        },
        test::deadline));
    std::ifstream in(dir / "f");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "ready");
    if (integration) {
      ASSERT_TRUE(t.run_until([&] { return state(pane) == StartupState::Done; }, test::deadline));
      ASSERT_FALSE(read(pane).command_log.records.empty());
      EXPECT_EQ(read(pane).command_log.records.front().command_line, "echo ready > f");
      EXPECT_FALSE(fs::exists(home.path() / ".cache/zelta/run") && !fs::is_empty(home.path() / ".cache/zelta/run"))
          << "the request was taken";
    }
  }
}


// Whether a pane took the run channel was read from the configuration of
// the moment: after a reload turned integration on, a shell started without
// the scripts got the trigger ESC [9002~, which a plain bash puts on its line
// as "002~". The pane's "bash" here is a stand-in that shows each byte it
// reads in hex.
TEST_F(StartupTest, AShellStartedWithoutTheScriptsIsTypedIntoAfterAReloadTurnsThemOn) {
  zelta::test::TempDir home{"zelta-startup"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  const fs::path bash = hex_echoing_bash(home.path());
  auto off = test::test_config([&](config::Config& c) {
    c.shell.program = bash.string();
    c.shell.integration = false;
    c.prompt.enabled = false;
  });
  auto pane = make_pane(std::nullopt, off, home.path().string());
  auto term = term_of(pane);
  ASSERT_TRUE(term);
  ASSERT_TRUE(wait_for_screen(*term, "ready"));

  auto on = test::test_config([&](config::Config& c) { c.shell.program = bash.string(); });
  pane.update(t.app(), [&](TerminalPane& p, PaneCx& cx) {
    apply_pane_config(p, on, test::test_theme(), cx);
    type_at_prompt(p, "ls", cx);
  });
  // Ctrl-E Ctrl-U, then the line.
  const std::vector<std::string> want{"05", "15", "6c", "73", "0d"};
  EXPECT_EQ(bytes_read(*term, want.size()), want);
}

// A shell started with the scripts whose start-up file went on into
// another shell (`exec zsh`) never reports a mark and has no widget: the
// run trigger reached zsh's line as editing keys ("echo half" became "echo
// halF") and the editor never opened. Such a shell is typed into.
TEST_F(StartupTest, AShellThatNeverReportedAMarkIsTypedInto) {
  zelta::test::TempDir home{"zelta-startup"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  const fs::path bash = hex_echoing_bash(home.path());
  auto config = test::test_config([&](config::Config& c) { c.shell.program = bash.string(); });
  auto pane = make_pane(std::nullopt, config, home.path().string());
  auto term = term_of(pane);
  ASSERT_TRUE(term);
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  ASSERT_TRUE(read(pane).integrated_shell.has_value());
  pane.update(t.app(), [&](TerminalPane& p, PaneCx& cx) { type_at_prompt(p, "ls", cx); });
  const std::vector<std::string> want{"05", "15", "6c", "73", "0d"};
  EXPECT_EQ(bytes_read(*term, want.size()), want);
}

// Keys typed into a new pane before its shell was ready reached the shell
// ahead of the startup command: the shell ran them as a line of its own,
// and that line's end passed for the command's. Keys, a paste and text typed
// for the user wait for the command now, and follow it in their order.
TEST_F(StartupTest, InputBeforeTheCommandIsTypedFollowsIt) {
  zelta::test::TempDir home{"zelta-startup"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  const fs::path bash = hex_echoing_bash(home.path());
  auto config = test::test_config([&](config::Config& c) {
    c.shell.program = bash.string();
    c.shell.integration = false;
    c.prompt.enabled = false;
  });
  auto pane = make_pane(std::nullopt, config, home.path().string());
  auto term = term_of(pane);
  ASSERT_TRUE(term);
  arm(pane, "ls", OnExit::Close);
  const ui::WindowId window = show(pane);
  t.simulate_keystrokes(window, "a enter");
  pane.update(t.app(), [](TerminalPane& p, PaneCx& cx) {
    paste_text(p, "b", cx);
    write_to_pty(p, "c");
  });
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  ASSERT_TRUE(t.run_until([&] { return read(pane).ready_timer_armed; }, test::deadline));
  t.advance_clock(startup_ready_delay);
  // Ctrl-E Ctrl-U "ls" CR, then what was typed meanwhile.
  const std::vector<std::string> want{"05", "15", "6c", "73", "0d", "61", "0d", "62", "63"};
  EXPECT_EQ(bytes_read(*term, want.size()), want);
}

// The same through the run channel of a real bash and zsh: the line typed
// before the first prompt is the command's input, and its end (status 0)
// closes the pane, where the shell had run "abc" (status 127) and kept it.
TEST_F(StartupTest, RealShellsGiveKeysTypedBeforeTheFirstPromptToTheCommand) {
  for (const char* shell : {"bash", "zsh"}) {
    SCOPED_TRACE(shell);
    log().events.clear();
    zelta::test::TempDir home{"zelta-startup"};
    test::AppScopedEnv home_env(t, "HOME", home.path().string());
    auto config = shell_config((std::string("/bin/") + shell).c_str());
    auto pane = make_pane(std::nullopt, config, home.path().string());
    // Read as an editor reads its keys: a key at a time, not a line.
    arm(pane, "stty -icanon min 1; head -c 4 > got", OnExit::Close);
    const ui::WindowId window = show(pane);
    t.simulate_keystrokes(window, "a b c enter");
    ASSERT_TRUE(t.run_until([&] { return log().count(12) > 0 || !notices().empty(); }, test::deadline));
    EXPECT_TRUE(notices().empty()) << notices().front();
    EXPECT_EQ(log().count(12), 1u);
    std::ifstream in(home.path() / "got");
    // zsh's line editor leaves CR-to-LF on.
    const std::string got(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(got == "abc\r" || got == "abc\n") << got;
  }
}

// With no startup timeout, a shell that never reported ready (a start-up
// file that execs another program) kept every key for ever and the pane
// looked dead. Input is held a bounded time whatever the timeout; and a
// piece too big to hold drops every later one with it, with a notice once,
// where a paste was lost while the Enter after it went through.
TEST_F(StartupTest, HeldInputGoesAfterABoundedTimeAndNothingFollowsADroppedPiece) {
  zelta::test::TempDir home{"zelta-startup"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  const fs::path bash = hex_echoing_bash(home.path());
  auto config = test::test_config([&](config::Config& c) { c.shell.program = bash.string(); });
  auto pane = make_pane(std::nullopt, config, home.path().string());
  auto term = term_of(pane);
  ASSERT_TRUE(term);
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  arm(pane, "ls", OnExit::Close, config::Duration{});
  pane.update(t.app(), [](TerminalPane& p, PaneCx&) {
    write_to_pty(p, "a");
    write_to_pty(p, std::string(max_held_input, 'x'));
    write_to_pty(p, "\r");
  });
  t.advance_clock(max_input_hold - 1s);
  pane.update(t.app(), [](TerminalPane& p, PaneCx&) { write_to_pty(p, "b"); });
  t.advance_clock(1s);
  EXPECT_EQ(state(pane), StartupState::Armed);
  pane.update(t.app(), [](TerminalPane& p, PaneCx&) { write_to_pty(p, "c"); });
  const std::vector<std::string> want{"61", "63"};
  EXPECT_EQ(bytes_read(*term, want.size()), want);
  EXPECT_EQ(notices(), std::vector<std::string>{std::string(held_input_dropped_notice)});
}

// A paste made before the shell was ready was framed for the terminal's
// modes of that moment, though it goes after the startup command, to a
// program that turned bracketed paste on since: unbracketed, an editor's
// normal mode ran the text as commands. Its text is held and framed when
// it goes.
TEST_F(StartupTest, AHeldPasteIsFramedWhenItGoes) {
  zelta::test::TempDir home{"zelta-startup"};
  test::AppScopedEnv home_env(t, "HOME", home.path().string());
  const fs::path bash = hex_echoing_bash(home.path(), "sleep 1; printf '\\033[?2004h'");
  auto config = test::test_config([&](config::Config& c) {
    c.shell.program = bash.string();
    c.shell.integration = false;
    c.prompt.enabled = false;
  });
  auto pane = make_pane(std::nullopt, config, home.path().string());
  auto term = term_of(pane);
  ASSERT_TRUE(term);
  arm(pane, "ls", OnExit::Close);
  pane.update(t.app(), [](TerminalPane& p, PaneCx& cx) {
    ASSERT_FALSE(p.pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); }));
    paste_text(p, "x", cx);
  });
  ASSERT_TRUE(wait_for_screen(*term, "ready"));
  ASSERT_TRUE(t.run_until([&] { return read(pane).ready_timer_armed; }, test::deadline));
  t.advance_clock(startup_ready_delay);
  // The command's line, then ESC [200~ x ESC [201~.
  const std::vector<std::string> want{"05", "15", "6c", "73", "0d", "1b", "5b", "32", "30", "30",
                                      "7e", "78", "1b", "5b", "32", "30", "31", "7e"};
  EXPECT_EQ(bytes_read(*term, want.size()), want);
}

}  // namespace
}  // namespace zelta::terminal
