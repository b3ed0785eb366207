// The drawer's rows: their look, computed from the model, and their
// elements with the listeners of a click, a right click, a drag, a drop and
// a tooltip.

#include "tree/mod/tree_rows.hpp"


#include <algorithm>
#include <optional>
#include <memory>
#include <utility>

#include "os/sys_result.hpp"
#include "terminal/dragged_tree_entry.hpp"
#include "tree/mod/tree_actions.hpp"
#include "tree/mod/tree_menu.hpp"
#include "tree/mod/tree_pointer.hpp"
#include "ui/app.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "ui/window.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {
namespace {

constexpr std::string_view glyph_expanded = "\u25be";   // ▾
constexpr std::string_view glyph_collapsed = "\u25b8";  // ▸
constexpr std::string_view glyph_none = " ";
// These code points lie in Unicode's Private Use Area, so they show as icons only in a font that
// has glyphs for them.
constexpr std::string_view icon_folder_open = "\uf07c";
constexpr std::string_view icon_folder = "\uf07b";
constexpr std::string_view icon_file = "\uf15b";

}  // namespace

std::string with_visible_escapes(std::string_view text) { return unicode::with_stand_ins(text, true); }

// Colours for text and icons go through ui::legible against the surface they are drawn on, the
// drawer or the menu, since a theme's own colours need not stand out there. Backgrounds, borders
// and the selection are taken without that step.
TreeColors::TreeColors(const config::Theme& theme, const config::Config& config) {
  const ui::Hsla fg = theme.foreground, bg = theme.background;
  const ui::Hsla drawer = config::bar_surface(theme);
  const ui::Hsla menu = config::menu_surface(theme);
  // Text on the drawer, and faint text, kept readable on light themes.
  auto text = [&](ui::Hsla c) { return ui::legible(c, drawer, config::text_contrast); };
  auto faint = [&](ui::Hsla c) { return ui::legible(c, drawer, config::faint_text_contrast); };
  // Only the background is faded: a drawer alpha of 1 with an opacity of 0.8 gives 0.8. The
  // contrast of the texts is still measured against the unfaded drawer.
  drawer_background = drawer.with_alpha(drawer.a * config.window.chrome_opacity());
  // The last argument of blend is the share of the second colour, so 0.3 lies nearer the
  // foreground, and the 0.85 of the border below is almost the background.
  header_text = faint(ui::blend(fg, bg, 0.3f));
  footer_border = ui::blend(fg, bg, 0.85f);
  footer_text = text(theme.ansi[3]);
  muted = faint(ui::blend(fg, bg, 0.45f));
  file_name = text(ui::blend(fg, bg, 0.15f));
  directory_name = text(fg);
  directory_icon = faint(theme.ansi[4]);
  selection = theme.selection_bg;
  drop_target = theme.ansi[4].with_alpha(0.25f);
  menu_background = menu;
  menu_border = ui::blend(fg, bg, 0.8f);
  menu_hover = theme.selection_bg.with_alpha(0.6f);
  // Measured against the menu's surface, which may differ from the drawer's.
  menu_text = ui::legible(fg, menu, config::text_contrast);
  delete_text = ui::legible(theme.ansi[1], menu, config::text_contrast);
  untracked = faint(ui::blend(theme.ansi[2], bg, 0.4f));
  added = text(theme.ansi[2]);
  renamed = text(theme.ansi[6]);
  modified = text(theme.ansi[3]);
  deleted = text(theme.ansi[1]);
  conflicted = text(theme.ansi[9]);
}

