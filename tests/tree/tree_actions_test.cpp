// The tree's actions, dispatched to a focused tree element, and its drag
// and drop: the edge speed, the auto-scroll task and the drops on rows and
// on the list.

#include "tree/mod/tree_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "keymap/actions.hpp"
#include "terminal/dragged_tree_entry.hpp"
#include "tree/mod/operations.hpp"
#include "tree_fixture.hpp"
#include "ui/text_element.hpp"

namespace zelta::tree::test {
namespace {

using namespace std::chrono_literals;
using terminal::DraggedTreeEntry;

TEST(HalfPageStep, HalfTheVisibleRowsAndAtLeastOne) {
  struct Case {
    float viewport, item;
    std::size_t step;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {200, 24, 4},   // 8 rows visible
      {30, 24, 1},    // 1 row visible
      {200, 0, 4},    // never laid out: rows count as 24 px
      {0, 0, 1},      // nothing visible
      {-50, 24, 1},   // a negative quotient counts as 0
      {nan, 24, 1},   // so does an undefined one
      {200, 0.25f, 100},  // rows are at least 1 px
      {1e30f, 1, std::numeric_limits<std::size_t>::max() / 2},  // saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.viewport) + " / " + std::to_string(c.item));
    EXPECT_EQ(half_page_step(c.viewport, c.item), c.step);
  }
}

TEST(DragEdgeSpeed, BandsAtTheTopAndBottomClampedAndNothingBeside) {
  const ui::Bounds list{{0, 100}, {200, 400}};  // top 100, bottom 500
  struct Case {
    ui::Point at;
    float speed;
  };
  const Case cases[] = {
      {{50, 110}, -7.2f},  // 10 px below the top edge
      {{50, 128}, 0},      // the band's inner line
      {{50, 88}, -16},     // 12 px above the top edge
      {{50, 20}, -16},
      {{50, 300}, 0},      // the middle
      {{50, 490}, 7.2f},
      {{50, 512}, 16},     // 12 px below the bottom edge
      {{50, 700}, 16},
      {{-1, 110}, 0},      // left of the list
      {{201, 490}, 0},     // right of it
      {{200, 110}, -7.2f},  // on the right edge is not beside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
    EXPECT_NEAR(drag_edge_speed(c.at, list), c.speed, 1e-4);
  }
}

TEST(AutoscrollStep, StaysBetweenTheFirstRowAndTheStripAfterTheLast) {
  ui::ScrollHandle scroll;
  scroll.state().viewport = 200;
  // 20 rows of 24 px and the 36 px strip: 516 px, 316 px more than shown.
  autoscroll_step(scroll, -7.2f, 20);
  EXPECT_EQ(scroll.offset(), 0) << "never above the first row";
  autoscroll_step(scroll, 16, 20);
  EXPECT_FLOAT_EQ(scroll.offset(), 16);
  autoscroll_step(scroll, -7.2f, 20);
  EXPECT_FLOAT_EQ(scroll.offset(), 8.8f);
  for (int i = 0; i < 30; ++i) autoscroll_step(scroll, 16, 20);
  EXPECT_FLOAT_EQ(scroll.offset(), 316);
  // A list shorter than its viewport does not move.
  ui::ScrollHandle short_list;
  short_list.state().viewport = 200;
  autoscroll_step(short_list, 16, 3);
  EXPECT_EQ(short_list.offset(), 0);
}

// A payload of another kind, as a tab's or a workspace's drag carries.
struct OtherDrag {
  int n = 0;
};

struct DragBox {
  ui::AnyElement render(ui::Window&, ui::Context<DragBox>&) { return ui::div().w(ui::px(8)).h(ui::px(8)); }
};

template <class T>
auto drag_box(const T&) {
  return [](const T&, ui::Point, ui::Window&, ui::App& app) {
    return app.new_entity<DragBox>([](ui::Context<DragBox>&) { return DragBox{}; });
  };
}

// The part of the drawer these tests need: 100 px of header, then the rows
// list (200 px wide, 240 px high, its first rows drawn 24 px each) and, to
// its right, a box that starts drags of another kind.
constexpr float list_top = 100;
constexpr float list_height = 240;
constexpr float row_height = 24;
constexpr std::size_t drawn_rows = 8;

struct TreeHost {
  ui::Entity<FileTree> tree;
  ui::Subscription observing;

