// Running Zelta's own commands (the editor, the picture viewer, the
// settings) in panes: typed into the focused pane when its shell waits at
// its prompt, else in a new tab or split.

#include <utility>

#include "app/zelta.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/startup.hpp"

namespace zelta::app {

bool Zelta::pane_busy(PaneId id, ui::App& app) const {
  if (command_running(id, app)) return true;
  const auto p = pane(id);
  if (!p) return true;
  // A program in the shell's place, or a pane whose child has ended, would
  // not read the text as a command line.
  return !terminal::shell_in_foreground(p->read(app));
}

bool Zelta::startup_waits(PaneId id, ui::App& app) const {
  const auto p = pane(id);
  return p && terminal::startup_pending(p->read(app));
}

void Zelta::run_in_pane(const std::string& command, std::string label, ui::Window& window, Cx& cx) {
  const PaneId id = active_pane_id();
  if (pane_busy(id, cx.app()) || startup_waits(id, cx.app())) {
    std::string directory = active_pane().read(cx.app()).cwd.value_or(home_or_root());
    const bool split = config_->editor.open_in == config::OpenIn::Split;
    const PaneId opened = open_in_tab_or_split(command, std::move(directory), std::nullopt, split, window, cx, label);
    if (auto p = pane(opened))
      p->update(cx.app(), [&](terminal::TerminalPane& live, ui::Context<terminal::TerminalPane>&) {
        live.own_command = terminal::OwnCommand{command, std::move(label)};
      });
    return;
  }
  // Through the run channel when the shell has integration, else typed.
  active_pane().update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    p.own_command = terminal::OwnCommand{command, std::move(label)};
    terminal::type_at_prompt(p, command, pcx);
  });
  window.focus(active_pane_focus(cx.app()));
  cx.notify();
}

}  // namespace zelta::app
