// The file tree's events and the status bar's git summary in a root view on
// the headless back end, with real bash and zsh in a pty and a temporary
// HOME: the tree following the shell, cd from the tree into an idle shell
// (typed, or through the integration's request) and never into a busy one.

#include <sys/stat.h>

#include <chrono>

#include "markdown/page.hpp"
#include "markdown/preview.hpp"
#include "actions_fixture.hpp"
#include "terminal/mod/dispatch.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;
namespace tev = tree::tree_event;

class TreeEventsTest : public ActionsTest {
 protected:
  void open_shell(const std::string& shell, bool integration, bool follow_cwd = true) {
    config::Config config;
    config.shell.program = shell;
    config.shell.integration = integration;
    config.tree.follow_cwd = follow_cwd;
    open(std::move(config), std::nullopt, {1280, 800}, std::nullopt);
    // The shell is at its prompt once its directory is known, and its line
    // editor takes keys once it has switched bracketed paste on (zsh drops
    // what comes before).
    ASSERT_TRUE(t_.run_until([&] { return pane(focused()).cwd == home().string(); }, 30s));
    ASSERT_TRUE(t_.run_until(
        [&] {
          const auto& pty = pane(focused()).pty;
          return pty && pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); });
        },
        30s));
  }
  void tree_emits(tree::FileTreeEvent event) {
    root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) { t.emit_event(event, cx); });
    t_.run_until_idle();
  }
  bool wait_for_text(const fs::path& file, const std::string& text) {
    return t_.run_until([&] { return fs::exists(file) && read_text(file) == text; }, 30s);
  }
  bool has_toast(std::string_view text) {
    for (const Toast& toast : root().toasts())
      if (toast.text == text) return true;
    return false;
  }
  // A stand-in shell named `name` that records what it reads in
  // recorded(); its prompts are the marks a test hands the pane.
  void open_recording_shell(std::string_view name) {
    const fs::path shell = home() / "bin" / name;
    fs::create_directories(shell.parent_path());
    std::ofstream(shell) << "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004h'\nexec 3<&0\ncat <&3 > \"$HOME/got.bin\" &\nwait\n";
    fs::permissions(shell, fs::perms::owner_all);
    open_shell(shell.string(), true);
  }
  fs::path recorded() { return home() / "got.bin"; }
  std::size_t cd_triggers() {
    const std::string text = fs::exists(recorded()) ? read_text(recorded()) : "";
    std::size_t n = 0;
    for (std::size_t at = text.find("\x1b[9001~"); at != std::string::npos; at = text.find("\x1b[9001~", at + 1)) ++n;
    return n;
  }
  void shell_mark(PaneId id, terminal::ShellMark m) {
    auto p = root().pane(id);
    ASSERT_TRUE(p.has_value());
    p->update(t_.app(), [&](terminal::TerminalPane& pane, ui::Context<terminal::TerminalPane>& cx) {
      terminal::handle_terminal_event(pane, {terminal::pane_msg::Shell{std::move(m)}}, cx);
    });
    t_.run_until_idle();
  }
};

TEST_F(TreeEventsTest, CdHereReachesAnIdleShell) {
  struct Case {
    const char* shell;
    bool integration;
  };
  for (const Case c : {Case{"/bin/bash", false}, Case{"/bin/bash", true}, Case{"/bin/zsh", false}, Case{"/bin/zsh", true}}) {
    SCOPED_TRACE(std::string(c.shell) + (c.integration ? " integrated" : " plain"));
    fs::create_directories(home() / "my dir");
    fs::remove(home() / "pwd.txt");
    open_shell(c.shell, c.integration);
    // Text typed but not entered never runs: the typed cd made it
    // "touch X1 X2cd '…'". zsh's widget leaves it on the line, so the next
    // command empties the line first.
    type_into(focused(), "touch X1 X2");
    tree_emits(tev::CdHere{(home() / "my dir").string()});
    type_into(focused(), "\x05\x15pwd > ~/pwd.txt\r");
    EXPECT_TRUE(wait_for_text(home() / "pwd.txt", (home() / "my dir").string() + "\n"));
    for (const fs::path& dir : {home(), home() / "my dir"})
      for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("X")) << entry.path();
  }
}