  ui::AnyElement render(ui::Window&, ui::Context<TreeHost>& cx) {
    return tree.update(cx.app(), [&](FileTree& t, FileTree::Cx& tcx) -> ui::AnyElement {
      ui::Div list = ui::div().id("list").flex_col().w(ui::px(200)).h(ui::px(list_height)).overflow_hidden();
      for (std::size_t i = 0; i < t.rows().size() && i < drawn_rows; ++i) {
        const TreeRow& r = t.rows()[i];
        ui::Div row = ui::div().id("row", i).h(ui::px(row_height)).shrink(0);
        if (r.kind == TreeRowKind::Entry) {
          row = std::move(row).on_drag(DraggedTreeEntry{r.path}, drag_box(DraggedTreeEntry{}));
          row = with_tree_row_drop(std::move(row), i, tcx);
        }
        list = std::move(list).child(std::move(row));
      }
      list = with_tree_list_drops(std::move(list), tcx);
      ui::Div other = ui::div().id("other").w(ui::px(100)).h(ui::px(list_height)).on_drag(OtherDrag{},
                                                                                           drag_box(OtherDrag{}));
      ui::Div body = ui::div().flex_row().child(std::move(list)).child(std::move(other));
      return with_tree_actions(ui::div()
                                   .id("tree")
                                   .key_context("FileTree")
                                   .track_focus(t.focus)
                                   .flex_col()
                                   .size_full()
                                   .child(ui::div().h(ui::px(list_top)).shrink(0))
                                   .child(std::move(body)),
                               tcx);
    });
  }
};

class TreeActionsTest : public FileTreeTest {
 protected:
  // Opens the tree and a window showing it, focused, and records its events.
  void show(config::Config config = {}, std::string root = {}) {
    open(std::move(config), std::move(root));
    events_sub_ = t_.app().subscribe(tree_, [this](const FileTreeEvent& e, ui::App&) { events_.push_back(e); });
    window_ = t_.open_window<TreeHost>([&](ui::Window&, ui::App& app) {
      return app.new_entity<TreeHost>([&](ui::Context<TreeHost>& cx) {
        TreeHost host{tree_, {}};
        host.observing = cx.observe(tree_, [](TreeHost&, ui::Context<TreeHost>& hcx) { hcx.notify(); });
        return host;
      });
    });
    t_.window(window_.id()).focus(tree().focus);
    t_.run_until_idle();
  }
  void act(const ui::Action& action) {
    t_.app().dispatch_action(action);
    t_.run_until_idle();
  }
  template <class... A>
  void act_each() {
    (act(A{}), ...);
  }
  void select(const std::string& path) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) {
      for (std::size_t i = 0; i < t.rows().size(); ++i)
        if (t.rows()[i].path == path) return t.select_row(i, cx);
      ADD_FAILURE() << "no row " << path;
    });
  }
  void expand(const std::string& path) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(path, cx); });
  }
  // Events of the given kind since the last take.
  template <class E>
  std::vector<E> take() {
    std::vector<E> out;
    for (const FileTreeEvent& e : events_)
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    events_.clear();
    return out;
  }
  ui::Point row_centre(std::size_t i) const {
    return {100, list_top + row_height * (static_cast<float>(i) + 0.5f)};
  }
  ui::Window& window() { return t_.window(window_.id()); }

  ui::WindowHandle<TreeHost> window_;
  std::vector<FileTreeEvent> events_;
  ui::Subscription events_sub_;
};

// ---- Actions ----

