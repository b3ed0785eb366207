// The tree's context menu and its drag label.

#include "tree/mod/tree_menu.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "markdown/preview.hpp"
#include "tree/mod/tree_pointer.hpp"
#include "tree/mod/tree_rows.hpp"
#include "ui/app.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"
#include "ui/window.hpp"

namespace zelta::tree {
namespace {

// Padding of an entry left and right, and of the box on every side, in rem;
// the box's border in px.
constexpr float item_padding_x_rem = 0.75f;
constexpr float box_padding_rem = 0.25f;
constexpr float box_border_px = 1;

struct EntryText {
  std::string_view id, label;
};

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

std::optional<MenuTarget> resolve_menu_target(const FileTree& tree) {
  const auto& menu = tree.context_menu();
  if (!menu) return std::nullopt;
  if (!menu->row) return MenuTarget{tree.root(), true, false, true};
  if (*menu->row >= tree.rows().size()) return std::nullopt;
  const TreeRow& row = tree.rows()[*menu->row];
  if (row.kind != TreeRowKind::Entry) return std::nullopt;
  return MenuTarget{row.path, row.is_dir, !row.is_dir && markdown::is_markdown_path(row.path), false};
}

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
  return t.is_dir || t.markdown ? 248 : 220;
}

float menu_width(float longest_label_px, float rem_px) {
  const float around = 2 * (item_padding_x_rem + box_padding_rem) * rem_px + 2 * box_border_px;
  return std::max(menu_width_px, std::ceil(longest_label_px + around));
}

ui::Point menu_origin(ui::Point click, ui::Size viewport, ui::Size box) {
  return {std::min(click.x, viewport.width - box.width - menu_edge_px),
          std::min(click.y, viewport.height - box.height - menu_edge_px)};
}

ui::Div menu_item(ui::Hsla hover, std::string_view id, std::string label) {
  return ui::div()
      .id(id)
      .p_x(ui::rems(item_padding_x_rem))
      .p_y(ui::rems(0.25f))
      .rounded(4)
      .cursor(ui::CursorStyle::PointingHand)
      .hover([hover](ui::VisualStyle& s) { s.background = hover; })
      .child(ui::text(std::move(label)));
}

ui::AnyElement render_tree_menu(FileTree& tree, ui::Window& window, FileTree::Cx& cx) {
  const std::optional<MenuTarget> target = resolve_menu_target(tree);
  if (!target) return ui::div();
  const TreeColors colors(*tree.theme(), *tree.config());
  const std::size_t row = tree.context_menu()->row.value_or(0);
  const std::vector<TreeMenuEntry> entries = menu_entries(*target);
  // The menu is laid out in the window's top layer, which starts from the
  // window's base text style, not the drawer's: the box names the drawer's
  // font and weight itself, so the labels are drawn in the font they are
  // measured in here.
  const ui::TextStyle& inherited = window.text_style();
  ui::TextRun run;
  run.font.family = inherited.family;
  run.font.weight = inherited.weight;
  float longest = 0;
  for (const TreeMenuEntry entry : entries) {
    const std::string_view label = menu_entry_label(entry);
    run.length = label.size();
    longest = std::max(longest, window.text_shaper().shape_line(label, menu_text_px, {&run, 1})->width);
  }
  const float width = menu_width(longest, window.rem_size());
  const ui::Size viewport = window.viewport_size();
  const ui::Point origin =
      menu_origin(tree.context_menu()->position, viewport, {width, menu_height(*target)});

  const auto close = cx.listener([](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w, FileTree::Cx& c) {
    on_tree_menu_backdrop_down(t, e, w, c);
  });
  auto box = ui::div()
                 .id("tree-menu")
                 .absolute()
                 .left(ui::px(origin.x))
                 .top(ui::px(origin.y))
                 .w(ui::px(width))
                 .p(ui::rems(box_padding_rem))
                 .rounded(6)
                 .border(box_border_px)
                 .border_color(colors.menu_border)
                 .bg(colors.menu_background)
                 .shadow(ui::BoxShadow{ui::Hsla{0, 0, 0, 0.1f}, {0, 10}, 15, -3})
                 .shadow(ui::BoxShadow{ui::Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -4})
                 .flex_col()
                 .font_family(inherited.family)
                 .font_weight(inherited.weight)
                 .text_size(menu_text_px)
                 .text_color(colors.menu_text)
                 .on_mouse_down(ui::MouseButton::Left,
                                cx.listener([](FileTree&, const ui::MouseDownEvent&, ui::Window&, FileTree::Cx& c) {
                                  c.app().stop_propagation();
                                }));
  for (const TreeMenuEntry entry : entries) {
    if (entry == TreeMenuEntry::Reveal)
      box = std::move(box).child(ui::div().h(ui::px(1)).m_y(ui::rems(0.25f)).bg(colors.menu_border));
    auto item = menu_item(colors.menu_hover, menu_entry_id(entry), std::string(menu_entry_label(entry)));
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
  return app.new_entity<DragLabel>([&](ui::Context<DragLabel>&) { return DragLabel(std::move(name)); });
}

}  // namespace zelta::tree
