// What panes report, handled by the root view: real /bin/sh children for
// exits and broadcast, emitted events for the rest.

#include <chrono>

#include "root_fixture.hpp"
#include "terminal/mod/input_ops.hpp"
#include "vt/mode.hpp"
#include "vt/term.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

TEST_F(RootViewTest, ShellExitZeroClosesThePaneThenTheWindow) {
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();
  type_into(second, "exit 0\n");
  ASSERT_TRUE(t_.run_until([&] { return !root().pane(second).has_value(); }));
  EXPECT_EQ(focused(), first);
  EXPECT_TRUE(window_open());
  type_into(first, "exit 0\n");
  ASSERT_TRUE(t_.run_until([&] { return !window_open(); }));
}

TEST_F(RootViewTest, ShellExitOneOrASignalKeepsThePane) {
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();
  type_into(first, "exit 1\n");
  type_into(second, "kill -9 $$\n");
  ASSERT_TRUE(t_.run_until([&] {
    return !pane(first).exit_state.running && !pane(second).exit_state.running;
  }));
  t_.run_until_idle();
  EXPECT_EQ(pane(first).exit_state.code, 1);
  EXPECT_EQ(pane(second).exit_state.code, std::nullopt);
  EXPECT_EQ(root().panes().size(), 2u);
  EXPECT_TRUE(window_open());
}

TEST_F(RootViewTest, CloseRequestedClosesThePane) {
  open();
  split(panes::Right);
  const PaneId second = focused();
  emit(second, ev::CloseRequested{});
  EXPECT_FALSE(root().pane(second).has_value());
  emit(focused(), ev::CloseRequested{});
  EXPECT_FALSE(window_open());
}

// The status bar's git summary is read again when the focused pane's
// directory changes.
class DirectoryChangeTest : public RootViewTest {
 protected:
  // An empty .git: Zelta's quick test sees a possible repository and runs
  // the (logging) git, which itself finds none.
  DirectoryChangeTest() { fs::create_directories(home() / ".git"); }
  GitLog git_;
};

TEST_F(DirectoryChangeTest, DirectoryChangesFollowOnlyTheFocusedPaneButAlwaysSave) {
  fs::create_directories(home() / "a");
  fs::create_directories(home() / "b");
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();
  t_.run_until_idle();
  const auto saves = root().workspace_saves();
  const auto reads = git_.summary_reads();
  emit(first, ev::CwdChanged{(home() / "a").string()});
  EXPECT_EQ(root().workspace_saves(), saves + 1);
  EXPECT_EQ(root().file_tree().root(), home().string());
  EXPECT_EQ(git_.summary_reads(), reads);

  emit(second, ev::CwdChanged{(home() / "b").string()});
  EXPECT_EQ(root().workspace_saves(), saves + 2);
  EXPECT_EQ(root().file_tree().root(), (home() / "b").string());
  EXPECT_EQ(git_.summary_reads(), reads + 1);
  // Every pane learns the tree's new root.
  EXPECT_EQ(pane(first).tree_root, (home() / "b").string());
}

TEST_F(DirectoryChangeTest, WithoutFollowCwdTheTreeStaysButGitRefreshes) {
  fs::create_directories(home() / "a");
  config::Config config;
  config.tree.follow_cwd = false;
  open(config);
  t_.run_until_idle();
  const auto reads = git_.summary_reads();
  emit(focused(), ev::CwdChanged{(home() / "a").string()});
  EXPECT_EQ(root().file_tree().root(), home().string());
  EXPECT_EQ(git_.summary_reads(), reads + 1);
}

TEST_F(RootViewTest, OutputMarksAnotherTabOnceAndNeverTheShownOne) {
  open();
  const PaneId background = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  emit(focused(), ev::Output{});
  EXPECT_FALSE(root().workspaces()[0].tabs[1].activity);
  emit(background, ev::Output{});
  EXPECT_TRUE(root().workspaces()[0].tabs[0].activity);
  emit(background, ev::Output{});
  EXPECT_TRUE(root().workspaces()[0].tabs[0].activity);
  // Showing the tab clears the mark.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.select_tab(0, w, cx); });
  t_.draw(window_.id());
  EXPECT_FALSE(root().workspaces()[0].tabs[0].activity);
}

ev::CommandFinished finished(std::chrono::nanoseconds duration, std::optional<std::int32_t> code) {
  return ev::CommandFinished{duration, code, "make"};
}

