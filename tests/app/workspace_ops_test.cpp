// The root view's model operations and focus on the headless back end:
// closing down to the window, the closed-tab stack, the opener, broadcast,
// focus moves by pane geometry, and resizing.

#include "os/user.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

config::Config closing_last(config::CloseLast policy) {
  config::Config config;
  config.tabs.close_last = policy;
  return config;
}

TEST_F(RootViewTest, CloseCascadeWithCloseLastWorkspaceEndsInTheWindow) {
  open(closing_last(config::CloseLast::Workspace));
  split(panes::Right);
  split(panes::Right);
  const std::vector<PaneId> three = leaves();
  ASSERT_EQ(three.size(), 3u);
  // Closing the focused middle pane focuses the one that moved into its place.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.focus_pane(three[1], w, cx);
    EXPECT_TRUE(root.close_pane(three[1], w, cx));
  });
  EXPECT_EQ(focused(), three[2]);
  EXPECT_EQ(root().panes().size(), 2u);
  EXPECT_TRUE(window().is_focused(pane(three[2]).focus.id()));

  // A second workspace closes as a whole, pushing its tab; the first shows again.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_workspace(w, cx); });
  EXPECT_EQ(root().workspaces().size(), 2u);
  EXPECT_EQ(root().workspaces()[1].name, "workspace 2");
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { EXPECT_TRUE(root.close_pane(root.active_pane_id(), w, cx)); });
  EXPECT_EQ(root().workspaces().size(), 1u);
  EXPECT_EQ(root().active_workspace(), 0u);
  EXPECT_EQ(root().closed_tabs().size(), 1u);
  EXPECT_EQ(focused(), three[2]);

  // Down to the last pane of the last workspace: false, nothing changes,
  // and the window-close action closes the window.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { EXPECT_TRUE(root.close_pane(three[0], w, cx)); });
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { EXPECT_FALSE(root.close_pane(three[2], w, cx)); });
  EXPECT_EQ(root().panes().size(), 1u);
  window().dispatch_action(ui::BoxedAction(zelta::CloseWindow{}));
  t_.run_until_idle();
  EXPECT_FALSE(window_open());
}

TEST_F(RootViewTest, CloseCascadeWithCloseLastNewTabReplacesTheTab) {
  open(closing_last(config::CloseLast::NewTab));
  const PaneId first = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { EXPECT_TRUE(root.close_pane(first, w, cx)); });
  ASSERT_TRUE(window_open());
  EXPECT_EQ(root().workspaces().size(), 1u);
  EXPECT_EQ(root().workspaces()[0].tabs.size(), 1u);
  EXPECT_NE(focused(), first);
  EXPECT_FALSE(root().pane(first).has_value());
  EXPECT_EQ(pane(focused()).start_dir, home().string());
  ASSERT_EQ(root().closed_tabs().size(), 1u);
  EXPECT_EQ(root().closed_tabs()[0].focused, 0u);
}

// A launcher may start us without HOME: new panes still start in the
// user's home directory from the user database, not in "/".
TEST_F(RootViewTest, NewPanesStartInTheUsersHomeWithoutHome) {
  open();
  const auto user = os::current_user();
  ASSERT_TRUE(user && !user->home.empty());
  for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
    zelta::test::ScopedEnv no_home("HOME", value ? std::optional<std::string>(value) : std::nullopt);
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_workspace(w, cx); });
    EXPECT_EQ(pane(focused()).start_dir, user->home);
  }
}

TEST_F(RootViewTest, ClosedTabStackKeepsTheNewestTen) {
  open();
  for (int i = 0; i < 11; ++i) with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  for (int i = 0; i < 11; ++i)
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.close_tab(0, 0, w, cx); });
  EXPECT_EQ(root().closed_tabs().size(), max_closed_tabs);
  EXPECT_EQ(root().workspaces()[0].tabs.size(), 1u);
}

