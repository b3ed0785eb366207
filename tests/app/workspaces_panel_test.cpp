// The workspaces panel under the pointer: "+", the right-click menu and
// its entries, the row's "×", dragging rows to reorder them (the saved file
// follows), the card under the pointer, and where the menu opens.

#include <algorithm>
#include <utility>

#include "actions_fixture.hpp"
#include "app/saved_workspaces.hpp"
#include "app/workspaces_panel.hpp"

namespace zelta::app::test {
namespace {

class WorkspacesPanelTest : public ActionsTest {
 protected:
  ui::Point centre(const std::string& id) {
    const ui::Bounds b = t_.element(window_.id(), id).bounds;
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  void right_click(const std::string& id) {
    t_.draw(window_.id());
    t_.simulate_click(window_.id(), centre(id), ui::MouseButton::Right);
  }
  bool drawn(const std::string& id) {
    for (const ui::ElementRecord& e : t_.elements(window_.id()))
      if (e.id == id || e.id.ends_with("/" + id)) return true;
    return false;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Workspace& w : root().workspaces()) out.push_back(w.name);
    return out;
  }
  std::vector<std::string> saved_names() {
    std::vector<std::string> out;
    for (const RawWorkspace& w : load_workspaces(cache() / "workspaces.json").workspaces) out.push_back(w.name);
    return out;
  }
  bool shows_text(const std::string& text) {
    const auto texts = t_.texts(window_.id());
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

// The rows' text was blended toward the background and drawn as it came:
// on light presets the names of the workspaces not shown read at about
// 2.5 : 1 and the marks fainter. Each is measured on what its row is drawn
// on, the selection and the active tint included.
TEST(WorkspaceRowColorsTest, TextStandsOutOnEveryKindOfRowUnderEveryPreset) {
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const config::Theme theme = config::Theme::resolve({}, name);
    for (const auto& [active, selected] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      SCOPED_TRACE(testing::Message() << "active " << active << ", selected " << selected);
      const WorkspaceRowColors c = workspace_row_colors(theme, active, selected);
      EXPECT_GE(ui::contrast_ratio(c.name, c.under), config::text_contrast - 0.01f);
      EXPECT_GE(ui::contrast_ratio(c.mark, c.under), config::faint_text_contrast - 0.01f);
      EXPECT_GE(ui::contrast_ratio(c.pin, c.under), config::faint_text_contrast - 0.01f);
    }
  }
  // A dark preset's rows keep their blend.
  const config::Theme mocha = config::Theme::resolve({}, "catppuccin-mocha");
  EXPECT_EQ(workspace_row_colors(mocha, false, false).name, ui::blend(mocha.foreground, mocha.background, 0.45f));
}

TEST_F(WorkspacesPanelTest, AddPinFromTheMenuAndDropOneRowOnAnotherWriteTheSavedFile) {
  open();
  t_.click_on(window_.id(), "ws-add");
  ASSERT_EQ(names(), (std::vector<std::string>{"workspace 1", "workspace 2"}));
  EXPECT_EQ(root().active_workspace(), 1u);

  // A right-click selects the row and opens its menu; the active workspace stays.
  right_click("workspace#0");
  EXPECT_EQ(root().active_workspace(), 1u);
  EXPECT_EQ(root().workspaces_selected(), 0u);
  ASSERT_TRUE(drawn("ws-menu"));
  // A press outside the card closes it.
  t_.simulate_click(window_.id(), {900, 300});
  EXPECT_FALSE(root().workspace_menu());

  right_click("workspace#1");
  EXPECT_TRUE(shows_text("Pin"));
  t_.click_on(window_.id(), "ws-menu-pin");
  EXPECT_FALSE(root().workspace_menu());
  EXPECT_EQ(saved_names(), std::vector<std::string>{"workspace 2"});
  right_click("workspace#1");
  EXPECT_TRUE(shows_text("Unpin"));
  t_.simulate_click(window_.id(), {900, 300});

  right_click("workspace#0");
  t_.click_on(window_.id(), "ws-menu-pin");
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"workspace 1", "workspace 2"}));

  // The press that starts the drag makes row 1 active; the drop moves it
  // to row 0 and the active index follows it there.
  t_.draw(window_.id());
  t_.simulate_drag(window_.id(), centre("workspace#1"), centre("workspace#0"));
  EXPECT_EQ(names(), (std::vector<std::string>{"workspace 2", "workspace 1"}));
  EXPECT_EQ(root().active_workspace(), 0u);
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"workspace 2", "workspace 1"}));
}