TEST_F(TreeActionsTest, OnAnEmptyTreeOnlyTheRootActionsDoAnything) {
  fs::create_directories(dir() / "root");
  show({}, at("root"));
  ASSERT_TRUE(tree().rows().empty());
  act_each<zelta::TreeDown, zelta::TreeUp, zelta::TreeTop, zelta::TreeBottom, zelta::TreeHalfPageDown,
           zelta::TreeHalfPageUp, zelta::TreeExpand, zelta::TreeCollapse, zelta::TreeOpen, zelta::TreeParent,
           zelta::TreeSetRoot, zelta::TreeRename, zelta::TreeMove, zelta::TreeDelete, zelta::TreePreview,
           zelta::TreeYankPath, zelta::TreeYankAbsolute, zelta::TreeCopyPath, zelta::TreeCdHere,
           zelta::TreeRevealFinder>();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(tree().selected(), 0u);
  EXPECT_EQ(tree().root(), at("root"));
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Normal);
  EXPECT_FALSE(t_.app().read_clipboard().has_value());
  EXPECT_TRUE(t_.platform().revealed_paths.empty());

  // These work as usual.
  act(zelta::TreeToggleHidden{});
  EXPECT_TRUE(tree().show_hidden());
  act(zelta::TreeFilter{});
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Filter);
  act(zelta::TreeEscape{});
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Normal);
  const std::uint64_t listings = tree().listings_started();
  act(zelta::TreeRefresh{});
  EXPECT_EQ(tree().listings_started(), listings + 1) << "the root's listing";
  act(zelta::TreeEscape{});
  EXPECT_EQ(take<tree_event::FocusTerminal>().size(), 1u);
  act(zelta::TreeRootUp{});
  EXPECT_EQ(tree().root(), dir().string());
  ASSERT_EQ(take<tree_event::RootPicked>().size(), 1u);
}

TEST_F(TreeActionsTest, MovesStopAtTheEndsAndHalfPagesUseTheViewport) {
  for (int i = 0; i < 12; ++i) write_file(dir() / ("f" + std::to_string(10 + i)));
  show();
  ASSERT_EQ(tree().rows().size(), 12u);
  with_tree([](FileTree& t, FileTree::Cx&) {
    t.scroll.state().viewport = 200;
    t.scroll.state().item_height = 24;
  });
  struct Case {
    std::size_t from;
    const ui::Action* action;
    std::size_t to;
  };
  const zelta::TreeUp up;
  const zelta::TreeDown down;
  const zelta::TreeTop top;
  const zelta::TreeBottom bottom;
  const zelta::TreeHalfPageDown half_down;
  const zelta::TreeHalfPageUp half_up;
  const Case cases[] = {
      {0, &up, 0},   {11, &down, 11},     {3, &down, 4},      {3, &up, 2},
      {5, &top, 0},  {5, &bottom, 11},    {2, &half_down, 6}, {9, &half_down, 11},
      {6, &half_up, 2}, {2, &half_up, 0},
  };
  for (const Case& c : cases) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(c.from, cx); });
    act(*c.action);
    EXPECT_EQ(tree().selected(), c.to) << "from " << c.from;
  }
}

