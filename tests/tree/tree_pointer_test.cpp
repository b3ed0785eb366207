// The drawer's pointer: row clicks by click count, right clicks that open
// the menu, the backdrop, the menu's entries and the filter field's mouse.

#include <gtest/gtest.h>

#include <variant>

#include "tree/mod/tree_menu.hpp"
#include "tree/mod/tree_pointer.hpp"
#include "ui/text_element.hpp"
#include "tree_view_fixture.hpp"

namespace zelta::tree::test {
namespace {

class TreePointer : public TreeViewTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir() / "src/inner");
    write_file(dir() / "a.txt");
    write_file(dir() / "n.md");
    show();
    sub_ = t_.app().subscribe(tree_, [this](const FileTreeEvent& e, ui::App&) { events_.push_back(e); });
  }
  std::size_t index(const std::string& relative) {
    const auto i = row_of(at(relative));
    EXPECT_TRUE(i) << relative;
    return i.value_or(0);
  }
  void click_row(std::size_t i, int count = 1) {
    t_.simulate_mouse_down(wid(), centre(row(i)), ui::MouseButton::Left, {}, count);
    t_.simulate_mouse_up(wid(), centre(row(i)), ui::MouseButton::Left, {}, count);
  }
  void right_click(ui::Point at) { t_.simulate_mouse_down(wid(), at, ui::MouseButton::Right); }
  template <class E>
  std::vector<E> events_of() {
    std::vector<E> out;
    for (const auto& e : events_)
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }
  bool expanded(const std::string& relative) { return tree().entries().at(at(relative)).expanded; }

  std::vector<FileTreeEvent> events_;
  ui::Subscription sub_;
};

TEST_F(TreePointer, SingleClickTogglesADirectoryAndSelectsAFile) {
  focus_elsewhere();
  click_row(index("src"));
  EXPECT_TRUE(tree().focus.is_focused(window()));
  EXPECT_EQ(selected_path(), at("src"));
  EXPECT_TRUE(expanded("src"));
  click_row(index("src"));
  EXPECT_FALSE(expanded("src"));
  click_row(index("a.txt"));
  EXPECT_EQ(selected_path(), at("a.txt"));
  EXPECT_TRUE(events_of<tree_event::Open>().empty());
}

// Pressing a folder to drag it opened or closed it at once, and the drag
// went on with the rows changed under it. A press is still a click, but a
// drag that starts from it leaves the folder as it was.
TEST_F(TreePointer, DraggingAFolderLeavesItOpenOrClosedAsItWas) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    ASSERT_EQ(expanded("src"), open);
    t_.simulate_drag(wid(), centre(row(index("src"))), centre(row(index("n.md"))), 6);
    t_.run_until_idle();
    EXPECT_EQ(expanded("src"), open);
    click_row(index("src"));
    ASSERT_EQ(expanded("src"), !open);
  }
  // The folder the last click closed stays closed when another row is dragged.
  t_.simulate_drag(wid(), centre(row(index("a.txt"))), centre(row(index("n.md"))), 6);
  t_.run_until_idle();
  EXPECT_FALSE(expanded("src"));
}

// A click used to centre the clicked row, so the list moved under a pointer
// that stays still: the second press of a double click then landed on
// another row and opened that file instead.
class TreePointerLongList : public TreeViewTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 60; ++i) write_file(dir() / ("f" + std::to_string(100 + i).substr(1) + ".txt"));
    show();
    sub_ = t_.app().subscribe(tree_, [this](const FileTreeEvent& e, ui::App&) { opened_.push_back(e); });
  }
  void press(ui::Point at, int count) {
    t_.simulate_mouse_down(wid(), at, ui::MouseButton::Left, {}, count);
    t_.simulate_mouse_up(wid(), at, ui::MouseButton::Left, {}, count);
  }
  std::vector<FileTreeEvent> opened_;
  ui::Subscription sub_;
};

TEST_F(TreePointerLongList, TheRowsStayUnderAStillPointerAcrossADoubleClick) {
  const std::vector<std::string> rows_on_screen = {"f03.txt", "f20.txt"};
  for (const std::string& name : rows_on_screen) {
    SCOPED_TRACE(name);
    opened_.clear();
    const std::size_t i = *row_of(at(name));
    const ui::Point still = centre(row(i));
    press(still, 1);
    t_.draw(wid());
    EXPECT_EQ(row(i).bounds.origin.y + row(i).bounds.size.height / 2, still.y);
    press(still, 2);
    ASSERT_EQ(opened_.size(), 1u);
    const auto* open = std::get_if<tree_event::Open>(&opened_[0]);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->path, at(name));
  }
}

