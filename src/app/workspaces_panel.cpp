// The workspaces panel, its pointer gestures and the drag card; the root
// view's operations they run. UI thread only.

#include "app/workspaces_panel.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/chrome.hpp"
#include "app/root_actions.hpp"
#include "app/status_bar.hpp"
#include "config/theme/theme.hpp"
#include "ui/text_element.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {
namespace {

using Cx = Zelta::Cx;

// Turns the root view's workspaces into elements, and presses and drops on those elements back
// into calls on the root view. The rows keep no state: their listeners capture the row's index and
// hand it to a method of Zelta, which owns the list. The panel's header is built at once, while
// the rows come from a list callback that reaches the root view through a weak handle. A drag
// carries its row's index to the row it is dropped on, where move_workspace reorders the list and
// corrects the two indexes kept beside it.
constexpr char32_t pin_glyph = 0xF08D;
constexpr float radius_px = 6;  // 0.375 rem

// The shadow of the menu card and the drag card.
ui::Div lifted(ui::Div box) {
  return std::move(box)
      .shadow(ui::BoxShadow{ui::Hsla{0, 0, 0, 0.1f}, {0, 10}, 15, -3})
      .shadow(ui::BoxShadow{ui::Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -4});
}

// A name as the panel shows it: read back from the workspaces file it may
// hold any character, and a line feed drawn raw cut the row at its first
// line. Written out as the status bar's chip writes it.
std::string shown_name(std::string_view name) { return chrome_text(name); }

// Where an index the moved workspace passed over ends up.
std::size_t remap_index(std::size_t x, std::size_t from, std::size_t to) {
  // Moving 1 to 3 sends index 1 to 3, slides 2 and 3 down to 1 and 2, and leaves 0 and 4 alone.
  // Moving 3 to 1 slides 1 and 2 up to 2 and 3.
  if (x == from) return to;
  if (x > from && to >= x) return x - 1;
  if (x < from && to <= x) return x + 1;
  return x;
}

}  // namespace

// The selection wins over the active tint, but the name's starting colour depends on `active`
// alone. `under` has to be set before the text colours, since each of them is fitted against it.
WorkspaceRowColors workspace_row_colors(const config::Theme& theme, bool active, bool selected) {
  WorkspaceRowColors c;
  if (selected) c.tint = theme.selection_bg;
  else if (active) c.tint = theme.ansi[4].with_alpha(0.16f);
  // The tint as drawn over the panel: a theme's selection may be
  // translucent, and the contrast rule reads no alpha.
  c.under = c.tint ? blend(theme.background, *c.tint, c.tint->a).with_alpha(1) : theme.background;
  // blend moves its first colour toward its second by the given share, so this is the foreground
  // taken 45% of the way to the background.
  const ui::Hsla dim = blend(theme.foreground, theme.background, 0.45f);
  c.name = ui::legible(active ? theme.foreground : dim, c.under, config::text_contrast);
  c.mark = ui::legible(dim, c.under, config::faint_text_contrast);
  c.pin = ui::legible(theme.ansi[4], c.under, config::faint_text_contrast);
  return c;
}

