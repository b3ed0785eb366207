/*
 * Forwards the calls of the ConfigHost interface to one root view, adding the context of the
 * current update where the root's method takes one. It keeps no configuration of its own, so a
 * setter's effect is on the root at once. The two calls that need a lookup first are defined out
 * of line.
 */
#pragma once
// The ConfigHost of a root view: the live reload and the theme picker reach
// their window through it, inside an update of the root view.

#include "app/config_host.hpp"
#include "app/zelta.hpp"

namespace zelta::app {

class RootConfigHost final : public ::app::ConfigHost {
 public:
  RootConfigHost(Zelta& root, Zelta::Cx& cx) : root_(root), cx_(cx) {}

  config::ConfigRef config() const override { return root_.config(); }
  void set_config(config::ConfigRef config) override { root_.set_config(std::move(config)); }
  bool system_dark() const override { return root_.dark_appearance(); }
  void apply_config(config::ThemeRef theme) override { root_.apply_config(std::move(theme), cx_); }
  bool startup_commands_skipped() const override { return root_.startup_commands_skipped(); }
  void set_run_startup_commands(bool run) override { root_.set_run_startup_commands(run); }
  void reset_drawer_width() override { root_.reset_drawer_width(); }
  std::vector<std::string> install_keymap(const config::KeymapConfig& keymap) override {
    return root_.install_keymap(keymap, cx_.app());
  }
  void push_error_toast(std::string text) override { root_.push_error_toast(std::move(text)); }
  void remove_sticky_toasts() override { root_.remove_sticky_toasts(); }
  void push_notice(std::string text, std::chrono::seconds fade_after) override {
    root_.push_notice(std::move(text), cx_, fade_after);
  }
  void notify() override { cx_.notify(); }
  std::optional<std::size_t> theme_picker_selection() const override;
  void dismiss_overlay() override;

 private:
  // Both references are borrowed: the host must not outlive the root or the update that lent it
  // the context.
  Zelta& root_;
  Zelta::Cx& cx_;
};

}  // namespace zelta::app
