// Key lists of the section records, in declared order (the order of the
// array form and of the expected keys in error messages).

#include <fmt/format.h>

#include "config/schema/detail/readers.hpp"
#include "config/schema/detail/section_readers.hpp"
#include "config/schema/duration.hpp"
#include "config/schema/font.hpp"

namespace config::detail {

// Each row ties a member to the reader for its type and to its TOML key; read_record receives the
// rows, the record's name and a default record. The family row uses its own reader because that
// key takes a string or a list.
Result<FontConfig> read_font_config(const toml::Value& v) {
  // Row order carries meaning: in the array form the first element is the family and the second
  // the size. Swapping rows would leave the table form alone but change what an array assigns.
  static constexpr std::array fields{
      field<&FontConfig::family, deserialize_font_families>("family"),
      field<&FontConfig::size, read_f32>("size"),
      field<&FontConfig::line_height, read_f32>("line_height"),
      field<&FontConfig::weight, read_enum<FontWeight>>("weight"),
      field<&FontConfig::ligatures, read_bool>("ligatures"),
  };
  return read_record(v, "struct FontConfig", fields, FontConfig{});
}

// Used as a field reader by read_window_config, which is how padding = { x = 12, y = 8 } becomes a
// nested record.
Result<Padding> read_padding(const toml::Value& v) {
  static constexpr std::array fields{
      field<&Padding::x, read_f32>("x"),
      field<&Padding::y, read_f32>("y"),
  };
  return read_record(v, "struct Padding", fields, Padding{});
}

// The two inactive opacities are separate from `opacity` and have the same reader. No range is
// stated in these rows, so code that draws with the values has to limit them itself, for which
// clamp_finite exists.
Result<WindowConfig> read_window_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&WindowConfig::padding, read_padding>("padding"),
      field<&WindowConfig::opacity, read_f32>("opacity"),
      field<&WindowConfig::blur, read_bool>("blur"),
      field<&WindowConfig::titlebar, read_enum<Titlebar>>("titlebar"),
      field<&WindowConfig::new_tab_directory, read_enum<NewTabDirectory>>("new_tab_directory"),
      field<&WindowConfig::inactive_pane_opacity, read_f32>("inactive_pane_opacity"),
      field<&WindowConfig::inactive_window_opacity, read_f32>("inactive_window_opacity"),
  };
  return read_record(v, "struct WindowConfig", fields, WindowConfig{});
}

// `style` and `unfocused` accept different words: "hidden" is valid only for `unfocused`, "block"
// only for `style`.
Result<CursorConfig> read_cursor_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&CursorConfig::style, read_enum<CursorStyle>>("style"),
      field<&CursorConfig::blink, read_bool>("blink"),
      field<&CursorConfig::blink_interval, read_u64>("blink_interval"),
      field<&CursorConfig::unfocused, read_enum<UnfocusedCursor>>("unfocused"),
      field<&CursorConfig::thickness, read_f32>("thickness"),
  };
  return read_record(v, "struct CursorConfig", fields, CursorConfig{});
}

// `args` takes a list of strings while `program` takes a single one, so arguments do not belong in
// `program`'s row. "both" for option_as_meta is index 3 in its names and becomes
// OptionAsMeta::Both.
Result<ShellConfig> read_shell_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&ShellConfig::program, read_string>("program"),
      field<&ShellConfig::args, read_string_list>("args"),
      field<&ShellConfig::scrollback, read_usize>("scrollback"),
      field<&ShellConfig::option_as_meta, read_enum<OptionAsMeta>>("option_as_meta"),
      field<&ShellConfig::integration, read_bool>("integration"),
  };
  return read_record(v, "struct ShellConfig", fields, ShellConfig{});
}

// Width and indent are floating-point sizes; the remaining keys are plain switches.
Result<TreeConfig> read_tree_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&TreeConfig::width, read_f32>("width"),
      field<&TreeConfig::show_hidden, read_bool>("show_hidden"),
      field<&TreeConfig::respect_gitignore, read_bool>("respect_gitignore"),
      field<&TreeConfig::indent, read_f32>("indent"),
      field<&TreeConfig::icons, read_bool>("icons"),
      field<&TreeConfig::follow_cwd, read_bool>("follow_cwd"),
      field<&TreeConfig::git_status, read_bool>("git_status"),
      field<&TreeConfig::open_on_startup, read_bool>("open_on_startup"),
  };
  return read_record(v, "struct TreeConfig", fields, TreeConfig{});
}