TEST_F(RootViewTest, FinishedCommandsNotifyAndMarkWithTheDefaults) {
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();

  // 40 s in the focused pane of the active window: nothing.
  emit(second, finished(40s, 0));
  EXPECT_TRUE(sent_.empty());

  // The same in an inactive window: one, aimed at the pane.
  t_.platform_window(window_.id()).set_active(false);
  t_.run_until_idle();
  emit(second, finished(40s, 0));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].title, "Zelta");
  EXPECT_EQ(sent_[0].body, "✓ make — 40.0s");
  ASSERT_TRUE(sent_[0].target.has_value());
  EXPECT_EQ(root().notification_panes().at(*sent_[0].target), second);
  // A failure in the focused pane of an inactive window is not marked.
  emit(second, finished(2s, 1));
  EXPECT_TRUE(root().pane_highlights().empty());
  t_.platform_window(window_.id()).set_active(true);
  t_.run_until_idle();

  // 2 s failing in the pane without the keys: no notification, a mark for
  // 1.5 s that the task 1.6 s later clears.
  sent_.clear();
  emit(first, finished(2s, 2));
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(root().pane_highlights().count(first), 1u);
  EXPECT_EQ(root().pane_highlights().at(first), t_.app().now() + failure_mark);
  t_.advance_clock(1500ms);
  EXPECT_EQ(root().pane_highlights().size(), 1u);
  t_.advance_clock(100ms);
  EXPECT_TRUE(root().pane_highlights().empty());

  // Without a status a command never counts as failed.
  emit(first, finished(2s, std::nullopt));
  EXPECT_TRUE(root().pane_highlights().empty());
}

TEST_F(RootViewTest, FailureNotifiesWhenOnFailureAlwaysIsOn) {
  config::Config config;
  config.notifications.on_failure_always = true;
  open(config);
  const PaneId first = focused();
  split(panes::Right);
  emit(first, finished(2s, 2));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].body, "✗ make — exit 2 · 2.0s");
  // A right-to-left override in the command is written out, not obeyed on
  // the desktop.
  emit(first, ev::CommandFinished{2s, 2, "echo \u202Egpj.exe"});
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].body, "✗ echo <U+202E>gpj.exe — exit 2 · 2.0s");
}

TEST_F(RootViewTest, ProgramNotificationsPassThroughWithTheirTarget) {
  open();
  const PaneId first = focused();
  emit(first, ev::Notification{std::nullopt, "done"});
  emit(first, ev::Notification{"build", "failed"});
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].title, "Zelta");
  EXPECT_EQ(sent_[0].body, "done");
  EXPECT_TRUE(sent_[0].target.has_value());
  EXPECT_EQ(sent_[1].title, "build");
  EXPECT_GT(*sent_[1].target, *sent_[0].target);
  // Controls and a right-to-left override reached the desktop as they came.
  emit(first, ev::Notification{"t\u202E", "a\x01 b\x7f c\u009B d\u202Eexe.md"});
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2].title, "t<U+202E>");
  EXPECT_EQ(sent_[2].body, "a\u2401 b\u2421 c<U+009B> d<U+202E>exe.md");
}

TEST_F(RootViewTest, NoticesBecomePlainToastsAndRevealOpensTheDrawer) {
  config::Config config;
  config.tree.open_on_startup = false;
  fs::create_directories(home() / "d");
  open(config);
  EXPECT_FALSE(root().drawer_open());
  emit(focused(), ev::Notice{"copied"});
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts()[0].text, "copied");
  EXPECT_FALSE(root().toasts()[0].sticky);
  EXPECT_FALSE(root().toasts()[0].error);
  // Without fading, notices are capped; the sticky error stays.
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) { root.push_error_toast("config error: x"); });
  for (std::size_t i = 0; i < 2 * max_toasts; ++i) emit(focused(), ev::Notice{"n" + std::to_string(i)});
  EXPECT_EQ(root().toasts().size(), max_toasts);
  EXPECT_EQ(root().toasts()[0].text, "config error: x");
  EXPECT_EQ(root().toasts().back().text, "n" + std::to_string(2 * max_toasts - 1));
  emit(focused(), ev::RevealInTree{(home() / "d").string()});
  EXPECT_TRUE(root().drawer_open());
  EXPECT_EQ(root().file_tree().root(), (home() / "d").string());
}

