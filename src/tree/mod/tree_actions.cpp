// The tree's keyboard actions and its drag and drop. Every listener runs
// inside an update of the tree on the UI thread; an action whose condition
// fails (no rows, the selection past the end, a Loading or More row where
// an entry is needed) changes nothing and repaints nothing.

#include "tree/mod/tree_actions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "keymap/actions.hpp"
#include "markdown/preview.hpp"
#include "terminal/dragged_tree_entry.hpp"
#include "tree/mod/operations.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {
namespace {

using Cx = FileTree::Cx;
using terminal::DraggedTreeEntry;

constexpr float unlaid_row_height = 24;
constexpr float edge_band = 28;
constexpr float edge_gain = 0.4f;
constexpr float max_edge_speed = 16;
// The content the auto-scroll reckons with: 24 px a row and the strip the
// render keeps below the last row, whatever the rows measured.
constexpr float scroll_row_height = 24;
constexpr float scroll_end_strip = 36;

const TreeRow* selected_row(const FileTree& tree) {
  return tree.selected() < tree.rows().size() ? &tree.rows()[tree.selected()] : nullptr;
}

const TreeRow* selected_entry_row(const FileTree& tree) {
  const TreeRow* row = selected_row(tree);
  return row != nullptr && row->kind == TreeRowKind::Entry ? row : nullptr;
}

std::size_t last_index(const FileTree& tree) { return tree.rows().size() - 1; }

// ---- Moving the selection ----

void move_by(FileTree& tree, std::ptrdiff_t delta, Cx& cx) {
  if (tree.rows().empty()) return;
  const std::size_t at = tree.selected();
  std::size_t to = 0;
  if (delta >= 0) {
    const auto step = static_cast<std::size_t>(delta);
    to = at > last_index(tree) - std::min(step, last_index(tree)) ? last_index(tree) : at + step;
  } else {
    const auto step = static_cast<std::size_t>(-delta);
    to = at > step ? at - step : 0;
  }
  tree.select_row(std::min(to, last_index(tree)), cx);
}

std::ptrdiff_t half_page(const FileTree& tree) {
  const std::size_t step = half_page_step(tree.scroll.viewport_height(), tree.scroll.item_height());
  return static_cast<std::ptrdiff_t>(std::min<std::size_t>(step, std::numeric_limits<std::ptrdiff_t>::max()));
}

void tree_down(FileTree& t, ui::Window&, Cx& cx) { move_by(t, 1, cx); }
void tree_up(FileTree& t, ui::Window&, Cx& cx) { move_by(t, -1, cx); }
void tree_half_page_down(FileTree& t, ui::Window&, Cx& cx) { move_by(t, half_page(t), cx); }
void tree_half_page_up(FileTree& t, ui::Window&, Cx& cx) { move_by(t, -half_page(t), cx); }

void tree_top(FileTree& t, ui::Window&, Cx& cx) {
  if (!t.rows().empty()) t.select_row(0, cx);
}

void tree_bottom(FileTree& t, ui::Window&, Cx& cx) {
  if (!t.rows().empty()) t.select_row(last_index(t), cx);
}

// ---- Opening and closing ----

void tree_expand(FileTree& t, ui::Window&, Cx& cx) {
  const TreeRow* row = selected_entry_row(t);
  if (row == nullptr) return;
  if (!row->is_dir) return t.emit_event(FileTreeEvent{tree_event::Open{row->path}}, cx);
  if (!row->expanded) return t.expand_dir(std::string(row->path), cx);
  // An expanded directory: down to its first child, when one is shown.
  const std::size_t next = t.selected() + 1;
  if (next < t.rows().size() && parent_path(t.rows()[next].path) == row->path) t.select_row(next, cx);
}

void tree_collapse(FileTree& t, ui::Window&, Cx& cx) {
  const TreeRow* row = selected_row(t);
  if (row == nullptr) return;
  if (row->kind == TreeRowKind::Entry && row->is_dir && row->expanded)
    return t.collapse_dir(std::string(row->path), cx);
  if (row->depth > 0) t.select_parent(cx);
}

void tree_open(FileTree& t, ui::Window&, Cx& cx) { t.open_selected(cx); }
void tree_parent(FileTree& t, ui::Window&, Cx& cx) { t.select_parent(cx); }

// ---- Re-rooting ----

void tree_set_root(FileTree& t, ui::Window&, Cx& cx) {
  const TreeRow* row = selected_row(t);
  if (row == nullptr) return;
  // A Loading row carries the directory being listed, a More row a path
  // inside the cut directory: both re-root at that path's parent.
  const std::string target = row->is_dir ? row->path : std::string(parent_path(row->path));
  if (target.empty()) return;
  t.set_root(target, cx);
  t.emit_event(FileTreeEvent{tree_event::RootPicked{target}}, cx);
}

void tree_root_up(FileTree& t, ui::Window&, Cx& cx) {
  const std::string old_root = t.root();
  const std::string parent(parent_path(old_root));
  if (parent.empty()) return;  // the file-system root
  t.set_root(parent, cx);
  // The old root stays open under the new one, with its listing.
  t.mark_expanded(old_root);
  t.emit_event(FileTreeEvent{tree_event::RootPicked{parent}}, cx);
  t.rebuild_rows(cx);
  const auto& rows = t.rows();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const TreeRow& r) { return r.path == old_root; });
  if (it != rows.end()) t.select_row(static_cast<std::size_t>(it - rows.begin()), cx);
}