// open_at_line comes first here although the generated file shows open_in first. Table keys are
// matched by name, so that difference matters only to the array form.
Result<EditorConfig> read_editor_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&EditorConfig::open_at_line, read_string>("open_at_line"),
      field<&EditorConfig::open_in, read_enum<OpenIn>>("open_in"),
  };
  return read_record(v, "struct EditorConfig", fields, EditorConfig{});
}

// OpenIn is shared with the editor and images sections, so a name added to it becomes acceptable
// in all three.
Result<MarkdownConfig> read_markdown_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&MarkdownConfig::preview_in, read_enum<OpenIn>>("preview_in"),
  };
  return read_record(v, "struct MarkdownConfig", fields, MarkdownConfig{});
}

// memory_limit is read as a plain integer; the generated file gives its unit as MB, and no
// conversion to bytes is made here.
Result<ImagesConfig> read_images_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&ImagesConfig::enabled, read_bool>("enabled"),
      field<&ImagesConfig::memory_limit, read_usize>("memory_limit"),
      field<&ImagesConfig::preview_in, read_enum<OpenIn>>("preview_in"),
  };
  return read_record(v, "struct ImagesConfig", fields, ImagesConfig{});
}

// Position and tab each have their own enum, so an error for one lists only its own choices, such
// as "top" and "bottom".
Result<StatusBarConfig> read_status_bar_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&StatusBarConfig::enabled, read_bool>("enabled"),
      field<&StatusBarConfig::position, read_enum<StatusBarPosition>>("position"),
      field<&StatusBarConfig::tab, read_enum<StatusBarTab>>("tab"),
  };
  return read_record(v, "struct StatusBarConfig", fields, StatusBarConfig{});
}

// close_last = "new_tab" matches index 1 and becomes CloseLast::NewTab.
Result<TabsConfig> read_tabs_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&TabsConfig::enabled, read_bool>("enabled"),
      field<&TabsConfig::show_numbers, read_bool>("show_numbers"),
      field<&TabsConfig::close_last, read_enum<CloseLast>>("close_last"),
  };
  return read_record(v, "struct TabsConfig", fields, TabsConfig{});
}

// min_duration goes through deserialize_duration and not a number reader because it may be written
// as text with a unit, such as "30s".
Result<NotificationsConfig> read_notifications_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&NotificationsConfig::enabled, read_bool>("enabled"),
      field<&NotificationsConfig::min_duration, deserialize_duration>("min_duration"),
      field<&NotificationsConfig::only_when_unfocused, read_bool>("only_when_unfocused"),
      field<&NotificationsConfig::on_failure_always, read_bool>("on_failure_always"),
      field<&NotificationsConfig::passthrough_osc9, read_bool>("passthrough_osc9"),
  };
  return read_record(v, "struct NotificationsConfig", fields, NotificationsConfig{});
}

// max_entries is a count, so it takes the integer reader, like the shell's scrollback.
Result<CommandsConfig> read_commands_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&CommandsConfig::track, read_bool>("track"),
      field<&CommandsConfig::emit_cmdline, read_bool>("emit_cmdline"),
      field<&CommandsConfig::max_entries, read_usize>("max_entries"),
  };
  return read_record(v, "struct CommandsConfig", fields, CommandsConfig{});
}

// startup_timeout shares its reader with min_duration, so both settings accept the same spellings.
Result<WorkspacesConfig> read_workspaces_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&WorkspacesConfig::run_startup_commands, read_bool>("run_startup_commands"),
      field<&WorkspacesConfig::startup_timeout, deserialize_duration>("startup_timeout"),
  };
  return read_record(v, "struct WorkspacesConfig", fields, WorkspacesConfig{});
}

// An ssh host has no default record: both keys are required, and the array
// form needs two elements.
Result<SshHost> read_ssh_host(const toml::Value& v) {
  static constexpr std::array fields{
      field<&SshHost::match, read_string>("match"),
      field<&SshHost::accent, read_string>("accent"),
  };
  // Runs before read_record so that a short array is refused instead of being filled up from the
  // empty SshHost. An array with one element reports "invalid length 1, expected struct SshHost
  // with 2 elements".
  if (v.is_array() && v.items.size() < fields.size()) {
    return Failure{ReadError{
        fmt::format("invalid length {}, expected struct SshHost with 2 elements", v.items.size()),
        v.pos}};
  }
  // The empty SshHost only gives read_record something to fill; its blank strings must not pass
  // for settings, hence the checks around this call.
  auto host = read_record(v, "struct SshHost", fields, SshHost{});
  // An error goes out as it is, so a bad value is reported ahead of a missing key. An array has
  // already passed the length test and has no keys to look for.
  if (!host || !v.is_table()) return host;
  // Looks in the source table and not in the finished record, because a key left out and a key
  // written as "" would look alike there. An empty table reports `match` first, following the row
  // order.
  for (const auto& f : fields) {
    if (v.find(f.name) == nullptr)
      return Failure{ReadError{fmt::format("missing field `{}`", f.name), v.pos}};
  }
  return host;
}