TEST_F(RootViewTest, BroadcastReachesTheTabsOtherLivePanesAndBringsThemToTheBottom) {
  open();
  const PaneId a = focused();
  split(panes::Right);
  const PaneId b = focused();
  split(panes::Right);
  const PaneId c = focused();
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.toggle_broadcast(cx); });
  type_into(c, "exit 3\n");
  ASSERT_TRUE(t_.run_until([&] { return !pane(c).pty.has_value(); }));
  // The other live pane is scrolled back, as a user reading its history.
  type_into(b, "seq 1 300\n");
  auto offset = [&] { return pane(b).pty->term().with_lock([](vt::Term& t) { return t.display_offset(); }); };
  ASSERT_TRUE(t_.run_until([&] {
    return pane(b).pty->term().with_lock([](vt::Term& t) {
      t.scroll_display({vt::Scroll::Kind::Top});
      return t.display_offset() > 100;
    });
  }));
  const fs::path out = home() / "out.txt";
  emit(a, ev::BroadcastInput{"echo $$ >> '" + out.string() + "'\n"});
  EXPECT_EQ(offset(), 0u);
  ASSERT_TRUE(t_.run_until([&] { return fs::exists(out) && read_text(out).ends_with("\n"); }));
  t_.run_until([] { return false; }, 300ms);
  const std::string first_text = read_text(out);
  EXPECT_EQ(std::count(first_text.begin(), first_text.end(), '\n'), 1) << first_text;
  // Without broadcast nothing goes anywhere.
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.toggle_broadcast(cx); });
  emit(a, ev::BroadcastInput{"echo $$ >> '" + out.string() + "'\n"});
  t_.run_until([] { return false; }, 300ms);
  const std::string text = read_text(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// A paste with broadcast on went to the other panes framed for the
// focused pane's program: a shell that had asked for bracketed paste got a
// paste framed for a `cat` and ran its lines at once, and a program that
// had not asked got the markers as text. Each pane now gets the paste as
// if it had been pasted into it.
TEST_F(RootViewTest, ABroadcastPasteIsFramedForEachPanesOwnProgram) {
  open();
  const PaneId plain = focused();
  split(panes::Right);
  const PaneId bracketed = focused();
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.toggle_broadcast(cx); });
  const fs::path plain_out = home() / "plain.txt", bracketed_out = home() / "bracketed.txt";
  // Raw readers, so the bytes reach the files as sent; `cat` creates its
  // file once the terminal is raw.
  type_into(plain, "stty raw -echo; cat > '" + plain_out.string() + "'\n");
  type_into(bracketed, "printf '\\033[?2004h'; stty raw -echo; cat > '" + bracketed_out.string() + "'\n");
  ASSERT_TRUE(t_.run_until([&] {
    return fs::exists(plain_out) && fs::exists(bracketed_out) &&
           pane(bracketed).pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); });
  }));
  for (const PaneId from : {plain, bracketed}) {
    root().pane(from)->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      terminal::paste_text(p, "echo x\n\x1b", pcx);
    });
    t_.run_until_idle();
  }
  const std::string plain_bytes = "echo x\r", bracketed_bytes = "\x1b[200~echo x\r\x1b[201~";
  EXPECT_TRUE(t_.run_until([&] {
    return read_text(plain_out) == plain_bytes + plain_bytes &&
           read_text(bracketed_out) == bracketed_bytes + bracketed_bytes;
  })) << testing::PrintToString(read_text(plain_out)) << "\n" << testing::PrintToString(read_text(bracketed_out));
}

// A command runs from its start mark until its end mark, or until the next
// prompt when the shell sent no end (the pane's log ends it without an
// event), or until the shell itself ends.
TEST_F(RootViewTest, OneTickerRunsWhileAnyCommandRuns) {
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();
  auto log = [&](PaneId id, std::optional<std::uint64_t> current) {
    root().pane(id)->update(t_.app(), [&](terminal::TerminalPane& p, auto&) { p.command_log.current_id = current; });
  };
  auto start = [&](PaneId id) {
    log(id, 1);
    emit(id, ev::CommandStarted{});
  };
  auto finish = [&](PaneId id, std::chrono::nanoseconds took) {
    log(id, std::nullopt);
    emit(id, finished(took, 0));
  };
  auto running = [&](PaneId id) {
    return *with_root([&](Zelta& r, ui::Window&, Zelta::Cx& cx) { return r.command_running(id, cx.app()); });
  };
  start(first);
  EXPECT_TRUE(root().command_ticker_active());
  t_.advance_clock(500ms);
  start(second);
  finish(first, 1s);
  t_.advance_clock(1s);
  EXPECT_TRUE(root().command_ticker_active());  // the second still runs
  finish(second, 2s);
  t_.advance_clock(1s);
  EXPECT_FALSE(root().command_ticker_active());
  // A prompt that comes without an end mark ends the command too.
  start(second);
  EXPECT_TRUE(running(second));
  log(second, std::nullopt);
  EXPECT_FALSE(running(second));
  t_.advance_clock(1s);
  EXPECT_FALSE(root().command_ticker_active());
  // A pane that ends counts as no longer running.
  start(first);
  type_into(first, "exit 3\n");
  ASSERT_TRUE(t_.run_until([&] { return !pane(first).exit_state.running; }));
  EXPECT_FALSE(running(first));
  t_.advance_clock(1s);
  EXPECT_FALSE(root().command_ticker_active());
}

}  // namespace
}  // namespace zelta::app::test
