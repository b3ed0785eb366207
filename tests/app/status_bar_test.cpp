// The status bar's segments over a live root view, the automatic tab
// title, the ssh host patterns, and where the bar and its first chip sit.

#include <chrono>
#include <functional>

#include "app/status_bar.hpp"
#include "config/theme/parse_color.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;
using Kind = StatusSegment::Kind;

// Each case asks for the accent of one host, and nullopt means that no pattern matches. A pattern
// has to cover the whole host, not just its start or some part of it.
TEST(MatchSshHost, FirstMatchingPatternGivesItsAccent) {
  // Each pattern carries one rule: a closing star, a "?" that must take exactly one character,
  // stars that need a retry, two stars in a row that may both take nothing, and an empty pattern
  // that matches only an empty host.
  const std::vector<config::SshHost> hosts{
      {"PROD-*", "#ff0000"}, {"db-?", "#00ff00"}, {"a*b*c", "#0000ff"}, {"web**", "#111111"}, {"", "#222222"}};
  struct Case {
    std::string_view host;
    std::optional<std::string> accent;
  };
  // "db-12" fails because "?" takes the 1 and leaves the 2 over, and "db-" fails because "?" has
  // nothing to take. In "aXbYbZc" the second star has to stretch over "YbZ" to reach the final c,
  // while "aXbYc-" fails on the dash left after it.
  for (const Case& c : {Case{"prod-web", "#ff0000"},  // ASCII letters fold either way
                        Case{"PROD-", "#ff0000"}, Case{"db-1", "#00ff00"}, Case{"db-12", std::nullopt},
                        Case{"db-", std::nullopt}, Case{"aXbYbZc", "#0000ff"},  // the star gives back and retries
                        Case{"aXbYc-", std::nullopt}, Case{"web", "#111111"}, Case{"", "#222222"},
                        Case{"x", std::nullopt}}) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(match_ssh_host(hosts, c.host), c.accent);
  }
  // Only ASCII folds; "?" takes one character, not one byte.
  EXPECT_EQ(match_ssh_host({{"\u00c9*", "#1"}}, "\u00e9t\u00e9"), std::nullopt);
  // In UTF-8 the ö is two bytes, so a matcher that went byte by byte would leave one of them
  // unmatched and find nothing.
  EXPECT_EQ(match_ssh_host({{"h?st", "#1"}}, "h\u00f6st"), "#1");
  EXPECT_EQ(match_ssh_host({}, "prod-web"), std::nullopt);
}

// The tests change the live root's state through edit_pane() or with_root(), then read the title
// or the segments worked out from it. Nothing is cached in the fixture, so each read reflects the
// edits made before it.
class StatusBarTest : public RootViewTest {
 protected:
  template <class F>
  void edit_pane(F f) {
    // The focused pane is looked up at each call, so an edit lands on whichever pane has the focus
    // at that moment, also after a split or a tab switch.
    root().pane(focused())->update(t_.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
      f(p);
    });
  }
  std::string title() {
    return *with_root(
        [](Zelta& root, ui::Window&, Zelta::Cx& cx) { return pane_display_title(root, root.active_tab(), cx.app()); });
  }
  // The git summary is handed in by the test, so no repository is needed; nullopt stands for
  // having none.
  std::vector<StatusSegment> segments(std::optional<GitSummary> git = std::nullopt) {
    return *with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { return status_segments(root, git, cx.app()); });
  }
  // Gives a copy of the first segment of that kind, which outlives the temporary list. An empty
  // result means the bar has no such segment, and that is how the tests check for absence.
  std::optional<StatusSegment> segment(Kind kind, std::optional<GitSummary> git = std::nullopt) {
    for (StatusSegment& s : segments(git))
      if (s.kind == kind) return s;
    return std::nullopt;
  }
  const config::Theme& theme() { return *root().theme(); }
};