// ---- The listing ----

void tree_toggle_hidden(FileTree& t, ui::Window&, Cx& cx) { t.set_show_hidden(!t.show_hidden(), cx); }

void tree_refresh(FileTree& t, ui::Window&, Cx& cx) {
  std::vector<std::string> listed;
  for (const auto& [path, entry] : t.entries())
    if (entry.is_dir && entry.children) listed.push_back(path);
  for (const std::string& dir : listed) t.load_dir(dir, cx);
}

void tree_filter(FileTree& t, ui::Window&, Cx& cx) {
  t.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}});
  cx.notify();
}

// ---- Operations ----

// Where "tree::add" creates: inside an open directory, beside anything
// else, and at the root without an entry row.
std::string add_target(const FileTree& t) {
  const TreeRow* row = selected_entry_row(t);
  if (row == nullptr) return t.root();
  if (row->is_dir && row->expanded) return row->path;
  return std::string(parent_path(row->path));
}

void tree_add(FileTree& t, ui::Window&, Cx& cx) {
  const std::string root = t.root();
  prompt_add(t, root, add_target(t), cx);
}

void tree_rename(FileTree& t, ui::Window&, Cx& cx) {
  if (selected_entry_row(t) != nullptr) prompt_rename(t, cx);
}

void tree_move(FileTree& t, ui::Window&, Cx& cx) {
  if (selected_entry_row(t) != nullptr) prompt_move(t, cx);
}

void tree_delete(FileTree& t, ui::Window&, Cx& cx) {
  if (selected_entry_row(t) != nullptr) request_delete(t, cx);
}

void tree_preview(FileTree& t, ui::Window&, Cx& cx) {
  const TreeRow* row = selected_entry_row(t);
  if (row == nullptr || row->is_dir || !markdown::is_markdown_path(row->path)) return;
  t.emit_event(FileTreeEvent{tree_event::Preview{row->path}}, cx);
}

void tree_escape(FileTree& t, ui::Window&, Cx& cx) {
  // An open context menu goes first, as a click beside it would close it.
  if (t.context_menu()) return t.set_context_menu(std::nullopt, cx);
  if (t.input_mode().kind != TreeInputKind::Normal) {
    t.set_input_mode(TreeInputMode{TreeInputKind::Normal, {}});
    return cx.notify();
  }
  if (!t.filter().text.empty()) return t.set_filter_text({}, cx);
  t.emit_event(FileTreeEvent{tree_event::FocusTerminal{}}, cx);
}

// ---- Paths leaving the tree ----

void insert_selected_path(FileTree& t, bool absolute, Cx& cx) {
  if (const TreeRow* row = selected_entry_row(t))
    t.emit_event(FileTreeEvent{tree_event::InsertPath{row->path, absolute}}, cx);
}

void tree_yank_path(FileTree& t, ui::Window&, Cx& cx) { insert_selected_path(t, false, cx); }
void tree_yank_absolute(FileTree& t, ui::Window&, Cx& cx) { insert_selected_path(t, true, cx); }

void tree_copy_path(FileTree& t, ui::Window&, Cx& cx) {
  if (const TreeRow* row = selected_entry_row(t)) {
    // The clipboard carries text: bytes that are not UTF-8 become U+FFFD.
    cx.app().write_clipboard(ui::ClipboardItem::text(unicode::to_valid_utf8(row->path)));
  }
}

