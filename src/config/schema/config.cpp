#include "config/schema/config.hpp"

#include "config/schema/detail/readers.hpp"
#include "config/schema/detail/section_readers.hpp"
#include "config/toml/error_text.hpp"

namespace config {
namespace {

// `keymap` takes a table; a datetime arrives as the one-key table the reader
// underneath presents it as, and then binds that text like any direct entry.
Result<KeymapConfig> read_keymap(const toml::Value& v) {
  if (v.kind == toml::Kind::Datetime) {
    toml::Value table;
    table.kind = toml::Kind::Table;
    table.pos = v.pos;
    toml::Value text;
    text.kind = toml::Kind::String;
    text.pos = v.pos;
    text.text = v.text;
    table.entries.push_back({std::string(detail::datetime_key), v.pos, std::move(text)});
    return read_keymap(table);
  }
  if (!v.is_table()) return Failure{detail::invalid_type(v, "a map")};
  auto keymap = parse_keymap_section(v);
  if (!keymap) return Failure{ReadError{keymap.error(), v.pos}};
  return *keymap;
}

}  // namespace

Config default_config() { return Config{}; }

Result<Config> read_config(const toml::Value& root) {
  using namespace detail;
  static constexpr std::array fields{
      field<&Config::font, read_font_config>("font"),
      field<&Config::window, read_window_config>("window"),
      field<&Config::shell, read_shell_config>("shell"),
      field<&Config::tree, read_tree_config>("tree"),
      field<&Config::colors, read_colors_config>("colors"),
      field<&Config::prompt, read_prompt_config>("prompt"),
      field<&Config::status_bar, read_status_bar_config>("status_bar"),
      field<&Config::tabs, read_tabs_config>("tabs"),
      field<&Config::bell, read_enum<BellMode>>("bell"),
      field<&Config::copy_on_select, read_bool>("copy_on_select"),
      field<&Config::keymap, read_keymap>("keymap"),
      field<&Config::notifications, read_notifications_config>("notifications"),
      field<&Config::commands, read_commands_config>("commands"),
      field<&Config::editor, read_editor_config>("editor"),
      field<&Config::cursor, read_cursor_config>("cursor"),
      field<&Config::ssh, read_ssh_config>("ssh"),
      field<&Config::workspaces, read_workspaces_config>("workspaces"),
      field<&Config::markdown, read_markdown_config>("markdown"),
      field<&Config::images, read_images_config>("images"),
  };
  // The document is only ever a table, so the record rules reduce to the
  // by-key read; Config has no record name of its own.
  return read_record(root, "struct Config", fields, default_config());
}

Result<Config, std::string> parse_config(std::string_view text) {
  const toml::Parsed parsed = toml::parse(text);
  if (!parsed) return Failure{toml::render_error(text, parsed.error().message, parsed.error().pos)};
  auto config = read_config(*parsed);
  if (!config) return Failure{toml::render_error(text, config.error().message, config.error().pos)};
  return std::move(*config);
}

}  // namespace config