TEST_F(TreeEventsTest, CdHereNeverTypesIntoABusyPane) {
  // Issue 32: the cd command was typed into whatever ran; an editor's
  // normal mode took "cd '…'" as keys. A program reading the terminal
  // (cat, writing what it gets to a file) must receive nothing.
  for (const bool integration : {false, true}) {
    SCOPED_TRACE(integration ? "integrated" : "plain");
    open_shell("/bin/bash", integration);
    const PaneId id = focused();
    type_into(id, "cat > ~/typed.txt\r");
    ASSERT_TRUE(t_.run_until(
        [&] { return with_root([&](Zelta& r, ui::Window&, Zelta::Cx& cx) { return r.pane_busy(id, cx.app()); }).value_or(false); },
        30s));
    tree_emits(tev::CdHere{(home()).string()});
    tree_emits(tev::RootPicked{(home()).string()});
    EXPECT_TRUE(has_toast(busy_cd_notice));
    type_into(id, "\x04");  // EOF: cat ends and its file is complete
    type_into(id, "echo done > ~/done.txt\r");
    ASSERT_TRUE(wait_for_text(home() / "done.txt", "done\n"));
    EXPECT_EQ(read_text(home() / "typed.txt"), "");
    fs::remove(home() / "done.txt");
  }
}

// bash runs the line a cd trigger accepts with the terminal's echo back on:
// a second "cd here" before its next prompt showed as "^[[9001~" in the
// pane, and so did one before its first prompt (a slow ~/.bashrc), since
// the trigger is not bound yet. The pane's "bash" here is a stand-in that
// records what it reads; its prompts are marks handed to the pane.
TEST_F(TreeEventsTest, CdRequestsBeforeBashsNextPromptSendOneTrigger) {
  open_recording_shell("bash");
  const fs::path got = recorded();
  const PaneId id = focused();
  const auto requested = [&] {
    return read_text(home() / ".cache/zelta/cd" / std::string(pane(id).pty->session()));
  };

  // Before the first prompt nothing is sent; the first prompt sends the
  // trigger for the last request.
  tree_emits(tev::CdHere{(home() / "early").string()});
  tree_emits(tev::CdHere{(home() / "a").string()});
  type_into(id, "Z");  // everything sent before it has been read once it arrives
  ASSERT_TRUE(t_.run_until([&] { return fs::exists(got) && read_text(got).ends_with("Z"); }, 30s));
  EXPECT_EQ(cd_triggers(), 0u);
  shell_mark(id, terminal::shell_mark::PromptStart{});
  ASSERT_TRUE(t_.run_until([&] { return cd_triggers() == 1; }, 30s));
  EXPECT_EQ(requested(), (home() / "a").string());

  // Requests until the prompt after the accepted line wait for it.
  tree_emits(tev::CdHere{(home() / "b").string()});
  tree_emits(tev::CdHere{(home() / "c").string()});
  type_into(id, "X");
  ASSERT_TRUE(t_.run_until([&] { return read_text(got).ends_with("X"); }, 30s));
  EXPECT_EQ(cd_triggers(), 1u);
  EXPECT_FALSE(has_toast(busy_cd_notice));

  // The prompt bash redraws as the widget returns is still before the
  // accepted line runs; the prompt after the line's end sends the trigger
  // for the last request.
  shell_mark(id, terminal::shell_mark::PromptStart{});
  type_into(id, "Y");
  ASSERT_TRUE(t_.run_until([&] { return read_text(got).ends_with("Y"); }, 30s));
  EXPECT_EQ(cd_triggers(), 1u);
  shell_mark(id, terminal::shell_mark::CommandEnd{0});
  shell_mark(id, terminal::shell_mark::PromptStart{});
  ASSERT_TRUE(t_.run_until([&] { return cd_triggers() == 2; }, 30s));
  EXPECT_EQ(requested(), (home() / "c").string());
}

