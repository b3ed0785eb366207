#pragma once
// The tree's named actions (the keymap's "tree::" bindings) and its drag
// and drop listeners: moving entries by dropping them on rows or on the
// list, and scrolling the list while a drag hovers near its edges.

#include <chrono>
#include <cstddef>
#include <string>

#include "tree/mod/file_tree.hpp"
#include "ui/div.hpp"
#include "ui/geometry.hpp"
#include "ui/uniform_list.hpp"

namespace zelta::tree {

// The 26 action listeners (bubble phase) on the tree's element.
ui::Div with_tree_actions(ui::Div tree_element, FileTree::Cx& cx);
// The rows list: on_tree_drag_move (hears moves outside the list too) and
// on_tree_drop_blank.
ui::Div with_tree_list_drops(ui::Div list, FileTree::Cx& cx);
// One Entry row: on_tree_drop_row with the row's index (not on Loading or
// More rows).
ui::Div with_tree_row_drop(ui::Div row, std::size_t index, FileTree::Cx& cx);

// ---- The pieces behind the listeners ----

// Rows a half-page move covers: half of the rows the viewport shows, at
// least 1. An item height of 0 (the list never laid out) counts as 24 px.
std::size_t half_page_step(float viewport_height, float item_height);

// The auto-scroll speed, in px per tick, of a drag at `pointer` over a list
// with `list` bounds: negative toward the first row inside the top band,
// positive inside the bottom band, 0 in between and beside the list.
float drag_edge_speed(ui::Point pointer, ui::Bounds list);
inline constexpr std::chrono::milliseconds autoscroll_tick{16};

// One auto-scroll tick: moves the list by `speed` px (negative: up),
// within its content of `rows` rows of 24 px and the strip below them.
void autoscroll_step(ui::ScrollHandle& scroll, float speed, std::size_t rows);

// A tree-entry drag moved: sets the speed, and starts the auto-scroll task
// of `window` unless one runs.
void on_tree_drag_move(FileTree& tree, ui::Point pointer, ui::Bounds list, ui::Window& window, FileTree::Cx& cx);
// A tree entry dropped on the row rendered at `index`: into it when it is a
// directory, beside it when it is a file; nothing when the rows changed
// since and the index is past the end.
void on_tree_drop_row(FileTree& tree, std::size_t index, const std::string& source, FileTree::Cx& cx);
// A tree entry dropped on the list but on no entry row: to the root.
void on_tree_drop_blank(FileTree& tree, const std::string& source, FileTree::Cx& cx);

}  // namespace zelta::tree
