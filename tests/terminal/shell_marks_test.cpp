#include "terminal/mod/shell_marks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/absolute_line.hpp"
#include "terminal/event_loop/output_scanner.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/command_log.hpp"
#include "terminal/mod/dispatch.hpp"
#include "terminal/mod/startup.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;
using test::mark;
using test::PaneTest;

TEST(PaneTitleFromCommand, FirstLineUntrimmedOrCommand) {
  struct Case {
    std::optional<std::string> line;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "command"},
      {"", "command"},
      {"\nsecond", "command"},
      {"make\r\nmake install", "make"},
      {"make\nmake install", "make"},
      {"  ls -l  ", "  ls -l  "},
      {"a\r\r\nb", "a\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    CommandRecord record;
    record.command_line = c.line;
    EXPECT_EQ(pane_title_from_command(record), c.want);
  }
}

TEST(AbsoluteLine, GridLineOfRoundTripsAndRefusesDroppedLines) {
  EXPECT_EQ(absolute_line(13, 5, 3), 21u);
  EXPECT_EQ(grid_line_of(21, 13, 5), 3);
  EXPECT_EQ(grid_line_of(13, 13, 5), -5);
  EXPECT_EQ(grid_line_of(12, 13, 5), std::nullopt);
}

TEST(RemapLine, FollowsTheResizeMapAndTheDroppedCount) {
  // Old lines 0..3 kept after 10 dropped; the resize joined old 1 and 2 and
  // dropped old 0 (one more line dropped).
  const std::vector<int> map = {-1, 0, 0, 1};
  EXPECT_EQ(remap_line(9, map, 10, 11), std::nullopt);   // dropped before
  EXPECT_EQ(remap_line(10, map, 10, 11), std::nullopt);  // gone in the resize
  EXPECT_EQ(remap_line(11, map, 10, 11), 11u);
  EXPECT_EQ(remap_line(12, map, 10, 11), 11u);
  EXPECT_EQ(remap_line(13, map, 10, 11), 12u);
}

class ShellMarkTest : public PaneTest {
 protected:
  void dispatch(const ui::Entity<TerminalPane>& pane, std::vector<PaneMsg> batch) {
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      handle_terminal_event(p, std::move(batch), cx);
    });
    t.run_until_idle();
  }
  template <class E>
  std::vector<E> events() {
    std::vector<E> out;
    for (const TerminalEvent& e : log().events)
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }
};

TEST_F(ShellMarkTest, CommandLifecycleMakesRecordsAndEvents) {
  auto pane = make_idle_pane();
  dispatch(pane, {});
  std::vector<PaneMsg> batch;
  batch.push_back(mark(shell_mark::Cwd{"/work"}));
  batch.push_back(mark(shell_mark::PromptStart{}, 3));
  batch.push_back(mark(shell_mark::PromptStart{}, 3));
  batch.push_back(mark(shell_mark::InputStart{}, 3, 2));
  batch.push_back(mark(shell_mark::CommandStart{"make\nmake install"}, 4));
  dispatch(pane, std::move(batch));
  t.advance_clock(1500ms);
  dispatch(pane, {mark(shell_mark::CommandEnd{2}, 9)});

  const TerminalPane& p = read(pane);
  EXPECT_EQ(p.prompt_lines, std::vector<std::uint64_t>{3});
  EXPECT_TRUE(p.integration_seen);
  EXPECT_FALSE(p.input_start.has_value());
  ASSERT_EQ(p.command_log.records.size(), 1u);
  const CommandRecord& r = p.command_log.records.front();
  EXPECT_EQ(r.id, 1u);
  EXPECT_EQ(r.prompt_line, 3u);
  EXPECT_EQ(r.start_line, 4u);
  EXPECT_EQ(r.end_line, 9u);
  EXPECT_EQ(r.command_line, "make\nmake install");
  EXPECT_EQ(r.cwd, "/work");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(events<terminal_event::CommandStarted>().size(), 1u);
  const auto finished = events<terminal_event::CommandFinished>();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].duration, 1500ms);
  EXPECT_EQ(finished[0].exit_code, 2);
  EXPECT_EQ(finished[0].title, "make");

  // A command the shell never ends is finished by the next prompt, quietly;
  // an end without a current command changes nothing.
  dispatch(pane, {mark(shell_mark::CommandStart{std::nullopt}, 10), mark(shell_mark::PromptStart{}, 12),
                  mark(shell_mark::CommandEnd{0}, 12)});
  ASSERT_EQ(read(pane).command_log.records.size(), 2u);
  const CommandRecord& second = read(pane).command_log.records.back();
  EXPECT_EQ(second.id, 2u);
  EXPECT_TRUE(second.finished.has_value());
  EXPECT_FALSE(second.exit_code.has_value());
  EXPECT_EQ(second.end_line, 12u);
  EXPECT_EQ(events<terminal_event::CommandFinished>().size(), 1u);
}