// read_list applies read_ssh_host to the elements, so the required-key rule holds for each
// [[ssh.hosts]] entry.
Result<SshConfig> read_ssh_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&SshConfig::hosts, read_list<SshHost, read_ssh_host>>("hosts"),
  };
  return read_record(v, "struct SshConfig", fields, SshConfig{});
}

// Preset names and colours share read_string, which cannot tell one from the other, so whether a
// preset exists or a colour is well formed has to be judged after reading.
Result<ColorsConfig> read_colors_config(const toml::Value& v) {
  using C = ColorsConfig;
  static constexpr std::array fields{
      field<&C::preset, read_string>("preset"),
      field<&C::preset_dark, read_string>("preset_dark"),
      field<&C::preset_light, read_string>("preset_light"),
      field<&C::follow_system, read_bool>("follow_system"),
      field<&C::background, read_string>("background"),
      field<&C::foreground, read_string>("foreground"),
      field<&C::cursor, read_string>("cursor"),
      field<&C::selection_bg, read_string>("selection_bg"),
      field<&C::selection_fg, read_string>("selection_fg"),
      field<&C::black, read_string>("black"),
      field<&C::red, read_string>("red"),
      field<&C::green, read_string>("green"),
      field<&C::yellow, read_string>("yellow"),
      field<&C::blue, read_string>("blue"),
      field<&C::magenta, read_string>("magenta"),
      field<&C::cyan, read_string>("cyan"),
      field<&C::white, read_string>("white"),
      field<&C::bright_black, read_string>("bright_black"),
      field<&C::bright_red, read_string>("bright_red"),
      field<&C::bright_green, read_string>("bright_green"),
      field<&C::bright_yellow, read_string>("bright_yellow"),
      field<&C::bright_blue, read_string>("bright_blue"),
      field<&C::bright_magenta, read_string>("bright_magenta"),
      field<&C::bright_cyan, read_string>("bright_cyan"),
      field<&C::bright_white, read_string>("bright_white"),
  };
  return read_record(v, "struct ColorsConfig", fields, ColorsConfig{});
}

// One record serves all segment kinds, and the kind is not known here. An option meant for another
// kind, such as show_dirty on a "cwd" segment, is therefore not refused at this point.
Result<SegmentOptions> read_segment_options(const toml::Value& v) {
  using O = SegmentOptions;
  static constexpr std::array fields{
      field<&O::style, read_enum<CwdStyle>>("style"),
      field<&O::max_len, read_usize>("max_len"),
      field<&O::show_dirty, read_bool>("show_dirty"),
      field<&O::dirty_bg, read_string>("dirty_bg"),
      field<&O::ahead_behind, read_bool>("ahead_behind"),
      field<&O::hide_on_success, read_bool>("hide_on_success"),
      field<&O::format, read_string>("format"),
      field<&O::text, read_string>("text"),
      field<&O::var, read_string>("var"),
  };
  return read_record(v, "struct SegmentOptions", fields, SegmentOptions{});
}

// The starting record has kind Text and no colours, so a segment that omits `kind` is a text
// segment. `options` nests through read_segment_options.
Result<SegmentConfig> read_segment_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&SegmentConfig::kind, read_enum<SegmentKind>>("kind"),
      field<&SegmentConfig::fg, read_string>("fg"),
      field<&SegmentConfig::bg, read_string>("bg"),
      field<&SegmentConfig::bold, read_bool>("bold"),
      field<&SegmentConfig::options, read_segment_options>("options"),
  };
  return read_record(v, "struct SegmentConfig", fields, SegmentConfig{});
}

// Starts from default_prompt_config() because a plain PromptConfig{} has no segments. With only
// enabled or separator written, the three built-in segments remain; a `segments` key supplies its
// own list.
Result<PromptConfig> read_prompt_config(const toml::Value& v) {
  static constexpr std::array fields{
      field<&PromptConfig::enabled, read_bool>("enabled"),
      field<&PromptConfig::separator, read_string>("separator"),
      field<&PromptConfig::end, read_string>("end"),
      field<&PromptConfig::newline_before_input, read_bool>("newline_before_input"),
      field<&PromptConfig::segments, read_list<SegmentConfig, read_segment_config>>("segments"),
  };
  return read_record(v, "struct PromptConfig", fields, default_prompt_config());
}

}  // namespace config::detail