TEST_F(TreePointer, DoubleClickOpensAFileOnceAndTogglesADirectoryOnce) {
  const std::size_t file = index("a.txt");
  click_row(file, 1);
  click_row(file, 2);
  const auto opened = events_of<tree_event::Open>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, at("a.txt"));

  const std::size_t src = index("src");
  click_row(src, 1);
  click_row(src, 2);
  EXPECT_TRUE(expanded("src"));
  EXPECT_EQ(events_of<tree_event::Open>().size(), 1u);
}

TEST_F(TreePointer, RightClickOnARowSelectsItAndKeepsItsIndex) {
  focus_elsewhere();
  const std::size_t i = index("n.md");
  const ui::Point at = centre(row(i));
  right_click(at);
  EXPECT_TRUE(tree().focus.is_focused(window()));
  EXPECT_EQ(tree().selected(), i);
  ASSERT_TRUE(tree().context_menu());
  EXPECT_EQ(tree().context_menu()->row, i);
  EXPECT_EQ(tree().context_menu()->position.x, at.x);
  EXPECT_EQ(tree().context_menu()->position.y, at.y);
  // A file appears above it under the open menu: the menu keeps the index
  // it was opened on and still acts on the file it was opened on (it acted
  // on whatever row had that index now).
  write_file(dir() / "0.txt");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(t.root(), cx); });
  ASSERT_TRUE(wait([&] { return row_of(this->at("0.txt")).has_value(); }));
  EXPECT_EQ(tree().context_menu()->row, i);
  t_.click_on(wid(), "tree-menu-open");
  const auto opened = events_of<tree_event::Open>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, this->at("n.md"));
  EXPECT_FALSE(tree().context_menu());
}

TEST_F(TreePointer, BlankRightClickOpensTheRootMenuAndKeepsTheSelection) {
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.select_row(2, cx); });
  const ui::ElementRecord list = t_.element(wid(), "tree-list");
  right_click({list.bounds.origin.x + 20, list.bounds.bottom() - 10});
  ASSERT_TRUE(tree().context_menu());
  EXPECT_FALSE(tree().context_menu()->row);
  EXPECT_EQ(tree().selected(), 2u);
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"tree-menu-add", "tree-menu-copy", "tree-menu-finder"}));
}

TEST_F(TreePointer, BackdropClosesAndTheBoxDoesNot) {
  for (const ui::MouseButton button : {ui::MouseButton::Left, ui::MouseButton::Right}) {
    SCOPED_TRACE(button == ui::MouseButton::Left ? "left" : "right");
    right_click(centre(row(index("a.txt"))));
    ASSERT_TRUE(tree().context_menu());
    // Inside the box but on no entry: the padding at its top edge.
    const ui::ElementRecord box = t_.element(wid(), "tree-menu");
    t_.simulate_mouse_down(wid(), {box.bounds.origin.x + 20, box.bounds.origin.y + 2});
    EXPECT_TRUE(tree().context_menu());
    // Outside the drawer.
    t_.simulate_mouse_down(wid(), {390, 590}, button);
    EXPECT_FALSE(tree().context_menu());
  }
}

TEST_F(TreePointer, EntriesRunOnTheirTarget) {
  right_click(centre(row(index("src"))));
  t_.click_on(wid(), "tree-menu-copy");
  ASSERT_TRUE(t_.app().read_clipboard());
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), at("src"));

  right_click(centre(row(index("src"))));
  t_.click_on(wid(), "tree-menu-insert");
  const auto inserted = events_of<tree_event::InsertPath>();
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].path, at("src"));
  EXPECT_FALSE(inserted[0].absolute);

  right_click(centre(row(index("n.md"))));
  t_.click_on(wid(), "tree-menu-preview");
  ASSERT_EQ(events_of<tree_event::Preview>().size(), 1u);

  right_click(centre(t_.element(wid(), "tree-header")));
  t_.click_on(wid(), "tree-menu-finder");
  EXPECT_EQ(t_.platform().revealed_paths, (std::vector<std::string>{dir().string()}));

  right_click(centre(row(index("src"))));
  t_.click_on(wid(), "tree-menu-root");
  EXPECT_EQ(tree().root(), at("src"));
  const auto picked = events_of<tree_event::RootPicked>();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].path, at("src"));
  EXPECT_FALSE(tree().context_menu());
}