TEST_F(ShellMarkTest, AlternateScreenAndTrackingOffLeaveTheLogAlone) {
  auto alt = make_idle_pane();
  dispatch(alt, {mark(shell_mark::PromptStart{}, 5, 0, true), mark(shell_mark::InputStart{}, 5, 2, true),
                 mark(shell_mark::CommandStart{"x"}, 6, 0, true), mark(shell_mark::CommandEnd{0}, 7, 0, true)});
  EXPECT_TRUE(read(alt).integration_seen);
  EXPECT_TRUE(read(alt).prompt_lines.empty());
  EXPECT_FALSE(read(alt).input_start.has_value());
  EXPECT_TRUE(read(alt).command_log.records.empty());
  EXPECT_FALSE(read(alt).command_log.pending_prompt_line.has_value());

  auto untracked = make_idle_pane(test::test_config([](config::Config& c) { c.commands.track = false; }));
  dispatch(untracked, {mark(shell_mark::PromptStart{}, 5), mark(shell_mark::CommandStart{"x"}, 6),
                       mark(shell_mark::CommandEnd{0}, 7)});
  EXPECT_EQ(read(untracked).prompt_lines, std::vector<std::uint64_t>{5});
  EXPECT_TRUE(read(untracked).command_log.records.empty());
  EXPECT_TRUE(log().events.empty());
}

TEST_F(ShellMarkTest, NotificationsAreRateLimitedByTheOnePassedOn) {
  auto pane = make_idle_pane();
  auto note = [](std::string body) { return mark(shell_mark::Notification{std::nullopt, std::move(body)}); };
  dispatch(pane, {note("at 0")});
  t.advance_clock(1s);
  dispatch(pane, {note("at 1")});
  t.advance_clock(2s);
  dispatch(pane, {note("at 3")});
  const auto passed = events<terminal_event::Notification>();
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].body, "at 0");
  EXPECT_EQ(passed[1].body, "at 3");

  auto off = make_idle_pane(test::test_config([](config::Config& c) { c.notifications.passthrough_osc9 = false; }));
  dispatch(off, {note("x")});
  EXPECT_EQ(events<terminal_event::Notification>().size(), 2u);
}