TEST_F(TreeActionsTest, ExpandCollapseAndParentOnEntryLoadingAndMoreRows) {
  write_file(dir() / "a.txt");
  write_file(dir() / "src/main.c");
  fs::create_directories(dir() / "empty");
  show();
  // expand: a file opens, a closed directory opens, an open one steps in,
  // an open empty one stays.
  select(at("a.txt"));
  act(zelta::TreeExpand{});
  EXPECT_EQ(take<tree_event::Open>().size(), 1u);
  select(at("src"));
  act(zelta::TreeExpand{});
  EXPECT_TRUE(tree().entries().at(at("src")).expanded);
  EXPECT_EQ(selected_path(), at("src"));
  act(zelta::TreeExpand{});
  EXPECT_EQ(selected_path(), at("src/main.c"));
  select(at("empty"));
  act(zelta::TreeExpand{});
  act(zelta::TreeExpand{});
  EXPECT_EQ(selected_path(), at("empty"));
  EXPECT_TRUE(events_.empty());

  // collapse: a deeper file selects its directory, a depth-0 file stays,
  // an open directory closes.
  select(at("src/main.c"));
  act(zelta::TreeCollapse{});
  EXPECT_EQ(selected_path(), at("src"));
  act(zelta::TreeCollapse{});
  EXPECT_FALSE(tree().entries().at(at("src")).expanded);
  select(at("a.txt"));
  act(zelta::TreeCollapse{});
  EXPECT_EQ(selected_path(), at("a.txt"));

  // A directory still being listed shows a Loading row carrying its own
  // path, and a cut one a More row: both step out to the directory above.
  TreeEntry open_dir{"big", std::nullopt, 0, true, true, false, false};
  TreeEntry inner{"in", std::nullopt, 0, true, true, false, false};
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("src"), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.apply_listing(at("src"), DirListing{{{at("src/big"), open_dir}}, 0}, cx);
    t.apply_listing(at("src/big"), DirListing{{{at("src/big/in"), inner}}, 5}, cx);
  });
  // Rows: …, src, big, in, Loading (in), More (big/…), …
  const auto& rows = tree().rows();
  std::size_t loading = rows.size(), more = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == TreeRowKind::Loading) loading = i;
    if (rows[i].kind == TreeRowKind::More) more = i;
  }
  ASSERT_LT(loading, rows.size());
  ASSERT_LT(more, rows.size());
  const zelta::TreeParent parent;
  const zelta::TreeCollapse collapse;
  for (const ui::Action* a : {static_cast<const ui::Action*>(&parent), static_cast<const ui::Action*>(&collapse)}) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(loading, cx); });
    act(*a);
    EXPECT_EQ(selected_path(), at("src/big")) << "the listed directory's parent";
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(more, cx); });
    act(*a);
    EXPECT_EQ(selected_path(), at("src/big")) << "the cut directory";
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(TreeActionsTest, PreviewOnlyForMarkdownFilesAndPathsLeaveAsEvents) {
  write_file(dir() / "NOTES.MD");
  write_file(dir() / "docs.md/inner.txt");
  write_file(dir() / "plain.txt");
  show();
  select(at("NOTES.MD"));
  act(zelta::TreePreview{});
  ASSERT_EQ(take<tree_event::Preview>().size(), 1u);
  for (const char* name : {"docs.md", "plain.txt"}) {
    select(at(name));
    act(zelta::TreePreview{});
    EXPECT_TRUE(events_.empty()) << name;
  }

  select(at("plain.txt"));
  act(zelta::TreeYankPath{});
  act(zelta::TreeYankAbsolute{});
  const auto inserted = take<tree_event::InsertPath>();
  ASSERT_EQ(inserted.size(), 2u);
  EXPECT_EQ(inserted[0].path, at("plain.txt"));
  EXPECT_FALSE(inserted[0].absolute);
  EXPECT_TRUE(inserted[1].absolute);

  // cd: a directory itself, a file's directory.
  act(zelta::TreeCdHere{});
  select(at("docs.md"));
  act(zelta::TreeCdHere{});
  const auto cds = take<tree_event::CdHere>();
  ASSERT_EQ(cds.size(), 2u);
  EXPECT_EQ(cds[0].path, dir().string());
  EXPECT_EQ(cds[1].path, at("docs.md"));

  act(zelta::TreeRevealFinder{});
  EXPECT_EQ(t_.platform().revealed_paths, std::vector<std::string>{at("docs.md")});
}

TEST_F(TreeActionsTest, CopyPathReplacesBytesThatAreNotUtf8) {
  show();
  // Listings skip such names, so the entry is merged by hand.
  const std::string bad = at("caf\xe9.txt");
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.apply_listing(dir().string(), DirListing{{{bad, TreeEntry{"caf\xef\xbf\xbd.txt", std::nullopt, 0, false, false, false, false}}}, 0}, cx);
  });
  select(bad);
  act(zelta::TreeCopyPath{});
  const auto item = t_.app().read_clipboard();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->joined_text(), at("caf\xef\xbf\xbd.txt"));
}

TEST_F(TreeActionsTest, SetRootAtASelectionAndOneLevelUp) {
  write_file(dir() / "top.txt");
  write_file(dir() / "sub/a.txt");
  write_file(dir() / "sub/deeper/b.txt");
  show({}, at("sub"));
  // A file whose directory is the root: nothing changes, RootPicked still.
  select(at("sub/a.txt"));
  act(zelta::TreeSetRoot{});
  EXPECT_EQ(tree().root(), at("sub"));
  auto picked = take<tree_event::RootPicked>();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].path, at("sub"));

  select(at("sub/deeper"));
  act(zelta::TreeSetRoot{});
  EXPECT_EQ(tree().root(), at("sub/deeper"));
  EXPECT_EQ(take<tree_event::RootPicked>().size(), 1u);

  // Up from deeper: sub was listed before, so deeper's row is selected at
  // once and shows open.
  act(zelta::TreeRootUp{});
  EXPECT_EQ(tree().root(), at("sub"));
  picked = take<tree_event::RootPicked>();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].path, at("sub"));
  EXPECT_EQ(selected_path(), at("sub/deeper"));
  EXPECT_TRUE(tree().rows()[tree().selected()].expanded);
  EXPECT_TRUE(std::find(row_paths().begin(), row_paths().end(), at("sub/deeper/b.txt")) != row_paths().end());
}

