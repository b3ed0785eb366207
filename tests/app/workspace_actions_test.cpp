// The workspace, focus, chrome and font actions through the root view's
// listeners: going to workspaces by number, the workspaces panel's keys and
// its delete question, the three places that take the keys, the drawer and
// the bar toggles, and the text size of every pane of a window.

#include "actions_fixture.hpp"
#include "markdown/preview.hpp"
#include "terminal/mod/font_size.hpp"

namespace zelta::app::test {
namespace {

TEST_F(ActionsTest, GoingToWorkspacesByNumber) {
  open();
  const PaneId first = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_workspace(w, cx); });
  const PaneId second = focused();
  act(zelta::FocusTree{});

  // Three of two: nothing, not even the focus.
  auto before = saves();
  act(zelta::SelectWorkspace3{});
  EXPECT_EQ(root().active_workspace(), 1u);
  EXPECT_TRUE(keys_in_tree());

  act(zelta::SelectWorkspace1{});
  EXPECT_EQ(root().active_workspace(), 0u);
  EXPECT_EQ(root().workspaces_selected(), 0u);
  EXPECT_TRUE(keys_in(first));
  act(zelta::SelectWorkspace2{});
  EXPECT_EQ(root().active_workspace(), 1u);
  EXPECT_EQ(root().workspaces_selected(), 1u);
  EXPECT_TRUE(keys_in(second));
  EXPECT_EQ(saves(), before);

  before = saves();
  act(zelta::NewWorkspace{});
  EXPECT_EQ(root().workspaces().size(), 3u);
  EXPECT_EQ(root().active_workspace(), 2u);
  EXPECT_EQ(root().workspaces()[2].name, "workspace 3");
  EXPECT_TRUE(keys_in(focused()));
  EXPECT_GT(saves(), before);
}

class PanelTest : public ActionsTest {
 protected:
  // Three workspaces, the first shown, the keys in the panel.
  void SetUp() override {
    ActionsTest::SetUp();
    install_default_keys();
    open();
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
      root.new_workspace(w, cx);
      root.new_workspace(w, cx);
      root.select_workspace(0, w, cx);
    });
    keys("ctrl-w p");
    ASSERT_TRUE(keys_in_panel());
    ASSERT_TRUE(root().drawer_open());
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Workspace& w : root().workspaces()) out.push_back(w.name);
    return out;
  }
  std::vector<std::string> panel_contexts() {
    t_.draw(window_.id());
    std::vector<std::string> out;
    for (const auto& c : window().context_stack())
      for (const auto& id : c.identifiers()) out.push_back(id);
    return out;
  }
};

TEST_F(PanelTest, TheSelectionMovesWithinTheListAndNothingIsSaved) {
  struct Case {
    const char* keys;
    std::size_t selected;
  };
  const Case cases[] = {{"k", 0}, {"up", 0}, {"j", 1}, {"down", 2}, {"j", 2}, {"k", 1}};
  const auto before = saves();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    keys(c.keys);
    EXPECT_EQ(root().workspaces_selected(), c.selected);
    EXPECT_EQ(root().active_workspace(), 0u);
    EXPECT_TRUE(keys_in_panel());
  }
  EXPECT_EQ(saves(), before);

  // Coming back to the panel puts the selection on the active workspace.
  keys("escape");
  EXPECT_TRUE(keys_in(focused()));
  keys("ctrl-w p");
  EXPECT_EQ(root().workspaces_selected(), 0u);

  // Enter switches, and the keys go to that workspace's pane.
  keys("j j enter");
  EXPECT_EQ(root().active_workspace(), 2u);
  EXPECT_TRUE(keys_in(focused()));
  EXPECT_EQ(saves(), before);
}