// A "replaced" that was false (bash's `exec "nosuchprog"` fails and the
// shell stays; zsh's `exec {fd}>log` only opens a descriptor) left the pane
// without integration for good: history runs and "cd here" were typed as
// lines into the shell's history. The next mark with the shell's secret
// proves the shell is still there; a mark without it proves nothing.
TEST_F(ShellMarkTest, AMarkWithTheSecretAfterReplacedGivesTheIntegrationBack) {
  auto pane = make_idle_pane();
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.integrated_shell = prompt::Shell::Bash; });
  auto tokened = [](ShellMark m, std::uint64_t line) {
    return PaneMsg{pane_msg::Shell{std::move(m), line, 0, false, true}};
  };
  dispatch(pane, {tokened(shell_mark::PromptStart{}, 1), tokened(shell_mark::CommandStart{"exec \"x\""}, 2),
                  tokened(shell_mark::CommandEnd{std::nullopt, std::nullopt, true}, 3)});
  EXPECT_FALSE(read(pane).integrated_shell.has_value());
  EXPECT_FALSE(startup_integrated(read(pane)));
  EXPECT_EQ(events<terminal_event::CommandFinished>().size(), 1u);
  // A program's bare marks, and a second "replaced", change nothing.
  dispatch(pane, {mark(shell_mark::CommandEnd{std::nullopt, std::nullopt, true}, 4),
                  mark(shell_mark::CommandEnd{127}, 4), mark(shell_mark::PromptStart{}, 5)});
  EXPECT_FALSE(read(pane).integrated_shell.has_value());
  dispatch(pane, {tokened(shell_mark::CommandEnd{127}, 6)});
  EXPECT_EQ(read(pane).integrated_shell, prompt::Shell::Bash);
  EXPECT_TRUE(startup_integrated(read(pane)));
  // A true replacement after that takes it away again.
  dispatch(pane, {tokened(shell_mark::CommandEnd{std::nullopt, std::nullopt, true}, 7)});
  EXPECT_FALSE(read(pane).integrated_shell.has_value());
}

// A cd the shell dropped while reading the rest of a command of several
// lines: nothing happened and nothing said why, and bash's trigger went on
// waiting for a prompt, holding back the next request. A program's bare
// mark says nothing.
TEST_F(ShellMarkTest, ACdTheShellDroppedSaysWhyAndEndsTheWait) {
  auto pane = make_idle_pane();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) {
    p.integrated_shell = prompt::Shell::Bash;
    p.cd_trigger_sent = t.app().now();
    p.cd_waiting = "/srv";
  });
  dispatch(pane, {mark(shell_mark::CdRefused{}, 2)});
  EXPECT_TRUE(events<terminal_event::Notice>().empty());
  EXPECT_TRUE(events<terminal_event::CdDropped>().empty());
  EXPECT_TRUE(read(pane).cd_trigger_sent.has_value());
  dispatch(pane, {PaneMsg{pane_msg::Shell{shell_mark::CdRefused{}, 2, 0, false, true}}});
  const auto notices = events<terminal_event::Notice>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, busy_cd_notice);
  EXPECT_EQ(events<terminal_event::CdDropped>().size(), 1u) << "a tree that picked the root for it goes back";
  EXPECT_FALSE(read(pane).cd_trigger_sent.has_value());
  EXPECT_FALSE(read(pane).cd_waiting.has_value());
}

TEST_F(ShellMarkTest, DirectoryUnderSshIsIgnoredAndTheSameOneEmitsNothing) {
  auto pane = make_idle_pane();
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) {
    p.cwd = "/home/u";
    p.foreground = os::ForegroundProcess{"ssh", "remote"};
  });
  dispatch(pane, {mark(shell_mark::Cwd{"/srv"})});
  EXPECT_EQ(read(pane).cwd, "/home/u");
  EXPECT_FALSE(read(pane).osc7_seen);
  EXPECT_FALSE(read(pane).command_log.cwd.has_value());
  EXPECT_TRUE(log().events.empty());

  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.foreground.reset(); });
  dispatch(pane, {mark(shell_mark::Cwd{"/home/u/"})});
  EXPECT_TRUE(read(pane).osc7_seen);
  EXPECT_TRUE(log().events.empty());
  dispatch(pane, {mark(shell_mark::Cwd{"/srv"})});
  ASSERT_EQ(events<terminal_event::CwdChanged>().size(), 1u);
  EXPECT_EQ(read(pane).cwd, "/srv");
}