// A pane that ended by itself took the keys from whatever held them:
// close_pane focused the tab's pane whenever the tab was shown, the next
// frame closed the palette the user was typing in, and their next keys went
// to a shell. Only a pane that holds the keys hands them on.
TEST_F(RootViewTest, ClosingAPaneThatLacksTheKeysLeavesThemWhereTheyAre) {
  using Take = void (*)(Zelta&, ui::Window&, Zelta::Cx&);
  const struct {
    const char* where;
    Take take;
    bool close_focused;  // the pane the overlay or drawer came from, else the other one
  } cases[] = {
      {"palette", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_palette(w, cx); }, false},
      {"palette over the closed pane", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_palette(w, cx); }, true},
      {"tree", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_tree(w, cx); }, false},
      {"workspaces panel", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.focus_workspaces(w, cx); }, true},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    split(panes::Right);
    const std::vector<PaneId> two = leaves();
    ASSERT_EQ(two.size(), 2u);
    const PaneId closed = c.close_focused ? focused() : two[0];
    const PaneId kept = closed == two[0] ? two[1] : two[0];
    const std::optional<ui::FocusId> holder = with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      c.take(r, w, cx);
      return w.focused().value();
    });
    t_.draw(window_.id());
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { EXPECT_TRUE(r.close_pane(closed, w, cx)); });
    t_.draw(window_.id());
    EXPECT_EQ(window().focused(), holder);
    EXPECT_EQ(root().overlay().has_value(), holder == root().overlay_focus().id());
    EXPECT_EQ(focused(), kept);
    // The way back leads to the pane that is left.
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      if (r.overlay())
        r.dismiss_overlay(w, cx);
      else
        r.focus_terminal(w, cx);
    });
    EXPECT_TRUE(window().is_focused(pane(kept).focus.id()));
  }
}

// The same when the pane was its tab's only one, or its workspace's: the
// tab or workspace shown next took the keys from the palette.
TEST_F(RootViewTest, ClosingALonePaneThatLacksTheKeysLeavesThemWhereTheyAre) {
  using Make = void (*)(Zelta&, ui::Window&, Zelta::Cx&);
  const struct {
    const char* closing;
    Make make;
  } cases[] = {
      {"its tab", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.new_tab(w, cx); }},
      {"its workspace", [](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.new_workspace(w, cx); }},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing);
    const PaneId first = focused();
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { c.make(r, w, cx); });
    const PaneId closed = focused();
    ASSERT_NE(closed, first);
    const std::optional<ui::FocusId> holder = with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      r.open_palette(w, cx);
      return w.focused().value();
    });
    t_.draw(window_.id());
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { EXPECT_TRUE(r.close_pane(closed, w, cx)); });
    t_.draw(window_.id());
    EXPECT_EQ(window().focused(), holder);
    EXPECT_TRUE(root().overlay().has_value());
    EXPECT_EQ(focused(), first);
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.dismiss_overlay(w, cx); });
    EXPECT_TRUE(window().is_focused(pane(first).focus.id()));
  }
}

TEST_F(RootViewTest, ClosingATabOpenedFromAPaneGoesBackToThatPanesTab) {
  open();
  const PaneId origin = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.new_tab(w, cx);
    root.select_tab(0, w, cx);
    root.open_in_tab_or_split("sleep 30", home().string(), std::string("page"), false, w, cx);
    EXPECT_EQ(root.workspaces()[0].active_tab, 2u);
    EXPECT_EQ(root.active_tab().opener, origin);
    EXPECT_EQ(root.active_tab().title, "page");
    // Without the opener the last tab would show; the origin's tab does.
    root.close_tab(0, 2, w, cx);
    EXPECT_EQ(root.workspaces()[0].active_tab, 0u);
    EXPECT_EQ(root.active_pane_id(), origin);
  });
  EXPECT_TRUE(window().is_focused(pane(origin).focus.id()));
}

