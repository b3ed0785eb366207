#include "terminal/mod/input_ops.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/proc_info.hpp"
#include "support.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

namespace fs = std::filesystem;
using test::PaneTest;
using test::screen;

TEST(PasteBytesTest, LineEndsBecomeCarriageReturnsAndOtherControlsButTabAreRemoved) {
  struct Case {
    std::string text;
    bool bracketed;
    std::string bytes;
  };
  const Case cases[] = {
      {"a\r\nb\nc", false, "a\rb\rc"},
      {"a\r\nb\nc", true, "\x1b[200~a\rb\rc\x1b[201~"},
      {"\n\r\r\n", false, "\r\r\r"},
      {"x\r", false, "x\r"},
      {"", true, "\x1b[200~\x1b[201~"},
      // The end of a paste inside the text loses its ESC, so it stays text.
      {"\x1b[201~touch PWNED\r", true, "\x1b[200~[201~touch PWNED\r\x1b[201~"},
      {"\x1b\x1b]52;c;eA==\x07", false, "]52;c;eA=="},
      // ^C made the pseudo-terminal interrupt the shell, which dropped the
      // paste, and the lines after it ran; no control but tab is left.
      {"echo one\x03\n\necho ran > f\n", true, "\x1b[200~echo one\r\recho ran > f\r\x1b[201~"},
      {std::string("a\0\x1a\x1c\x13\x15\x17\x04\x08\x7f\tb", 12), false, "a\tb"},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80", true, "\x1b[200~caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80\x1b[201~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paste_bytes(c.text, c.bracketed), c.bytes) << testing::PrintToString(c.text);
  }
}

TEST(PromptPathTextTest, RelativeUnderTheDirectoryQuotedAndControlCharactersRefused) {
  struct Case {
    std::string path;
    std::optional<std::string> cwd;
    bool absolute;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"/home/u/src", "/home/u/src", false, "'.'"},
      {"/home/u/src", "/home/u/src/", false, "'.'"},
      {"/home/u/src/-rf", "/home/u/src", false, "'./-rf'"},
      {"/home/u/src/a b/it's", "/home/u/src", false, "'a b/it'\\''s'"},
      {"/home/u/src/-rf", "/home/u/src", true, "'/home/u/src/-rf'"},
      {"/home/u/srcx/f", "/home/u/src", false, "'/home/u/srcx/f'"},  // components, not characters
      {"/home/u/f", "/home/u/src", false, "'/home/u/f'"},
      {"/home/u/f", std::nullopt, false, "'/home/u/f'"},
      {"/tmp/a\nb", "/tmp", false, std::nullopt},
      {"/tmp/a\x7f", "/tmp", false, std::nullopt},
      {"/tmp/a\u0085", "/tmp", false, std::nullopt},    // C1 control
      {"/tmp/\xff" "a", "/tmp", false, "'\xef\xbf\xbd" "a'"},  // invalid byte shown as U+FFFD
      {"/tmp/\u00e9t\u00e9", "/tmp", false, "'\u00e9t\u00e9'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prompt_path_text(c.path, c.cwd, c.absolute), c.typed) << testing::PrintToString(c.path);
  }
}

class InputOpsTest : public PaneTest {
 protected:
  std::shared_ptr<const config::Config> shell_config(const std::string& shell) {
    return test::test_config([&](config::Config& cfg) {
      cfg.shell.program = "/bin/" + shell;
      cfg.shell.args = shell == "zsh" ? std::vector<std::string>{"-f", "-i"}
                                      : std::vector<std::string>{"--norc", "--noprofile", "-i"};
      cfg.shell.integration = false;
    });
  }

  // Waits until the shell's line editor is ready: it switches bracketed
  // paste on.
  bool wait_for_line_editor(vt::Locked<vt::Term>& term) {
    return t.run_until(
        [&] { return term.with_lock([](vt::Term& tm) { return tm.mode(vt::Mode::BracketedPaste); }); },
        test::deadline);
  }

  template <class F>
  void with(const ui::Entity<TerminalPane>& pane, F f) {
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) { f(p, cx); });
  }

  bool wait_for_file(const fs::path& path) {
    return t.run_until([&] { return fs::exists(path); }, test::deadline);
  }
};

// A non-blank line (the next prompt) below the one holding `text`.
bool prompt_after(const std::string& screen_text, const std::string& text) {
  const std::size_t at = screen_text.find(text);
  if (at == std::string::npos) return false;
  const std::size_t eol = screen_text.find('\n', at);
  return eol != std::string::npos &&
         screen_text.find_first_not_of(" \n", eol) != std::string::npos;
}

