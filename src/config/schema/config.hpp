#pragma once
// The whole configuration: every section of config.toml, completed with the
// built-in defaults. Immutable once built; a change is a new Config.

#include <optional>
#include <string>
#include <string_view>

#include "config/schema/colors.hpp"
#include "config/schema/enums.hpp"
#include "config/schema/keymap_section.hpp"
#include "config/schema/prompt.hpp"
#include "config/schema/result.hpp"
#include "config/schema/sections.hpp"

namespace config {

struct Config {
  FontConfig font;
  WindowConfig window;
  ShellConfig shell;
  TreeConfig tree;
  ColorsConfig colors;
  PromptConfig prompt = default_prompt_config();
  StatusBarConfig status_bar;
  TabsConfig tabs;
  std::optional<BellMode> bell;
  bool copy_on_select = false;
  KeymapConfig keymap;
  NotificationsConfig notifications;
  CommandsConfig commands;
  EditorConfig editor;
  CursorConfig cursor;
  SshConfig ssh;
  WorkspacesConfig workspaces;
  MarkdownConfig markdown;
  ImagesConfig images;
  // Field by field; floats numerically, so a NaN never equals anything.
  friend bool operator==(const Config&, const Config&) = default;
};

// The built-in configuration; consults no file and no environment.
Config default_config();

// Reads a document's root table. The error carries its position.
Result<Config> read_config(const toml::Value& root);

// Parses and reads config.toml text. On failure, the full error text: the
// location line "TOML parse error at line {}, column {}" (column in
// characters), an excerpt with a marker, then the message.
Result<Config, std::string> parse_config(std::string_view text);

}  // namespace config