// With more workspaces than the panel has room for, the rows below its
// edge were never drawn: the active one was not shown, the keys' selection
// walked onto rows nobody could see, and the wheel did nothing.
TEST_F(WorkspacesPanelTest, TheListScrollsAndKeepsTheSelectedOrActiveRowInView) {
  open({}, std::nullopt, {1000, 700});
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    for (int i = 0; i < 30; ++i) root.new_workspace(w, cx);
  });
  const auto in_view = [&](std::size_t row) {
    t_.draw(window_.id());
    const std::string id = "workspace#" + std::to_string(row);
    if (!drawn(id)) return false;
    const ui::Bounds list = t_.element(window_.id(), "workspace-rows").bounds;
    const ui::Bounds b = t_.element(window_.id(), id).bounds;
    return b.origin.y >= list.origin.y && b.origin.y + b.size.height <= list.origin.y + list.size.height;
  };
  ASSERT_EQ(root().active_workspace(), 30u);
  EXPECT_TRUE(in_view(30));
  EXPECT_FALSE(in_view(0)) << "the list is shorter than thirty rows";

  act(zelta::FocusWorkspaces{});
  for (std::size_t selected = 30; selected > 2; --selected) {
    act(zelta::WsUp{});
    ASSERT_EQ(root().workspaces_selected(), selected - 1);
    ASSERT_TRUE(in_view(selected - 1)) << selected - 1;
  }
  act(zelta::WsDown{});
  EXPECT_TRUE(in_view(3));

  // The wheel scrolls the list away from the selected row and it stays so
  // until the selection moves again.
  t_.simulate_scroll(window_.id(), centre("workspace#3"), {ui::ScrollDelta::Unit::Lines, {0, -40}});
  EXPECT_TRUE(in_view(30));
  EXPECT_FALSE(in_view(3));
  act(zelta::WsDown{});
  EXPECT_TRUE(in_view(4));
  t_.simulate_scroll(window_.id(), centre("workspace#4"), {ui::ScrollDelta::Unit::Lines, {0, 40}});
  EXPECT_TRUE(in_view(0));

  // Back in a pane, the active workspace is what the list shows.
  act(zelta::WsDown{});
  act(zelta::FocusPaneRight{});
  ASSERT_FALSE(keys_in_panel());
  EXPECT_TRUE(in_view(30));
  // The panel taking the keys selects the active row: the wheel had
  // scrolled it away, and it comes back into view.
  t_.simulate_scroll(window_.id(), centre("workspace#30"), {ui::ScrollDelta::Unit::Lines, {0, 40}});
  ASSERT_FALSE(in_view(30));
  act(zelta::FocusWorkspaces{});
  ASSERT_EQ(root().workspaces_selected(), 30u);
  EXPECT_TRUE(in_view(30));
  act(zelta::FocusPaneRight{});

  // A row of the list is as wide as the panel: a long name is cut with
  // "…" and its × stays in view.
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) {
    const_cast<Workspace&>(root.workspaces().back()).name = std::string(200, 'n');
  });
  t_.draw(window_.id());
  const ui::Bounds panel = t_.element(window_.id(), "workspaces").bounds;
  const ui::Bounds cross = t_.element(window_.id(), "workspace-close#30").bounds;
  EXPECT_LE(cross.origin.x + cross.size.width, panel.origin.x + panel.size.width);
  bool cut = false;
  for (const std::string& text : t_.texts(window_.id())) cut = cut || (text.starts_with("nnnn") && text.ends_with("\u2026"));
  EXPECT_TRUE(cut);
}

TEST_F(WorkspacesPanelTest, MovingAWorkspaceKeepsTheActiveAndSelectedOnesWhereTheyWere) {
  open();
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    for (int i = 0; i < 3; ++i) root.new_workspace(w, cx);
  });
  struct Case {
    std::size_t from, to, active, selected;
    std::vector<std::string> order;  // by number
    std::size_t active_after, selected_after;
    bool saved;
  };
  const Case cases[] = {
      {2, 0, 1, 2, {"3", "1", "2", "4"}, 2, 0, true},
      {0, 2, 2, 0, {"2", "3", "1", "4"}, 1, 2, true},
      {2, 0, 2, 2, {"3", "1", "2", "4"}, 0, 0, true},
      {3, 1, 0, 3, {"1", "4", "2", "3"}, 0, 1, true},
      {1, 1, 1, 1, {"1", "2", "3", "4"}, 1, 1, false},   // onto itself
      {5, 0, 1, 1, {"1", "2", "3", "4"}, 1, 1, false},   // a stale source
      {0, 4, 1, 1, {"1", "2", "3", "4"}, 1, 1, false},   // a stale target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
      std::vector<Workspace>& all = const_cast<std::vector<Workspace>&>(root.workspaces());
      std::sort(all.begin(), all.end(), [](const Workspace& a, const Workspace& b) { return a.name < b.name; });
      root.select_workspace(c.active, w, cx);
      root.open_workspace_menu(c.selected, {}, cx);
      root.close_workspace_menu(cx);
    });
    const auto saves_before = saves();
    with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.move_workspace(c.from, c.to, cx); });
    std::vector<std::string> order;
    for (const std::string& name : names()) order.push_back(name.substr(name.size() - 1));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(root().active_workspace(), c.active_after);
    EXPECT_EQ(root().workspaces_selected(), c.selected_after);
    EXPECT_EQ(saves() > saves_before, c.saved);
  }
}