TEST_F(RootViewTest, MoveTabKeepsTheActiveTab) {
  open();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.new_tab(w, cx);
    root.new_tab(w, cx);
    auto active = [&] { return root.workspaces()[0].active_tab; };
    const PaneId moved = root.workspaces()[0].tabs[0].focused;
    root.select_tab(0, w, cx);
    root.move_tab(0, 2, cx);
    EXPECT_EQ(active(), 2u);
    EXPECT_EQ(root.active_pane_id(), moved);
    root.select_tab(1, w, cx);
    root.move_tab(2, 0, cx);
    EXPECT_EQ(active(), 2u);
    const auto saves = root.workspace_saves();
    root.move_tab(0, 3, cx);  // out of range: nothing
    root.move_tab(1, 1, cx);
    EXPECT_EQ(root.workspace_saves(), saves);
  });
}

TEST_F(RootViewTest, LowestFreeWorkspaceName) {
  auto named = [](std::vector<std::string> names) {
    std::vector<Workspace> out;
    for (auto& n : names) out.push_back(Workspace{n, {}, 0, false});
    return Zelta::lowest_free_workspace_name(out);
  };
  EXPECT_EQ(named({}), "workspace 1");
  EXPECT_EQ(named({"workspace 1", "workspace 3"}), "workspace 2");
  EXPECT_EQ(named({"Workspace 1"}), "workspace 1");
}

TEST_F(RootViewTest, BroadcastSpreadsToANewSplitAndEndsAtOnePane) {
  open();
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.toggle_broadcast(cx); });
  EXPECT_FALSE(root().active_tab().broadcast);
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts()[0].text, "broadcast needs more than one pane in the tab");

  split(panes::Right);
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.toggle_broadcast(cx); });
  EXPECT_TRUE(root().active_tab().broadcast);
  split(panes::Down);
  for (PaneId id : leaves()) EXPECT_TRUE(pane(id).broadcast) << id;

  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.close_pane(root.active_pane_id(), w, cx);
    EXPECT_TRUE(root.active_tab().broadcast);  // two left
    root.close_pane(root.active_pane_id(), w, cx);
  });
  EXPECT_FALSE(root().active_tab().broadcast);
  EXPECT_FALSE(pane(focused()).broadcast);
}

// Lays the active tab out in a frame, so every pane knows its bounds.
void draw(ui::test::TestApp& t, ui::WindowId id) {
  t.window(id).refresh();
  t.draw(id);
}

TEST_F(RootViewTest, FocusMovesByGeometry) {
  open();
  const PaneId left = focused();
  split(panes::Right);
  const PaneId upper = focused();
  split(panes::Down);
  const PaneId lower = focused();
  draw(t_, window_.id());
  auto move = [&](int direction) {
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_neighbour_pane(direction, w, cx); });
  };
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.focus_pane(left, w, cx); });
  // Both right panes' centres are equally far: the upper (earlier) wins.
  move(panes::Right);
  EXPECT_EQ(focused(), upper);
  move(panes::Down);
  EXPECT_EQ(focused(), lower);
  move(panes::Left);
  EXPECT_EQ(focused(), left);
  EXPECT_TRUE(window().is_focused(pane(left).focus.id()));
  // Up from the left pane: nothing there.
  move(panes::Up);
  EXPECT_EQ(focused(), left);

  // Left of the leftmost pane: the drawer opens and the tree has the keys,
  // even with the drawer closed; right comes back.
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx&) { EXPECT_EQ(root.current_focus_target(w).index(), 2u); });
  move(panes::Left);
  EXPECT_TRUE(root().drawer_open());
  EXPECT_TRUE(root().file_tree().focus.is_focused(window()));
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx&) {
    EXPECT_TRUE(std::holds_alternative<FocusTree>(root.current_focus_target(w)));
  });
  move(panes::Down);
  EXPECT_TRUE(root().file_tree().focus.is_focused(window()));
  move(panes::Right);
  EXPECT_EQ(focused(), left);
  EXPECT_TRUE(window().is_focused(pane(left).focus.id()));
}