TEST_F(TreeActionsTest, AddGoesIntoAnOpenFolderBesideAnythingElseAndToTheRootOtherwise) {
  write_file(dir() / "open/inner.txt");
  write_file(dir() / "shut/x");
  write_file(dir() / "file.txt");
  show();
  act(zelta::TreeAdd{});
  ASSERT_EQ(take<tree_event::Prompt>().size(), 1u);
  expand(at("open"));
  struct Case {
    std::string selected, target;
  };
  const Case cases[] = {
      {at("open"), at("open")},             // an open folder: inside it
      {at("open/inner.txt"), at("open")},   // a file: beside it
      {at("shut"), dir().string()},         // a closed folder: beside it
      {at("file.txt"), dir().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    select(c.selected);
    act(zelta::TreeAdd{});
    const auto prompts = take<tree_event::Prompt>();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].prompt.kind, TreePromptKind::Add);
    EXPECT_EQ(prompts[0].prompt.target, c.target);
  }
  // No entry row selected (a More row): the root.
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    DirListing listing = list_dir(at("open"), true);
    listing.truncated = 2;
    t.apply_listing(at("open"), std::move(listing), cx);
  });
  select(at("open/…"));
  act(zelta::TreeAdd{});
  const auto prompts = take<tree_event::Prompt>();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].prompt.target, dir().string());
}

TEST_F(TreeActionsTest, RootUpAtTheFileSystemRootDoesNothing) {
  show({}, "/");
  act(zelta::TreeRootUp{});
  EXPECT_EQ(tree().root(), "/");
  EXPECT_TRUE(take<tree_event::RootPicked>().empty());
}

// Presses of "-" about 30 ms apart lost a level: the root follows the
// shell's reported directory, and a report sent before a press (the prompt
// the shell printed in the old directory, or its answer to the press
// before) re-rooted the tree under it, so the next press went up from
// there.
TEST_F(TreeActionsTest, QuickRootUpsEachGoUpALevelWhateverTheShellReportsMeanwhile) {
  fs::create_directories(dir() / "a/b/c/d");
  show({}, at("a/b/c/d"));
  auto shell_at = [&](const std::string& cwd) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.follow_shell(cwd, cx); });
  };
  act(zelta::TreeRootUp{});
  shell_at(at("a/b/c/d"));  // the prompt from before the press
  EXPECT_EQ(tree().root(), at("a/b/c"));
  act(zelta::TreeRootUp{});
  shell_at(at("a/b/c"));  // the first press's directory
  EXPECT_EQ(tree().root(), at("a/b"));
  act(zelta::TreeRootUp{});
  shell_at(at("a/b"));
  EXPECT_EQ(tree().root(), at("a"));
  EXPECT_EQ(take<tree_event::RootPicked>().size(), 3u);
  // The shell got to the last one: from then on the tree follows it again.
  shell_at(dir().string() + "/a/");
  shell_at(at("a/b/c"));
  EXPECT_EQ(tree().root(), at("a/b/c"));

  // A "cd here" is a request of the same kind: the tree waits for it and
  // then follows the shell there.
  select(at("a/b/c/d"));
  act(zelta::TreeCdHere{});
  ASSERT_EQ(take<tree_event::CdHere>().size(), 1u);
  shell_at(at("a"));
  EXPECT_EQ(tree().root(), at("a/b/c"));
  shell_at(at("a/b/c/d"));
  EXPECT_EQ(tree().root(), at("a/b/c/d"));
}

TEST_F(TreeActionsTest, ARequestTheShellNeverAnswersHoldsTheRootOnlyAWhile) {
  fs::create_directories(dir() / "a/b");
  fs::create_directories(dir() / "elsewhere");
  show({}, at("a/b"));
  auto shell_at = [&](const std::string& cwd) {
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.follow_shell(cwd, cx); });
  };
  act(zelta::TreeRootUp{});  // a cd the shell turns down, being busy
  shell_at(at("elsewhere"));
  EXPECT_EQ(tree().root(), at("a"));
  t_.advance_clock(shell_request_wait);
  shell_at(at("elsewhere"));
  EXPECT_EQ(tree().root(), at("elsewhere"));
}

