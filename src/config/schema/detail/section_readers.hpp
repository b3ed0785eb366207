/*
 * Declares the functions that turn one TOML value into one section record or report a ReadError.
 * They share a single signature so that `field` and read_list can take them as template arguments;
 * read_config binds most of them to members of Config in that way. Their errors travel up
 * unchanged, so the position set by the innermost reader is the one the user sees.
 */
#pragma once
// Readers of the section records, one per record, for the Config reader.

#include "config/schema/colors.hpp"
#include "config/schema/prompt.hpp"
#include "config/schema/result.hpp"
#include "config/schema/sections.hpp"

namespace config::detail {

Result<FontConfig> read_font_config(const toml::Value& v);
// Padding is not a member of Config itself, so read_config's field table does not name this
// reader.
Result<Padding> read_padding(const toml::Value& v);
Result<WindowConfig> read_window_config(const toml::Value& v);
Result<CursorConfig> read_cursor_config(const toml::Value& v);
Result<ShellConfig> read_shell_config(const toml::Value& v);
Result<TreeConfig> read_tree_config(const toml::Value& v);
Result<EditorConfig> read_editor_config(const toml::Value& v);
Result<MarkdownConfig> read_markdown_config(const toml::Value& v);
Result<ImagesConfig> read_images_config(const toml::Value& v);
Result<StatusBarConfig> read_status_bar_config(const toml::Value& v);
Result<TabsConfig> read_tabs_config(const toml::Value& v);
Result<NotificationsConfig> read_notifications_config(const toml::Value& v);
Result<CommandsConfig> read_commands_config(const toml::Value& v);
Result<WorkspacesConfig> read_workspaces_config(const toml::Value& v);
Result<SshHost> read_ssh_host(const toml::Value& v);
Result<SshConfig> read_ssh_config(const toml::Value& v);
Result<ColorsConfig> read_colors_config(const toml::Value& v);
Result<SegmentOptions> read_segment_options(const toml::Value& v);
Result<SegmentConfig> read_segment_config(const toml::Value& v);
Result<PromptConfig> read_prompt_config(const toml::Value& v);

}  // namespace config::detail