// The title is chosen in order: the tab's own title, then the running program, then the last part
// of the directory, then "shell". A shell such as zsh, or -bash with its login dash, doesn't count
// as a program and gives way to the directory.
TEST_F(StatusBarTest, TheTabIsNamedByItsProgramElseItsDirectory) {
  open();
  const std::string home_dir = home().string();
  struct Case {
    std::optional<std::string> program, ssh_host, cwd;
    std::string title;
  };
  // A trailing slash changes nothing: "/src/" still gives "src" and the home directory still gives
  // "~". The root has no last part to show, so it stays "/".
  for (const Case& c : {Case{"vim", std::nullopt, home_dir + "/src", "vim"},
                        Case{"ssh", "prod-web", home_dir, "ssh prod-web"},
                        Case{"zsh", std::nullopt, home_dir + "/src", "src"},
                        Case{"-bash", std::nullopt, home_dir + "/src/", "src"},
                        Case{"zsh", std::nullopt, home_dir, "~"}, Case{"zsh", std::nullopt, home_dir + "/", "~"},
                        Case{"zsh", std::nullopt, "/", "/"}, Case{std::nullopt, std::nullopt, std::nullopt, "shell"},
                        // A line feed in a name would break the one-line tab,
                        // and a direction override would turn the title around.
                        Case{"zsh", std::nullopt, home_dir + "/a\nb", "a\u240ab"},
                        Case{"EVIL\u202Etxt.exe", std::nullopt, home_dir, "EVIL<U+202E>txt.exe"}}) {
    SCOPED_TRACE(c.title);
    edit_pane([&](terminal::TerminalPane& p) {
      // All cases share one pane, so without the reset the case with no program would keep the zsh
      // of the case before it.
      p.foreground.reset();
      if (c.program) p.foreground = os::ForegroundProcess{*c.program, c.ssh_host};
      p.cwd = c.cwd;
    });
    EXPECT_EQ(title(), c.title);
  }
  // A custom title wins over a running program; a tab whose pane is gone
  // is a shell.
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) { const_cast<Tab&>(root.active_tab()).title = "mine"; });
  EXPECT_EQ(title(), "mine");
  // A custom title gets the same treatment as a program or directory name: the line feed becomes
  // its visible symbol, and the zero-width space below becomes its code point.
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) {
    const_cast<Tab&>(root.active_tab()).title = "preview: new\nline.md";
  });
  EXPECT_EQ(title(), "preview: new\u240aline.md");
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) { const_cast<Tab&>(root.active_tab()).title = "a\u200Bb"; });
  EXPECT_EQ(title(), "a<U+200B>b");
  // This tab is never added to the root, and its id belongs to no open pane, so the lookup has to
  // cope with finding nothing.
  Tab orphan(9999);
  EXPECT_EQ(*with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { return pane_display_title(root, orphan, cx.app()); }),
            "shell");
}

TEST_F(StatusBarTest, TheLastFailureShowsUntilACommandSucceedsAndARunningOneShowsItsTime) {
  open();
  const ui::Instant now = t_.app().now();
  // Every record starts 2.5 s before the one reading of the app's clock. A finished one therefore
  // lasted exactly 2.5 s, and a running one shows the same time as long as that clock stands
  // still.
  auto record = [&](std::uint64_t id, std::optional<std::int32_t> code, bool finished) {
    terminal::CommandRecord r;
    r.id = id;
    r.command_line = "make";
    r.started = now - 2500ms;
    if (finished) r.finished = now;
    r.exit_code = code;
    return r;
  };
  EXPECT_FALSE(segment(Kind::Command));
  edit_pane([&](terminal::TerminalPane& p) { p.command_log.records.push_back(record(1, 127, true)); });
  auto failed = segment(Kind::Command);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "\u2717 127 \u00b7 2.5s");
  EXPECT_EQ(failed->color, theme().ansi[1]);

  // The failed record stays in the log; the running command takes its place in the bar because
  // current_id names the new record.
  edit_pane([&](terminal::TerminalPane& p) {
    p.command_log.records.push_back(record(2, std::nullopt, false));
    p.command_log.current_id = 2;
  });
  auto running = segment(Kind::Command);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->text, "\u27f3 make  2.5s");
  EXPECT_EQ(running->color, theme().ansi[4]);
  // Its invisible characters are written out, as the history writes them.
  edit_pane([&](terminal::TerminalPane& p) { p.command_log.records.back().command_line = "echo \u202Egpj.exe"; });
  EXPECT_EQ(segment(Kind::Command)->text, "\u27f3 echo <U+202E>gpj.exe  2.5s");
  edit_pane([&](terminal::TerminalPane& p) { p.command_log.records.back().command_line = "make"; });

  // A command ends with three changes together: a finish time, an exit code and no current id. The
  // failure with code 127 is still in the log, so the segment goes away because the latest command
  // succeeded, not because the log holds no failure.
  edit_pane([&](terminal::TerminalPane& p) {
    p.command_log.records.back().finished = now;
    p.command_log.records.back().exit_code = 0;
    p.command_log.current_id.reset();
  });
  EXPECT_FALSE(segment(Kind::Command)) << "a success clears it";
}