TEST_F(TreeActionsTest, FilterAndEscapeOverAPendingDelete) {
  write_file(dir() / "alpha.txt");
  write_file(dir() / "beta.txt");
  show();
  act(zelta::TreeFilter{});
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("alp", cx); });
  act(zelta::TreeEscape{});  // leaves editing, keeps the text
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Normal);
  EXPECT_EQ(tree().filter().text, "alp");
  act(zelta::TreeFilter{});  // resumes with the same text
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Filter);
  EXPECT_EQ(tree().filter().text, "alp");

  // "/" over a pending delete drops it.
  with_tree([](FileTree& t, FileTree::Cx&) { t.set_input_mode(TreeInputMode{TreeInputKind::ConfirmDelete, {}}); });
  act(zelta::TreeFilter{});
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Filter);

  // Escape thrice with a filter set and a delete pending: the delete, the
  // filter, then the focus goes back to the terminal.
  with_tree([](FileTree& t, FileTree::Cx&) { t.set_input_mode(TreeInputMode{TreeInputKind::ConfirmDelete, {}}); });
  act(zelta::TreeEscape{});
  EXPECT_EQ(tree().input_mode().kind, TreeInputKind::Normal);
  EXPECT_EQ(row_paths(), std::vector<std::string>{at("alpha.txt")});
  act(zelta::TreeEscape{});
  EXPECT_EQ(tree().filter().text, "");
  EXPECT_EQ(tree().filter().cursor, 0u);
  EXPECT_EQ(row_paths().size(), 2u);
  EXPECT_TRUE(events_.empty());
  act(zelta::TreeEscape{});
  EXPECT_EQ(take<tree_event::FocusTerminal>().size(), 1u);
}

// ---- Drag and drop ----

TEST_F(TreeActionsTest, EdgeSpeedStartsOneAutoScrollThatEndsAtTheNextQuietTick) {
  for (int i = 0; i < 30; ++i) write_file(dir() / ("f" + std::to_string(10 + i)));
  show();
  with_tree([](FileTree& t, FileTree::Cx&) {
    t.scroll.state().viewport = list_height;
    t.scroll.set_offset(100);
  });
  const ui::WindowId id = window_.id();
  t_.simulate_mouse_move(id, row_centre(3));
  t_.simulate_mouse_down(id, row_centre(3));
  t_.simulate_mouse_move(id, {100, list_top + 50}, ui::MouseButton::Left);
  ASSERT_NE(window().active_drag<DraggedTreeEntry>(), nullptr);
  EXPECT_FALSE(tree().autoscroll_running);

  // 10 px below the top edge: up by 7.2 px a tick.
  t_.simulate_mouse_move(id, {100, list_top + 10}, ui::MouseButton::Left);
  EXPECT_NEAR(tree().drag_scroll_speed, -7.2f, 1e-4);
  EXPECT_TRUE(tree().autoscroll_running);
  t_.advance_clock(16ms);
  EXPECT_NEAR(tree().scroll.offset(), 92.8f, 1e-3);
  t_.advance_clock(16ms);
  EXPECT_NEAR(tree().scroll.offset(), 85.6f, 1e-3);
  // Another move in the band starts no second task: one step a tick.
  t_.simulate_mouse_move(id, {100, list_top + 10}, ui::MouseButton::Left);
  t_.advance_clock(16ms);
  EXPECT_NEAR(tree().scroll.offset(), 78.4f, 1e-3);

  // Beside the list: speed 0, the task ends at its next tick.
  t_.simulate_mouse_move(id, {250, list_top + 10}, ui::MouseButton::Left);
  EXPECT_EQ(tree().drag_scroll_speed, 0);
  EXPECT_TRUE(tree().autoscroll_running);
  t_.advance_clock(16ms);
  EXPECT_FALSE(tree().autoscroll_running);
  EXPECT_NEAR(tree().scroll.offset(), 78.4f, 1e-3);

  // Back in the bottom band, then released: the drop ends the task.
  t_.simulate_mouse_move(id, {100, list_top + list_height + 20}, ui::MouseButton::Left);
  EXPECT_FLOAT_EQ(tree().drag_scroll_speed, 16);
  EXPECT_TRUE(tree().autoscroll_running);
  t_.simulate_mouse_up(id, {100, list_top + list_height + 20});
  t_.advance_clock(16ms);
  EXPECT_FALSE(tree().autoscroll_running);
  EXPECT_EQ(tree().drag_scroll_speed, 0);
  EXPECT_NEAR(tree().scroll.offset(), 78.4f, 1e-3);
}

