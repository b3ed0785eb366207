#pragma once
// TerminalPane: the view entity of one terminal pane, and its creation.
// The record is touched on the UI thread only, inside the framework's update
// of the pane; the terminal state its PtyHandle shares with the PTY thread is
// reached only through the fair lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "os/proc_info.hpp"
#include "panes/node.hpp"
#include "prompt/compile.hpp"
#include "terminal/click/click_target.hpp"
#include "terminal/element/grid_rows.hpp"
#include "terminal/element/terminal_element.hpp"
#include "terminal/event_loop/pty_handle.hpp"
#include "terminal/images/image_store.hpp"
#include "terminal/mod/command_log.hpp"
#include "terminal/mod/terminal_event.hpp"
#include "terminal/mod/view_state.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

class EarlyChild;  // terminal/mod/early_child.hpp
struct Takeovers;  // terminal/mod/spawn.hpp

// The key of a pane in its root view: a per-window counter from 0, not the
// framework's entity id.
using PaneId = std::uint64_t;

// A page pane's page laid out again at a new width, not yet in its file.
// The pager holds the file open and reads on as it scrolls, so the file
// takes only the page the pane shows: `write` runs on the UI thread when the
// pane takes this page, and is never called for a page dropped as stale.
struct ReflowedPage {
  std::vector<std::string> copy_blocks;  // the page's copy-block texts
  // Rewrites the page file in place; false when it could not be written
  // (the pane then keeps its old copy blocks). Empty when the page could
  // not be rendered.
  std::function<bool()> write;
};

// A point of the grid in absolute lines (terminal/absolute_line.hpp).
struct InputStart {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The child's end as the pane knows it.
struct ExitState {
  bool running = true;
  std::optional<std::int32_t> code;  // only once exited, and only for a normal exit

  static ExitState exited(std::optional<std::int32_t> code) { return {false, code}; }
  friend bool operator==(const ExitState&, const ExitState&) = default;
};

using panes::OnExit;

// A pane's startup command and what happens when it ends.
struct StartupCommand {
  std::string text;
  OnExit on_exit = OnExit::Shell;
  // What the status bar calls it when it is Zelta's own (the editor opened
  // on a file: "vim notes.txt:12", not the one-liner), kept so that the
  // pane restored from a save names it the same.
  std::optional<std::string> label = std::nullopt;
  friend bool operator==(const StartupCommand&, const StartupCommand&) = default;
};

enum class StartupState : std::uint8_t {
  None = 0,            // never armed, or it vanished before it could run
  Armed = 1,           // waiting for the shell to be ready
  Typed = 2,           // typed; waiting for the shell to report its start
  Running = 3,         // started; waiting for its end
  RestartPending = 4,  // the backoff timer runs
  Done = 5,            // finished, skipped, stopped, or typed into a shell that cannot report its end
};

// A command line Zelta runs in a pane for its own use (the editor, a
// picture's viewer) and the name to show for it.
struct OwnCommand {
  std::string text;
  std::string label;
};

struct TerminalPane {
  TerminalPane() = default;
  TerminalPane(TerminalPane&&) = default;
  TerminalPane& operator=(TerminalPane&&) = default;
  // The child goes first: dropping it only signals, and must not wait for
  // the rest of the record.
  ~TerminalPane() { pty.reset(); }

