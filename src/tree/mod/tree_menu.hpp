#pragma once
// The tree's context menu (which entries a target shows, where the box
// goes, the layer with its backdrop) and DragLabel, the small black label
// with an entry's name under a dragged row and in a row's tooltip.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/mod/file_tree.hpp"
#include "ui/element.hpp"

namespace zelta::tree {

enum class TreeMenuEntry : std::uint8_t { Open, Preview, SetRoot, Add, Insert, Copy, Rename, Move, Reveal, Delete };

// The element id and the label of an entry.
std::string_view menu_entry_id(TreeMenuEntry entry);
std::string_view menu_entry_label(TreeMenuEntry entry);

// What an open menu acts on, as the render resolves it.
struct MenuTarget {
  std::string path;
  bool is_dir = false;
  bool markdown = false;
  bool root = false;  // the tree root, from the header or the blank list
};
// None when the menu is closed or its row no longer names an Entry row.
std::optional<MenuTarget> resolve_menu_target(const FileTree& tree);
// The index of the open menu's row now: where its path is shown, or its
// own index for a menu opened without one; none for the root's menu or a
// path that no row shows any more.
std::optional<std::size_t> menu_row(const FileTree& tree);

// The entries in menu order; the separator goes before Reveal.
std::vector<TreeMenuEntry> menu_entries(const MenuTarget& target);
// The box's estimated height, for keeping it inside the window (see
// ui::context_menu_origin).
float menu_height(const MenuTarget& target);

// The layer drawn above the window while the menu is open: a backdrop the
// size of the viewport that closes it, and the box with the entries.
ui::AnyElement render_tree_menu(FileTree& tree, ui::Window& window, FileTree::Cx& cx);

// A view holding one name, white 12 px text on a black rounded label.
class DragLabel {
 public:
  explicit DragLabel(std::shared_ptr<const std::string> name) : name_(std::move(name)) {}
  const std::string& name() const { return *name_; }
  ui::AnyElement render(ui::Window& window, ui::Context<DragLabel>& cx);

 private:
  std::shared_ptr<const std::string> name_;
};

ui::AnyElement render_drag_label(const DragLabel& label);
// A new label for a drag preview or a tooltip; `name` is already shown text
// (with_visible_escapes applied).
ui::Entity<DragLabel> new_drag_label(ui::App& app, std::shared_ptr<const std::string> name);

}  // namespace zelta::tree
