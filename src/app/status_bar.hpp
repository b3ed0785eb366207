#pragma once
// The status bar: where the user is (workspace, tab, directory), the modes
// that change what typing does (broadcast, zoom, copy mode, ssh), the state
// of the last command and the git state of the directory; and the
// automatic title of a tab. Rebuilt every frame from the root view; UI
// thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/zelta.hpp"
#include "config/schema/sections.hpp"
#include "tree/mod/git_summary.hpp"
#include "ui/color.hpp"
#include "ui/element.hpp"

namespace zelta::app {

inline constexpr float status_bar_height_px = 26;
// Left room of a bar at the top, where the application menu button sits.
inline constexpr float status_bar_menu_room_px = 34;

// The accent text of the first [[ssh.hosts]] entry whose pattern matches
// `host`: "?" one character, "*" any run, ASCII letters without case, the
// whole host. Empty patterns match only an empty host.
std::optional<std::string> match_ssh_host(const std::vector<config::SshHost>& hosts, std::string_view host);

using GitSummary = tree::GitSummary;

// The name a tab shows: its custom title, else the foreground program ("ssh
// host" for an ssh session) when that is no shell, else the last component
// of its directory ("~" at home, "/" at the root), else "shell"; written
// out as chrome_text writes it.
std::string pane_display_title(const Zelta& root, const Tab& tab, ui::App& app);

// One piece of the bar, left to right.
struct StatusSegment {
  enum class Look : std::uint8_t {
    Chip,        // tinted background at 0.16, coloured text
    TintedPill,  // tinted background at 0.18, coloured text
    SolidPill,   // coloured background, bold text in the theme background
    Text,        // coloured text alone
    Directory,   // the folder glyph in `color`, the path in the bar's text colour
    Spacer,      // the free width between the left part and the git text
  };
  enum class Kind : std::uint8_t { Workspace, Tab, Directory, Broadcast, Zoom, CopyMode, Ssh, Command, Spacer, Git };
  Kind kind;
  Look look;
  std::string text;
  ui::Hsla color;
  // The bytes at the end of `text` never cut when the bar is too narrow (a
  // running command's time).
  std::size_t whole_tail = 0;
};

// The segments the bar shows now, in order; those whose condition fails are
// absent. `git` is the summary of the focused pane's directory, when known.
std::vector<StatusSegment> status_segments(const Zelta& root, const std::optional<GitSummary>& git, ui::App& app);

// The bar: 26 px high, the segments in a row.
ui::AnyElement render_status_bar(const Zelta& root, ui::Window& window, Zelta::Cx& cx);

}  // namespace zelta::app