namespace {

// `i` must be below the number of workspaces, as it is used unchecked; the list callback cuts its
// range first. The listeners outlive the `workspace` reference, so they capture the index or
// copies.
ui::AnyElement workspace_row(const Zelta& root, std::size_t i, bool panel_focused, float drawer_width, Cx& cx) {
  const config::Theme& theme = *root.theme();
  const Workspace& workspace = root.workspaces()[i];
  const bool active = i == root.active_workspace();
  const bool selected = panel_focused && i == root.workspaces_selected();
  const WorkspaceRowColors colors = workspace_row_colors(theme, active, selected);
  auto row = ui::div()
                 .id("workspace", i)
                 .flex_row()
                 .items(ui::Align::Center)
                 .gap(ui::rems(0.5f))
                 .h(ui::px(workspace_row_height_px))
                 .shrink(0)
                 .p_x(ui::rems(0.5f))
                 .rounded(radius_px)
                 .cursor(ui::CursorStyle::PointingHand)
                 .text_color(colors.name);
  if (colors.tint) row = std::move(row).bg(*colors.tint);

  // The name's box may shrink to nothing, so a long name is truncated while the marks and the ×,
  // which do not shrink, keep their place.
  row = std::move(row).child(ui::div().grow(1).shrink(1).min_w(ui::px(0)).overflow_hidden().child(
      ui::text(shown_name(workspace.name)).truncate()));
  if (root.workspace_has_startup_commands(workspace))
    row = std::move(row).child(ui::div().shrink(0).text_color(colors.mark).child(ui::text("\u25b8")));
  if (workspace.pinned)
    row = std::move(row).child(ui::div()
                                   .shrink(0)
                                   .text_color(colors.pin)
                                   .child(ui::text(unicode::to_utf8(pin_glyph))));
  row = std::move(row).child(
      ui::div()
          .id("workspace-close", i)
          .shrink(0)
          .text_color(colors.mark)
          .cursor(ui::CursorStyle::PointingHand)
          .on_mouse_down(ui::MouseButton::Left,
                         cx.listener([i](Zelta& r, const ui::MouseDownEvent&, ui::Window& w, Cx& c) {
                           // The × lies inside the row, whose own left-press listener would
                           // otherwise run too and select index `i`, which may name another
                           // workspace after the close.
                           c.app().stop_propagation();
                           r.close_workspace_from_panel(i, w, c);
                         }))
          .child(ui::text("\u00d7")));

  // The card copies what the row shows now; the drag outlives this frame.
  auto card_name = std::make_shared<const std::string>(shown_name(workspace.name));
  // The list of families must hold at least one entry, since front() on an empty vector is
  // undefined.
  auto family = std::make_shared<const std::string>(root.config()->font.family.front());
  const float card_width = drawer_width - drag_card_inset_px;
  // The gaps around the row are its box's padding, not margins: the list
  // measures a row's height from its box.
  row = std::move(row)
      .on_mouse_down(ui::MouseButton::Left,
                     cx.listener([i](Zelta& r, const ui::MouseDownEvent&, ui::Window& w, Cx& c) {
                       r.select_workspace(i, w, c);
                     }))
      .on_mouse_down(ui::MouseButton::Right,
                     cx.listener([i](Zelta& r, const ui::MouseDownEvent& e, ui::Window&, Cx& c) {
                       r.open_workspace_menu(i, e.position, c);
                     }))
      .on_drag(DraggedWorkspace{i},
               [card_name, family, theme = root.theme(), card_width, pinned = workspace.pinned](
                   const DraggedWorkspace&, ui::Point grab, ui::Window&, ui::App& app) {
                 return app.new_entity<WsDragCard>([&](ui::Context<WsDragCard>&) {
                   return WsDragCard{card_name, family, theme, card_width, grab.x, pinned};
                 });
               })
      .on_drop<DraggedWorkspace>(cx.listener([i](Zelta& r, const DraggedWorkspace& d, ui::Window&, Cx& c) {
        // Both indexes date from when their rows were built, and move_workspace turns down one
        // that is past the end by now. A row dropped on itself gives equal indexes and changes
        // nothing.
        r.move_workspace(d.index, i, c);
      }));
  return ui::div().flex_col().w_full().p_y(ui::rems(0.125f)).p_x(ui::px(8)).child(std::move(row));
}

}  // namespace

// ---- The root view's operations ----

void Zelta::close_workspace_from_panel(std::size_t workspace, ui::Window& window, Cx& cx) {
  // The delete question is about the selected index, which can name another workspace once one is
  // closed, so the question is withdrawn first.
  delete_pending_ = false;
  close_workspace(workspace, window, cx);
  cx.notify();
}

