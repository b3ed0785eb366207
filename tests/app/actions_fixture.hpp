#pragma once
// The root view with its actions dispatched the way key bindings, the
// palette and the menu dispatch them: along the focus path of the last
// frame, to the listeners its render registered.

#include <utility>

#include "keymap/resolve/key_bindings.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {

class ActionsTest : public RootViewTest {
 protected:
  template <class A>
  void act(A action = {}) {
    t_.draw(window_.id());
    window().dispatch_action(ui::BoxedAction(std::move(action)));
    t_.run_until_idle();
  }
  void keys(std::string_view keystrokes) {
    t_.draw(window_.id());
    t_.simulate_keystrokes(window_.id(), keystrokes);
    t_.run_until_idle();
  }
  void install_default_keys() { keymap::install_key_bindings(t_, keymap::resolve_keymap({})); }

  std::uint64_t saves() { return root().workspace_saves(); }
  const Workspace& workspace() { return root().workspaces()[root().active_workspace()]; }
  std::size_t active_tab_index() { return workspace().active_tab; }
  // The focused pane of each tab of the active workspace, in tab order.
  std::vector<PaneId> tab_panes() {
    std::vector<PaneId> out;
    for (const Tab& tab : workspace().tabs) out.push_back(tab.focused);
    return out;
  }
  bool keys_in(PaneId id) { return window().is_focused(pane(id).focus.id()); }
  bool keys_in_tree() { return root().file_tree().focus.is_focused(window()); }
  bool keys_in_panel() { return root().workspaces_focus().is_focused(window()); }
  std::vector<std::string> toast_texts() {
    std::vector<std::string> out;
    for (const Toast& t : root().toasts()) out.push_back(t.text);
    return out;
  }
  // Tab `count` tabs in all, the tab at `active` shown.
  void open_tabs(std::size_t count, std::size_t active) {
    for (std::size_t i = 1; i < count; ++i) act(zelta::NewTab{});
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.select_tab(active, w, cx); });
  }
  // The pane reports its directory as the shell would.
  void set_cwd(PaneId id, std::string cwd) {
    root().pane(id)->update(t_.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
      p.cwd = std::move(cwd);
    });
  }
};

}  // namespace zelta::app::test
