// The tab and pane actions through the root view's listeners: going to
// tabs, moving and reopening them, zoom, broadcast, swap, resize, equalize,
// closing the other panes and the last pane. Each row says whether the
// workspaces were saved.

#include <deque>

#include "actions_fixture.hpp"
#include "terminal/mod/startup.hpp"

namespace zelta::app::test {
namespace {

// Runs every row on one window, resetting the tabs between rows. After each action it checks the
// active index and that the keys went to that tab's pane, so a change of index without a change of
// focus fails too. Going to the next tab wraps: from index 2 of five, four steps give 3, 4, 0, 1.
TEST_F(ActionsTest, GoingToTabsByNumberAndRoundTheEnds) {
  struct Case {
    const char* name;
    std::size_t tabs, active;
    std::vector<ui::BoxedAction> actions;
    // Needs one entry per action, since the loop indexes it with the action's position.
    std::vector<std::size_t> visits;  // the active tab after each action
    // Covers the row as a whole: true means that at least one of its actions saved.
    bool saved;
  };
  // A number past the last tab does nothing and saves nothing, while choosing the tab already
  // shown still saves. Moving a tab does not wrap as selecting does: at either end it stays put.
  const Case cases[] = {
      {"FifthOfThree", 3, 1, {zelta::SelectTab5{}}, {1}, false},
      {"TheActiveOneStillSaves", 3, 1, {zelta::SelectTab2{}}, {1}, true},
      {"FirstByNumber", 3, 2, {zelta::SelectTab1{}}, {0}, true},
      {"NextFourTimesFromTheThirdOfFive",
       5, 2, {zelta::SelectNextTab{}, zelta::SelectNextTab{}, zelta::SelectNextTab{}, zelta::SelectNextTab{}},
       {3, 4, 0, 1}, true},
      {"PreviousFromTheFirstIsTheLast", 5, 0, {zelta::SelectPreviousTab{}}, {4}, true},
      {"NextAndPreviousOfOne", 1, 0, {zelta::SelectNextTab{}, zelta::SelectPreviousTab{}}, {0, 0}, false},
      {"LeftOfTheFirst", 3, 0, {zelta::MoveTabLeft{}}, {0}, false},
      {"RightOfTheLast", 3, 2, {zelta::MoveTabRight{}}, {2}, false},
  };
  open();
  // Stays valid for every row: the reset closes index 1 until one tab is left, so tab 0 and its
  // pane survive.
  const PaneId first = focused();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to one tab, then as many as the row asks.
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
      while (root.workspaces()[0].tabs.size() > 1) root.close_tab(0, 1, w, cx);
    });
    ASSERT_EQ(focused(), first);
    open_tabs(c.tabs, c.active);
    const std::vector<PaneId> order = tab_panes();
    // Taken after the tabs are set up, so saves made by opening and closing them don't count for
    // the row.
    const auto before = saves();
    for (std::size_t i = 0; i < c.actions.size(); ++i) {
      act(c.actions[i]);
      EXPECT_EQ(active_tab_index(), c.visits[i]) << "after action " << i;
      EXPECT_TRUE(keys_in(order[c.visits[i]])) << "after action " << i;
    }
    // Selecting must not reorder tabs, and a move past either end must not carry the tab round to
    // the other.
    EXPECT_EQ(tab_panes(), order);
    EXPECT_EQ(saves() > before, c.saved);
  }
}

// With tabs a, b, c and c active, two moves left give c, a, b with index 0; one move right then
// gives a, c, b.
TEST_F(ActionsTest, MovingATabCarriesItAndNewTabsGoLast) {
  open();
  open_tabs(3, 2);
  const std::vector<PaneId> abc = tab_panes();
  const auto before = saves();
  act(zelta::MoveTabLeft{});
  act(zelta::MoveTabLeft{});
  EXPECT_EQ(tab_panes(), (std::vector<PaneId>{abc[2], abc[0], abc[1]}));
  EXPECT_EQ(active_tab_index(), 0u);
  // Exact, unlike the other checks here: one save for each move.
  EXPECT_EQ(saves(), before + 2);
  act(zelta::MoveTabRight{});
  EXPECT_EQ(tab_panes(), (std::vector<PaneId>{abc[0], abc[2], abc[1]}));

  // A new tab while the second of four is shown becomes the fifth.
  act(zelta::NewTab{});
  // Showing a tab in the middle tells the two possible places apart: beside the active tab would
  // be index 2, at the end is index 4.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.select_tab(1, w, cx); });
  // Read after the selection, so that only the new tab can raise the count.
  const auto saved = saves();
  act(zelta::NewTab{});
  EXPECT_EQ(workspace().tabs.size(), 5u);
  EXPECT_EQ(active_tab_index(), 4u);
  EXPECT_TRUE(keys_in(tab_panes()[4]));
  EXPECT_GT(saves(), saved);
}