TEST_F(WorkspacesPanelTest, TheCrossClosesItsWorkspaceAtOnceWithoutSelectingIt) {
  open();
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.new_workspace(w, cx);
    root.new_workspace(w, cx);
    root.select_workspace(0, w, cx);
    root.ask_delete_selected_workspace(cx);
  });
  t_.click_on(window_.id(), "workspace-close#2");
  EXPECT_EQ(names(), (std::vector<std::string>{"workspace 1", "workspace 2"}));
  EXPECT_EQ(root().active_workspace(), 0u);
  EXPECT_FALSE(root().delete_pending()) << "the × ends a pending question";
}

TEST_F(WorkspacesPanelTest, TheMenuStaysInsideTheWindowAndItsDeleteAsksInThePanel) {
  install_default_keys();
  open({}, std::nullopt, {800, 600});
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.new_workspace(w, cx);
    root.open_workspace_menu(0, {1000, 590}, cx);
  });
  t_.draw(window_.id());
  EXPECT_EQ(t_.element(window_.id(), "ws-menu").bounds.origin, (ui::Point{592, 462}));
  // A menu whose workspace went away draws nothing.
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.open_workspace_menu(7, {10, 10}, cx); });
  EXPECT_FALSE(drawn("ws-menu"));
  EXPECT_FALSE(drawn("ws-menu-backdrop"));

  right_click("workspace#1");
  t_.click_on(window_.id(), "ws-menu-delete");
  EXPECT_TRUE(keys_in_panel());
  EXPECT_TRUE(root().delete_pending());
  EXPECT_TRUE(shows_text("delete workspace 2? (y/n)"));
  keys("n");
  EXPECT_FALSE(shows_text("delete workspace 2? (y/n)"));
  EXPECT_EQ(names().size(), 2u);
}

// A name read back from the workspaces file may hold any character; drawn
// raw, a line feed cut the row, the drag card and the delete question at
// the name's first line, and a direction override drawn as nothing turned
// the rest of it around.
TEST_F(WorkspacesPanelTest, ANameHoldingControlCharactersShowsWholeOnOneLine) {
  fs::create_directories(cache());
  write_text(cache() / "workspaces.json", R"({"version": 3, "workspaces": [{"name": "a\nb\tc\u001b\u202e",
    "active_tab": 0, "tabs": [{"layout": {"leaf": "/"}, "active": 0}]}]})");
  config::Config config;
  config.shell.program = "/bin/sh";
  config.status_bar.enabled = false;  // its chip shows the name too
  window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      return Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
    });
  });
  ASSERT_EQ(names(), std::vector<std::string>{"a\nb\tc\x1b\u202E"});
  const std::string shown = "a\u240ab\u2409c\u241b<U+202E>";
  const auto times_shown = [&](const std::string& text) {
    t_.draw(window_.id());
    const auto texts = t_.texts(window_.id());
    return std::count(texts.begin(), texts.end(), text);
  };
  EXPECT_EQ(times_shown(shown), 1);

  // The row and the card under the pointer.
  const ui::Point from = centre("workspace#0");
  t_.simulate_mouse_down(window_.id(), from);
  t_.simulate_mouse_move(window_.id(), {from.x + 40, from.y - 30}, ui::MouseButton::Left);
  ASSERT_TRUE(drawn("ws-drag-card"));
  EXPECT_EQ(times_shown(shown), 2);
  t_.simulate_mouse_up(window_.id(), {from.x + 40, from.y - 30});

  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.ask_delete_selected_workspace(cx); });
  EXPECT_EQ(times_shown("delete " + shown + "? (y/n)"), 1);
}

TEST_F(WorkspacesPanelTest, TheDragCardKeepsToTheLeftEdgeWhileThePointerMovesSideways) {
  open();
  t_.draw(window_.id());
  const ui::Point from = centre("workspace#0");
  t_.simulate_mouse_down(window_.id(), from);
  for (const float x : {from.x + 40, from.x + 400, from.x - 60}) {
    SCOPED_TRACE(x);
    t_.simulate_mouse_move(window_.id(), {x, from.y - 30}, ui::MouseButton::Left);
    const ui::Bounds card = t_.element(window_.id(), "ws-drag-card").bounds;
    EXPECT_FLOAT_EQ(card.origin.x, 8);
    EXPECT_FLOAT_EQ(card.size.width, 280 - drag_card_inset_px);
  }
  t_.simulate_mouse_up(window_.id(), {from.x - 60, from.y - 30});
}

}  // namespace
}  // namespace zelta::app::test
