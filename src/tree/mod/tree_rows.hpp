#pragma once
// The drawer's rows: what each row of the tree's list shows (disclosure,
// icon, name, their colours and the indentation), the colours the tree
// derives from the theme, and the row elements with their pointer, drag,
// drop and tooltip listeners.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/handles.hpp"
#include "tree/mod/file_tree.hpp"
#include "ui/color.hpp"
#include "ui/element.hpp"

namespace zelta::tree {

// Every row is this tall; the uniform list relies on it.
inline constexpr float row_height_px = 24;
inline constexpr float disclosure_width_px = 12;
// The left padding beyond the indentation.
inline constexpr float row_base_padding_px = 8;
// The selection's alpha while another element holds the keys.
inline constexpr float unfocused_selection_alpha = 0.45f;

// A name as the rows, the header and the delete question show it: control
// pictures, and C1 controls and the format characters that draw nothing
// (unicode/invisible.hpp) written out as "<U+XXXX>", so a right-to-left
// override cannot make one name read as another. The filter field writes
// them out the same way through line_edit::shown_field, which also maps its
// caret.
std::string with_visible_escapes(std::string_view text);

// The tree's colours from its theme and configuration.
struct TreeColors {
  ui::Hsla drawer_background;  // faded by window.opacity
  ui::Hsla header_text, footer_border, footer_text, muted;
  ui::Hsla file_name, directory_name, directory_icon;
  ui::Hsla selection;  // the theme's, at its own alpha
  ui::Hsla drop_target;
  ui::Hsla menu_background, menu_border, menu_hover, menu_text, delete_text;
  ui::Hsla untracked, added, renamed, modified, deleted, conflicted;

  TreeColors(const config::Theme& theme, const config::Config& config);
  ui::Hsla git(GitStatus status) const;
  // The colours of a row laid with `tint` (the selection): the names at
  // config::text_contrast, untracked and muted names and the icons at the
  // faint ratio, against the tint over the drawer rather than the drawer
  // alone. The selection is lighter than the drawer, and a name that stood
  // out from the drawer could all but vanish on it (miasma's untracked
  // names, 1.66 : 1; last-horizon's modified ones, 1.32 : 1).
  TreeColors on_tint(ui::Hsla tint) const;
};

// What one row shows; the render turns it into elements.
struct RowLook {
  std::string name;             // with_visible_escapes applied
  std::string_view disclosure;  // "▾", "▸" or " "
  std::string_view icon;        // empty: no glyph (placeholder rows)
  ui::Hsla name_color, icon_color, disclosure_color;
  float padding_left = 0;  // depth × indent + 8
  bool ignored = false;
};
RowLook row_look(const FileTree& tree, const TreeColors& colors, std::size_t index);
// The text of an Unreadable row: "can't read: " and the system's reason
// ("Permission denied").
std::string unreadable_label(int error);

// The row elements of the indices begin … end−1 that name rows (indices at
// or past the end are skipped). Runs inside an update of the tree.
std::vector<ui::AnyElement> render_tree_rows(FileTree& tree, std::size_t begin, std::size_t end, ui::Window& window,
                                             FileTree::Cx& cx);

}  // namespace zelta::tree