TEST_F(TreeActionsTest, DropsMoveIntoAFolderBesideAFileAndToTheRootElsewhere) {
  write_file(dir() / "a/x.txt");
  write_file(dir() / "b/keep");
  write_file(dir() / "c.txt");
  show();
  expand(at("a"));
  ASSERT_EQ(row_paths(), (std::vector<std::string>{at("a"), at("a/x.txt"), at("b"), at("c.txt")}));
  const ui::WindowId id = window_.id();
  auto drop = [&](std::size_t from, ui::Point to) {
    t_.simulate_drag(id, row_centre(from), to, 6);
    EXPECT_FALSE(window().has_active_drag());
    t_.run_until_idle();
  };
  // Onto its own row, onto its parent's row, below the rows while at the
  // top level already: nothing moves, and nothing is said about it.
  testing::internal::CaptureStderr();
  drop(2, row_centre(2));
  drop(1, row_centre(0));
  drop(2, {100, list_top + list_height - 10});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(dir() / "a/x.txt"));
  EXPECT_TRUE(fs::exists(dir() / "b/keep"));

  // Onto a file's row: beside that file.
  drop(1, row_centre(3));
  EXPECT_TRUE(fs::exists(dir() / "x.txt"));
  EXPECT_FALSE(fs::exists(dir() / "a/x.txt"));
  // Onto a folder's row: into it.
  ASSERT_TRUE(wait([&] { return row_paths() == std::vector<std::string>{at("a"), at("b"), at("c.txt"), at("x.txt")}; }));
  // The row alone takes the drop: the list under it tries no second move
  // (to the root, of a source already gone, with a line on stderr).
  testing::internal::CaptureStderr();
  drop(2, row_centre(1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(dir() / "b/c.txt"));

  // A row index from an older frame past today's rows: nothing.
  with_tree([&](FileTree& t, FileTree::Cx& cx) { on_tree_drop_row(t, 99, at("x.txt"), cx); });
  EXPECT_TRUE(fs::exists(dir() / "x.txt"));
}

TEST_F(TreeActionsTest, DropsOnLoadingAndMoreRowsGoToTheRoot) {
  write_file(dir() / "deep/inner/f.txt");
  write_file(dir() / "deep/g.txt");
  show();
  expand(at("deep"));
  // Make inner a folder still being listed, and deep a cut listing.
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    DirListing listing = list_dir(at("deep"), true);
    listing.truncated = 3;
    t.apply_listing(at("deep"), std::move(listing), cx);
    t.mark_expanded(at("deep/inner"));
    t.rebuild_rows(cx);
  });
  std::vector<TreeRowKind> kinds;
  for (const TreeRow& r : tree().rows()) kinds.push_back(r.kind);
  // deep, inner, Loading (inner), g.txt, More (deep/…)
  ASSERT_EQ(kinds, (std::vector<TreeRowKind>{TreeRowKind::Entry, TreeRowKind::Entry, TreeRowKind::Loading,
                                             TreeRowKind::Entry, TreeRowKind::More}));
  t_.simulate_drag(window_.id(), row_centre(3), row_centre(2), 6);
  EXPECT_TRUE(wait([&] { return fs::exists(dir() / "g.txt"); }));
  t_.simulate_drag(window_.id(), row_centre(1), row_centre(4), 6);
  EXPECT_TRUE(wait([&] { return fs::exists(dir() / "inner/f.txt"); }));
}

TEST_F(TreeActionsTest, AnotherKindOfDragNeitherScrollsNorDrops) {
  write_file(dir() / "a.txt");
  show();
  const ui::WindowId id = window_.id();
  t_.simulate_mouse_move(id, {250, list_top + 100});
  t_.simulate_mouse_down(id, {250, list_top + 100});
  t_.simulate_mouse_move(id, {250, list_top + 60}, ui::MouseButton::Left);
  ASSERT_NE(window().active_drag<OtherDrag>(), nullptr);
  t_.simulate_mouse_move(id, {100, list_top + 5}, ui::MouseButton::Left);
  EXPECT_EQ(tree().drag_scroll_speed, 0);
  EXPECT_FALSE(tree().autoscroll_running);
  t_.simulate_mouse_up(id, row_centre(0));
  t_.simulate_mouse_up(id, {100, list_top + 200});
  EXPECT_TRUE(fs::exists(dir() / "a.txt"));
}

}  // namespace
}  // namespace zelta::tree::test
