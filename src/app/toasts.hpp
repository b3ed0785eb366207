#pragma once
// The layers the root view lays over its window: the toast stack in the
// bottom-right corner (one toast's element with its close cross), the
// update pill in the top-right corner and the veil of an inactive window.
// Rebuilt every frame from the root view; UI thread only.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/zelta.hpp"
#include "config/theme/theme.hpp"
#include "ui/element.hpp"

namespace zelta::app {

// How long a plain notice and an error that is not sticky stay.
inline constexpr std::chrono::seconds notice_fade{4};
inline constexpr std::chrono::seconds error_notice_fade{8};
// The stack keeps this far from the window's bottom edge, or from the top
// of a status bar at the bottom (its 26 px and the same 8 px).
inline constexpr float toast_stack_margin_px = 8;
inline constexpr float toast_stack_above_status_bar_px = 34;
inline constexpr float toast_max_width_px = 480;
inline constexpr float toast_stack_gap_px = 4;

// The stack's distance from the window's bottom edge.
float toast_stack_bottom(bool status_bar_at_bottom);

// A toast shows at most this many lines of its text: a keymap with dozens
// of bad entries made one error toast taller than the window, its first
// lines and its "×" above the top edge.
inline constexpr std::size_t toast_max_lines = 8;
// The text a toast shows: the first lines, and for the rest a last line
// "… and N more lines", which says where the whole text is when it went to
// standard error too (the sticky error does).
std::string toast_shown_text(std::string_view text, bool on_standard_error);

// One toast: its text and its "×", in the error colours when it is one.
// A press removes it; a press on the "×" stops there.
ui::AnyElement render_toast(const Toast& toast, const config::Theme& theme, Zelta::Cx& cx);
// The toasts, oldest at the top, as many of the newest as fit between the
// corner and the bottom of the tab bar (or of a status bar on top), with
// the sticky error always among them; an empty box when there are none.
ui::AnyElement render_toast_stack(const Zelta& root, Zelta::Cx& cx);
// "↑ v… available", while the update check offers a release; a press opens
// the release page.
std::optional<ui::AnyElement> render_update_pill(const Zelta& root, Zelta::Cx& cx);

// The veil's alpha for window.inactive_window_opacity: none at 1 or above
// (or for a value that is no number), else 1 − max(0.05, opacity).
std::optional<float> inactive_veil_alpha(float inactive_window_opacity);
// The theme background at that alpha over the whole window, while the
// window is not active.
std::optional<ui::AnyElement> render_inactive_veil(const Zelta& root);

}  // namespace zelta::app