// zsh's cd widget starts programs (a chpwd hook's, the request's rm, the
// prompt's git), each holding the terminal while the shell sits at its
// prompt: "-" pressed again meanwhile in the drawer said "can't cd there:
// the shell is busy" and dropped the press. A request made then waits for
// the widget's end and the last one goes; here a chpwd hook that sleeps
// holds the terminal.
TEST_F(TreeEventsTest, CdRequestsWhileZshsWidgetRunsWaitForIt) {
  fs::create_directories(home() / "a/b/c");
  write_text(home() / ".zshrc", "chpwd() { command sleep 1; }\n");
  open_shell("/bin/zsh", true);
  const PaneId id = focused();
  const auto busy = [&] {
    return with_root([&](Zelta& r, ui::Window&, Zelta::Cx& cx) { return r.pane_busy(id, cx.app()); }).value_or(false);
  };
  tree_emits(tev::RootPicked{(home() / "a").string()});
  ASSERT_TRUE(t_.run_until(busy, 30s)) << "the hook's sleep holds the terminal";
  tree_emits(tev::RootPicked{(home() / "a/b").string()});
  tree_emits(tev::RootPicked{(home() / "a/b/c").string()});
  EXPECT_FALSE(has_toast(busy_cd_notice));
  EXPECT_TRUE(t_.run_until([&] { return pane(id).cwd == (home() / "a/b/c").string(); }, 30s));
  EXPECT_FALSE(has_toast(busy_cd_notice));
  // The shell took the trigger as a key, never as typed text.
  type_into(id, "pwd > ~/pwd.txt\r");
  EXPECT_TRUE(wait_for_text(home() / "pwd.txt", (home() / "a/b/c").string() + "\n"));
}

// zsh's cd widget prints no command-start mark: one seen while a trigger
// waits for its answer is the user's command, entered as the trigger went
// (the widget did not run). A request made meanwhile waited for the next
// command end, that command's, and the shell changed folder when it ended,
// minutes later maybe. It is dropped, with the busy notice. The pane's
// "zsh" here is a stand-in that records what it reads; its marks are
// handed to the pane.
TEST_F(TreeEventsTest, AZshCommandStartedAsACdTriggerWentDropsTheRequestWaitingForIt) {
  open_recording_shell("zsh");
  const fs::path got = recorded();
  const PaneId id = focused();
  ASSERT_TRUE(pane(id).integrated_shell == prompt::Shell::Zsh);
  shell_mark(id, terminal::shell_mark::PromptStart{});
  tree_emits(tev::CdHere{(home() / "a").string()});
  ASSERT_TRUE(t_.run_until([&] { return cd_triggers() == 1; }, 30s));
  tree_emits(tev::CdHere{(home() / "b").string()});
  shell_mark(id, terminal::shell_mark::CommandStart{std::nullopt});
  EXPECT_TRUE(has_toast(busy_cd_notice));
  shell_mark(id, terminal::shell_mark::CommandEnd{0});
  shell_mark(id, terminal::shell_mark::PromptStart{});
  type_into(id, "Z");  // everything sent before it has been read once it arrives
  ASSERT_TRUE(t_.run_until([&] { return fs::exists(got) && read_text(got).ends_with("Z"); }, 30s));
  EXPECT_EQ(cd_triggers(), 1u);
}

TEST_F(TreeEventsTest, ANameWithAControlCharacterIsRefused) {
  open_shell("/bin/bash", false);
  tree_emits(tev::CdHere{(home() / "bad\nname").string()});
  EXPECT_TRUE(has_toast(control_cd_notice));
  EXPECT_FALSE(has_toast(busy_cd_notice));
}

