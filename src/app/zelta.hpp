#pragma once
// The window's root view: the model of one window. For now it holds the
// configuration and theme in force and one terminal pane that fills the
// window and has the keyboard; workspaces, tabs, splits, the drawer and the
// overlays take their places here as they are built.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/window.hpp"

namespace zelta::app {

class Zelta {
 public:
  // Builds the root view of `window`: the theme for the window's
  // appearance, the start directory, and the first pane (running `command`
  // when given, else the user's shell), focused. Nothing here can fail the
  // window: a pane whose child cannot start shows why.
  static Zelta create(config::Config config, std::optional<std::string> config_error,
                      std::optional<std::string> directory,
                      std::optional<std::vector<std::string>> command, bool restore,
                      ui::Window& window, ui::Context<Zelta>& cx);

  ui::AnyElement render(ui::Window& window, ui::Context<Zelta>& cx);

  const std::shared_ptr<const config::Config>& config() const { return config_; }
  const std::shared_ptr<const config::Theme>& theme() const { return theme_; }
  const std::string& start_directory() const { return start_dir_; }
  // The pane that has the window's keyboard focus.
  std::optional<ui::Entity<terminal::TerminalPane>> active_pane() const;

 private:
  void on_pane_event(const terminal::TerminalEvent& event, ui::Context<Zelta>& cx);

  std::shared_ptr<const config::Config> config_;
  std::shared_ptr<const config::Theme> theme_;
  terminal::TerminalPane::Registry panes_;
  std::optional<terminal::PaneId> focused_pane_;
  std::string start_dir_;
  bool dark_appearance_ = true;
};

}  // namespace zelta::app