TEST_F(ActionsTest, ReopeningClosedTabs) {
  open();
  const fs::path x = home() / "x", y = home() / "y";
  fs::create_directories(x);
  fs::create_directories(y);

  // Nothing closed: the notice only.
  auto before = saves();
  act(zelta::ReopenClosedTab{});
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"no closed tab to reopen"}));
  EXPECT_EQ(workspace().tabs.size(), 1u);
  EXPECT_EQ(saves(), before);

  // X, then Y closed: Y comes back first, each at the end and shown, in
  // its directory; then X.
  act(zelta::NewTab{});
  // The directory the pane is in when its tab closes is what the reopened pane must start in,
  // checked through start_dir below.
  set_cwd(focused(), x.string());
  act(zelta::NewTab{});
  set_cwd(focused(), y.string());
  // Closing index 1 twice takes X and then Y, because Y slides into X's place. Y is therefore the
  // last one closed.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.close_tab(0, 1, w, cx);
    root.close_tab(0, 1, w, cx);
    root.select_tab(0, w, cx);
  });
  // Leaves two tabs with the second shown, so the reopened ones must land at index 2 and then 3.
  act(zelta::NewTab{});
  for (const fs::path& expected : {y, x}) {
    before = saves();
    act(zelta::ReopenClosedTab{});
    EXPECT_EQ(active_tab_index(), workspace().tabs.size() - 1);
    EXPECT_EQ(pane(focused()).start_dir, expected.string());
    EXPECT_TRUE(keys_in(focused()));
    EXPECT_GT(saves(), before);
  }
  // The first tab, the new one and the two reopened. Reopening takes an entry off the closed list,
  // which is empty by now.
  EXPECT_EQ(workspace().tabs.size(), 4u);
  EXPECT_TRUE(root().closed_tabs().empty());
}

// The closed list holds ten tabs. One tab stays open and ten return, which makes 11; the eleventh
// try finds the list empty and only shows the notice.
TEST_F(ActionsTest, OfElevenClosedTabsTenComeBack) {
  open();
  open_tabs(12, 0);
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    for (int i = 0; i < 11; ++i) root.close_tab(0, 1, w, cx);
  });
  for (int i = 0; i < 10; ++i) act(zelta::ReopenClosedTab{});
  EXPECT_EQ(workspace().tabs.size(), 11u);
  // Shows that all ten tries found a tab, so the notice below belongs to the eleventh alone.
  EXPECT_TRUE(toast_texts().empty());
  act(zelta::ReopenClosedTab{});
  EXPECT_EQ(workspace().tabs.size(), 11u);
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"no closed tab to reopen"}));
}

TEST_F(ActionsTest, AReopenedTabComesBackInTheActiveWorkspaceWithItsLayout) {
  open();
  split(panes::Right);
  split(panes::Down);
  // A copy, not a reference, because the tab that owns these ratios is closed before they are
  // compared.
  const auto shape = root().active_tab().layout.split()->ratios;
  act(zelta::NewTab{});
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    // The tab with three panes is at index 0; the new tab stays behind and keeps the first
    // workspace alive.
    root.close_tab(0, 0, w, cx);
    // The saved focus lies past the pane count: the first pane is focused.
    const_cast<std::deque<ClosedTab>&>(root.closed_tabs()).front().focused = 7;
    root.new_workspace(w, cx);
  });
  act(zelta::ReopenClosedTab{});
  EXPECT_EQ(root().active_workspace(), 1u);
  // The new workspace's own tab plus the reopened one, which goes to the active workspace and not
  // to the one it was closed in.
  EXPECT_EQ(workspace().tabs.size(), 2u);
  EXPECT_EQ(active_tab_index(), 1u);
  const Tab& tab = root().active_tab();
  ASSERT_EQ(leaves().size(), 3u);
  EXPECT_EQ(tab.layout.split()->ratios, shape);
  EXPECT_EQ(focused(), leaves()[0]);
  EXPECT_TRUE(keys_in(leaves()[0]));
  EXPECT_FALSE(tab.zoomed);
  EXPECT_FALSE(tab.broadcast);
  EXPECT_EQ(root().workspaces()[0].tabs.size(), 1u);
}