bool screen_has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l == line) return true;
  }
  return false;
}

// Measured before the ESC was removed: both shells ran the command, since the
// paste's own end marker closed the bracketed paste early.
TEST_F(InputOpsTest, APastedEndOfPasteRunsNothingInBashOrZsh) {
  for (const std::string shell : {"bash", "zsh"}) {
    SCOPED_TRACE(shell);
    const zelta::test::TempDir dir("zelta-paste");
    auto pane = make_pane(std::nullopt, shell_config(shell), dir.path().string());
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    ASSERT_TRUE(wait_for_line_editor(*term)) << screen(*term);

    with(pane, [](TerminalPane& p, auto& cx) { paste_text(p, "\x1b[201~touch PWNED\r", cx); });
    // Ctrl+C drops the pasted line (and flushes unread input: the command
    // of our own waits for its echo); that command then proves the shell
    // read everything before it.
    ASSERT_TRUE(wait_for_screen(*term, "PWNED")) << screen(*term);
    // zsh holds signals back while it handles input and takes one that came
    // meanwhile just before it waits for the next key, which then acts on it
    // only once that key comes: on a loaded machine the Ctrl+C can come in
    // that gap, so it is sent again until the prompt shows.
    ASSERT_TRUE(zelta::test::poll_until(
        [&] {
          with(pane, [](TerminalPane& p, auto&) { write_to_pty(p, "\x03"); });
          return t.run_until([&] { return prompt_after(screen(*term), "PWNED"); }, std::chrono::seconds(2));
        },
        test::deadline))
        << screen(*term);
    with(pane, [](TerminalPane& p, auto&) { write_to_pty(p, "touch DONE\r"); });
    ASSERT_TRUE(wait_for_file(dir.path() / "DONE")) << screen(*term);
    EXPECT_FALSE(fs::exists(dir.path() / "PWNED")) << screen(*term);
  }
}

TEST_F(InputOpsTest, AnInsertedPathReachesTheCommandAsOneWordInBashAndZsh) {
  for (const std::string shell : {"bash", "zsh"}) {
    SCOPED_TRACE(shell);
    const zelta::test::TempDir dir("zelta-insert");
    std::ofstream(dir.path() / "-it's") << "x";
    auto pane = make_pane(std::nullopt, shell_config(shell), dir.path().string());
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    ASSERT_TRUE(wait_for_line_editor(*term)) << screen(*term);

    with(pane, [&](TerminalPane& p, auto& cx) {
      write_to_pty(p, "printf '%s\\n' ");
      insert_path(p, (dir.path() / "-it's").string(), false, cx);
      write_to_pty(p, "\r");
    });
    EXPECT_TRUE(t.run_until([&] { return screen_has_line(screen(*term), "./-it's"); }, test::deadline))
        << screen(*term);
  }
}

TEST_F(InputOpsTest, ANameWithANewlineGivesTheNoticeAndTypesNothing) {
  auto pane = make_idle_pane();
  with(pane, [](TerminalPane& p, auto& cx) { insert_path(p, "/tmp/a\nb", false, cx); });
  ASSERT_EQ(log().count(10), 1u);
  EXPECT_EQ(std::get<terminal_event::Notice>(log().events.back()).text,
            "not inserted: the name contains control characters");
}