TEST_F(ShellMarkTest, ResizeMovesEveryKeptLineAndDropsTheGoneOnes) {
  auto pane = make_idle_pane();
  dispatch(pane, {mark(shell_mark::PromptStart{}, 10), mark(shell_mark::CommandStart{"a"}, 11),
                  mark(shell_mark::PromptStart{}, 12), mark(shell_mark::InputStart{}, 13, 2),
                  mark(shell_mark::PromptStart{}, 13)});
  // Old lines from 10 (10 dropped before): 10 gone, 11 and 12 joined, 13 next.
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) {
    remap_shell_lines(p, {-1, 0, 0, 1}, 10, 11);
  });
  const TerminalPane& p = read(pane);
  EXPECT_EQ(p.prompt_lines, (std::vector<std::uint64_t>{11, 12}));
  ASSERT_EQ(p.command_log.records.size(), 1u);
  EXPECT_FALSE(p.command_log.records[0].prompt_line.has_value());
  EXPECT_EQ(p.command_log.records[0].start_line, 11u);
  EXPECT_EQ(p.command_log.records[0].end_line, 11u);
  EXPECT_EQ(p.command_log.pending_prompt_line, 12u);
  ASSERT_TRUE(p.input_start.has_value());
  EXPECT_EQ(p.input_start->line, 12u);
}

// A shell's command as it prints it: the prompt, the typed line, the
// output; each mark on the row where the shell sends it.
std::string shell_command(std::string_view typed, std::string_view output) {
  return "\x1b]133;A\a$ " + std::string(typed) + "\r\n\x1b]133;C\a" + std::string(output) + "\x1b]133;D;0\a";
}

