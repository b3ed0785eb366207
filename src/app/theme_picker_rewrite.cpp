#include "app/theme_picker_rewrite.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "config/schema/load.hpp"
#include "config/theme/presets.hpp"
#include "config/theme/theme.hpp"
#include "config/toml/document.hpp"
#include "config/toml_edit.hpp"
#include "os/atomic_file.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, config::TomlEditValue>>;

// Every value of the record, for writing [colors] out whole.
Entries colors_entries(const config::ColorsConfig& c) {
  Entries out;
  auto text = [&](const char* key, const std::optional<std::string>& value) {
    if (value) out.emplace_back(key, *value);
  };
  text("preset", c.preset);
  text("preset_dark", c.preset_dark);
  text("preset_light", c.preset_light);
  if (c.follow_system) out.emplace_back("follow_system", true);
  text("background", c.background);
  text("foreground", c.foreground);
  text("cursor", c.cursor);
  text("selection_bg", c.selection_bg);
  text("selection_fg", c.selection_fg);
  text("black", c.black);
  text("red", c.red);
  text("green", c.green);
  text("yellow", c.yellow);
  text("blue", c.blue);
  text("magenta", c.magenta);
  text("cyan", c.cyan);
  text("white", c.white);
  text("bright_black", c.bright_black);
  text("bright_red", c.bright_red);
  text("bright_green", c.bright_green);
  text("bright_yellow", c.bright_yellow);
  text("bright_blue", c.bright_blue);
  text("bright_magenta", c.bright_magenta);
  text("bright_cyan", c.bright_cyan);
  text("bright_white", c.bright_white);
  return out;
}

std::string edit_failed(const std::string& why) { return "couldn't edit config: " + why; }

// Whether the file's own [colors] follows the system, when it says so in a
// form that can be read: the running configuration is the defaults while
// the file has an error elsewhere, and an edit shaped by it replaced the
// whole table, the user's presets and overrides with it.
std::optional<bool> file_follows_system(std::string_view text) {
  const config::toml::Parsed parsed = config::toml::parse(text);
  if (!parsed.ok()) return std::nullopt;
  const config::toml::Value* colors = parsed->find("colors");
  if (colors == nullptr || !colors->is_table()) return std::nullopt;
  const config::toml::Value* follow = colors->find("follow_system");
  if (follow == nullptr) return false;
  if (follow->kind != config::toml::Kind::Boolean) return std::nullopt;
  return follow->boolean;
}

}  // namespace

void preview_preset(ConfigHost& host) {
  const std::optional<std::size_t> row = host.theme_picker_selection();
  if (!row) return;
  base::check(*row < config::PRESET_NAMES.size(), "theme picker row out of range");
  const std::string_view name = config::PRESET_NAMES[*row];
  config::ColorsConfig colors;
  colors.preset = std::string(name);
  host.apply_config(std::make_shared<const config::Theme>(config::Theme::resolve(colors, name)));
}

config::Result<std::string, std::string> rewrite_colors_entry(std::string text,
                                                              const config::ColorsConfig& colors,
                                                              std::string_view key,
                                                              std::string_view name) {
  auto parsed = config::TomlEditor::parse(std::move(text));
  if (!parsed) return config::Failure(edit_failed(parsed.error().message));
  config::TomlEditor& doc = *parsed;
  base::Result<void, config::TomlEditError> edited;
  if (!colors.follow_system) {
    edited = doc.replace_table("colors", {{std::string(key), std::string(name)}});
  } else {
    switch (doc.form_of("colors")) {
      case config::TomlForm::Absent:
      case config::TomlForm::Table:
      case config::TomlForm::DottedKeys:
      case config::TomlForm::InlineTable:
        // Set the one key where it is written, keeping follow_system, the
        // other presets and the overrides: replacing an inline table with a
        // new table would drop them, and the next reload would show another
        // theme than the one just chosen.
        edited = doc.set_string("colors", key, name);
        break;
      case config::TomlForm::Array:
      case config::TomlForm::ArrayOfTables:
      case config::TomlForm::OtherValue:
        // Forms that cannot hold a key: written out whole, every value kept.
        edited = doc.replace_table("colors", colors_entries(colors));
        break;
    }
  }
  if (!edited) return config::Failure(edit_failed(edited.error().message));
  return doc.text();
}

void apply_theme_to_config(ConfigHost& host, const fs::path& path) {
  const std::optional<std::size_t> row = host.theme_picker_selection();
  if (!row) return;
  base::check(*row < config::PRESET_NAMES.size(), "theme picker row out of range");
  const std::string name(config::PRESET_NAMES[*row]);

  std::optional<std::string> message;
  std::string text;
  if (auto read = config::read_config_text(path); read.ok()) {
    text = std::move(*read);
  } else {
    std::error_code ec;
    (void)fs::status(path, ec);
    // Only a missing file starts from an empty document. One that exists but
    // cannot be read as text (no permission, not UTF-8) is left alone.
    if (ec != std::errc::no_such_file_or_directory) message = edit_failed(read.error());
  }

  auto next = std::make_shared<config::Config>(*host.config());
  // The file decides how it is edited where it can be read; the window runs
  // on what it could load.
  const bool follow = message ? next->colors.follow_system
                              : file_follows_system(text).value_or(next->colors.follow_system);
  config::ColorsConfig only_preset;
  only_preset.preset = name;
  config::ColorsConfig edited_colors = only_preset;
  std::string key = "preset";
  if (follow) {
    key = host.system_dark() ? "preset_dark" : "preset_light";
    edited_colors = next->colors;
    edited_colors.follow_system = true;
    (host.system_dark() ? edited_colors.preset_dark : edited_colors.preset_light) = name;
  }
  // Where the window runs on other colours than the file's, it shows the
  // choice alone.
  next->colors = next->colors.follow_system == follow ? edited_colors : only_preset;
  host.set_config(next);

  if (!message) {
    auto edited = rewrite_colors_entry(std::move(text), edited_colors, key, name);
    if (!edited.ok()) {
      message = edited.error();
    } else if (auto written = os::write_file_atomically(path, *edited, {.mode = {}, .durable = true, .only_if_writable = true});
               !written.ok()) {
      message = "couldn't write config: " + written.error().message();
    }
  }
  if (message) host.push_error_toast(std::move(*message));
  preview_preset(host);
  host.dismiss_overlay();
}

void apply_theme_to_config(ConfigHost& host) { apply_theme_to_config(host, config::config_path()); }

}  // namespace app