void tree_cd(FileTree& t, ui::Window&, Cx& cx) {
  const TreeRow* row = selected_entry_row(t);
  if (row == nullptr) return;
  std::string dir = row->is_dir ? row->path : std::string(parent_path(row->path));
  t.emit_event(FileTreeEvent{tree_event::CdHere{std::move(dir)}}, cx);
}

void tree_reveal(FileTree& t, ui::Window&, Cx& cx) {
  if (const TreeRow* row = selected_entry_row(t)) cx.app().reveal_path(row->path);
}

template <class A>
ui::Div on_tree_action(ui::Div e, Cx& cx, void (*run)(FileTree&, ui::Window&, Cx&)) {
  return std::move(e).on_action<A>(
      cx.listener([run](FileTree& t, const A&, ui::Window& w, Cx& tcx) { run(t, w, tcx); }));
}

// ---- Auto-scroll ----

bool tree_drag_active(ui::App& app, ui::WindowId window) {
  ui::Window* w = app.window(window);
  return w != nullptr && w->active_drag<DraggedTreeEntry>() != nullptr;
}

ui::Async<> drag_autoscroll_tick(ui::WeakEntity<FileTree> weak, ui::WindowId window, ui::AsyncApp app) {
  while (true) {
    co_await app.timer(autoscroll_tick);
    bool again = false;
    const bool alive = weak.update(app, [&](FileTree& t, Cx& cx) {
      if (t.drag_scroll_speed != 0 && tree_drag_active(app, window)) {
        autoscroll_step(t.scroll, t.drag_scroll_speed, t.rows().size());
        cx.notify();
        again = true;
        return;
      }
      t.drag_scroll_speed = 0;
      t.autoscroll_running = false;
    });
    if (!alive || !again) co_return;
  }
}

// Ctrl+Shift+V (bound everywhere) while the filter is edited: the text goes
// in as typed into any one-line field. The key went to no field here, and
// the paste was dropped without a word.
void tree_paste(FileTree& tree, ui::Window&, Cx& cx) {
  if (tree.input_mode().kind != TreeInputKind::Filter) return;
  const std::optional<ui::ClipboardItem> item = cx.app().read_clipboard();
  if (!item || !item->has_text()) return;
  tree.filter_edit().insert(item->joined_text());
  tree.rebuild_rows(cx);
  cx.notify();
}

}  // namespace

std::size_t half_page_step(float viewport_height, float item_height) {
  const float row = item_height > 0 ? std::max(item_height, 1.0f) : unlaid_row_height;
  const float quotient = std::floor(viewport_height / row);
  std::size_t visible = 0;
  if (quotient >= static_cast<float>(std::numeric_limits<std::size_t>::max())) {
    visible = std::numeric_limits<std::size_t>::max();
  } else if (quotient > 0) {  // false for NaN too
    visible = static_cast<std::size_t>(quotient);
  }
  return std::max<std::size_t>(visible, 2) / 2;
}

float drag_edge_speed(ui::Point pointer, ui::Bounds list) {
  if (pointer.x < list.left() || pointer.x > list.right()) return 0;
  float raw = 0;
  if (pointer.y < list.top() + edge_band) {
    raw = (pointer.y - (list.top() + edge_band)) * edge_gain;
  } else if (pointer.y > list.bottom() - edge_band) {
    raw = (pointer.y - (list.bottom() - edge_band)) * edge_gain;
  } else {
    return 0;
  }
  return std::clamp(raw, -max_edge_speed, max_edge_speed);
}

void autoscroll_step(ui::ScrollHandle& scroll, float speed, std::size_t rows) {
  // The one place the list's scroll position changes sign: the handle
  // counts pixels scrolled from the top, the step works with a y offset
  // that is 0 at the top and negative when scrolled down.
  const float y = -scroll.offset();
  const float content = static_cast<float>(rows) * scroll_row_height + scroll_end_strip;
  const float lowest = std::min(scroll.viewport_height() - content, 0.0f);
  const float next = std::clamp(y - speed, lowest, 0.0f);
  scroll.set_offset(-next);
}

void on_tree_drag_move(FileTree& tree, ui::Point pointer, ui::Bounds list, ui::Window& window, Cx& cx) {
  tree.drag_scroll_speed = drag_edge_speed(pointer, list);
  if (tree.drag_scroll_speed == 0 || tree.autoscroll_running) return;
  tree.autoscroll_running = true;
  cx.spawn([id = window.id()](ui::WeakEntity<FileTree> weak, ui::AsyncApp app) -> ui::Async<> {
      return drag_autoscroll_tick(std::move(weak), id, app);
    }).detach();
}