// A reopened tab's panes get their startup commands back; they are armed
// only while this window runs startup commands.
TEST_F(ActionsTest, AReopenedPaneKeepsItsStartupCommandAndRunsItOnlyWhenCommandsRun) {
  // The setting decides only whether the command is armed; the pane must get the command itself
  // back in both rounds.
  for (const bool run : {true, false}) {
    SCOPED_TRACE(run);
    config::Config config;
    config.workspaces.run_startup_commands = run;
    config.workspaces.startup_timeout = config::Duration{};  // no timeout ends the wait
    open(config);
    act(zelta::NewTab{});
    root().pane(focused())->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
      terminal::set_startup_command(p, terminal::StartupCommand{"sleep 9 ", panes::OnExit::Close}, pcx);
    });
    with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.close_tab(0, 1, w, cx); });
    act(zelta::ReopenClosedTab{});
    ASSERT_EQ(workspace().tabs.size(), 2u);
    const terminal::TerminalPane& reopened = pane(focused());
    // The trailing space is part of the comparison, so the text must come back unchanged.
    EXPECT_EQ(reopened.startup, (terminal::StartupCommand{"sleep 9 ", panes::OnExit::Close}));
    EXPECT_EQ(reopened.startup_state, run ? terminal::StartupState::Armed : terminal::StartupState::None);
    // Ends this round's window and lets the closing finish before the next round opens one with
    // the other setting.
    window().close();
    t_.run_until_idle();
  }
}

TEST_F(ActionsTest, ActionsOnATabWithOnePane) {
  struct Case {
    const char* name;
    ui::BoxedAction action;
    std::vector<std::string> toasts;
    bool saved;
  };
  // Zoom and broadcast explain themselves with a notice, the others stay silent. Equalize saves
  // even though there is no split to even out.
  const Case cases[] = {
      {"Zoom", zelta::PaneZoom{}, {"zoom needs more than one pane in the tab"}, false},
      {"Broadcast", zelta::PaneBroadcast{}, {"broadcast needs more than one pane in the tab"}, false},
      {"Only", zelta::PaneOnly{}, {}, false},
      {"Swap", zelta::PaneSwap{}, {}, false},
      {"Wider", zelta::PaneWider{}, {}, false},
      {"Equalize", zelta::PaneEqualize{}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    const PaneId only = focused();
    const auto before = saves();
    act(c.action);
    EXPECT_EQ(toast_texts(), c.toasts);
    EXPECT_EQ(saves() > before, c.saved);
    // The layout must still be a bare leaf, not a split with a single child.
    EXPECT_EQ(root().active_tab().layout, panes::Node<PaneId>(only));
    EXPECT_FALSE(root().active_tab().zoomed);
    EXPECT_FALSE(root().active_tab().broadcast);
    EXPECT_TRUE(keys_in(only));
  }
}

TEST_F(ActionsTest, ZoomTogglesWithoutSavingAndBroadcastReachesEveryPane) {
  open();
  split(panes::Right);
  split(panes::Down);
  const PaneId zoomed = focused();
  const auto before = saves();
  act(zelta::PaneZoom{});
  // The tab records which pane is zoomed, not just that one is.
  EXPECT_EQ(root().active_tab().zoomed, zoomed);
  // Zoomed: the whole layout again, with no counting and no notice.
  act(zelta::PaneZoom{});
  EXPECT_FALSE(root().active_tab().zoomed);

  // Broadcast starts off, so the first press turns it on and the second off; the order of the
  // values matters.
  for (bool on : {true, false}) {
    act(zelta::PaneBroadcast{});
    EXPECT_EQ(root().active_tab().broadcast, on);
    // Each pane carries its own copy of the flag, which must follow the tab's.
    for (PaneId id : leaves()) EXPECT_EQ(pane(id).broadcast, on) << id;
  }
  // Covers both zoom presses and both broadcast presses: none of the four may save.
  EXPECT_EQ(saves(), before);
  EXPECT_TRUE(toast_texts().empty());
}

// The middle pane trades with the next one and the last pane with the one before, so both rounds
// end as A C B. The shares stay with the positions: after B swaps, it has 0.5 and C has 0.3.
TEST_F(ActionsTest, SwapTradesWholeChildrenAndLeavesTheSharesInTheirSlots) {
  open();
  const PaneId a = focused();
  split(panes::Right);
  const PaneId b = focused();
  split(panes::Right);
  const PaneId c = focused();
  auto& layout = const_cast<panes::Node<PaneId>&>(root().active_tab().layout);
  const std::vector<float> shares{0.2f, 0.3f, 0.5f};
  layout.split()->ratios = shares;
  for (PaneId swapped : {b, c}) {
    SCOPED_TRACE(swapped == b ? "middle" : "last");
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
      // Back to A B C, then focus the pane that swaps.
      auto& children = const_cast<panes::Node<PaneId>&>(root.active_tab().layout).split()->children;
      // The first round leaves A C B behind, so the second needs the order put back before it
      // focuses C.
      children = {a, b, c};
      root.focus_pane(swapped, w, cx);
    });
    const auto before = saves();
    act(zelta::PaneSwap{});
    EXPECT_EQ(leaves(), (std::vector<PaneId>{a, c, b}));
    EXPECT_EQ(root().active_tab().layout.split()->ratios, shares);
    EXPECT_EQ(focused(), swapped);
    EXPECT_GT(saves(), before);
  }
}