// The menu kept the row index it was opened on: a folder opening above it,
// or files appearing there, put another row at that index, and the menu's
// entries acted on that row instead (Rename renamed another file).
TEST_F(TreePointer, TheMenuFollowsItsRowWhenRowsMove) {
  right_click(centre(row(index("n.md"))));
  const std::size_t opened_at = *tree().context_menu()->row;
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("src"), cx); });
  ASSERT_NE(index("n.md"), opened_at);
  t_.click_on(wid(), "tree-menu-copy");
  ASSERT_TRUE(t_.app().read_clipboard());
  EXPECT_EQ(t_.app().read_clipboard()->joined_text(), at("n.md"));

  right_click(centre(row(index("a.txt"))));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at("src"), cx); });
  t_.click_on(wid(), "tree-menu-rename");
  EXPECT_EQ(tree().selected(), index("a.txt"));
}

// The filter field's press and drag, on a text laid out the way the footer
// lays out the filter.
class FilterField : public FileTreeTest {
 protected:
  void SetUp() override {
    open();
    with_tree([](FileTree& t, FileTree::Cx& cx) {
      t.set_filter_text("ab\x1b" "def", cx);
      t.filter_edit().cursor = 1;
    });
    window_ = ui::test::open_scratch(t_, [layout = layout_](ui::Window&, ui::Context<ui::test::Scratch>&) {
      return ui::AnyElement(ui::div().pl(ui::px(10)).child(ui::text("ab\u241b" "def").layout_handle(layout)));
    });
    t_.draw(window_.id());
  }
  // The point at the start of character `index`.
  ui::Point at_character(std::size_t index) {
    const std::size_t byte = index <= 2 ? index : index + 2;  // the picture takes three bytes
    const auto p = layout_->position_for_index(byte);
    EXPECT_TRUE(p);
    return {p.value_or(ui::Point{}).x + 1, p.value_or(ui::Point{}).y + 2};
  }
  void press(std::size_t index, bool shift) {
    ui::MouseDownEvent e;
    e.position = at_character(index);
    e.modifiers.shift = shift;
    with_tree([&](FileTree& t, FileTree::Cx& cx) { on_filter_mouse_down(t, *layout_, e, cx); });
  }
  void drag_to(std::size_t index, std::optional<ui::MouseButton> held = ui::MouseButton::Left) {
    ui::MouseMoveEvent e;
    e.position = at_character(index);
    e.pressed_button = held;
    with_tree([&](FileTree& t, FileTree::Cx& cx) { on_filter_mouse_move(t, *layout_, e, cx); });
  }

  ui::TextLayoutHandle layout_ = std::make_shared<ui::TextLayout>();
  ui::WindowHandle<ui::test::Scratch> window_;
};

TEST_F(FilterField, ShiftClickExtendsFromTheCursorAndAPlainClickClears) {
  press(4, true);
  EXPECT_EQ(tree().filter().anchor, std::optional<std::size_t>(1));
  EXPECT_EQ(tree().filter().cursor, 4u);
  press(5, true);  // the anchor stays where the selection began
  EXPECT_EQ(tree().filter().anchor, std::optional<std::size_t>(1));
  EXPECT_EQ(tree().filter().cursor, 5u);
  press(2, false);
  EXPECT_FALSE(tree().filter().anchor);
  EXPECT_EQ(tree().filter().cursor, 2u);
}

TEST_F(FilterField, DraggingWithTheButtonHeldSelectsFromThePress) {
  press(2, false);
  drag_to(5, std::nullopt);  // a move without the button selects nothing
  EXPECT_FALSE(tree().filter().anchor);
  drag_to(5);
  EXPECT_EQ(tree().filter().anchor, std::optional<std::size_t>(2));
  EXPECT_EQ(tree().filter().cursor, 5u);
  // Past the end of the text the caret stops at the filter's end.
  ui::MouseMoveEvent far;
  far.position = {600, at_character(0).y};
  far.pressed_button = ui::MouseButton::Left;
  with_tree([&](FileTree& t, FileTree::Cx& cx) { on_filter_mouse_move(t, *layout_, far, cx); });
  EXPECT_EQ(tree().filter().cursor, 6u);
}

TEST_F(TreePointer, DeleteEntryLeavesTheTreeFocusedOnItsRowWithTheQuestionWaiting) {
  focus_elsewhere();
  const std::size_t file = index("a.txt");
  right_click(centre(row(file)));
  focus_elsewhere();
  t_.click_on(wid(), "tree-menu-delete");
  EXPECT_FALSE(tree().context_menu());
  EXPECT_TRUE(tree().focus.is_focused(window()));
  EXPECT_EQ(tree().selected(), file);
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::ConfirmDelete);
}

}  // namespace
}  // namespace zelta::tree::test
