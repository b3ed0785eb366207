#pragma once
// Test support for the pane as a view: a window showing one pane with the
// focus on it, its actions dispatched as a key binding would, and reads of
// its frames, its terminal and the clipboard.

#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "ui/action.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::test {

class ViewTest : public PaneTest {
 protected:
  ui::WindowId show(const ui::Entity<TerminalPane>& pane) {
    auto window = t.open_window<TerminalPane>([&pane](ui::Window&, ui::App&) { return pane; }, {640, 360});
    window.update(t.app(), [](TerminalPane& p, ui::Window& w, ui::Context<TerminalPane>&) { w.focus(p.focus); });
    t.run_until_idle();
    return window.id();
  }

  template <class A>
  void dispatch(ui::WindowId window) {
    t.window(window).dispatch_action(ui::BoxedAction(A{}));
    t.run_until_idle();
  }

  // The texts of a new frame.
  std::vector<std::string> frame_texts(const ui::Entity<TerminalPane>& pane, ui::WindowId window) {
    pane.update(t.app(), [](TerminalPane&, ui::Context<TerminalPane>& cx) { cx.notify(); });
    return t.texts(window);
  }

  static bool has_text(const std::vector<std::string>& texts, std::string_view text) {
    for (const auto& s : texts)
      if (s == text) return true;
    return false;
  }

  // Whether the last frame has an element whose id path ends in `id`.
  bool has_element(ui::WindowId window, std::string_view id) {
    for (const auto& e : t.elements(window))
      if (e.id == id || e.id.ends_with("/" + std::string(id))) return true;
    return false;
  }

  std::string clipboard() {
    const std::optional<ui::ClipboardItem> item = t.app().read_clipboard();
    return item ? item->joined_text() : std::string("<empty>");
  }

  template <class F>
  auto locked(vt::Locked<vt::Term>& term, F f) {
    return term.with_lock([&f](vt::Term& t) { return f(t); });
  }
};

}  // namespace zelta::terminal::test
