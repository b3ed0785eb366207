#pragma once
// The plain section records of config.toml: font, window, cursor, shell,
// drawer, editor, markdown, images, status bar, tabs, notifications,
// command log, workspaces and ssh hosts. Values are kept exactly as read;
// the accessors below give the safe forms for computing with them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/schema/duration.hpp"
#include "config/schema/enums.hpp"
#include "config/schema/numeric.hpp"

namespace config {

inline constexpr std::string_view default_font_family = "JetBrainsMono Nerd Font Mono";

struct FontConfig {
  std::vector<std::string> family{std::string(default_font_family)};  // never empty
  float size = 14.0f;
  float line_height = 1.25f;
  FontWeight weight = FontWeight::Normal;
  bool ligatures = false;

  // The grid draws at least 6 px; the upper bound only keeps an absurd or
  // infinite size from reaching the rasteriser (a cell larger than any screen).
  float size_px() const { return clamp_finite(size, 6.0f, 1024.0f, 14.0f); }
  // Row height factor: at least 1, and NaN or infinity never reaches layout.
  float line_height_factor() const { return clamp_finite(line_height, 1.0f, 16.0f, 1.25f); }

  friend bool operator==(const FontConfig&, const FontConfig&) = default;
};

// Layout never sees a NaN, an infinity or a negative size through these;
// 4096 px is beyond any pane.
inline constexpr float max_padding_px = 4096.0f;

struct Padding {
  float x = 12.0f;
  float y = 8.0f;

  float x_px() const { return clamp_finite(x, 0.0f, max_padding_px, 12.0f); }
  float y_px() const { return clamp_finite(y, 0.0f, max_padding_px, 8.0f); }

  friend bool operator==(const Padding&, const Padding&) = default;
};

struct WindowConfig {
  Padding padding;
  float opacity = 1.0f;
  bool blur = false;
  Titlebar titlebar = Titlebar::Hidden;
  NewTabDirectory new_tab_directory = NewTabDirectory::Pwd;
  float inactive_pane_opacity = 1.0f;
  float inactive_window_opacity = 1.0f;

  // The forms the chrome and the pane renderer draw with: the window no
  // more transparent than 0.1, dimming no deeper than 0.05.
  float chrome_opacity() const { return clamp_finite(opacity, 0.1f, 1.0f, 1.0f); }
  float inactive_pane_alpha() const { return clamp_finite(inactive_pane_opacity, 0.05f, 1.0f, 1.0f); }
  float inactive_window_alpha() const { return clamp_finite(inactive_window_opacity, 0.05f, 1.0f, 1.0f); }

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

struct CursorConfig {
  CursorStyle style = CursorStyle::Block;
  bool blink = true;
  std::uint64_t blink_interval = 530;  // ms, each half of the cycle
  UnfocusedCursor unfocused = UnfocusedCursor::Hollow;
  float thickness = 0.15f;

  // The blink task's limits: faster than 100 ms is a strobe, slower than
  // 5 s no longer reads as blinking.
  std::uint64_t blink_interval_ms() const { return std::clamp<std::uint64_t>(blink_interval, 100, 5000); }
  // Bar width or underline height as a fraction of the cell.
  float thickness_fraction() const { return clamp_finite(thickness, 0.0f, 1.0f, 0.15f); }

  friend bool operator==(const CursorConfig&, const CursorConfig&) = default;
};

// Beyond this many lines the history alone outgrows a desktop's memory; a
// larger value (the file may say up to 2^63 - 1) is read as "as much as we can".
inline constexpr std::uint64_t max_scrollback_lines = 10'000'000;

struct ShellConfig {
  std::optional<std::string> program;  // absent: $SHELL; present and empty stays empty
  std::vector<std::string> args{"-l"};
  std::uint64_t scrollback = 10000;
  OptionAsMeta option_as_meta = OptionAsMeta::None;
  bool integration = true;

  std::uint64_t scrollback_lines() const { return std::min(scrollback, max_scrollback_lines); }

  friend bool operator==(const ShellConfig&, const ShellConfig&) = default;
};

struct TreeConfig {
  float width = 280.0f;
  bool show_hidden = false;
  bool respect_gitignore = true;
  float indent = 16.0f;
  bool icons = true;
  bool follow_cwd = true;
  bool git_status = true;
  bool open_on_startup = true;

  // NaN, infinite or negative widths never reach layout; the window's own
  // width limits the drawer further.
  float width_px() const { return clamp_finite(width, 0.0f, 16384.0f, 280.0f); }
  float indent_px() const { return clamp_finite(indent, 0.0f, 1024.0f, 16.0f); }

  friend bool operator==(const TreeConfig&, const TreeConfig&) = default;
};

struct EditorConfig {
  std::optional<std::string> open_at_line;  // "{path}", "{line}", "{col}" kept as written
  OpenIn open_in = OpenIn::Tab;
  friend bool operator==(const EditorConfig&, const EditorConfig&) = default;
};

struct MarkdownConfig {
  OpenIn preview_in = OpenIn::Tab;
  friend bool operator==(const MarkdownConfig&, const MarkdownConfig&) = default;
};

inline constexpr std::uint64_t bytes_per_megabyte = 1'048'576;

struct ImagesConfig {
  bool enabled = true;
  std::uint64_t memory_limit = 128;  // megabytes of 1,048,576 bytes
  OpenIn preview_in = OpenIn::Tab;

  // The limit in bytes; saturates instead of wrapping for huge values.
  std::uint64_t memory_limit_bytes() const { return saturating_mul(memory_limit, bytes_per_megabyte); }

  friend bool operator==(const ImagesConfig&, const ImagesConfig&) = default;
};

struct StatusBarConfig {
  bool enabled = true;
  StatusBarPosition position = StatusBarPosition::Bottom;
  StatusBarTab tab = StatusBarTab::Number;
  friend bool operator==(const StatusBarConfig&, const StatusBarConfig&) = default;
};

struct TabsConfig {
  bool enabled = true;
  bool show_numbers = true;
  CloseLast close_last = CloseLast::Workspace;
  friend bool operator==(const TabsConfig&, const TabsConfig&) = default;
};

struct NotificationsConfig {
  bool enabled = true;
  Duration min_duration = Duration::from_secs(30);
  bool only_when_unfocused = true;
  bool on_failure_always = false;
  bool passthrough_osc9 = true;
  friend bool operator==(const NotificationsConfig&, const NotificationsConfig&) = default;
};

struct CommandsConfig {
  bool track = true;
  bool emit_cmdline = true;
  // Up to 2^63 - 1 as read: a cap on a ring that grows, never a size to reserve.
  std::uint64_t max_entries = 500;
  friend bool operator==(const CommandsConfig&, const CommandsConfig&) = default;
};

struct WorkspacesConfig {
  bool run_startup_commands = true;
  Duration startup_timeout = Duration::from_secs(5);  // zero: no limit
  friend bool operator==(const WorkspacesConfig&, const WorkspacesConfig&) = default;
};

// Both keys are required; there is no default entry.
struct SshHost {
  std::string match;   // host pattern with * and ?
  std::string accent;  // colour text, judged by validation, not by reading
  friend bool operator==(const SshHost&, const SshHost&) = default;
};

struct SshConfig {
  std::vector<SshHost> hosts;  // first match wins
  friend bool operator==(const SshConfig&, const SshConfig&) = default;
};

}  // namespace config
