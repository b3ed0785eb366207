#pragma once
// The tree drawn in a headless window (a scratch root view showing the tree
// entity in a 280 px column at its left, the drawer's default width), with
// readers for the rows' elements, texts and quads.

#include <optional>
#include <string>
#include <vector>

#include "tree/mod/tree_render.hpp"
#include "tree_fixture.hpp"
#include "ui/div.hpp"
#include "ui/window.hpp"

namespace zelta::tree::test {

class TreeViewTest : public FileTreeTest {
 protected:
  // Opens the tree, then a window of `size` that shows it.
  void show(config::Config config = {}, ui::Size size = {400, 600}) {
    open(std::move(config));
    auto tree = tree_;
    window_ = ui::test::open_scratch(
        t_,
        [tree](ui::Window&, ui::Context<ui::test::Scratch>&) -> ui::AnyElement {
          return ui::div().size_full().flex_row().child(
              ui::div().id("drawer").w(ui::px(drawer_px)).h_full().child(tree));
        },
        size);
  }
  static constexpr float drawer_px = 280;
  ui::WindowId wid() const { return window_.id(); }
  ui::Window& window() { return t_.window(wid()); }

  void focus_tree() {
    ui::FocusHandle focus = tree().focus;
    focus.focus(window());
    t_.run_until_idle();
  }
  void focus_elsewhere() {
    other_focus_.focus(window());
    t_.run_until_idle();
  }

  // The row element of row `index` ("…/file-tree/#index").
  const ui::ElementRecord& row(std::size_t index) {
    return t_.element(wid(), "file-tree/#" + std::to_string(index));
  }
  std::optional<ui::ElementRecord> find(const std::string& id) {
    for (const auto& e : t_.elements(wid()))
      if (e.id == id || e.id.ends_with("/" + id)) return e;
    return std::nullopt;
  }
  // Texts painted inside the bounds, in paint order.
  std::vector<std::string> texts_in(ui::Bounds b) {
    std::vector<std::string> out;
    for (const auto& e : t_.elements(wid())) {
      if (!e.id.empty() || e.text.empty()) continue;
      const ui::Point c{e.bounds.origin.x + 1, e.bounds.origin.y + e.bounds.size.height / 2};
      if (c.x >= b.origin.x && c.x < b.origin.x + b.size.width && c.y >= b.origin.y &&
          c.y < b.origin.y + b.size.height)
        out.push_back(e.text);
    }
    return out;
  }
  std::vector<std::string> row_texts(std::size_t index) { return texts_in(row(index).bounds); }
  // The background of the quad painted exactly over the row, if any.
  std::optional<ui::Hsla> row_background(std::size_t index) {
    const ui::Bounds b = row(index).bounds;
    for (const ui::Quad& q : t_.scene(wid()).quads)
      if (q.bounds == b && q.background.a > 0) return q.background;
    return std::nullopt;
  }
  ui::Point centre(const ui::ElementRecord& e) {
    return {e.bounds.origin.x + e.bounds.size.width / 2, e.bounds.origin.y + e.bounds.size.height / 2};
  }
  std::optional<std::size_t> row_of(const std::string& path) {
    for (std::size_t i = 0; i < tree().rows().size(); ++i)
      if (tree().rows()[i].path == path) return i;
    return std::nullopt;
  }
  // Ids of the open menu's entries, in order.
  std::vector<std::string> menu_ids() {
    std::vector<std::string> out;
    for (const auto& e : t_.elements(wid())) {
      const auto slash = e.id.rfind('/');
      const std::string last = slash == std::string::npos ? e.id : e.id.substr(slash + 1);
      if (last.starts_with("tree-menu-") && last != "tree-menu-backdrop") out.push_back(last);
    }
    return out;
  }

  ui::WindowHandle<ui::test::Scratch> window_;
  ui::FocusHandle other_focus_;
};

}  // namespace zelta::tree::test