TEST_F(ActionsTest, SwapWithASplitSiblingMovesTheWholeSplit) {
  open();
  const PaneId a = focused();
  split(panes::Right);
  const PaneId b = focused();
  split(panes::Down);
  const PaneId c = focused();
  // Splitting moved the focus to the new pane, so A has to be focused again before it can be the
  // one that swaps.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_pane(a, w, cx); });
  act(zelta::PaneSwap{});
  const auto* top = root().active_tab().layout.split();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->children.size(), 2u);
  // The layout goes from A beside (B over C) to (B over C) beside A. The inner split must arrive
  // whole, with its axis and its order.
  const auto* moved = top->children[0].split();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->axis, panes::Axis::Vertical);
  EXPECT_EQ(leaves(), (std::vector<PaneId>{b, c, a}));
  EXPECT_EQ(focused(), a);
}

TEST_F(ActionsTest, ResizeStepsStopAtTheLeastShare) {
  struct Case {
    const char* name;
    int direction;            // of the split that makes the second pane
    ui::BoxedAction grow, shrink;
  };
  const Case cases[] = {
      {"Columns", panes::Right, zelta::PaneWider{}, zelta::PaneNarrower{}},
      {"Rows", panes::Down, zelta::PaneTaller{}, zelta::PaneShorter{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open({}, std::nullopt, {1000, 600});
    split(c.direction);
    // Looks the split up on each call, so it reads the share as the last action left it.
    auto share = [&] { return root().active_tab().layout.split()->ratios[1]; };
    // One step moves the focused (second) pane's share one way, then back.
    act(c.grow);
    const float grown = share();
    EXPECT_GT(grown, 0.5f);
    act(c.shrink);
    // Compared with a tolerance, since adding a step and taking it away again in floats need not
    // give exactly 0.5.
    EXPECT_NEAR(share(), 0.5f, 1e-4f);
    // Many steps stop where the other pane keeps its least size, and a
    // step that moves nothing saves nothing.
    const std::vector<PaneId> two = leaves();
    // Draws first, so that the grid has the size that follows from the current shares.
    auto extent = [&](PaneId id) {
      t_.draw(window_.id());
      const auto& grid = pane(id).grid;
      return c.direction == panes::Right ? grid.cols : grid.rows;
    };
    const std::uint64_t least = c.direction == panes::Right ? min_pane_columns : min_pane_rows;
    // Far more steps than the way from 0.5 to the limit needs; the surplus ones must do nothing.
    for (int i = 0; i < 60; ++i) act(c.grow);
    EXPECT_GE(extent(two[0]), least);
    // One cell of slack, because shares change in steps that need not end exactly on a cell
    // boundary.
    EXPECT_LE(extent(two[0]), least + 1);
    auto before = saves();
    const float most = share();
    act(c.grow);
    // Exact equality is meant here: a step that is refused must not touch the share at all.
    EXPECT_EQ(share(), most);
    EXPECT_EQ(saves(), before);
    // Twice as many steps as before, since the share now travels from one limit all the way to the
    // other.
    for (int i = 0; i < 120; ++i) act(c.shrink);
    EXPECT_GE(extent(two[1]), least);
    EXPECT_LE(extent(two[1]), least + 1);
    before = saves();
    act(c.shrink);
    EXPECT_EQ(saves(), before);
  }
}

TEST_F(ActionsTest, EqualizeEvensEverySplit) {
  open();
  split(panes::Right);
  split(panes::Down);
  auto& layout = const_cast<panes::Node<PaneId>&>(root().active_tab().layout);
  // Both levels are made uneven, so evening out only the outer or only the focused split would
  // fail.
  layout.split()->ratios = {0.7f, 0.3f};
  layout.split()->children[1].split()->ratios = {0.9f, 0.1f};
  const auto before = saves();
  act(zelta::PaneEqualize{});
  EXPECT_EQ(root().active_tab().layout.split()->ratios, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(root().active_tab().layout.split()->children[1].split()->ratios, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_GT(saves(), before);
}

TEST_F(ActionsTest, OnlyClosesOneOtherPaneAtOnceAndSeveralNeverUnasked) {
  open();
  const PaneId kept = focused();
  split(panes::Right);
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_pane(kept, w, cx); });
  act(zelta::PaneOnly{});
  EXPECT_EQ(leaves(), (std::vector<PaneId>{kept}));
  // The closed pane must leave the root's own collection as well as the layout.
  EXPECT_EQ(root().panes().size(), 1u);

  split(panes::Right);
  split(panes::Down);
  split(panes::Down);
  const std::vector<PaneId> four = leaves();
  const auto before = saves();
  // Three other panes are open now, so the action must leave the layout as it is and save nothing.
  act(zelta::PaneOnly{});
  EXPECT_EQ(leaves(), four);
  EXPECT_EQ(saves(), before);
}

TEST_F(ActionsTest, ClosingTheLastPaneWithCloseLastWorkspaceClosesTheWindow) {
  config::Config config;
  config.tabs.close_last = config::CloseLast::Workspace;
  open(config);
  split(panes::Right);
  // With two panes this closes just the focused one. Only the second press meets the last pane of
  // the last tab, where the setting makes the window close.
  act(zelta::ClosePane{});
  EXPECT_EQ(leaves().size(), 1u);
  EXPECT_TRUE(keys_in(focused()));
  act(zelta::ClosePane{});
  EXPECT_FALSE(window_open());
}

// The default bindings reach the listeners: a chord, alt-digits and the
// reopen key.
TEST_F(ActionsTest, DefaultKeysReachTheListeners) {
  install_default_keys();
  open();
  const PaneId first = focused();
  keys("ctrl-w v");
  ASSERT_EQ(leaves().size(), 2u);
  keys("ctrl-w z");
  EXPECT_EQ(root().active_tab().zoomed, focused());
  // Leaves zoom again, so that the next chord moves the focus in the full layout.
  keys("ctrl-w z");
  keys("ctrl-w h");
  EXPECT_EQ(focused(), first);
  keys("ctrl-w x");
  // The first pane was on the left and focused; after the swap it is the last leaf.
  EXPECT_EQ(leaves().back(), first);
  keys("ctrl-shift-t");
  EXPECT_EQ(active_tab_index(), 1u);
  keys("alt-1");
  EXPECT_EQ(active_tab_index(), 0u);
  // Two bindings in one string: go to the second tab, then close its only pane, which takes the
  // tab with it. That gives the reopen key below a closed tab to bring back.
  keys("alt-2 ctrl-w q");
  EXPECT_EQ(workspace().tabs.size(), 1u);
  keys("ctrl-shift-alt-t");
  EXPECT_EQ(workspace().tabs.size(), 2u);
  EXPECT_EQ(active_tab_index(), 1u);
}

}  // namespace
}  // namespace zelta::app::test