std::string numbers(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

using Lines = std::vector<std::uint64_t>;
using MaybeLines = std::vector<std::optional<std::uint64_t>>;

TEST_F(ShellMarkTest, ErasedPromptsLeaveThePromptListTheGutterAndTheJumps) {
  // `clear` (CSI H, CSI 2 J, CSI 3 J) used to leave the prompt list and the
  // records pointing at the lines it erased: the gutter kept marks on empty
  // rows, and once output filled those lines again a prompt jump landed in
  // the middle of it.
  const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
  const std::string eight = numbers(8);
  std::string six_commands;
  for (int i = 0; i < 6; ++i) six_commands += shell_command("echo", "o\r\n");
  struct Case {
    std::string_view name;
    std::string output;  // on a screen of 10 lines
    Lines prompts;
    MaybeLines record_prompts;
    MaybeLines record_starts;
    std::vector<std::size_t> jumps_up;  // display offsets from the bottom
  };
  const Case cases[] = {
      // Prompts on lines 0, 2 and 4 go; the one printed after `clear` is
      // on line 0 again.
      {"BashClearLeavesTheNewPromptOnly",
       shell_command("echo one", "one\r\n") + shell_command("echo two", "two\r\n") + shell_command("clear", clear) +
           "\x1b]133;A\a$ ",
       {0},
       {std::nullopt, std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt, std::nullopt},
       {}},
      // Lines 0 to 29 are output of seq after `clear`; prompts follow on 30,
      // 39, 48 and 57 with a history of 48 lines.
      {"ClearThenLongOutputJumpsOnlyToPrompts",
       shell_command("echo one", "one\r\n") + shell_command("echo two", "two\r\n") +
           shell_command("clear; seq 30", clear + numbers(30)) + shell_command("a", eight) +
           shell_command("b", eight) + shell_command("c", eight) + "\x1b]133;A\a$ ",
       {30, 39, 48, 57},
       {std::nullopt, std::nullopt, std::nullopt, 30, 39, 48},
       {std::nullopt, std::nullopt, std::nullopt, 31, 40, 49},
       {9, 18}},
      // The cursor stays on line 13 of 14, the history holds 4 lines: the
      // prompts on lines 0 and 2 stay with it, those on the screen go.
      {"BareEraseDisplayKeepsThePromptsInTheHistory",
       six_commands + shell_command("printf", "\x1b[2J") + "\x1b]133;A\a$ ",
       {0, 2, 13},
       {0, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {1, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {2, 4}},
      // CSI 3 J alone, sent from line 13 of 14: lines 0 to 3 were the
      // history.
      {"EraseSavedLinesDropsTheHistorysPrompts",
       six_commands + shell_command("clear -x", "\x1b[3J") + "\x1b]133;A\a$ ",
       {4, 6, 8, 10, 12, 13},
       {std::nullopt, std::nullopt, 4, 6, 8, 10, 12},
       {std::nullopt, std::nullopt, 5, 7, 9, 11, 13},
       {}},
      {"HardResetForgetsTheScreensPrompts",
       shell_command("echo one", "one\r\n") + shell_command("reset", "\x1b" "c") + "\x1b]133;A\a$ ",
       {0},
       {std::nullopt, std::nullopt},
       {std::nullopt, std::nullopt},
       {}},
      // A full-screen program erases its own screen, not the shell's.
      {"AlternateScreenEraseLeavesThePrompts",
       shell_command("echo one", "one\r\n") + shell_command("vi", "\x1b[?1049h\x1b[2J\x1b[3Jx\x1b[?1049l") +
           "\x1b]133;A\a$ ",
       {0, 2, 3},
       {0, 2},
       {1, 3},
       {}},
      // A shell redrawing its prompt in place erases below it without
      // sending its prompt mark again: the mark stays.
      {"ShellRedrawingItsPromptKeepsItsMark",
       shell_command("echo one", "one\r\n") + "\x1b]133;A\a$ ls\r\x1b[J$ ls -l",
       {0, 2},
       {0},
       {1},
       {}},
  };
  for (const Case& c : cases) {
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byte_by_byte ? " fed a byte at a time" : ""));
      // As the PTY thread feeds a pane: the output scanner, then the core;
      // the messages of every call to the pane in order.
      vt::Term term({80, 10}, vt::Options{}, [](vt::Event&&) {});
      vt::Parser parser;
      OutputScanner scanner;
      ImageRegistry images = image_registry(8.0f, 16.0f, true);
      std::vector<PaneMsg> batch;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.output.data());
      const std::size_t step = byte_by_byte ? 1 : c.output.size();
      for (std::size_t at = 0; at < c.output.size(); at += step) {
        PtyOutput out = process_pty_output(term, parser, scanner, images,
                                           std::span(bytes + at, std::min(step, c.output.size() - at)));
        ASSERT_EQ(out.consumed, std::min(step, c.output.size() - at));
        for (PaneMsg& m : out.messages) batch.push_back(std::move(m));
      }
      auto pane = make_idle_pane();
      dispatch(pane, std::move(batch));

      const TerminalPane& p = read(pane);
      EXPECT_EQ(p.prompt_lines, c.prompts);
      MaybeLines record_prompts;
      MaybeLines record_starts;
      for (const CommandRecord& r : p.command_log.records) {
        record_prompts.push_back(r.prompt_line);
        record_starts.push_back(r.start_line);
      }
      EXPECT_EQ(record_prompts, c.record_prompts);
      EXPECT_EQ(record_starts, c.record_starts);
      // The newest prompt is the next command's.
      EXPECT_EQ(p.command_log.pending_prompt_line, c.prompts.back());
      std::vector<std::size_t> jumps;
      std::size_t at = 0;
      while (const auto next = prompt_up_offset(p.prompt_lines, term.dropped_lines(), term.history_size(), at))
        jumps.push_back(at = *next);
      EXPECT_EQ(jumps, c.jumps_up);
    }
  }
}

}  // namespace
}  // namespace zelta::terminal