TEST_F(PanelTest, DeleteWaitsForY) {
  struct Case {
    const char* name;
    const char* answer;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"No", "n", {"workspace 1", "workspace 2", "workspace 3"}},
      {"Escape", "escape", {"workspace 1", "workspace 2", "workspace 3"}},
      {"ShiftN", "shift-n", {"workspace 1", "workspace 2", "workspace 3"}},
      {"Yes", "y", {"workspace 1", "workspace 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys("j d");
    ASSERT_TRUE(root().delete_pending());
    EXPECT_EQ(panel_contexts(), (std::vector<std::string>{"Root", "WorkspacesInput"}));
    const auto before = saves();
    keys(c.answer);
    EXPECT_FALSE(root().delete_pending());
    EXPECT_EQ(panel_contexts(), (std::vector<std::string>{"Root", "Workspaces"}));
    EXPECT_EQ(names(), c.left);
    EXPECT_EQ(saves() > before, c.left.size() < 3);
    // The answer went nowhere else: still in the panel, nothing typed.
    EXPECT_TRUE(keys_in_panel());
    keys("k");
  }
  EXPECT_EQ(root().closed_tabs().size(), 1u);
}

TEST_F(PanelTest, ARootChordLeavesTheQuestionPending) {
  keys("d");
  keys("ctrl-w w");
  EXPECT_TRUE(keys_in_tree());
  EXPECT_TRUE(root().delete_pending());
  EXPECT_EQ(root().workspaces().size(), 3u);
  // Dismissed from elsewhere, the question goes and nothing is deleted.
  keys("ctrl-w p");
  act(zelta::WsEscape{});
  EXPECT_FALSE(root().delete_pending());
  EXPECT_TRUE(keys_in_panel());
  EXPECT_EQ(root().workspaces().size(), 3u);
}

TEST_F(PanelTest, DeletingTheOnlyWorkspaceLeavesAFreshOne) {
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.close_workspace(2, w, cx);
    root.close_workspace(1, w, cx);
  });
  const PaneId old = focused();
  keys("ctrl-w p d y");
  ASSERT_EQ(root().workspaces().size(), 1u);
  EXPECT_EQ(root().workspaces()[0].name, "workspace 1");
  EXPECT_EQ(workspace().tabs.size(), 1u);
  EXPECT_NE(focused(), old);
  EXPECT_FALSE(root().pane(old).has_value());
}

TEST_F(PanelTest, PinningFlipsAndSavesEachTime) {
  keys("j");
  for (bool pinned : {true, false}) {
    const auto before = saves();
    keys("p");
    EXPECT_EQ(root().workspaces()[1].pinned, pinned);
    EXPECT_FALSE(root().workspaces()[0].pinned);
    EXPECT_EQ(saves(), before + 1);
    // Pinned: the file holds it; the last one unpinned: the file is gone.
    EXPECT_EQ(fs::exists(cache() / "workspaces.json"), pinned);
  }
}

TEST_F(ActionsTest, TheKeysMoveAmongThePaneTheTreeAndThePanel) {
  config::Config config;
  config.tree.open_on_startup = false;
  open(config);
  const PaneId a = focused();
  split(panes::Right);
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_pane(a, w, cx); });
  ASSERT_FALSE(root().drawer_open());
  const auto before = saves();

  // From the pane to the tree and back: the drawer stays open.
  act(zelta::FocusToggle{});
  EXPECT_TRUE(root().drawer_open());
  EXPECT_TRUE(keys_in_tree());
  act(zelta::FocusToggle{});
  EXPECT_TRUE(keys_in(a));
  EXPECT_TRUE(root().drawer_open());

  // From the panel the toggle goes to the tree.
  act(zelta::FocusWorkspaces{});
  EXPECT_TRUE(keys_in_panel());
  act(zelta::FocusToggle{});
  EXPECT_TRUE(keys_in_tree());

  // Closing the drawer from the tree gives the keys to the pane; from the
  // pane they stay; opening it moves nothing.
  act(zelta::ToggleDrawer{});
  EXPECT_FALSE(root().drawer_open());
  EXPECT_TRUE(keys_in(a));
  act(zelta::ToggleDrawer{});
  EXPECT_TRUE(root().drawer_open());
  EXPECT_TRUE(keys_in(a));
  act(zelta::ToggleDrawer{});
  EXPECT_FALSE(root().drawer_open());
  EXPECT_TRUE(keys_in(a));

  // Focus terminal leaves the drawer alone.
  act(zelta::FocusTree{});
  act(zelta::FocusTerminal{});
  EXPECT_TRUE(keys_in(a));
  EXPECT_TRUE(root().drawer_open());
  EXPECT_EQ(saves(), before);
}

TEST_F(ActionsTest, RevealNeedsTheDirectory) {
  config::Config config;
  config.tree.open_on_startup = false;
  // A pane whose child never started polls no directory, so one it does
  // not know stays unknown.
  open(config, std::nullopt, {1280, 800}, std::vector<std::string>{"/nonexistent/program"});
  const PaneId a = focused();
  root().pane(a)->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
    p.cwd.reset();
  });
  act(zelta::RevealInTree{});
  EXPECT_FALSE(root().drawer_open());
  EXPECT_TRUE(keys_in(a));

  set_cwd(a, home().string());
  act(zelta::RevealInTree{});
  EXPECT_TRUE(root().drawer_open());
  EXPECT_TRUE(keys_in_tree());
}