TEST_F(StatusBarTest, TheGitSegmentReadsBranchDirtAheadAndBehind) {
  open();
  const std::string branch = "\ue0a0 main";
  // The counts are ahead, then behind. Zero ahead draws no up arrow, so only the dirty dot and the
  // 3 behind follow the branch; the summary below, 2 ahead and 1 behind, shows both arrows and no
  // dot.
  auto dirty = segment(Kind::Git, GitSummary{"main", 0, 3, true});
  ASSERT_TRUE(dirty);
  EXPECT_EQ(dirty->text, branch + " \u25cf \u21e33");
  EXPECT_EQ(dirty->color, theme().ansi[3]);
  auto clean = segment(Kind::Git, GitSummary{"main", 2, 1, false});
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->text, branch + " \u21e12 \u21e31");
  EXPECT_EQ(clean->color, theme().ansi[2]);
  EXPECT_EQ(segments(GitSummary{"main"}).back().kind, Kind::Git) << "after the spacer, at the far right";
  EXPECT_FALSE(segment(Kind::Git));
}

TEST_F(StatusBarTest, PlaceAndModesInOrder) {
  config::Config config;
  config.ssh.hosts = {{"prod-*", "#ff8800"}, {"bad-*", "not a colour"}};
  open(config);
  split(panes::Right);
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  // Back on the first of two tabs, the index 0 reads as "1/2" in the bar.
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.select_tab(0, w, cx); });
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) {
    Tab& tab = const_cast<Tab&>(root.active_tab());
    tab.broadcast = true;
    // Zooming on the focused pane hides the other one, yet the segment still counts both panes of
    // the tab.
    tab.zoomed = tab.focused;
  });
  edit_pane([&](terminal::TerminalPane& p) {
    p.cwd = (home() / "src").string();
    p.foreground = os::ForegroundProcess{"ssh", "prod-web"};
  });
  std::vector<std::pair<Kind, std::string>> got;
  for (const StatusSegment& s : segments()) got.emplace_back(s.kind, s.text);
  // No command has run and no git summary is given, so neither has a segment and the empty spacer
  // comes last.
  const std::vector<std::pair<Kind, std::string>> want{
      {Kind::Workspace, "workspace 1"}, {Kind::Tab, "1/2"},           {Kind::Directory, "~/src"},
      {Kind::Broadcast, "\u21f6 BROADCAST"}, {Kind::Zoom, "\u2922 zoom \u00b7 2 panes"},
      {Kind::Ssh, "ssh: prod-web"},   {Kind::Spacer, ""}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(segment(Kind::Ssh)->color, config::parse_color("#ff8800").value());
  // An accent that is no colour falls back to magenta.
  edit_pane([&](terminal::TerminalPane& p) { p.foreground = os::ForegroundProcess{"ssh", "bad-host"}; });
  EXPECT_EQ(segment(Kind::Ssh)->color, theme().ansi[5]);
  // A line feed in a directory's or a workspace's name would break the
  // one-line bar; a direction override would turn the rest around.
  edit_pane([&](terminal::TerminalPane& p) { p.cwd = (home() / "new\nline\u202Etxt").string(); });
  EXPECT_EQ(segment(Kind::Directory)->text, "~/new\u240aline<U+202E>txt");
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) {
    const_cast<Workspace&>(root.workspaces().front()).name = "two\nlines\u2066";
  });
  EXPECT_EQ(segment(Kind::Workspace)->text, "two\u240alines<U+2066>");
}