namespace zelta::terminal {
namespace {

// The text of an absolute line, or "<gone>" when it left the grid.
std::string line_text(vt::Locked<vt::Term>& term, std::uint64_t line) {
  return term.with_lock([line](vt::Term& t) -> std::string {
    const auto grid = grid_line_of(line, t.dropped_lines(), t.history_size());
    if (!grid || *grid < -static_cast<std::int64_t>(t.history_size()) || *grid >= t.lines()) return "<gone>";
    return vt::row_text(t, static_cast<int>(*grid), 0, t.cols() - 1);
  });
}

class ShellChildTest : public PaneTest {
 protected:
  template <class E>
  std::size_t count() {
    std::size_t n = 0;
    for (const TerminalEvent& e : log().events) n += std::holds_alternative<E>(e) ? 1 : 0;
    return n;
  }
  template <class E>
  std::vector<E> events() {
    std::vector<E> out;
    for (const TerminalEvent& e : log().events)
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }
};

TEST_F(ShellChildTest, MarksPrintedByAShellMakeTheLogAndReadTheTypedCommandOffTheGrid) {
  zelta::test::TempDir dir;
  // 40 empty lines put the prompt on absolute line 40 with 17 lines of
  // scrollback above a 24-line screen.
  const std::string script = "cd '" + dir.path().string() + "' || exit 1\n" + R"(
i=0; while [ $i -lt 40 ]; do echo; i=$((i+1)); done
printf '\033]7;file://localhost/tmp\007'
printf '\033]133;A\007$ \033]133;B\007echo typed\r\n\033]133;C\007'
echo typed
printf '\033]133;D;3\007'
printf '\033]133;A\007$ \033]133;C;cmdline=second one\007\033]133;D\007'
printf '\033]133;A\007$ \033]133;B\007 echo private\r\n\033]133;C;cmdline_url=\007\033]133;D;0\007'
read x
printf '\033[?1049h\033]133;A\007\033]133;C;cmdline=alt\007\033]133;D;0\007\033[?1049l'
printf '\033]777;notify;T;$(touch x)\007'
printf 'done\n'
exec cat
)";
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", script});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  // The alternate-screen part waits, so the grid read of the first command
  // happens on the primary screen.
  ASSERT_TRUE(t.run_until([&] { return count<terminal_event::CommandFinished>() == 3; }, test::deadline));
  send_input(*read(pane).pty, "\r");
  ASSERT_TRUE(wait_for_screen(*term, "done"));
  ASSERT_TRUE(t.run_until([&] { return count<terminal_event::Notification>() == 1; }, test::deadline));

  const TerminalPane& p = read(pane);
  ASSERT_EQ(p.command_log.records.size(), 3u);
  const CommandRecord& first = p.command_log.records[0];
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.prompt_line, 40u);
  EXPECT_EQ(first.start_line, 41u);
  EXPECT_EQ(first.command_line, "echo typed");
  EXPECT_EQ(first.cwd, "/tmp");
  EXPECT_EQ(first.exit_code, 3);
  const CommandRecord& second = p.command_log.records[1];
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(second.command_line, "second one");
  EXPECT_FALSE(second.exit_code.has_value());
  // A line the shell keeps out of its history (the empty command line) is
  // not read off the grid either: the history, the status bar and the
  // notifications showed a secret typed with a leading space.
  EXPECT_FALSE(p.command_log.records[2].command_line.has_value());
  EXPECT_EQ(p.prompt_lines, (std::vector<std::uint64_t>{40, 42}));
  EXPECT_EQ(count<terminal_event::CommandStarted>(), 3u);
  const auto finished = events<terminal_event::CommandFinished>();
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[2].title.find("private"), std::string::npos);
  EXPECT_EQ(finished[0].title, "echo typed");
  EXPECT_EQ(finished[0].exit_code, 3);
  EXPECT_EQ(finished[1].title, "second one");
  EXPECT_FALSE(finished[1].exit_code.has_value());
  // Program text arrives as it was sent, and nothing ran it.
  const auto notes = events<terminal_event::Notification>();
  EXPECT_EQ(notes[0].title, "T");
  EXPECT_EQ(notes[0].body, "$(touch x)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST_F(ShellChildTest, LogSettingsTrackAndMaxEntries) {
  const std::string script = R"(
printf '\033]133;A\007\033]133;C;cmdline=one\007\033]133;D;0\007'
printf '\033]133;A\007\033]133;C;cmdline=two\007\033]133;D;0\007'
printf 'done\n'; exec cat
)";
  auto newest_only = make_pane(std::vector<std::string>{"/bin/sh", "-c", script},
                               test::test_config([](config::Config& c) { c.commands.max_entries = 0; }));
  ASSERT_TRUE(t.run_until([&] { return count<terminal_event::CommandFinished>() == 2; }, test::deadline));
  ASSERT_EQ(read(newest_only).command_log.records.size(), 1u);
  EXPECT_EQ(read(newest_only).command_log.records[0].id, 2u);
  EXPECT_EQ(read(newest_only).command_log.records[0].command_line, "two");

  auto untracked = make_pane(std::vector<std::string>{"/bin/sh", "-c", script},
                             test::test_config([](config::Config& c) { c.commands.track = false; }));
  auto term = term_of(untracked);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(t.run_until([&] { return read(untracked).prompt_lines.size() == 1 && test::screen(*term).find("done") != std::string::npos; },
                          test::deadline));
  t.run_until_idle();
  EXPECT_TRUE(read(untracked).command_log.records.empty());
  EXPECT_EQ(count<terminal_event::CommandFinished>(), 2u);
  EXPECT_EQ(count<terminal_event::CommandStarted>(), 2u);
}