// A reveal (a path clicked, the finder) of an entry the tree shows no row
// for, a name a .ignore file leaves out or a hidden one while hidden
// entries are not shown, ended without a word, as if nothing happened.
TEST_F(TreeEventsTest, RevealingWhatTheTreeDoesNotShowSaysWhy) {
  const fs::path proj = home() / "proj";
  write_text(proj / "sub/.ignore", "*.log\n");
  for (const char* f : {"sub/x.log", ".env", ".cache/c.txt", "plain.txt", ".DS_Store", "other/new.txt"})
    write_text(proj / f, "");
  open();
  emit(focused(), ev::CwdChanged{proj.string()});
  ASSERT_TRUE(t_.run_until([&] { return root().file_tree().rows().size() == 3; }));
  struct Case {
    const char* path;
    std::string says;  // empty: revealed
  };
  const std::string hidden = " is hidden: Shift+I in the tree shows hidden entries";
  // The .ignore case twice: its folder not listed yet, then listed.
  for (const Case& c : {Case{"sub/x.log", "x.log is left out of the tree by a .ignore file"},
                        Case{"sub/x.log", "x.log is left out of the tree by a .ignore file"},
                        Case{".env", ".env" + hidden}, Case{".cache/c.txt", ".cache" + hidden},
                        Case{".DS_Store", ".DS_Store is a name the tree never lists"}, Case{"plain.txt", ""}}) {
    SCOPED_TRACE(c.path);
    const std::size_t before = root().toasts().empty() ? 0 : root().toasts().back().id + 1;
    auto new_toasts = [&] {
      std::vector<std::string> out;
      for (const Toast& t : root().toasts())
        if (t.id >= before) out.push_back(t.text);
      return out;
    };
    root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
      t.reveal_path((proj / c.path).string(), cx);
    });
    if (c.says.empty()) {
      ASSERT_TRUE(t_.run_until([&] {
        const auto& tree = root().file_tree();
        return tree.selected() < tree.rows().size() && tree.rows()[tree.selected()].path == (proj / c.path).string();
      }));
      EXPECT_TRUE(new_toasts().empty());
    } else {
      EXPECT_TRUE(t_.run_until([&] { return new_toasts() == std::vector<std::string>{c.says}; }))
          << testing::PrintToString(new_toasts());
    }
  }

  // A listing read before the file was made lacks it with no .ignore file
  // to blame: the notice names no cause it does not know.
  const std::size_t before = root().toasts().back().id + 1;
  root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
    t.reveal_path((proj / "other/new.txt").string(), cx);
    t.apply_listing((proj / "other").string(), tree::DirListing{}, cx);
  });
  t_.run_until_idle();
  ASSERT_FALSE(root().toasts().empty());
  EXPECT_EQ(root().toasts().back().id, before);
  EXPECT_EQ(root().toasts().back().text, "new.txt is not listed in the tree");
}

TEST_F(TreeEventsTest, InsertPathAndFocusTerminalGiveThePaneTheKeys) {
  open_shell("/bin/bash", false);
  for (const bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert path" : "focus terminal");
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_tree(w, cx); });
    ASSERT_TRUE(window().is_focused(root().tree_focus().id()));
    if (insert) {
      tree_emits(tev::InsertPath{(home() / "a b.txt").string(), false});
    } else {
      tree_emits(tev::FocusTerminal{});
    }
    EXPECT_TRUE(window().is_focused(pane(focused()).focus.id()));
  }
  // The inserted path was typed at the prompt, quoted, relative to the shell.
  type_into(focused(), "\x01" "printf '%s' > ~/typed.txt \r");
  EXPECT_TRUE(wait_for_text(home() / "typed.txt", "a b.txt"));
}