TEST_F(RootViewTest, APaneTouchingOnlyAtACornerIsNoCandidate) {
  open();
  const PaneId a = focused();
  split(panes::Right);
  const PaneId b = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.focus_pane(a, w, cx);
    // Placed by hand: b's top-left corner touches a's bottom-right one.
    auto place = [&](PaneId id, ui::Bounds bounds) {
      root.pane(id)->update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
        p.grid_layout = terminal::GridLayout{bounds, 0, 8, 16};
      });
    };
    place(a, {{0, 0}, {100, 100}});
    place(b, {{100, 100}, {100, 100}});
    root.focus_neighbour_pane(panes::Right, w, cx);
    EXPECT_EQ(root.active_pane_id(), a);
    root.focus_neighbour_pane(panes::Down, w, cx);
    EXPECT_EQ(root.active_pane_id(), a);
    place(b, {{100, 99}, {100, 100}});  // one pixel of shared rows
    root.focus_neighbour_pane(panes::Right, w, cx);
    EXPECT_EQ(root.active_pane_id(), b);
  });
}

TEST_F(RootViewTest, ZoomedTabMovesInLeafOrder) {
  open();
  const PaneId first = focused();
  split(panes::Right);
  const PaneId second = focused();
  split(panes::Right);
  const PaneId third = focused();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    // Zoom is the pane actions' to set; the model holds it as the tab's field.
    const_cast<Tab&>(root.active_tab()).zoomed = third;
    root.focus_neighbour_pane(panes::Right, w, cx);
    EXPECT_EQ(root.active_pane_id(), third);  // the last: nothing
    root.focus_neighbour_pane(panes::Up, w, cx);
    EXPECT_EQ(root.active_pane_id(), second);
    EXPECT_EQ(root.active_tab().zoomed, second);  // the zoom follows
    root.focus_neighbour_pane(panes::Left, w, cx);
    EXPECT_EQ(root.active_pane_id(), first);
    root.focus_neighbour_pane(panes::Left, w, cx);  // the first: the drawer
    EXPECT_TRUE(root.tree_focus().is_focused(w));
  });
}

TEST(RootViewBeforeTheFirstFrame, ResizeChangesNothingAndTheTabIsEightyColumns) {
  zelta::test::TempDir home;
  zelta::test::ScopedEnv home_env("HOME", home.path().string());
  ui::test::TestApp t;
  t.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      Zelta root = Zelta::create(config::Config{}, std::nullopt, home.path().string(),
                                 std::vector<std::string>{"/bin/sh"}, false, w, cx);
      EXPECT_EQ(root.tab_columns(cx.app()), unlaid_tab_columns);
      const auto saves = root.workspace_saves();
      root.resize_focused_split(panes::Axis::Horizontal, 4, cx);
      EXPECT_EQ(root.workspace_saves(), saves);
      return root;
    });
  });
}

TEST_F(RootViewTest, ResizeInCellsAndTabColumnsAfterAFrame) {
  open(bare_window(), std::nullopt, {1000, 600});
  split(panes::Right);
  draw(t_, window_.id());
  const auto before = root().active_tab().layout.split()->ratios;
  with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) {
    const terminal::GridLayout layout = *root.pane(root.active_pane_id())->read(cx.app()).grid_layout;
    root.resize_focused_split(panes::Axis::Horizontal, 4, cx);
    const auto after = root.active_tab().layout.split()->ratios;
    // The last pane grows by four cells of the split's width.
    EXPECT_NEAR(after[1] - before[1], 4 * layout.cell_width / 1000.0f, 0.003f);
    // Across the other axis there is no split: nothing, nothing saved.
    const auto saves = root.workspace_saves();
    root.resize_focused_split(panes::Axis::Vertical, 2, cx);
    EXPECT_EQ(root.workspace_saves(), saves);
    const float padding = root.config()->window.padding.x_px();
    EXPECT_EQ(root.tab_columns(cx.app()),
              static_cast<std::uint64_t>((1000 - 2 - 2 * padding) / layout.cell_width));
  });
}

}  // namespace
}  // namespace zelta::app::test