void on_tree_drop_row(FileTree& tree, std::size_t index, const std::string& source, Cx& cx) {
  if (index >= tree.rows().size()) return;
  const TreeRow& row = tree.rows()[index];
  const std::string destination = row.is_dir ? row.path : std::string(parent_path(row.path));
  if (destination.empty()) return;
  move_entry(tree, source, destination, cx);
}

void on_tree_drop_blank(FileTree& tree, const std::string& source, Cx& cx) {
  const std::string root = tree.root();
  move_entry(tree, source, root, cx);
}

ui::Div with_tree_actions(ui::Div e, Cx& cx) {
  e = on_tree_action<zelta::Paste>(std::move(e), cx, tree_paste);
  e = on_tree_action<zelta::TreeDown>(std::move(e), cx, tree_down);
  e = on_tree_action<zelta::TreeUp>(std::move(e), cx, tree_up);
  e = on_tree_action<zelta::TreeTop>(std::move(e), cx, tree_top);
  e = on_tree_action<zelta::TreeBottom>(std::move(e), cx, tree_bottom);
  e = on_tree_action<zelta::TreeHalfPageDown>(std::move(e), cx, tree_half_page_down);
  e = on_tree_action<zelta::TreeHalfPageUp>(std::move(e), cx, tree_half_page_up);
  e = on_tree_action<zelta::TreeExpand>(std::move(e), cx, tree_expand);
  e = on_tree_action<zelta::TreeCollapse>(std::move(e), cx, tree_collapse);
  e = on_tree_action<zelta::TreeOpen>(std::move(e), cx, tree_open);
  e = on_tree_action<zelta::TreeParent>(std::move(e), cx, tree_parent);
  e = on_tree_action<zelta::TreeSetRoot>(std::move(e), cx, tree_set_root);
  e = on_tree_action<zelta::TreeRootUp>(std::move(e), cx, tree_root_up);
  e = on_tree_action<zelta::TreeToggleHidden>(std::move(e), cx, tree_toggle_hidden);
  e = on_tree_action<zelta::TreeRefresh>(std::move(e), cx, tree_refresh);
  e = on_tree_action<zelta::TreeFilter>(std::move(e), cx, tree_filter);
  e = on_tree_action<zelta::TreeAdd>(std::move(e), cx, tree_add);
  e = on_tree_action<zelta::TreeRename>(std::move(e), cx, tree_rename);
  e = on_tree_action<zelta::TreeMove>(std::move(e), cx, tree_move);
  e = on_tree_action<zelta::TreeDelete>(std::move(e), cx, tree_delete);
  e = on_tree_action<zelta::TreePreview>(std::move(e), cx, tree_preview);
  e = on_tree_action<zelta::TreeEscape>(std::move(e), cx, tree_escape);
  e = on_tree_action<zelta::TreeYankPath>(std::move(e), cx, tree_yank_path);
  e = on_tree_action<zelta::TreeYankAbsolute>(std::move(e), cx, tree_yank_absolute);
  e = on_tree_action<zelta::TreeCopyPath>(std::move(e), cx, tree_copy_path);
  e = on_tree_action<zelta::TreeCdHere>(std::move(e), cx, tree_cd);
  e = on_tree_action<zelta::TreeRevealFinder>(std::move(e), cx, tree_reveal);
  return e;
}

ui::Div with_tree_list_drops(ui::Div list, Cx& cx) {
  return std::move(list)
      .on_drag_move<DraggedTreeEntry>(
          cx.listener([](FileTree& t, const ui::DragMoveEvent<DraggedTreeEntry>& e, ui::Window& w, Cx& tcx) {
            on_tree_drag_move(t, e.position, e.bounds, w, tcx);
          }))
      .on_drop<DraggedTreeEntry>(cx.listener([](FileTree& t, const DraggedTreeEntry& e, ui::Window&, Cx& tcx) {
        on_tree_drop_blank(t, e.path, tcx);
      }));
}

ui::Div with_tree_row_drop(ui::Div row, std::size_t index, Cx& cx) {
  return std::move(row).on_drop<DraggedTreeEntry>(
      cx.listener([index](FileTree& t, const DraggedTreeEntry& e, ui::Window&, Cx& tcx) {
        // The row alone handles it: the list's drop would move it to the root.
        tcx.app().stop_propagation();
        on_tree_drop_row(t, index, e.path, tcx);
      }));
}

}  // namespace zelta::tree