// Issue 30's testers: with vim in the pane, the tree's Y on a file named
// "xggdGZZ" typed the name into vim's normal mode, which emptied the file
// it was editing and saved it. A program other than the shell gets the path
// only as a bracketed paste it asked for; otherwise nothing is typed. The
// stand-in program reads raw bytes into a file.
TEST_F(InputOpsTest, APathGoesToAProgramOnlyAsABracketedPaste) {
  // The program reading raw bytes, as the pane's child itself or as a job
  // of it in a process group of its own whose leader is a shell (a script
  // running vim; the second testers' bypass).
  // Each prints "ready" once its terminal is raw.
  const std::string reader = "stty raw -echo; printf ready; exec cat > in.txt";
  const std::string job = "set -m; sh -c 'stty raw -echo; printf ready; cat > in.txt; true'; true";
  struct Case {
    const char* name;
    std::string command;
    bool bracketed;
    std::string expected;
  };
  const Case cases[] = {
      {"WithoutBracketedPaste", reader, false, "after"},
      {"WithBracketedPaste", "printf '\\033[?2004h'; " + reader, true, "\x1b[200~'/tmp/xggdGZZ' \x1b[201~after"},
      {"AJobLedByAShell", job, false, "after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zelta::test::TempDir dir("zelta-insert-busy");
    auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", c.command}, test::test_config(),
                          dir.path().string());
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    const int master = read(pane).pty->master_fd();
    const pid_t child = read(pane).pty->pid();
    ASSERT_TRUE(t.run_until([&] {
      const auto foreground = os::read_process_info(master);
      const auto group = os::foreground_process_group(master);
      const bool reading = (foreground && foreground->name == "cat") || (group && *group != child);
      return reading && screen(*term).find("ready") != std::string::npos;
    }, test::deadline));
    EXPECT_EQ(term->with_lock([](vt::Term& tm) { return tm.mode(vt::Mode::BracketedPaste); }), c.bracketed);

    const std::size_t notices = log().count(10);
    with(pane, [](TerminalPane& p, auto& cx) {
      insert_path(p, "/tmp/xggdGZZ", true, cx);
      write_to_pty(p, "after");
    });
    EXPECT_EQ(log().count(10), notices + (c.bracketed ? 0 : 1));
    if (!c.bracketed) {
      EXPECT_EQ(std::get<terminal_event::Notice>(log().events.back()).text, "not inserted: the shell is busy");
    }
    EXPECT_TRUE(t.run_until([&] { return zelta::test::slurp(dir.path() / "in.txt").ends_with("after"); },
                            test::deadline));
    EXPECT_EQ(zelta::test::slurp(dir.path() / "in.txt"), c.expected);
  }
}

// Whatever the child reads goes to a file; the terminal's line discipline
// turns CR into LF.
TEST_F(InputOpsTest, PasteWithBroadcastIsEmittedOnceAndWrittenOnce) {
  const zelta::test::TempDir dir("zelta-broadcast");
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "cat > in.txt"}, test::test_config(),
                        dir.path().string());
  with(pane, [](TerminalPane& p, auto& cx) {
    p.broadcast = true;
    paste_text(p, "one\n", cx);
    p.broadcast = false;
    paste_text(p, "two\n", cx);
  });
  ASSERT_EQ(log().count(9), 1u);
  EXPECT_EQ(std::get<terminal_event::BroadcastInput>(log().events.back()).bytes, "one\r");
  // The other panes paste the text by their own programs' modes.
  EXPECT_EQ(std::get<terminal_event::BroadcastInput>(log().events.back()).pasted, "one\n");
  EXPECT_TRUE(t.run_until([&] { return zelta::test::slurp(dir.path() / "in.txt") == "one\ntwo\n"; },
                          test::deadline))
      << zelta::test::slurp(dir.path() / "in.txt");
}

TEST_F(InputOpsTest, PasteAfterTheChildEndedSendsAndBroadcastsNothing) {
  auto pane = make_pane(std::vector<std::string>{"/bin/true"});
  ASSERT_TRUE(wait_for_exit(pane));
  const std::size_t before = log().events.size();
  with(pane, [](TerminalPane& p, auto& cx) {
    p.broadcast = true;
    paste_text(p, "x\n", cx);
    insert_path(p, "/tmp", true, cx);
  });
  EXPECT_EQ(log().events.size(), before);
}

TEST_F(InputOpsTest, AReloadReappliesTerminalOptionsOnlyWhenTheyChangedAndAlwaysDropsShapedRows) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "sleep 30"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto scrollback = [&] { return term->with_lock([](vt::Term& tm) { return tm.options().scrollback; }); };
  // A mark the reload would overwrite if it applied the options again.
  term->with_lock([](vt::Term& tm) {
    vt::Options o = tm.options();
    o.scrollback = 7;
    tm.set_options(o);
  });
  with(pane, [](TerminalPane& p, auto&) { p.line_cache->insert(1, nullptr); });

  auto colours_only = test::test_config([](config::Config& c) { c.colors.follow_system = !c.colors.follow_system; });
  with(pane, [&](TerminalPane& p, auto& cx) { apply_pane_config(p, colours_only, test::test_theme(), cx); });
  EXPECT_EQ(scrollback(), 7u);
  EXPECT_EQ(read(pane).line_cache->size(), 0u);
  EXPECT_EQ(read(pane).config, colours_only);

  auto longer = test::test_config([](config::Config& c) { c.shell.scrollback = 123; });
  with(pane, [&](TerminalPane& p, auto& cx) { apply_pane_config(p, longer, test::test_theme(), cx); });
  EXPECT_EQ(scrollback(), 123u);
}

}  // namespace
}  // namespace zelta::terminal
