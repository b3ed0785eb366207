#pragma once
// The window chrome's pure parts: its colours from the theme, the drawer
// width, the tab dot, a pane's border colour, where the workspace menu
// card goes and how far a divider drag reaches per unit of ratio. The
// render (root_render.cpp, tab_bar.cpp, app_menu.cpp, split_render.cpp)
// builds its elements from these every frame.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "panes/node.hpp"
#include "terminal/mod/command_log.hpp"
#include "ui/color.hpp"
#include "ui/div.hpp"
#include "ui/geometry.hpp"

namespace zelta::app {

// X moved p of the way toward Y (ui/color.hpp), shared with the drawer's tree.
using ui::blend;
inline constexpr ui::Hsla black{0, 0, 0, 1};

struct ChromeColors {
  ui::Hsla foreground, background;
  ui::Hsla accent;             // ANSI blue
  ui::Hsla red;                // ANSI red
  ui::Hsla window_background;  // the background faded by window.opacity
  ui::Hsla divider;            // lines between chrome pieces
  ui::Hsla muted;              // secondary text
  ui::Hsla tab_bar;            // the bar behind inactive tabs
  ui::Hsla menu_background, menu_border, row_hover;
  ui::Hsla split_divider;  // the line between split panes

  ChromeColors(const config::Theme& theme, const config::WindowConfig& window);
};

// Text from outside (a title a program set, a name read back from a file,
// a directory) as the chrome writes it on one line: control characters as
// their pictures and characters that draw nothing as "<U+202E>". Shown raw,
// a line feed breaks a tab over two lines and a right-to-left override
// turns the rest of a title around. The window title, the tabs, the status
// bar's chips and the workspaces panel all go through here, so a name reads
// the same in each.
std::string chrome_text(std::string_view text);

// The dimmed text of the overlays (palette, finder, history, prompts), on
// their panel, config::menu_surface (a palette row's category and key hint,
// a history row's directory): the foreground 45 % of the way to the
// background, moved toward black or white where it would be faint on the
// panel (the light presets; ui::legible).
ui::Hsla overlay_muted(const config::Theme& theme);

// The least contrast ratios of an overlay's selected row: against the panel
// and against the dimmed text on it. The dark presets' rows stand out by
// 1.21 (vantablack) to 2.5 and carry their dimmed text at 2.07
// (solarized-dark) or more; a light preset's darkened panel comes out as
// grey as its selection colour (1.01 for catppuccin-latte), so the row
// vanished into it and its dimmed text read at 1.57.
inline constexpr float overlay_row_contrast = 1.25f;
inline constexpr float overlay_row_muted_contrast = 2.0f;

// The selected row of an overlay's list: the theme's selection colour (laid
// over the panel) where it meets both least ratios, else that colour moved
// toward white or black by the least that makes it, away from the
// foreground first, keeping the foreground on it at 4.5 or at what the
// selection colour gave it.
ui::Hsla overlay_selected_row(const config::Theme& theme);

// The letters of an overlay row's title that the query matched (palette,
// finder, history): ANSI blue, bold, held to config::text_contrast against
// the row they are drawn on, the panel or the selected row laid over it,
// as the rest of the title is. Held only to the faint labels' ratio
// against the panel, "Tab" in "Go to Tab 1" read at 2.31 under
// rose-pine-dawn, and on a selected row lighter than the panel at 2.09
// under gruvbox-dark.
ui::Hsla overlay_match(const config::Theme& theme, bool selected);

// Heights of the bars and the room the application menu button keeps.
inline constexpr float tab_bar_height = 30;
inline constexpr float status_bar_height = 26;
inline constexpr float menu_button_room = 34;
inline constexpr float drawer_min_width = 160;
inline constexpr float drawer_keeps_for_panes = 240;

// The drawer's width: the override clamped to 160 .. viewport − 240 (the
// lower limit winning), or tree.width without one, cut to the same upper
// limit (but never below 160 by the cut). Only what is drawn: the saved
// override is not changed.
float drawer_width(std::optional<float> override_width, float tree_width, float viewport_width);

// The box of a window's only pane: the viewport less the pane's 1-px border
// on each side, the drawer of `drawer_width` when open, and the bars shown.
ui::Size lone_pane_box(ui::Size viewport, std::optional<float> drawer_width, bool tab_bar, bool status_bar);

// The dot a tab shows before its title.
enum class TabDot { None, Running, Failed, Activity };

struct TabPaneState {
  bool running = false;                              // a command has started and not finished
  const terminal::CommandLog* log = nullptr;         // may be null
};

// A running command anywhere wins; else the newest finished command across
// the panes (a later pane only replacing on a strictly later finish) marks
// a failure; else the activity of an inactive tab.
TabDot tab_dot(std::span<const TabPaneState> panes, bool active, bool activity);

// What decides a pane's border, in the order it is decided.
struct PaneBorderState {
  bool flashing = false;                 // a failure mark still in the future
  bool broadcast = false;                // the tab's broadcast is on
  bool focused = false;                  // the pane holds the keys
  bool shows_focus = false;              // focused, with two panes or the drawer shown
  std::optional<ui::Hsla> ssh_accent;    // the host's colour in an ssh session
};

// The border colour; none draws the 1-px border invisible.
std::optional<ui::Hsla> pane_border_color(const PaneBorderState& state, const ChromeColors& colors,
                                          ui::Hsla focus_colour);

// The workspace menu card's estimated height, for keeping it inside the
// window (see ui::context_menu_origin).
inline constexpr float workspace_menu_height_px = 130;

// Pixels per unit of ratio of a split, measured from child `index`: its
// span along the axis over the given pane bounds (all its panes, padding
// included, borders not) plus its 2 border pixels, divided by its ratio.
// None when the span or the ratio gives nothing positive and finite.
std::optional<float> divider_extent(std::span<const ui::Bounds> child_panes, panes::Axis axis, float ratio);

}  // namespace zelta::app