TEST_F(TreeEventsTest, TheTreeFollowsTheShellOnlyWithFollowCwd) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "following" : "not following");
    fs::create_directories(home() / "sub");
    open_shell("/bin/bash", true, follow);
    ASSERT_EQ(root().file_tree().root(), home().string());
    type_into(focused(), "cd sub\r");
    ASSERT_TRUE(t_.run_until([&] { return pane(focused()).cwd == (home() / "sub").string(); }, 30s));
    t_.run_until_idle();
    EXPECT_EQ(root().file_tree().root(), follow ? (home() / "sub").string() : home().string());
    // A new root reaches every pane through RootChanged.
    EXPECT_EQ(pane(focused()).tree_root, root().file_tree().root());
  }
}

// "c" on a folder makes it the tree's root and asks the shell to cd there.
// A shell in the middle of a command of several lines, or running a
// program, drops the request and stays: the tree stayed at the folder all
// the same, showing a directory the shell was not in.
TEST_F(TreeEventsTest, ARootPickedForACdTheShellDroppedGoesBackToTheShell) {
  struct Case {
    const char* name;
    const char* typed;
    bool full_disk = false;
  };
  // On a full disk the request could not be written, and a "cd '…'" line
  // was typed instead: it became a line of the loop being written.
  for (const Case c : {Case{"continuation prompt", "for i in 1; do\r"}, Case{"program", "cat > /dev/null\r"},
                       Case{"continuation prompt, full disk", "for i in 1; do\r", true}}) {
    SCOPED_TRACE(c.name);
    fs::create_directories(home() / "sub");
    open_shell("/bin/bash", true);
    install_default_keys();
    ASSERT_TRUE(t_.run_until([&] {
      for (const auto& row : root().file_tree().rows())
        if (row.path == (home() / "sub").string()) return true;
      return false;
    }));
    type_into(focused(), c.typed);
    if (std::string_view(c.typed).starts_with("cat")) {
      const PaneId id = focused();
      ASSERT_TRUE(t_.run_until(
          [&] { return with_root([&](Zelta& r, ui::Window&, Zelta::Cx& cx) { return r.pane_busy(id, cx.app()); }).value_or(false); },
          30s));
    } else {
      // bash's continuation prompt, "> ", on a line of its own.
      ASSERT_TRUE(t_.run_until(
          [&] {
            return pane(focused()).pty->term().with_lock([](vt::Term& t) {
              for (int line = 0; line < t.lines(); ++line)
                if (vt::row_text(t, line, 0, t.cols() - 1) == ">") return true;
              return false;
            });
          },
          30s));
    }
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_tree(w, cx); });
    root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
      for (std::size_t i = 0; i < t.rows().size(); ++i)
        if (t.rows()[i].path == (home() / "sub").string()) t.select_row(i, cx);
    });
    {
      std::optional<zelta::test::ScopedFileSizeLimit> full;
      if (c.full_disk) full.emplace(0);
      keys("c");
    }
    ASSERT_TRUE(t_.run_until([&] { return has_toast(c.full_disk ? unwritten_cd_notice : busy_cd_notice); }, 30s));
    t_.run_until_idle();
    EXPECT_EQ(root().file_tree().root(), home().string());
    EXPECT_EQ(pane(focused()).cwd, home().string());
    const std::string screen =
        pane(focused()).pty->term().with_lock([](vt::Term& t) { return vt::screen_text(t, {.scrollback = true}); });
    EXPECT_EQ(screen.find("cd '"), std::string::npos) << screen;
  }
}