// `to` is the place in the finished list, whichever way the workspace moves. With A, B, C, D,
// moving 0 to 2 first leaves B, C, D and then gives B, C, A, D.
void Zelta::move_workspace(std::size_t from, std::size_t to, Cx& cx) {
  if (from == to || from >= workspaces_.size() || to >= workspaces_.size()) return;
  Workspace moved = std::move(workspaces_[from]);
  workspaces_.erase(workspaces_.begin() + static_cast<std::ptrdiff_t>(from));
  // The erase left one element fewer, so the largest `to` the check lets through is now exactly
  // end(), still a valid place to insert.
  workspaces_.insert(workspaces_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  // Both indexes follow their workspaces, so a delete question on display, which reads the
  // selected index, goes on naming the same workspace.
  active_workspace_ = remap_index(active_workspace_, from, to);
  workspaces_selected_ = remap_index(workspaces_selected_, from, to);
  save_workspaces();
  cx.notify();
}

// ---- Elements ----

ui::AnyElement render_workspaces_panel(const Zelta& root, ui::Hsla background, ui::Window& window, Cx& cx) {
  const config::Theme& theme = *root.theme();
  const ui::Hsla rule = blend(theme.foreground, theme.background, 0.85f);
  const ui::Hsla row_text =
      ui::legible(blend(theme.foreground, theme.background, 0.45f), theme.background, config::faint_text_contrast);
  const bool focused = root.workspaces_focus().is_focused(window);
  const float drawer_width = root.drawer_width_for(window.viewport_size().width);

  // With a zero basis the panel's height comes from growing and shrinking alone, and the zero
  // minimum lets it get shorter than its contents instead of pushing them out of the drawer.
  auto panel = ui::div()
                   .id("workspaces")
                   .flex_col()
                   .grow(1)
                   .shrink(1)
                   .basis(ui::px(0))
                   .min_h(ui::px(0))
                   .overflow_hidden()
                   .bg(background)
                   .text_size(13);
  panel = with_workspaces_panel_actions(std::move(panel), root, cx);

  panel = std::move(panel).child(
      ui::div()
          .flex_row()
          .items(ui::Align::Center)
          .shrink(0)
          .p_x(ui::rems(0.75f))
          .p_y(ui::rems(0.375f))
          .border_t(1)
          .border_b(1)
          .border_color(rule)
          .child(ui::div()
                     .grow(1)
                     .text_color(ui::legible(blend(theme.foreground, theme.background, 0.3f), theme.background,
                                             config::faint_text_contrast))
                     .child(ui::text("Workspaces")))
          .child(ui::div()
                     .id("ws-add")
                     .shrink(0)
                     .p_x(ui::rems(0.25f))
                     .text_color(row_text)
                     .cursor(ui::CursorStyle::PointingHand)
                     .on_mouse_down(ui::MouseButton::Left,
                                    cx.listener([](Zelta& r, const ui::MouseDownEvent&, ui::Window& w, Cx& c) {
                                      r.new_workspace(w, c);
                                    }))
                     .child(ui::text("+"))));

  // Only the rows in view are built; the list scrolls under the wheel and
  // the root view scrolls the selected row into view.
  auto rows = ui::uniform_list("workspace-rows", root.workspaces().size(),
                               [weak = cx.weak_entity(), focused, drawer_width](
                                   std::size_t begin, std::size_t end, ui::Window&, ui::App& app) {
                                 std::vector<ui::AnyElement> out;
                                 // The callback can run after this function has returned, so it
                                 // holds no reference to `root`; update also supplies the context
                                 // the rows' listeners are made with.
                                 weak.update(app, [&](Zelta& r, Cx& c) {
                                   // The row count was given when the panel was built, and the
                                   // list may have shrunk since. Asked for rows 0 to 5 with 3
                                   // workspaces left, this builds 0, 1 and 2.
                                   for (std::size_t i = begin; i < std::min(end, r.workspaces().size()); ++i)
                                     out.push_back(workspace_row(r, i, focused, drawer_width, c));
                                 });
                                 return out;
                               })
                  .track_scroll(root.workspaces_scroll())
                  .size_full();
  panel = std::move(panel).child(
      ui::div().flex_col().grow(1).shrink(1).basis(ui::px(0)).min_h(ui::px(0)).child(std::move(rows)));

  // The index check keeps an empty list or a stale selection from being read. The question stands
  // outside the list, so it stays in view while the rows scroll.
  if (root.delete_pending() && root.workspaces_selected() < root.workspaces().size())
    panel = std::move(panel).child(
        ui::div()
            .shrink(0)
            .p_x(ui::rems(0.75f))
            .p_y(ui::rems(0.25f))
            .border_t(1)
            .border_color(rule)
            .text_color(ui::legible(theme.ansi[3], theme.background, config::text_contrast))
            .child(ui::text("delete " + shown_name(root.workspaces()[root.workspaces_selected()].name) + "? (y/n)")));
  return panel;
}

ui::AnyElement WsDragCard::render(ui::Window& window, ui::Context<WsDragCard>&) {
  // The framework puts this view's origin at the pointer less the grab
  // offset; shifting back by the same amount pins the card to the left.
  const float left = grab_x - window.mouse_position().x + 8;
  // Grabbed at x 30 with the pointer at 200, the view starts at 170 and `left` is 30 - 200 + 8 =
  // -162, which puts the card's edge at 170 - 162 = 8.
  auto inner = lifted(ui::div()
                          .id("ws-drag-card")
                          .absolute()
                          .top(ui::px(0))
                          .left(ui::px(left))
                          .w(ui::px(width))
                          .h(ui::px(workspace_row_height_px))
                          .flex_row()
                          .items(ui::Align::Center)
                          .gap(ui::rems(0.5f))
                          .p_x(ui::rems(0.5f))
                          .rounded(radius_px)
                          .border(1)
                          .border_color(theme->ansi[4].with_alpha(0.5f))
                          .bg(blend(theme->background, theme->ansi[4], 0.2f))
                          .text_size(13)
                          .text_color(theme->foreground)
                          .font_family(*font_family))
                   .child(ui::div().grow(1).shrink(1).min_w(ui::px(0)).overflow_hidden().child(ui::text(*name).truncate()));
  if (pinned)
    inner = std::move(inner).child(ui::div().shrink(0).text_color(theme->ansi[4]).child(ui::text(unicode::to_utf8(pin_glyph))));
  // An absolute child takes up no room, so the outer box states the size itself; being relative,
  // it is what the card's offsets count from.
  return ui::div().relative().w(ui::px(width)).h(ui::px(workspace_row_height_px)).child(std::move(inner));
}

}  // namespace zelta::app
