#pragma once
// The modal overlays of a root view as data: one record per kind (palette,
// theme picker, history, file finder, prompt, yes/no question, startup
// command, startup editor, About), the rows they list, and the rules every
// overlay shares: which text field takes the typing, how the selection moves
// inside its 12-row window, and the key-hint text of a footer. The root view
// owns at most one; drawing and listening live in overlay_render.cpp.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/workspace.hpp"
#include "config/handles.hpp"
#include "keymap/resolve/resolve_keymap.hpp"
#include "line_edit/line_edit.hpp"
#include "panes/node.hpp"
#include "ui/clock.hpp"

namespace zelta::app::overlays {

using line_edit::LineEdit;
using panes::OnExit;

// Rows of a list overlay drawn at once; the selection stays inside them.
inline constexpr std::size_t visible_rows = 12;

// What a confirmed Prompt acts on; the order is the tag.
struct TreeAdd { std::string directory; };
struct TreeRename { std::string path; };
struct TreeMove { std::string path; };
struct NewWorkspace {};
// Both renames find their workspace or tab by its panes when the prompt is
// confirmed, not by its index: one closed or moved meanwhile (a shell that
// exits closes its tab, and the last tab its workspace) must not pass the
// name to the one now at its place.
struct RenameWorkspace {
  std::vector<PaneId> panes;
};
struct RenameTab {
  std::vector<PaneId> panes;
};
using PromptTarget = std::variant<TreeAdd, TreeRename, TreeMove, NewWorkspace, RenameWorkspace, RenameTab>;

// What of a palette row the query matched, in the order rows rank: any
// title match above any "category title" match above any keyword match.
enum class PaletteMatch : std::uint8_t { Title, Category, Keyword };

struct PaletteItem {
  std::vector<std::size_t> positions;  // characters of `title` the query matched
  std::optional<std::string> key_hint;
  std::string_view id, title, category;
  PaletteMatch match = PaletteMatch::Title;
  std::int32_t score = 0;  // of that match; compared within one kind of match
};

struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

struct HistoryEntry {
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::int32_t> exit_status;  // none while running or unreported
  std::optional<Timestamp> time;            // when it finished
};

// One filtered match: an index into the history's entries or the finder's paths.
struct MatchResult {
  std::vector<std::size_t> positions;
  std::size_t index = 0;
  std::int32_t score = 0;
};
using HistoryResult = MatchResult;
using FinderResult = MatchResult;

struct StartupRow {
  LineEdit command;   // empty: just a shell
  std::string label;  // tab, pane number, directory
  PaneId pane = 0;
  OnExit on_exit = OnExit::Shell;
  bool viewer = false;  // the pane shows a page or a picture: left empty, it keeps showing it
};

struct Palette {
  LineEdit query;
  FocusTarget restore_focus;
  std::vector<PaletteItem> items;
  std::size_t selected = 0;
  std::size_t scroll = 0;
};

struct ThemePicker {
  FocusTarget restore_focus;
  config::ThemeRef saved_theme;  // reinstalled when the picker is cancelled
  std::size_t selected = 0;      // into PRESET_NAMES
  std::size_t scroll = 0;
};

struct History {
  LineEdit query;
  FocusTarget restore_focus;
  std::vector<HistoryEntry> entries;  // newest first
  std::vector<HistoryResult> results;
  std::size_t selected = 0;
  std::size_t scroll = 0;
};

struct FileFinder {
  LineEdit query;
  FocusTarget restore_focus;
  std::vector<FinderResult> results;
  std::size_t selected = 0;
  std::size_t scroll = 0;
};

struct Prompt {
  LineEdit input;
  FocusTarget restore_focus;
  PromptTarget target;
  std::string title;
  std::string_view hint;  // footer text; may be empty
};

struct Confirm {
  FocusTarget restore_focus;
  std::string message;
};

struct StartupCommand {
  LineEdit input;
  FocusTarget restore_focus;
  std::optional<std::string> cwd;
  PaneId pane = 0;
  OnExit on_exit = OnExit::Shell;
  bool viewer = false;  // the pane shows a page or a picture: left empty, it keeps showing it
};

struct StartupEditor {
  FocusTarget restore_focus;
  std::string workspace_name;
  std::vector<StartupRow> rows;
  std::size_t workspace = 0;
  std::size_t selected = 0;  // no scroll: every row is drawn
};

struct About {
  FocusTarget restore_focus;
};

using ModalOverlay =
    std::variant<Palette, ThemePicker, History, FileFinder, Prompt, Confirm, StartupCommand, StartupEditor, About>;

const FocusTarget& restore_focus(const ModalOverlay& overlay);

// The field typing, pasting, cutting and the pointer edit: the query of the
// palette, history and finder, the input of the prompts, the selected row's
// command in the startup editor; none for the rest.
LineEdit* overlay_line_edit(ModalOverlay& overlay);
const LineEdit* overlay_line_edit(const ModalOverlay& overlay);

// Moves `selected` by `step` (wrapping) in the palette, history, finder,
// theme picker (over its presets) and startup editor, keeping it inside the
// 12-row window of the lists. False when nothing moved: another kind, or an
// empty list.
bool move_selection(ModalOverlay& overlay, int step);

// The first row of the window that shows `selected` when a list opens on it.
inline std::size_t scroll_for(std::size_t selected) {
  return selected >= visible_rows ? selected - (visible_rows - 1) : 0;
}

// shell → close → restart → shell, and back (Shift+Tab).
OnExit next_on_exit(OnExit on_exit);
OnExit previous_on_exit(OnExit on_exit);
std::string_view on_exit_name(OnExit on_exit);

// "{keys} {label} · " for each listed action that has a binding (its first),
// in list order; empty when none is bound.
using KeyHint = std::pair<std::string_view, std::string_view>;  // action id, label
std::string format_key_hints(const keymap::ResolvedKeymap& keymap, std::span<const KeyHint> hints);

inline constexpr KeyHint finder_hints[] = {
    {"overlay::confirm", "open"}, {"overlay::confirm_alt", "insert path"}, {"overlay::confirm_reveal", "reveal in tree"}};
inline constexpr KeyHint history_hints[] = {{"overlay::confirm", "insert at prompt"}, {"overlay::confirm_alt", "run"}};

// The file finder's paths below the tree root, relative to it ('/'-separated,
// valid UTF-8), nearest the root first and then by bytes. The list is shared
// and never changed, so a new index can replace it while a ranking reads it.
inline constexpr std::size_t finder_index_limit = 100000;
struct FinderIndex {
  std::string root;
  ui::Instant built_at{};
  std::shared_ptr<const std::vector<std::string>> paths = std::make_shared<const std::vector<std::string>>();
  bool truncated = false;  // the walk stopped at finder_index_limit
};

// Where the theme picker opens: the current preset's row (0 when the theme
// is not a preset by that exact name).
std::size_t preset_index(std::string_view name);

}  // namespace zelta::app::overlays