  // ---- Child and terminal ----
  std::optional<PtyHandle> pty;  // absent after a failed spawn and after the child's end
  // A child started on the background pool is not the pane's until it is
  // taken over, after the window has come up: keys typed meanwhile (at most
  // `max_held_input` bytes) wait here and go to it first.
  bool child_starting = false;
  std::string early_keys;
  // Counts the children started in this pane. Each child's messages come
  // through a pump of its own, and a pump serves only while its child is
  // the latest: an ended child's last messages (its end, a title) can still
  // be on their way when Enter has started the next one.
  std::uint64_t child_serial = 0;
  // The terminal of a child that has ended, kept so that what it printed
  // stays in view under the exited banner until a restart replaces it. No
  // PTY thread parses into it any more (the last one may still be letting go
  // of its reference): the UI thread reads it under the fair lock, and only
  // its view changes (scrolling, fitting it to the pane).
  std::shared_ptr<vt::Locked<vt::Term>> ended_term;
  std::string title = "zelta";
  std::optional<std::string> cwd;  // the shell's directory as last learned
  ui::FocusHandle focus;
  std::shared_ptr<const config::Config> config;
  std::shared_ptr<const config::Theme> theme;
  std::string start_dir;
  std::optional<std::string> tree_root;  // the file tree's root, as the root view last gave it
  std::vector<std::string> copy_blocks;
  // A page pane's re-render at a new width: the page laid out in memory (no
  // `write` when it could not be rendered), or nothing when there is
  // nothing new to show. It runs on the background executor
  // (terminal/mod/page_reflow.hpp), so it keeps nothing of the pane.
  std::function<std::optional<ReflowedPage>(std::uint64_t cols)> reflow;
  bool reflow_running = false;          // one re-render at a time per pane
  // A restored page not rendered yet: the pane's first layout renders it,
  // at whatever width (terminal/mod/grid_host.cpp).
  bool page_pending = false;
  // A restored page whose first render has not come back: what the user is
  // told when it gives no page, since its pager then shows only a blank
  // line or an older start's page. Later renders that fail leave the pager
  // the page it has.
  std::optional<std::string> first_page_error;
  // The markdown file a preview pane shows (saved with the pane, so that a
  // restore renders it again); none for other panes, What's New included.
  std::optional<std::string> preview_source;
  // A What's New pane (saved as one, so that a restore renders the notes of
  // the build that restores it).
  bool whats_new = false;
  // The picture a viewer pane shows (saved with the pane, so that a restore
  // shows it again).
  std::optional<std::string> picture_source;
  // Zelta's own command typed or set to run here and not yet started: its
  // record is named by the label instead of the line (terminal/mod/shell_marks.cpp).
  std::optional<OwnCommand> own_command;
  std::uint64_t reflow_wanted_cols = 0;  // the width the last layout asked for
  std::optional<std::string> git_root;
  std::optional<std::string> git_probe_dir;
  std::optional<os::ForegroundProcess> foreground;
  std::optional<std::vector<std::string>> command;  // instead of the shell; never empty
  ExitState exit_state;
  // Whose integration script the running child was started with, none when
  // it got none. Set at the spawn, never from a later configuration: a
  // reload changes the config, not what the running shell has bound.
  std::optional<prompt::Shell> integrated_shell;
  // The integration a "replaced" mark took away: a later mark with the
  // shell's secret proves that shell still runs (an exec that failed, or a
  // line that was no exec), and gives it back.
  std::optional<prompt::Shell> replaced_shell;

  // ---- Grid geometry (measured by the grid element) ----
  MeasuredGrid grid;

  std::optional<GridLayout> grid_layout;  // where the last frame drew the grid

  // ---- Shell marks ----
  std::vector<std::uint64_t> prompt_lines;  // absolute lines, oldest first, at most 500
  bool integration_seen = false;            // some OSC 133 mark has arrived
  CommandLog command_log;
  std::optional<InputStart> input_start;  // where the last OSC 133;B left the cursor
  std::optional<ui::Instant> last_notification;  // the last desktop notification passed on
  // A cd trigger sent that the shell has not answered yet (bash: the prompt
  // after the line it accepted; zsh: its widget's OSC 133;D), whether bash's
  // line has ended (OSC 133;D), and the directory of a later request that
  // waits for the answer (terminal/mod/startup.hpp).
  std::optional<ui::Instant> cd_trigger_sent;
  bool cd_line_ended = false;
  std::optional<std::string> cd_waiting;

  // ---- Startup command (terminal/mod/startup.hpp) ----
  std::optional<StartupCommand> startup;
  StartupState startup_state = StartupState::None;
  std::uint64_t startup_generation = 0;  // timers of an older one do nothing
  bool ready_timer_armed = false;
  bool startup_run = false;  // a typed startup command reported its start
  std::optional<ui::Instant> run_started;
  std::vector<ui::Instant> restart_exits;  // recent exits under "restart"
  // What the user typed, pasted or had typed for them while the command
  // waited for its shell: the shell would have read it first, as a line of
  // its own whose end passed for the command's. It follows the command, a
  // paste as its text, framed for whichever program reads it then. Held for
  // a bounded time only (`input_hold_over`); once a piece did not fit, all
  // after it is dropped too (`held_input_dropped`), so that no Enter goes
  // through without what it was typed after.
  struct HeldInput {
    std::string bytes;
    bool paste = false;
  };
  std::vector<HeldInput> held_input;
  std::size_t held_input_size = 0;
  bool held_input_dropped = false;
  bool input_hold_over = false;

  // ---- Images (terminal/mod/pane_images.hpp) ----
  ImageStore images;

  // ---- Timers and polls ----
  // A shell reported its directory itself: no cwd poll, until an exec
  // replaces that shell.
  bool osc7_seen = false;
  bool redraw_pending = false;
  // Whether output streams (terminal/mod/timers.hpp): the bytes parsed and
  // the time at the last redraw, what the windows were last told, and one
  // timer that notices the stream stop.
  std::uint64_t stream_bytes = 0;
  ui::Instant stream_at{};
  bool streaming = false;
  bool stream_check_armed = false;
  bool cwd_poll_armed = false;
  bool title_poll_armed = false;
  ui::Instant last_cwd_poll{};
  ui::Instant last_title_poll{};
  ui::Instant last_input{};
  bool cursor_visible = true;
  std::optional<ui::Instant> bell_until;  // the visual bell shows until then
  bool bell_end_armed = false;            // one task ends the flash, however many bells
  bool broadcast = false;
  // Whether the pane had the keys of an active window at its last render;
  // unknown before the first. Focus reports (mode 1004) go out when it changes.
  std::optional<bool> had_focus;