// Ctrl+Shift+V is bound everywhere, and while the tree's filter was being
// typed it reached no field: the paste was dropped without a word.
TEST_F(TreeEventsTest, APasteGoesIntoTheTreesFilterAsIntoAnyField) {
  write_text(home() / "alpha.txt", "");
  write_text(home() / "beta.txt", "");
  open();
  install_default_keys();
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_tree(w, cx); });
  root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx&) {
    t.set_input_mode(tree::TreeInputMode{tree::TreeInputKind::Filter, {}});
  });
  t_.app().write_clipboard(ui::ClipboardItem::text("be\tta"));
  keys("ctrl-shift-v");
  EXPECT_EQ(root().file_tree().filter().text, "be ta");
  t_.app().write_clipboard(ui::ClipboardItem::text("ta"));
  keys("backspace backspace backspace ctrl-shift-v");
  EXPECT_EQ(root().file_tree().filter().text, "beta");
  ASSERT_EQ(root().file_tree().rows().size(), 1u);
  EXPECT_EQ(root().file_tree().rows()[0].path, (home() / "beta.txt").string());
}

TEST_F(TreeEventsTest, PreviewOpensThePageAtTheTabsWidthOrAToast) {
  open();
  tree_emits(tev::Preview{(home() / "README.md").string()});
  EXPECT_TRUE(has_toast("couldn't render " + (home() / "README.md").string() + " for preview: No such file or directory"));
  EXPECT_EQ(root().workspaces()[0].tabs.size(), 1u);

  // A paragraph long enough to wrap shows the width the page was made at.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  write_text(home() / "README.md", "# Title\n\n" + words + "\n\n```sh\necho hi\n```\n");
  tree_emits(tev::Preview{(home() / "README.md").string()});
  const std::uint64_t tab_columns =
      with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { return root.tab_columns(cx.app()); }).value_or(0);
  ASSERT_EQ(root().workspaces()[0].tabs.size(), 2u);
  EXPECT_EQ(root().workspaces()[0].tabs[1].title, "preview: README.md");
  EXPECT_EQ(pane(focused()).copy_blocks, std::vector<std::string>{"echo hi"});
  const fs::path page = cache() / markdown::preview_file_name((home() / "README.md").string());
  EXPECT_EQ(read_text(page), markdown::render_for_pager(read_text(home() / "README.md"), tab_columns).out);
  EXPECT_NE(read_text(page), markdown::render_for_pager(read_text(home() / "README.md"), tab_columns + 7).out);
}

class GitSummaryTest : public TreeEventsTest {
 protected:
  // An empty .git: Zelta's quick test sees a possible repository and runs
  // the (logging) git, which itself finds none until a test runs git init.
  GitSummaryTest() { fs::create_directories(home() / ".git"); }
  std::size_t summary_runs() const { return git_.summary_reads(); }
  GitLog git_;
};

TEST_F(GitSummaryTest, ReadForTheFocusedShellAndOnlyWhenEnabled) {
  ASSERT_EQ(std::system(("cd '" + home().string() + "' && git init -q -b main").c_str()), 0);
  open_shell("/bin/bash", true);
  ASSERT_TRUE(t_.run_until([&] { return root().git_summary().has_value(); }, 30s));
  EXPECT_EQ(root().git_summary()->branch, "main");
  EXPECT_GT(summary_runs(), 0u);
}

TEST_F(GitSummaryTest, DisabledStatusBarRunsNoSummaryGit) {
  config::Config config;
  config.status_bar.enabled = false;
  open(config);
  emit(focused(), ev::CwdChanged{home().string()});
  t_.advance_clock(3s);
  t_.advance_clock(3s);
  EXPECT_EQ(summary_runs(), 0u);
  EXPECT_FALSE(root().git_summary());
}

TEST_F(GitSummaryTest, OneReadPerWindowInFlight) {
  // Issue 32: every refresh started a read of its own; a slow git piled
  // them up. Three refreshes while one runs start exactly one more. The
  // first read's answer can come back only after this update, so it is
  // still running when the other two ask.
  open();
  t_.run_until_idle();
  const std::size_t before = summary_runs();
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) {
    for (int i = 0; i < 3; ++i) root.on_terminal_event(root.active_pane_id(), ev::CwdChanged{home().string()}, cx);
  });
  t_.run_until_idle();
  EXPECT_EQ(summary_runs(), before + 2);
}

}  // namespace
}  // namespace zelta::app::test
