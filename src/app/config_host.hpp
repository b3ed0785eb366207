#pragma once
// What the configuration reload and the theme picker need of their window.
// The root view implements it over its fields and the services of the panes,
// file tree, toasts, overlays and keymap; tests implement it with a fake.
// Every call happens on the UI thread, inside an update of the root view.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/handles.hpp"
#include "config/schema/keymap_section.hpp"

namespace app {

class ConfigHost {
 public:
  virtual ~ConfigHost() = default;

  // The window's current configuration; never null.
  virtual config::ConfigRef config() const = 0;
  virtual void set_config(config::ConfigRef config) = 0;
  // True while the desktop reports a dark appearance.
  virtual bool system_dark() const = 0;

  // Makes `theme` the window's theme and hands it, with the current Config,
  // to every pane and to the file tree (which rebuilds its rows); redraws.
  virtual void apply_config(config::ThemeRef theme) = 0;

  // Whether saved startup commands were skipped for this launch
  // (--no-startup-commands, or Shift held at launch).
  virtual bool startup_commands_skipped() const = 0;
  virtual void set_run_startup_commands(bool run) = 0;

  // Forgets the drawer width the user dragged and saves the window geometry
  // without it, so the configured width applies.
  virtual void reset_drawer_width() = 0;

  // Resolves `keymap`, replaces every installed key binding with the result
  // and keeps the resolved keymap for the key hints. Returns the resolver's
  // error lines (entries left out of the bindings); its warnings (entries
  // that bind but never run) it shows itself, in place of the last ones.
  virtual std::vector<std::string> install_keymap(const config::KeymapConfig& keymap) = 0;

  // A sticky, error-styled toast; it replaces the earlier sticky error.
  virtual void push_error_toast(std::string text) = 0;
  // Removes the sticky error (the keymap's warnings stay).
  virtual void remove_sticky_toasts() = 0;
  // A plain toast that fades after `fade_after`.
  virtual void push_notice(std::string text, std::chrono::seconds fade_after) = 0;
  // Marks the root view for redraw.
  virtual void notify() = 0;

  // The theme picker's selected row (an index into PRESET_NAMES), or none
  // when the open overlay is not the theme picker.
  virtual std::optional<std::size_t> theme_picker_selection() const = 0;
  // Closes the open overlay and gives the focus back.
  virtual void dismiss_overlay() = 0;
};

}  // namespace app