TEST_F(ShellChildTest, PositionsStayRightInAFullScrollbackAfterClearAndAfterNarrowing) {
  // With history + screen line alone every prompt past the first 73 lines
  // got the same number, and the start lines read other commands' output
  // (issue 19).
  const std::string script = R"(
i=1; while [ $i -le 200 ]; do
  printf '\033]133;A\007$ \033]133;C\007'
  echo "out $i with a tail long enough to wrap at forty columns"
  printf '\033]133;D;0\007'
  i=$((i+1))
done
printf 'done\n'; read x; printf '\033[3Jcleared\n'; exec cat
)";
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", script},
                        test::test_config([](config::Config& c) { c.shell.scrollback = 50; }));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(t.run_until([&] { return count<terminal_event::CommandFinished>() == 200; }, test::deadline));

  auto check = [&](const char* when, std::size_t prompts) {
    SCOPED_TRACE(when);
    const TerminalPane& p = read(pane);
    ASSERT_EQ(p.prompt_lines.size(), prompts);
    for (std::size_t i = 1; i < p.prompt_lines.size(); ++i) ASSERT_GT(p.prompt_lines[i], p.prompt_lines[i - 1]);
    const CommandRecord& newest = p.command_log.records.back();
    ASSERT_TRUE(newest.start_line.has_value());
    EXPECT_EQ(newest.prompt_line, newest.start_line);
    EXPECT_NE(line_text(*term, *newest.start_line).find("out 200 "), std::string::npos)
        << line_text(*term, *newest.start_line);
    EXPECT_EQ(line_text(*term, p.prompt_lines.back()), line_text(*term, *newest.start_line));
  };
  check("full scrollback", 200);
  send_input(*read(pane).pty, "\r");
  ASSERT_TRUE(wait_for_screen(*term, "cleared"));
  // The Enter echoed for `read` scrolled the screen by one line, leaving
  // the prompts of commands 180 to 200 above "done"; those in the history
  // went with it, once the pane hears of it.
  ASSERT_TRUE(t.run_until([&] { return read(pane).prompt_lines.size() < 200; }, test::deadline));
  check("after CSI 3 J", 21);

  // What the grid host does when the window narrows.
  const MeasuredGrid narrow{40, 24, 8.0f, 17.0f, 1.0f};
  std::optional<TerminalResize> resized = resize_terminal(*term, narrow);
  ASSERT_TRUE(resized.has_value());
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) {
    remap_shell_lines(p, resized->map, resized->dropped_before, resized->dropped_after);
  });
  const std::size_t kept = read(pane).prompt_lines.size();
  EXPECT_LT(kept, 200u);  // lines the narrower history could not hold are gone
  const CommandRecord& newest = read(pane).command_log.records.back();
  ASSERT_TRUE(newest.start_line.has_value());
  EXPECT_NE(line_text(*term, *newest.start_line).find("out 200 "), std::string::npos)
      << line_text(*term, *newest.start_line);
  EXPECT_EQ(line_text(*term, read(pane).prompt_lines.back()), line_text(*term, *newest.start_line));
}

}  // namespace
}  // namespace zelta::terminal