// A long workspace name kept its whole width and pushed the tab chip, the
// directory and the rest past the window's edge. It is cut with "…" at a
// third of the bar; a short one keeps its natural width.
TEST_F(StatusBarTest, ALongWorkspaceNameOrCommandIsCutAndTheChipsBesideItStayInTheBar) {
  config::Config config;
  // painted() searches the whole window by text, so the tree and the tab strip are turned off to
  // keep their texts from being taken for the bar's.
  config.tree.open_on_startup = false;
  config.tabs.enabled = false;
  open(config, std::nullopt, {1000, 600});
  edit_pane([&](terminal::TerminalPane& p) { p.cwd = (home() / "src").string(); });
  const auto painted = [&](const std::function<bool(const std::string&)>& match) -> std::optional<ui::Bounds> {
    // An edit reaches the element records only with a new draw, so each search draws first.
    t_.draw(window_.id());
    for (const ui::ElementRecord& e : t_.elements(window_.id()))
      if (!e.text.empty() && match(e.text)) return e.bounds;
    return std::nullopt;
  };
  const auto is = [](std::string want) { return [want](const std::string& text) { return text == want; }; };
  const auto short_chip = painted(is("workspace 1"));
  ASSERT_TRUE(short_chip);

  std::string name;
  while (name.size() < 190) name += "a long name ";
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) { const_cast<Workspace&>(root.workspaces().front()).name = name; });
  const auto cut = painted([](const std::string& text) { return text.starts_with("a long name") && text.ends_with("…"); });
  ASSERT_TRUE(cut) << "the name is cut with an ellipsis";
  EXPECT_LE(cut->size.width, 1000.0f / 3);
  // The lower bound matters too: the long name must use more room than the short one, not merely
  // be squeezed small.
  EXPECT_GT(cut->size.width, short_chip->size.width);
  for (const std::string& after : {std::string("1/1"), std::string("~/src")}) {
    const auto b = painted(is(after));
    ASSERT_TRUE(b) << after;
    EXPECT_LE(b->origin.x + b->size.width, 1000.0f) << after;
  }

  // A long running command took its whole width too: the directory was cut
  // to "…" and the git text pushed out. Its label is cut; its time stays.
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) { const_cast<Workspace&>(root.workspaces().front()).name = "w"; });
  edit_pane([&](terminal::TerminalPane& p) {
    terminal::CommandRecord r;
    r.id = 1;
    r.command_line = "sleep 4; : " + name;
    r.started = t_.app().now() - 2500ms;
    p.command_log.records.push_back(r);
    p.command_log.current_id = 1;
  });
  const auto label = painted([](const std::string& text) { return text.starts_with("\u27f3 sleep 4") && text.ends_with("…"); });
  ASSERT_TRUE(label) << "the command line is cut with an ellipsis";
  const auto time = painted(is("  2.5s"));
  ASSERT_TRUE(time);
  // The label and its time are separate texts, so the span runs from the left edge of the first to
  // the right edge of the second. Together they may take 40% of the bar, 400 px here, with 1 px
  // allowed for rounding.
  EXPECT_LE(time->origin.x + time->size.width - label->origin.x, 1000.0f * 0.4f + 1);
  const auto dir = painted(is("~/src"));
  ASSERT_TRUE(dir) << "the directory stays whole";
  EXPECT_LE(dir->origin.x + dir->size.width, 1000.0f);
}

TEST_F(StatusBarTest, TheBarIs26PxAtTheBottomOrAtTheTopWithRoomForTheMenuButton) {
  for (const auto position : {config::StatusBarPosition::Bottom, config::StatusBarPosition::Top}) {
    const bool top = position == config::StatusBarPosition::Top;
    SCOPED_TRACE(top);
    config::Config config;
    config.status_bar.position = position;
    config.tree.open_on_startup = false;
    config.tabs.enabled = false;
    open(config, std::nullopt, {1000, 600});
    t_.draw(window_.id());
    // At the bottom the bar starts at 600 - 26 = 574. The pane gets the remaining 574 px either
    // way and only moves down by 26 when the bar is on top.
    EXPECT_EQ(t_.element(window_.id(), "status-bar").bounds, (ui::Bounds{{0, top ? 0.0f : 574.0f}, {1000, 26}}));
    const ui::Bounds pane = t_.element(window_.id(), "pane#0").bounds;
    EXPECT_EQ(pane.origin.y, top ? 26.0f : 0.0f);
    EXPECT_EQ(pane.size.height, 574.0f);
    // The first chip starts after the bar's left padding.
    bool found = false;
    for (const ui::ElementRecord& e : t_.elements(window_.id()))
      if (!found && e.text == "workspace 1") {
        found = true;
        // The text starts at 34 + 8 = 42 in a top bar, where the menu button needs room, and at 12
        // + 8 = 20 in a bottom one.
        EXPECT_FLOAT_EQ(e.bounds.origin.x, top ? 34.0f + 8 : 12.0f + 8) << "padding, then the chip's own";
      }
    EXPECT_TRUE(found);
    // The window is closed and the pending work run out before the next position opens its own.
    window().close();
    t_.run_until_idle();
  }
}

}  // namespace
}  // namespace zelta::app::test