  // ---- Mouse, selection and links (terminal/mod/mouse.hpp, links.hpp) ----
  struct ReportCell {
    std::uint64_t col = 0;
    std::uint64_t row = 0;
    friend bool operator==(const ReportCell&, const ReportCell&) = default;
  };
  std::optional<ReportCell> drag_report_cell;  // the last left-button cell reported to the program
  bool selecting = false;                      // a mouse selection is being made
  bool press_taken = false;  // the left press opened a link or copied a block: its release is not reported
  float press_y = 0.0f;                        // where the press that started it was
  bool autoscroll_on = false;
  bool autoscroll_running = false;  // one edge-scroll task at a time
  ui::Point pointer{};              // the last pointer position of a selection drag
  float wheel_remainder = 0.0f;     // the part of a line of wheel motion not yet used
  std::optional<LinkSpan> hovered_link;    // viewport row and columns under the pointer
  std::optional<std::string> hover_label;  // the hovered URL, shown in the corner
  click::ExistenceCache path_cache;

  // ---- Search and copy mode (terminal/mod/search.hpp, copy_mode.hpp) ----
  std::optional<SearchState> search;  // the open search bar
  SearchOptions search_options;
  // Counts the searches started, so that the steps of one the next
  // keystroke replaced know to stop.
  std::uint64_t search_runs = 0;
  std::optional<CopyModeState> copy_mode;
  std::optional<LastCopySearch> last_copy_search;

  // ---- View ----
  // Shared with the grid element of each frame, which fills it during
  // prepaint, outside any update of the pane.
  std::shared_ptr<LineCache> line_cache = std::make_shared<LineCache>();
  float font_delta = 0.0f;  // points added to font.size by the zoom actions

  // The pane as a view: the grid and the overlays over it (the gutter, the
  // pill or the search bar, the copy-mode and exited banners;
  // terminal/mod/render.cpp).
  ui::AnyElement render(ui::Window& window, ui::Context<TerminalPane>& cx);

  // ---- Creation ----
  // What the root view hands a new pane.
  struct Seed {
    std::shared_ptr<const config::Config> config;
    std::shared_ptr<const config::Theme> theme;
    std::optional<std::string> tree_root;  // the file tree's root path
    std::string start_dir;
    std::optional<std::vector<std::string>> command;  // present: holds at least the program
    // The grid the pane's first frame will measure, when the opener knows
    // the box it will fill: the child then starts at its real size instead
    // of 80×24 followed by a resize it may read too late.
    std::optional<MeasuredGrid> grid;
    // A child started for this pane before its window existed, which the
    // pane adopts when it matches command and directory (spawn.hpp).
    std::shared_ptr<EarlyChild> early = nullptr;
    // When set, the child starts on the background pool and the pane takes
    // it over through this queue (spawn_pty_in_background): for the many
    // panes of a restore, whose window must not wait for them.
    std::shared_ptr<Takeovers> takeovers = nullptr;
  };

  // The root view's part of pane creation.
  struct Registry {
    PaneId next_pane_id = 0;
    std::map<PaneId, ui::Entity<TerminalPane>> panes;
    std::map<PaneId, ui::Subscription> subscriptions;
  };

  // Builds the pane, starts its child (a failed spawn leaves an exited pane
  // with the failure as its title), its pump and its cursor blink. No
  // registration anywhere.
  static ui::Entity<TerminalPane> build(ui::App& app, Seed seed);

  // Creates a pane in the root view: takes the next id, builds it,
  // subscribes the root view with on_event(Root&, const TerminalEvent&,
  // Context<Root>&) and files both under the id (an old entry is dropped).
  template <class Root, class OnEvent>
  static PaneId create(Registry& registry, Seed seed, ui::Context<Root>& cx, OnEvent on_event) {
    const PaneId id = registry.next_pane_id++;
    ui::Entity<TerminalPane> pane = build(cx.app(), std::move(seed));
    ui::Subscription sub = cx.template subscribe<TerminalEvent>(pane, std::move(on_event));
    registry.panes.insert_or_assign(id, std::move(pane));
    registry.subscriptions.insert_or_assign(id, std::move(sub));
    return id;
  }
};

// Whether the pane's child runs: it has not ended and its PTY handle is held.
inline bool has_live_child(const TerminalPane& pane) { return pane.exit_state.running && pane.pty.has_value(); }

// The terminal the pane shows: its live child's, else the ended child's;
// null when it has neither (a failed spawn, or a restart that failed).
vt::Locked<vt::Term>* shown_term(const TerminalPane& pane);

}  // namespace zelta::terminal
