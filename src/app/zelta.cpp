#include "app/zelta.hpp"

#include <utility>

#include "app/start_directory.hpp"
#include "cli/args.hpp"
#include "terminal/element/terminal_element.hpp"
#include "ui/div.hpp"

namespace zelta::app {

Zelta Zelta::create(config::Config config, std::optional<std::string> /*config_error*/,
                    std::optional<std::string> directory,
                    std::optional<std::vector<std::string>> command, bool /*restore*/,
                    ui::Window& window, ui::Context<Zelta>& cx) {
  // The configuration message already went to standard error at start-up;
  // the window shows it once toasts exist. Nothing is restored until saved
  // workspaces exist.
  Zelta self;
  self.config_ = std::make_shared<const config::Config>(std::move(config));
  self.dark_appearance_ = ui::is_dark(window.appearance());
  self.theme_ = std::make_shared<const config::Theme>(
      config::select_preset_name(self.config_->colors, self.dark_appearance_));
  self.start_dir_ = choose_start_directory(directory, cli::command_line().directory);

  terminal::TerminalPane::Seed seed;
  seed.config = self.config_;
  seed.theme = self.theme_;
  seed.tree_root = self.start_dir_;
  seed.start_dir = self.start_dir_;
  seed.command = std::move(command);
  // The pane fills the window.
  const terminal::CellSize cell =
      terminal::measure_cell(self.config_->font, 0.0f, window.text_shaper());
  const auto [cols, rows] = terminal::fit_grid(window.viewport_size(), self.config_->window.padding,
                                               cell.width, cell.height);
  seed.grid = terminal::MeasuredGrid{cols, rows, cell.width, cell.height, window.scale_factor()};
  const terminal::PaneId id = terminal::TerminalPane::create(
      self.panes_, std::move(seed), cx,
      [](Zelta& root, const terminal::TerminalEvent& event, ui::Context<Zelta>& root_cx) {
        root.on_pane_event(event, root_cx);
      });
  self.focused_pane_ = id;
  window.focus(self.panes_.panes.at(id).read(cx.app()).focus);
  return self;
}

std::optional<ui::Entity<terminal::TerminalPane>> Zelta::active_pane() const {
  if (!focused_pane_) return std::nullopt;
  auto it = panes_.panes.find(*focused_pane_);
  if (it == panes_.panes.end()) return std::nullopt;
  return it->second;
}

void Zelta::on_pane_event(const terminal::TerminalEvent&, ui::Context<Zelta>&) {
  // Titles, directories, command marks and notifications reach the chrome
  // once it exists; the pane already redraws itself.
}

ui::AnyElement Zelta::render(ui::Window&, ui::Context<Zelta>&) {
  auto root = ui::div().id("root").size_full().key_context("Root").bg(theme_->background);
  if (auto pane = active_pane()) return std::move(root).child(ui::AnyElement(*pane));
  return root;
}

}  // namespace zelta::app
