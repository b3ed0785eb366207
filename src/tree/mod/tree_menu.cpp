// The tree's context menu and its drag label.

#include "tree/mod/tree_menu.hpp"

#include <algorithm>
#include <utility>

#include "markdown/preview.hpp"
#include "tree/mod/tree_pointer.hpp"
#include "tree/mod/tree_rows.hpp"
#include "ui/app.hpp"
#include "ui/context_menu.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"
#include "ui/window.hpp"

namespace zelta::tree {
namespace {

// Turns the tree's stored context-menu state into a drawn layer, and draws the small name label
// used for drags. On each render the state is resolved against the current rows into a target; the
// target picks the entries and the estimated height, and each entry becomes a row whose click
// passes the entry, path and row index on to the pointer code. Nothing resolved is kept between
// renders, so a menu whose row has gone simply draws empty.
struct EntryText {
  std::string_view id, label;
};

// Indexed by the numeric value of TreeMenuEntry, so the order here must match the enum: Reveal is
// 8 and picks "tree-menu-finder". A new entry needs its text at the same position in both.
constexpr EntryText entry_texts[] = {
    {"tree-menu-open", "Open in $EDITOR"},
    {"tree-menu-preview", "Preview markdown"},
    {"tree-menu-root", "Set as tree root"},
    {"tree-menu-add", "New file or folder\u2026"},
    {"tree-menu-insert", "Insert path at prompt"},
    {"tree-menu-copy", "Copy path"},
    {"tree-menu-rename", "Rename\u2026"},
    {"tree-menu-move", "Move\u2026"},
    {"tree-menu-finder", "Reveal in File Manager"},
    {"tree-menu-delete", "Delete"},
};

}  // namespace

std::string_view menu_entry_id(TreeMenuEntry entry) { return entry_texts[static_cast<std::size_t>(entry)].id; }
std::string_view menu_entry_label(TreeMenuEntry entry) {
  return entry_texts[static_cast<std::size_t>(entry)].label;
}

std::optional<std::size_t> menu_row(const FileTree& tree) {
  const auto& menu = tree.context_menu();
  if (!menu || !menu->row) return std::nullopt;
  const std::vector<TreeRow>& rows = tree.rows();
  const std::size_t at = *menu->row;
  // The stored index is tried first, and a menu without a path has nothing else to go by. That
  // index comes back unchecked, so callers must compare it with the row count themselves.
  if (menu->path.empty() || (at < rows.size() && rows[at].path == menu->path)) return at;
  // The rows have shifted since the menu opened: a menu opened on row 4 finds its path at row 6
  // after two rows were inserted above. Only Entry rows count, since other kinds can carry a path
  // too.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == TreeRowKind::Entry && rows[i].path == menu->path) return i;
  return std::nullopt;
}

std::optional<MenuTarget> resolve_menu_target(const FileTree& tree) {
  const auto& menu = tree.context_menu();
  if (!menu) return std::nullopt;
  // A menu without a row belongs to the root, which counts as a directory and is never markdown.
  if (!menu->row) return MenuTarget{tree.root(), true, false, true};
  const std::optional<std::size_t> at = menu_row(tree);
  if (!at || *at >= tree.rows().size()) return std::nullopt;
  const TreeRow& row = tree.rows()[*at];
  // The index shortcut in menu_row does not look at the kind, so a non-entry row with the same
  // path is turned away here.
  if (row.kind != TreeRowKind::Entry) return std::nullopt;
  return MenuTarget{row.path, row.is_dir, !row.is_dir && markdown::is_markdown_path(row.path), false};
}

// A directory gets eight entries, a markdown file eight, another file seven and the root three
// (Add, Copy, Reveal). menu_height relies on these counts, so change both together.
std::vector<TreeMenuEntry> menu_entries(const MenuTarget& t) {
  using E = TreeMenuEntry;
  std::vector<E> out;
  const bool file_row = !t.root && !t.is_dir;
  const bool dir_row = !t.root && t.is_dir;
  if (file_row) out.push_back(E::Open);
  if (file_row && t.markdown) out.push_back(E::Preview);
  if (dir_row) out.push_back(E::SetRoot);
  if (dir_row || t.root) out.push_back(E::Add);
  if (!t.root) out.push_back(E::Insert);
  out.push_back(E::Copy);
  if (!t.root) {
    out.push_back(E::Rename);
    out.push_back(E::Move);
  }
  out.push_back(E::Reveal);
  if (!t.root) out.push_back(E::Delete);
  return out;
}

float menu_height(const MenuTarget& t) {
  if (t.root) return 108;
  // Works out as 28 px an entry plus 24: 8 entries give 248, 7 give 220, and the root's 3 give
  // 108.
  return t.is_dir || t.markdown ? 248 : 220;
}

ui::AnyElement render_tree_menu(FileTree& tree, ui::Window& window, FileTree::Cx& cx) {
  const std::optional<MenuTarget> target = resolve_menu_target(tree);
  // Past this point the menu is known to be open, which the dereference of context_menu() below
  // depends on.
  if (!target) return ui::div();
  const TreeColors colors(*tree.theme(), *tree.config());
  // The root's menu has no row; 0 merely fills the argument, and the target's path is what
  // identifies it.
  const std::size_t row = menu_row(tree).value_or(0);
  const std::vector<TreeMenuEntry> entries = menu_entries(*target);
  std::vector<std::string_view> labels;
  for (const TreeMenuEntry entry : entries) labels.push_back(menu_entry_label(entry));
  // The drawer's font: the box is laid out in the window's top layer, which
  // does not inherit it.
  const ui::TextStyle& inherited = window.text_style();
  ui::ContextMenuLook look;
  look.font.family = inherited.family;
  look.font.weight = inherited.weight;
  look.text = colors.menu_text;
  look.background = colors.menu_background;
  look.border = colors.menu_border;
  look.hover = colors.menu_hover;
  const ui::Size viewport = window.viewport_size();

  const auto close = cx.listener([](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w, FileTree::Cx& c) {
    on_tree_menu_backdrop_down(t, e, w, c);
  });
  auto box = ui::context_menu_box(window, look, labels, tree.context_menu()->position, menu_height(*target))
                 .id("tree-menu")
                 .on_mouse_down(ui::MouseButton::Left,
                                cx.listener([](FileTree&, const ui::MouseDownEvent&, ui::Window&, FileTree::Cx& c) {
                                  // The box is a child of the backdrop, so without this a left
                                  // press on its padding or separator would reach the backdrop and
                                  // close the menu.
                                  c.app().stop_propagation();
                                }));
  for (const TreeMenuEntry entry : entries) {
    if (entry == TreeMenuEntry::Reveal) box = std::move(box).child(ui::context_menu_separator(look.border));
    auto item = ui::context_menu_row(look.hover, menu_entry_id(entry), std::string(menu_entry_label(entry)));
    if (entry == TreeMenuEntry::Delete) item = std::move(item).text_color(colors.delete_text);
    box = std::move(box).child(std::move(item).on_mouse_down(
        ui::MouseButton::Left,
        cx.listener([entry, path = target->path, row](FileTree& t, const ui::MouseDownEvent&, ui::Window& w,
                                                      FileTree::Cx& c) {
          on_tree_menu_entry(t, entry, path, row, w, c);
        })));
  }
  auto backdrop = ui::div()
                      .id("tree-menu-backdrop")
                      .w(ui::px(viewport.width))
                      .h(ui::px(viewport.height))
                      .relative()
                      .on_mouse_down(ui::MouseButton::Left, close)
                      .on_mouse_down(ui::MouseButton::Right, close)
                      .child(std::move(box));
  return ui::deferred(std::move(backdrop), ui::Point{0, 0});
}

ui::AnyElement render_drag_label(const DragLabel& label) {
  return ui::div()
      .id("tree-drag-label")
      .p_x(ui::rems(0.5f))
      .p_y(ui::rems(0.25f))
      .rounded(6)
      .bg(ui::Hsla{0, 0, 0, 1})
      .text_color(ui::Hsla{0, 0, 1, 1})
      .text_size(12)
      .child(ui::text(label.name()));
}

ui::AnyElement DragLabel::render(ui::Window&, ui::Context<DragLabel>&) { return render_drag_label(*this); }

ui::Entity<DragLabel> new_drag_label(ui::App& app, std::shared_ptr<const std::string> name) {
  // The lambda refers to the parameter and moves out of it, so it has to run once, before this
  // function returns. The pointer must not be null, as name() dereferences it.
  return app.new_entity<DragLabel>([&](ui::Context<DragLabel>&) { return DragLabel(std::move(name)); });
}

}  // namespace zelta::tree
