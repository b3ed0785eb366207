#pragma once
// What the command palette and the command history list, as pure functions
// of their inputs: which registry rows the palette offers and how it ranks
// them, the window's list of recently run actions, and the history's
// entries (gathered from the panes' command logs) with their ranking.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/overlay.hpp"
#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "terminal/mod/input_ops.hpp"

namespace zelta::app::overlays {

// The palette remembers this many actions, most recent first.
inline constexpr std::size_t max_recent_actions = 20;

// One registry row against the trimmed query: the title's match, else the
// "{category} {title}" form's, else the best keyword's, with its kind and
// score (only a title match highlights). Nothing for "app::palette",
// overlay rows, file-tree rows while the drawer is hidden, and rows nothing
// matches.
std::optional<PaletteItem> score_palette_entry(std::string_view query, bool drawer_open,
                                               const keymap::ResolvedKeymap& keymap, const keymap::ActionEntry& row);

// Every admitted row in order: with a query by the kind of match (title,
// category form, keyword), then score, then the shorter title, then
// registry order; without one the recent actions first (most
// recent first), then the rest in registry order.
std::vector<PaletteItem> palette_items(std::string_view query, bool drawer_open, const keymap::ResolvedKeymap& keymap,
                                       const std::deque<std::string_view>& recent);

// `id` moves to the front, once, and the list keeps its first 20.
void record_recent_action(std::deque<std::string_view>& recent, std::string_view id);

// The gathered entries, newest finish first and those still running after
// them in gathering order, each command text once (its first place).
std::vector<HistoryEntry> order_history(std::vector<HistoryEntry> gathered);

// The entries the query matches, each scoring twice the matcher's score
// plus 1 when it ran in `cwd` (compared component by component), highest
// first, ties in list order.
std::vector<HistoryResult> rank_history(std::span<const HistoryEntry> entries, std::string_view query,
                                        const std::optional<std::string>& cwd);

// Why the history refuses a command: typed at a prompt, DEL or a C1 byte
// would edit the line or act as a key, so the text shown is not the text run.
inline constexpr std::string_view control_command_insert_notice =
    "not inserted: the command contains control characters";
inline constexpr std::string_view control_command_run_notice = "not run: the command contains control characters";
// Why the history types nothing into the active pane: a program other than
// the shell at its prompt reads the command as its own keys (an editor's
// normal mode runs the letters as commands), and a shell that has exited
// reads nothing.
inline constexpr std::string_view busy_command_insert_notice = terminal::busy_insert_notice;
inline constexpr std::string_view busy_command_run_notice = "not run: the shell is busy";
inline constexpr std::string_view exited_command_insert_notice =
    "not inserted: the shell has exited \u2014 press \u23ce to restart it first";
inline constexpr std::string_view exited_command_run_notice =
    "not run: the shell has exited \u2014 press \u23ce to restart it first";

}  // namespace zelta::app::overlays