TEST_F(ActionsTest, BarOverridesOutliveReloads) {
  config::Config config;
  config.tabs.enabled = false;
  config.status_bar.enabled = true;
  open(config);
  act(zelta::ToggleTabBar{});
  EXPECT_TRUE(root().tab_bar_visible());
  act(zelta::ToggleStatusBar{});
  act(zelta::ToggleStatusBar{});
  EXPECT_EQ(root().status_bar_override(), true);

  // A reload that turns both off in the file leaves both shown here.
  config::Config reloaded = config;
  reloaded.tabs.enabled = false;
  reloaded.status_bar.enabled = false;
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) {
    root.set_config(std::make_shared<const config::Config>(reloaded));
  });
  EXPECT_TRUE(root().tab_bar_visible());
  EXPECT_TRUE(root().status_bar_visible());

  // A second window starts without them.
  open(config);
  EXPECT_FALSE(root().tab_bar_override());
  EXPECT_FALSE(root().tab_bar_visible());
}

TEST_F(ActionsTest, FontSizeChangesEveryPaneOfTheWindowOnly) {
  install_default_keys();
  open();
  const auto other = window_;
  const PaneId elsewhere = focused();
  auto other_delta = [&] {
    return other.root(t_.app())->read(t_.app()).pane(elsewhere)->read(t_.app()).font_delta;
  };
  open();
  split(panes::Right);
  act(zelta::NewTab{});
  act(zelta::NewWorkspace{});
  ASSERT_EQ(root().panes().size(), 4u);
  t_.draw(window_.id());
  const float cell_height = pane(focused()).grid.cell_height;

  const auto before = saves();
  for (int i = 0; i < 25; ++i) keys("ctrl-=");
  for (const auto& [id, p] : root().panes()) EXPECT_EQ(p.read(t_.app()).font_delta, terminal::max_font_delta) << id;
  t_.draw(window_.id());
  EXPECT_GT(pane(focused()).grid.cell_height, cell_height);
  keys("ctrl--");
  EXPECT_EQ(pane(focused()).font_delta, terminal::max_font_delta - 1);
  EXPECT_EQ(other_delta(), 0.0f);

  keys("ctrl-0");
  for (const auto& [id, p] : root().panes()) EXPECT_EQ(p.read(t_.app()).font_delta, 0.0f) << id;
  t_.draw(window_.id());
  EXPECT_EQ(pane(focused()).grid.cell_height, cell_height);
  EXPECT_EQ(saves(), before);
}

TEST_F(ActionsTest, FontSizeStaysWithinItsBoundsAndDropsTheShapedRows) {
  struct Case {
    float from, step, to;
  };
  const Case cases[] = {{0, 1, 1}, {0, -1, -1}, {23.5f, 1, 24}, {24, 1, 24}, {-7.5f, -1, -8}, {-8, -1, -8}};
  open();
  auto p = *root().pane(focused());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " + " << c.step);
    p.update(t_.app(), [&](terminal::TerminalPane& pane, ui::Context<terminal::TerminalPane>& pcx) {
      pane.font_delta = c.from;
      pane.line_cache->insert(1, nullptr);
      terminal::adjust_font_size(pane, c.step, pcx);
      EXPECT_EQ(pane.font_delta, c.to);
      EXPECT_EQ(pane.line_cache->size(), 0u);
    });
  }
}

TEST_F(ActionsTest, TheChangelogActionOpensWhatsNewTabs) {
  open();
  act(zelta::ShowChangelog{});
  act(zelta::ShowChangelog{});
  ASSERT_EQ(workspace().tabs.size(), 3u);
  const std::string command = markdown::pager_command(cache() / "changelog.txt");
  for (std::size_t i : {1u, 2u}) {
    const Tab& tab = workspace().tabs[i];
    EXPECT_EQ(tab.title, "what's new");
    const terminal::TerminalPane& p = pane(tab.focused);
    ASSERT_TRUE(p.startup.has_value());
    EXPECT_EQ(p.startup->text, command);
    ASSERT_TRUE(p.reflow);
  }
  EXPECT_EQ(active_tab_index(), 2u);
  const std::string page = read_text(cache() / "changelog.txt");
  EXPECT_NE(page.find("what's new"), std::string::npos);
  // The pane's re-flow writes the same file at the new width once the
  // pane takes the page.
  auto reflow = pane(workspace().tabs[2].focused).reflow;
  std::optional<terminal::ReflowedPage> narrow = reflow(30);
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(read_text(cache() / "changelog.txt"), page);
  ASSERT_TRUE(narrow->write());
  EXPECT_NE(read_text(cache() / "changelog.txt"), page);
}

}  // namespace
}  // namespace zelta::app::test
