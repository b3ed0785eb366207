// The drawer's view of the tree, rebuilt from the model every frame.

#include "tree/mod/tree_render.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "line_edit/shown_field.hpp"
#include "tree/mod/tree_actions.hpp"
#include "tree/mod/tree_keys.hpp"
#include "tree/mod/tree_menu.hpp"
#include "tree/mod/tree_pointer.hpp"
#include "tree/mod/tree_rows.hpp"
#include "ui/app.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "ui/uniform_list.hpp"
#include "ui/window.hpp"

namespace zelta::tree {
namespace {

// The footer's field while the filter is edited: the filter text (or one
// muted blank), its selection and caret, and the pointer placing the caret.
ui::AnyElement filter_field(const FileTree& tree, const TreeColors& colors, FileTree::Cx& cx) {
  // The shown text can be longer than the filter, since invisible characters are written out. The
  // field therefore carries the mapping between the two, which the caret needs here and the
  // pointer listeners need in the other direction.
  const line_edit::LineEdit& edit = tree.filter();
  line_edit::ShownField field = line_edit::shown_field(edit);
  const bool empty = edit.text.empty();
  const ui::Hsla color = empty ? colors.muted : colors.footer_text;
  // Shared because the text, the caret and both pointer listeners use the same layout, and the
  // listeners read it when an event arrives, long after this function has returned.
  auto layout = std::make_shared<ui::TextLayout>();
  // One row, scrolled sideways to keep the caret in view (CaretText).
  ui::Text text = ui::text(empty ? std::string(" ") : std::move(field.text)).layout_handle(layout);
  const config::Theme& theme = *tree.theme();
  // Without runs the text keeps the single colour set on the field's div.
  if (std::vector<ui::TextRun> runs =
          line_edit::field_runs(field, {color, colors.muted, theme.selection_fg, theme.selection_bg});
      !runs.empty())
    text = std::move(text).runs(std::move(runs));
  // The cursor counts characters of the filter, while the caret is placed by a byte offset into
  // the shown text.
  const std::size_t caret = field.byte_of(edit.cursor);
  return ui::div()
      .id("tree-filter")
      .grow(1)
      .shrink(1)
      .basis(ui::px(0))
      .min_w(ui::px(0))
      .overflow_hidden()
      .cursor(ui::CursorStyle::IBeam)
      .text_color(color)
      .on_mouse_down(ui::MouseButton::Left,
                     cx.listener([layout](FileTree& t, const ui::MouseDownEvent& e, ui::Window&, FileTree::Cx& c) {
                       on_filter_mouse_down(t, *layout, e, c);
                     }))
      .on_mouse_move(cx.listener([layout](FileTree& t, const ui::MouseMoveEvent& e, ui::Window&, FileTree::Cx& c) {
        on_filter_mouse_move(t, *layout, e, c);
      }))
      .child(ui::CaretText(std::move(text), layout, caret, color));
}

}  // namespace

std::string header_label(const std::string& root) {
  // A root such as "/srv/data" is shown as "data".
  const std::string name = file_name_string(root);
  return with_visible_escapes(name.empty() ? root : name);
}

// The delete question wins over a filter still in force, because the mode is looked at first. In
// Filter mode the label stops before the text, which the editable field then shows; in Normal mode
// the label spells the text out.
std::optional<FooterText> footer_text(const FileTree& tree) {
  const TreeInputMode& mode = tree.input_mode();
  switch (mode.kind) {
    case TreeInputKind::ConfirmDelete:
      return FooterText{"delete " + with_visible_escapes(file_name_string(mode.path)) + "? (y/n)", {}, false};
    case TreeInputKind::Filter:
      return FooterText{"filter: ", {}, true};
    case TreeInputKind::Normal:
      // A filter outlives its editing, so the footer stays as a reminder with the key that clears
      // it; for "abc" it reads "filter: abc   (esc clears)".
      if (tree.filter().text.empty()) return std::nullopt;
      return FooterText{"filter: " + with_visible_escapes(tree.filter().text), "   (esc clears)", false};
  }
  return std::nullopt;
}

ui::AnyElement FileTree::render(ui::Window& window, Cx& cx) { return render_file_tree(*this, window, cx); }

// The children are added from top to bottom: header, the note of a missing root, list, footer.
// Header and footer keep their height, and the list takes what is left.
ui::AnyElement render_file_tree(FileTree& tree, ui::Window& window, FileTree::Cx& cx) {
  const TreeColors colors(*tree.theme(), *tree.config());
  // One listener serves the header and the list, so both open the same menu, the one without a
  // row.
  const auto blank_right_click =
      cx.listener([](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w, FileTree::Cx& c) {
        on_tree_blank_right_click(t, e, w, c);
      });

  auto header = ui::div()
                    .id("tree-header")
                    .grow(0)
                    .shrink(0)
                    .pt(ui::rems(0.5f))
                    .pb(ui::rems(0.5f))
                    .pr(ui::rems(0.75f))
                    .pl(tree.header_inset ? ui::px(header_inset_px) : ui::rems(0.75f))
                    .text_color(colors.header_text)
                    .on_mouse_down(ui::MouseButton::Right, blank_right_click)
                    .child(ui::text(header_label(tree.root())).truncate());

  // The list calls back with the range of rows it needs, after this function has returned, so the
  // callback holds the tree weakly and reaches it through an update.
  auto rows = ui::uniform_list("file-tree", tree.rows().size(),
                               [weak = cx.weak_entity()](std::size_t begin, std::size_t end, ui::Window& w,
                                                         ui::App& app) {
                                 // Declared outside the update, so an empty batch is returned if
                                 // the update does not run.
                                 std::vector<ui::AnyElement> out;
                                 weak.update(app, [&](FileTree& t, FileTree::Cx& c) {
                                   out = render_tree_rows(t, begin, end, w, c);
                                 });
                                 return out;
                               })
                  .track_scroll(tree.scroll)
                  .size_full();
  // With a basis and a minimum height of zero the list can shrink below its content and scroll,
  // instead of pushing the footer out of the drawer.
  auto list = ui::div()
                  .id("tree-list")
                  .grow(1)
                  .shrink(1)
                  .basis(ui::px(0))
                  .min_h(ui::px(0))
                  .pb(ui::px(list_bottom_strip_px))
                  .on_mouse_down(ui::MouseButton::Right, blank_right_click)
                  .child(std::move(rows));
  list = with_tree_list_drops(std::move(list), cx);

  // The key context changes with the mode, so that bindings made for "FileTree" do not match the
  // letters typed into the filter or the y and n of the delete question.
  auto root = ui::div()
                  .key_context(tree.input_mode().kind == TreeInputKind::Normal ? "FileTree" : "FileTreeInput")
                  .track_focus(tree.focus)
                  .size_full()
                  .flex_col()
                  .relative()
                  .bg(colors.drawer_background)
                  .text_size(13)
                  .on_key_down(cx.listener([](FileTree& t, const ui::KeyDownEvent& e, ui::Window&, FileTree::Cx& c) {
                    // Only a key the tree has used is stopped; others go on to the elements around
                    // it.
                    if (on_tree_key_down(t, e, c)) c.app().stop_propagation();
                  }))
                  .child(std::move(header));
  // An empty list under the old name looked like an empty folder.
  if (tree.root_missing())
    root = std::move(root).child(ui::div()
                                     .id("tree-gone")
                                     .grow(0)
                                     .shrink(0)
                                     .p_x(ui::rems(0.75f))
                                     .text_color(colors.muted)
                                     .child(ui::text(std::string(root_gone_note)).truncate()));
  root = std::move(root).child(std::move(list));
  root = with_tree_actions(std::move(root), cx);

  if (auto footer = footer_text(tree)) {
    auto box = ui::div()
                   .id("tree-footer")
                   .grow(0)
                   .shrink(0)
                   .p_y(ui::rems(0.25f))
                   .p_x(ui::rems(0.75f))
                   .border_t(1)
                   .border_color(colors.footer_border)
                   .text_color(colors.footer_text)
                   .flex_row()
                   .flex_wrap()
                   .items(ui::Align::Center)
                   .child(ui::text(std::move(footer->label)));
    // The field goes between label and suffix, so it must be added before the suffix is.
    if (footer->field) box = std::move(box).child(filter_field(tree, colors, cx));
    root = std::move(root).child(std::move(box).child(ui::text(std::move(footer->suffix))));
  }
  // Added last, so that the menu is painted over the rows and the footer.
  if (tree.context_menu()) root = std::move(root).child(render_tree_menu(tree, window, cx));
  return root;
}

}  // namespace zelta::tree