ui::Hsla TreeColors::git(GitStatus status) const {
  switch (status) {
    case GitStatus::Untracked: return untracked;
    case GitStatus::Added: return added;
    case GitStatus::Renamed: return renamed;
    case GitStatus::Modified: return modified;
    case GitStatus::Deleted: return deleted;
    case GitStatus::Conflicted: return conflicted;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new status is not handled.
  return modified;
}

TreeColors TreeColors::on_tint(ui::Hsla tint) const {
  TreeColors c = *this;
  // The tint is translucent, so the colour really behind the text is a mix: at an alpha of 0.45 it
  // lies 45 percent of the way from the drawer to the tint. The drawer counts as opaque here,
  // whatever the window's opacity.
  const ui::Hsla under = ui::blend(drawer_background.with_alpha(1), tint, tint.a);
  // Only colours that a row draws are adjusted, in two groups with their own contrast; those of
  // the header, footer and menu stay as copied.
  for (ui::Hsla* text : {&c.file_name, &c.directory_name, &c.added, &c.renamed, &c.modified, &c.deleted, &c.conflicted})
    *text = ui::legible(*text, under, config::text_contrast);
  for (ui::Hsla* faint : {&c.muted, &c.untracked, &c.directory_icon})
    *faint = ui::legible(*faint, under, config::faint_text_contrast);
  return c;
}

std::string unreadable_label(int error) { return "can't read: " + os::SysError{"", error}.message(); }

// The index must be below the number of rows; it is not checked here, and render_tree_rows clamps
// its range first. Name, icon and colours are worked out without touching any element.
RowLook row_look(const FileTree& tree, const TreeColors& colors, std::size_t index) {
  const TreeRow& row = tree.rows()[index];
  const auto entry = tree.entries().find(row.path);
  // A row's path may have no entry in the map, so each use of `entry` is guarded by this. An Entry
  // row without one gets an empty name.
  const bool known = entry != tree.entries().end();
  const bool icons = tree.config()->tree.icons;

  RowLook look;
  look.ignored = known && entry->second.ignored;
  // Defaults for the placeholder rows, which set only a name below and so keep a blank disclosure
  // and no icon.
  look.disclosure = glyph_none;
  look.disclosure_color = colors.muted;
  // At depth 2 with an indent of 16 pixels the row starts at 2 × 16 + 8 = 40.
  look.padding_left = static_cast<float>(row.depth) * tree.config()->tree.indent_px() + row_base_padding_px;

  switch (row.kind) {
    case TreeRowKind::Entry:
      if (known) look.name = with_visible_escapes(entry->second.name);
      if (row.is_dir) {
        look.disclosure = row.expanded ? glyph_expanded : glyph_collapsed;
        if (icons) look.icon = row.expanded ? icon_folder_open : icon_folder;
      } else if (icons) {
        look.icon = icon_file;
      }
      break;
    case TreeRowKind::Loading:
      look.name = "\u2026";
      break;
    case TreeRowKind::More:
      look.name = "\u2026 " + std::to_string(row.more) + " more";
      break;
    case TreeRowKind::Unreadable:
      look.name = unreadable_label(known ? entry->second.read_error : 0);
      break;
  }

  // The order decides which colour wins: placeholders and ignored entries are muted even if git
  // reports a status, then comes the git status, and last the plain colour of a directory or file.
  if (row.kind != TreeRowKind::Entry || look.ignored) {
    look.name_color = colors.muted;
  } else if (const GitStatusMap& git = *tree.git_statuses(); !git.empty() && git.contains(row.path)) {
    look.name_color = colors.git(git.at(row.path));
  } else {
    look.name_color = row.is_dir ? colors.directory_name : colors.file_name;
  }
  // The icon does not follow the git status: a modified folder has a coloured name beside its
  // usual icon. File icons are muted.
  look.icon_color =
      row.kind == TreeRowKind::Entry && row.is_dir && !look.ignored ? colors.directory_icon : colors.muted;
  return look;
}

std::vector<ui::AnyElement> render_tree_rows(FileTree& tree, std::size_t begin, std::size_t end, ui::Window& window,
                                             FileTree::Cx& cx) {
  std::vector<ui::AnyElement> out;
  // The range may reach past the rows. With 5 rows, a request for 8 to 12 becomes 8 to 5 and
  // returns empty; without that return the unsigned `end - begin` would wrap to a huge reserve.
  end = std::min(end, tree.rows().size());
  if (begin >= end) return out;
  out.reserve(end - begin);
  const TreeColors colors(*tree.theme(), *tree.config());
  const bool focused = tree.focus.is_focused(window);
  // The same colour is painted behind the row and passed to on_tint, so contrast is measured
  // against what is drawn, with or without focus.
  const ui::Hsla selection = focused ? colors.selection : colors.selection.with_alpha(unfocused_selection_alpha);
  // Measured again on the selection only when the selected row is drawn.
  const std::size_t selected = tree.selected();
  // Holds a value exactly when the selected index lies in the range, which is what makes the
  // dereference in the loop valid.
  const std::optional<TreeColors> selected_colors =
      selected >= begin && selected < end ? std::optional(colors.on_tint(selection)) : std::nullopt;

  for (std::size_t i = begin; i < end; ++i) {
    const TreeRow& row = tree.rows()[i];
    RowLook look = row_look(tree, i == selected ? *selected_colors : colors, i);
    // The listeners capture the index, not the row, because they run later, when the rows may have
    // changed; the click handler checks the selection against the list again.
    auto cells = ui::div()
                     .id(static_cast<std::uint64_t>(i))
                     .w_full()
                     .h(ui::px(row_height_px))
                     .flex_row()
                     .items(ui::Align::Center)
                     .gap(ui::rems(0.25f))
                     .pl(ui::px(look.padding_left))
                     .pr(ui::rems(0.5f))
                     .on_mouse_down(ui::MouseButton::Left,
                                    cx.listener([i](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w,
                                                    FileTree::Cx& c) { on_tree_row_click(t, i, e, w, c); }))
                     .on_mouse_down(ui::MouseButton::Right,
                                    cx.listener([i](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w,
                                                    FileTree::Cx& c) { on_tree_row_right_click(t, i, e, w, c); }));
    if (i == tree.selected()) cells = std::move(cells).bg(selection);

    // A fixed width, so names at one depth line up whether or not the row has a triangle.
    cells = std::move(cells).child(ui::div()
                                       .id("disclosure")
                                       .w(ui::px(disclosure_width_px))
                                       .grow(0)
                                       .shrink(0)
                                       .text_color(look.disclosure_color)
                                       .child(ui::text(std::string(look.disclosure))));
    if (tree.config()->tree.icons)
      cells = std::move(cells).child(ui::div().id("icon").grow(0).shrink(0).text_color(look.icon_color).child(
          ui::text(std::string(look.icon))));
    // The name takes the remaining width. Without the zero minimum a flex item would not get
    // narrower than its text, and a long name would not be cut.
    cells = std::move(cells).child(ui::div()
                                       .id("name")
                                       .grow(1)
                                       .shrink(1)
                                       .basis(ui::px(0))
                                       .min_w(ui::px(0))
                                       .overflow_hidden()
                                       .text_color(look.name_color)
                                       .child(ui::text(look.name).truncate()));

    // Placeholder rows stand for no single file, so they get no drag, tooltip or drop.
    if (row.kind == TreeRowKind::Entry) {
      // Shared by the drag and tooltip callbacks, which outlive `look`.
      auto name = std::make_shared<const std::string>(look.name);
      // The drag carries the raw path, while its label shows the escaped name.
      cells = std::move(cells)
                  .on_drag(terminal::DraggedTreeEntry{row.path},
                           [name, weak = cx.weak_entity()](const terminal::DraggedTreeEntry& dragged, ui::Point,
                                                           ui::Window&, ui::App& app) {
                             // The press that began the drag may have toggled the folder. It is
                             // found again by path, since toggling can shift the row indices.
                             weak.update(app, [&](FileTree& t, FileTree::Cx& c) {
                               on_tree_row_drag_start(t, dragged.path, c);
                             });
                             return new_drag_label(app, name);
                           })
                  .tooltip([name](ui::Window&, ui::App& app) -> ui::AnyElement { return new_drag_label(app, name); })
                  .drag_over<terminal::DraggedTreeEntry>(
                      [drop = colors.drop_target](ui::VisualStyle& s) { s.background = drop; });
      cells = with_tree_row_drop(std::move(cells), i, cx);
    }
    out.emplace_back(std::move(cells));
  }
  return out;
}

}  // namespace zelta::tree
