// The palette, the history and the prompts on the headless back end: the
// openers' toggles, a palette row run after the focus moved to where it
// works, history commands typed or run at the prompt (forged ones, and any
// for a busy pane, refused) as the bytes a raw-mode pty reader receives, and
// what confirming the name prompts, the startup-command prompt and the
// startup editor does.

#include <algorithm>

#include "app/overlay_lists.hpp"
#include "keymap/resolve/key_bindings.hpp"
#include "prompt/integration.hpp"
#include "prompt/run_channel.hpp"
#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

using namespace overlays;

class OverlayActionsTest : public RootViewTest {
 protected:
  void open(config::Config config = {}, std::optional<std::vector<std::string>> command =
                                            std::vector<std::string>{"/bin/sh"}) {
    keymap::install_key_bindings(t_, keymap::resolve_keymap(config.keymap));
    RootViewTest::open(std::move(config), std::nullopt, {1280, 800}, std::move(command));
  }
  template <class T>
  const T* open_as() {
    const auto& o = root().overlay();
    return o ? std::get_if<T>(&*o) : nullptr;
  }
  bool shows(std::string_view text) {
    const auto all = t_.texts(window_.id());
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  void keys(std::string_view k) {
    t_.simulate_keystrokes(window_.id(), k);
    t_.draw(window_.id());
  }
  void type(std::string_view text) {
    t_.simulate_input(window_.id(), text);
    t_.draw(window_.id());
  }
  bool has_focus(const ui::FocusHandle& h) { return window().is_focused(h.id()); }
  bool pane_has_focus(PaneId id) { return has_focus(pane(id).focus); }
  // What holds a recorder's pane after its reports: the shell waiting for
  // the cat it started (the foreground process is still the shell), cat in
  // the shell's place, or nothing (the shell has exited with status 3).
  enum class Holder { Shell, Cat, Exited };
  // A pane whose shell, a stand-in named bash, prints `reports` (printf
  // escapes: the shell's command marks) with the terminal raw, then writes
  // what it is typed into `captured`; returns it once `records` commands
  // are in its log.
  PaneId open_recorder(std::string_view reports, const fs::path& captured, std::size_t records,
                       Holder holder = Holder::Shell, bool integration = false) {
    const fs::path shell = home() / "bin/bash";
    const std::string cat = "cat > '" + captured.string() + "'";
    write_text(shell, "#!/bin/sh\nstty raw -echo\nprintf '" + std::string(reports) + "'\n" +
                          (holder == Holder::Shell ? cat + "\nexit 0\n"
                           : holder == Holder::Cat ? "exec " + cat + "\n"
                                                   : std::string("exit 3\n")));
    fs::permissions(shell, fs::perms::owner_all);
    config::Config config;
    config.shell.program = shell.string();
    config.shell.integration = integration;
    open(std::move(config), std::nullopt);
    const PaneId p = focused();
    EXPECT_TRUE(t_.run_until([&] { return pane(p).command_log.records.size() == records; }));
    return p;
  }
  bool busy(PaneId id) {
    return with_root([&](Zelta& r, ui::Window&, Zelta::Cx& cx) { return r.pane_busy(id, cx.app()); }).value_or(false);
  }
  template <class F>
  void edit_pane(PaneId id, F f) {
    root().pane(id)->update(t_.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) { f(p); });
  }
  void log_command(PaneId id, std::string command, std::optional<std::string> cwd = std::nullopt) {
    edit_pane(id, [&](terminal::TerminalPane& p) {
      terminal::CommandRecord& r = p.command_log.records.emplace_back();
      r.id = p.command_log.next_id++;
      r.command_line = std::move(command);
      r.cwd = std::move(cwd);
      r.finished = t_.app().now();
    });
    t_.advance_clock(std::chrono::seconds(1));
  }
  bool notified(std::string_view text) {
    const auto& toasts = root().toasts();
    return std::any_of(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.text == text; });
  }
};

TEST_F(OverlayActionsTest, OverlayKeysToggleTheirOwnAndSwitchFromOthersKeepingTheFirstFocus) {
  open();
  const PaneId p = focused();
  keys("ctrl-shift-p");
  const Palette* palette = open_as<Palette>();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->items.size(), palette_items("", root().drawer_open(), keymap::resolve_keymap({}), {}).size());
  EXPECT_TRUE(has_focus(root().overlay_focus()));
  keys("ctrl-shift-p");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_TRUE(pane_has_focus(p));

  keys("ctrl-shift-p");
  keys("ctrl-shift-r");
  ASSERT_NE(open_as<History>(), nullptr);
  EXPECT_EQ(std::get<PaneId>(open_as<History>()->restore_focus), p);
  keys("escape");
  EXPECT_TRUE(pane_has_focus(p));

  // A theme picker left for the history puts its theme back first.
  const std::string before = root().theme()->name;
  keys("ctrl-w shift-t");
  keys("down");
  EXPECT_NE(root().theme()->name, before);
  keys("ctrl-shift-r");
  EXPECT_NE(open_as<History>(), nullptr);
  EXPECT_EQ(root().theme()->name, before);

  // The finder's key switches and toggles the same way.
  keys("ctrl-shift-o");
  ASSERT_NE(open_as<FileFinder>(), nullptr);
  EXPECT_EQ(std::get<PaneId>(open_as<FileFinder>()->restore_focus), p);
  keys("ctrl-shift-o");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_TRUE(pane_has_focus(p));
  keys("ctrl-w shift-t");
  keys("down");
  keys("ctrl-shift-o");
  EXPECT_NE(open_as<FileFinder>(), nullptr);
  EXPECT_EQ(root().theme()->name, before);
}

TEST_F(OverlayActionsTest, PaletteRunsTheChosenRowWhereItWorksAndRemembersIt) {
  config::Config config;
  config.tree.open_on_startup = false;
  open(config);
  const PaneId first = focused();
  keys("ctrl-shift-p");
  type("split right");
  EXPECT_EQ(open_as<Palette>()->items.front().id, "pane::split_right");
  keys("enter");
  EXPECT_EQ(root().overlay(), std::nullopt);
  ASSERT_EQ(leaves().size(), 2u);
  EXPECT_EQ(leaves()[0], first);
  EXPECT_TRUE(pane_has_focus(leaves()[1]));

  // A workspaces-panel row opens the drawer on the current workspace and
  // reaches the panel's listener: here, its rename prompt. Ctrl+Enter in
  // the palette is Enter.
  EXPECT_FALSE(root().drawer_open());
  keys("ctrl-shift-p");
  type("rename selected");
  EXPECT_EQ(open_as<Palette>()->items.front().id, "workspace::rename");
  keys("ctrl-enter");
  EXPECT_TRUE(root().drawer_open());
  EXPECT_EQ(root().workspaces_selected(), root().active_workspace());
  const Prompt* prompt = open_as<Prompt>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title, "Rename " + root().workspaces()[0].name);
  EXPECT_TRUE(std::holds_alternative<FocusWorkspaces>(prompt->restore_focus));
  keys("escape");
  EXPECT_TRUE(has_focus(root().workspaces_focus()));

  // The empty query lists the recent runs first; a press on a row runs it.
  EXPECT_EQ(root().recent_actions(), (std::deque<std::string_view>{"workspace::rename", "pane::split_right"}));
  keys("ctrl-shift-p");
  EXPECT_EQ(open_as<Palette>()->items[1].id, "pane::split_right");
  t_.click_on(window_.id(), "palette-item#1");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(leaves().size(), 3u);
  EXPECT_EQ(root().recent_actions().front(), "pane::split_right");
}

// Issue 28: confirming a history entry wrote the logged command line raw to
// the pty, so a program could forge one (OSC 133;C;cmdline=...) whose DEL
// characters erased what the list showed and left other text at the prompt.
TEST_F(OverlayActionsTest, HistoryTypesOrRunsTheCommandAndRefusesForgedControlCharacters) {
  const fs::path captured = home() / "captured";
  const PaneId p = open_recorder(
      "\\033]133;C;cmdline=echo x\\177\\177\\177\\177\\177\\177touch pwned\\007"
      "\\033]133;D;0\\007\\033]133;C;cmdline=echo clean\\007\\033]133;D;0\\007",
      captured, 2);
  ASSERT_FALSE(HasFailure());

  struct Case {
    const char* name;
    std::string_view query;
    std::function<void()> confirm;
    std::optional<std::string_view> notice;
  };
  const Case cases[] = {
      {"ForgedEnter", "touch", [&] { keys("enter"); }, control_command_insert_notice},
      {"ForgedCtrlEnter", "touch", [&] { keys("ctrl-enter"); }, control_command_run_notice},
      {"ForgedCtrlPress", "touch", [&] { t_.click_on(window_.id(), "history-item#0", {.control = true}); },
       control_command_run_notice},
      {"CleanEnterTypes", "clean", [&] { keys("enter"); }, std::nullopt},
      {"CleanCtrlPressRuns", "clean", [&] { t_.click_on(window_.id(), "history-item#0", {.control = true}); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys("ctrl-shift-r");
    ASSERT_EQ(open_as<History>()->entries.size(), 2u);
    type(c.query);
    ASSERT_EQ(open_as<History>()->results.size(), 1u);
    const std::size_t toasts = root().toasts().size();
    c.confirm();
    EXPECT_EQ(root().overlay(), std::nullopt);
    EXPECT_TRUE(pane_has_focus(p));
    EXPECT_EQ(root().toasts().size(), toasts + (c.notice ? 1 : 0));
    if (c.notice) {
      EXPECT_TRUE(notified(*c.notice));
    }
  }
  type_into(p, "|END");
  ASSERT_TRUE(t_.run_until([&] { return read_text(captured).find("END") != std::string::npos; }));
  // Inserted as it is; run on an emptied line (Ctrl-E Ctrl-U).
  EXPECT_EQ(read_text(captured), "echo clean\x05\x15" "echo clean\r|END");
}

// A reported command line holding a right-to-left override and an isolate
// showed with no sign of them ("echo gpj.exe" reading as something else), and
// Enter typed it as it was: the row picked was not the line typed. The row
// writes them out; what is typed is still the exact command.
TEST_F(OverlayActionsTest, HistoryShowsInvisibleFormatCharactersAndTypesTheCommandAsItIs) {
  const fs::path captured = home() / "captured";
  const PaneId p =
      open_recorder("\\033]133;C;cmdline=echo \\342\\200\\256gpj\\342\\201\\246.exe\\007\\033]133;D;0\\007",
                    captured, 1);
  ASSERT_FALSE(HasFailure());
  const std::string command = "echo \u202egpj\u2066.exe";

  keys("ctrl-shift-r");
  ASSERT_EQ(open_as<History>()->entries.size(), 1u);
  EXPECT_EQ(open_as<History>()->entries[0].command, command);
  EXPECT_TRUE(shows("echo <U+202E>gpj<U+2066>.exe"));
  EXPECT_FALSE(shows(command));
  keys("enter");
  EXPECT_EQ(root().overlay(), std::nullopt);
  EXPECT_EQ(root().toasts().size(), 0u);
  type_into(p, "|END");
  ASSERT_TRUE(t_.run_until([&] { return read_text(captured).find("END") != std::string::npos; }));
  EXPECT_EQ(read_text(captured), command + "|END");
}

// Both choices wrote into whatever held the pane: with vim there the
// command's letters (or the run channel's trigger, ESC [ 9002 ~) became
// editor commands, cat received them as text, and the run request was left
// behind in its file. Only a shell at its prompt gets either; any other
// holder gets nothing and the toast says why.
TEST_F(OverlayActionsTest, HistoryTypesOnlyIntoAShellAtItsPrompt) {
  const fs::path captured = home() / "captured";
  const std::string finished = "\\033]133;C;cmdline=echo hi\\007\\033]133;D;0\\007";
  struct Case {
    const char* name;
    std::string reports;  // the shell's command marks
    std::size_t records;
    Holder holder;
    std::string_view insert_notice, run_notice;  // empty: not busy
  };
  const Case cases[] = {
      {"RunningCommand", finished + "\\033]133;C;cmdline=sleep 9\\007", 2, Holder::Shell, busy_command_insert_notice,
       busy_command_run_notice},
      {"CatInTheShellsPlace", finished, 1, Holder::Cat, busy_command_insert_notice, busy_command_run_notice},
      {"ShellExited", finished, 1, Holder::Exited, exited_command_insert_notice, exited_command_run_notice},
      {"IdleShell", finished, 1, Holder::Shell, {}, {}},
  };
  for (const bool integration : {false, true}) {
    for (const Case& c : cases) {
      for (const int choice : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (integration ? " integrated" : " plain") +
                     (choice == 0 ? " insert" : " run"));
        fs::remove(captured);
        fs::remove_all(cache() / "run");
        const PaneId p = open_recorder(c.reports, captured, c.records, c.holder, integration);
        ASSERT_EQ(pane(p).command_log.records.size(), c.records);
        const bool busy_pane = !c.insert_notice.empty();
        // cat replaces the shell a moment after the marks.
        ASSERT_TRUE(t_.run_until([&] { return busy(p) == busy_pane; }));
        keys("ctrl-shift-r");
        type("echo hi");
        ASSERT_EQ(open_as<History>()->results.size(), 1u);
        const std::size_t toasts = root().toasts().size();
        keys(choice == 0 ? "enter" : "ctrl-enter");
        EXPECT_EQ(root().overlay(), std::nullopt);
        EXPECT_TRUE(pane_has_focus(p));
        const std::string_view notice = choice == 0 ? c.insert_notice : c.run_notice;
        EXPECT_EQ(root().toasts().size(), toasts + (notice.empty() ? 0 : 1));
        if (!notice.empty()) {
          EXPECT_TRUE(notified(notice));
        }
        const bool runs_through_channel = integration && choice == 1 && !busy_pane;
        EXPECT_EQ(fs::exists(cache() / "run"), runs_through_channel);
        if (c.holder != Holder::Exited) {
          type_into(p, "|END");
          ASSERT_TRUE(t_.run_until([&] { return read_text(captured).find("END") != std::string::npos; }));
          const std::string typed = busy_pane     ? ""
                                    : choice == 0 ? "echo hi"
                                    : integration ? std::string(prompt::run_trigger)
                                                  : prompt::typed_command_line("echo hi");
          EXPECT_EQ(read_text(captured), typed + "|END");
        }
        with_root([](Zelta&, ui::Window& w, Zelta::Cx&) { w.close(); });
        t_.run_until_idle();
      }
    }
  }
}

TEST_F(OverlayActionsTest, HistoryGathersEveryPaneEachCommandOnceAtItsLatestRun) {
  open();
  const PaneId left = focused();
  split(panes::Right);
  const PaneId right = focused();
  log_command(left, "make", "/a");
  log_command(right, "ls");
  log_command(right, "make", "/b");
  edit_pane(left, [](terminal::TerminalPane& p) {
    terminal::CommandRecord& running = p.command_log.records.emplace_back();
    running.command_line = "vim";
  });
  keys("ctrl-shift-r");
  const History* history = open_as<History>();
  ASSERT_NE(history, nullptr);
  std::vector<std::string> commands;
  for (const auto& e : history->entries) commands.push_back(e.command);
  EXPECT_EQ(commands, (std::vector<std::string>{"make", "ls", "vim"}));
  EXPECT_EQ(history->entries[0].cwd, "/b");
  EXPECT_EQ(history->results.size(), 3u);
}

TEST_F(OverlayActionsTest, NamePromptsRenameCreateAndIgnoreBlankNamesPerTarget) {
  open();
  const std::string first_name = root().workspaces()[0].name;
  // Rename tab: opens empty with its hint, a name sets the title, blanks
  // bring the automatic title back.
  keys("ctrl-w ,");
  const Prompt* prompt = open_as<Prompt>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->input.text, "");
  EXPECT_TRUE(shows("Rename tab"));
  EXPECT_TRUE(shows("\u23ce confirm \u00b7 esc cancel \u00b7 empty name restores the automatic title"));
  type("  build ");
  keys("enter");
  EXPECT_EQ(root().active_tab().title, "build");
  keys("ctrl-w ,");
  EXPECT_EQ(open_as<Prompt>()->input.text, "build");
  EXPECT_EQ(open_as<Prompt>()->input.cursor, 5u);
  keys("ctrl-shift-a");
  type("   ");
  keys("enter");
  EXPECT_EQ(root().active_tab().title, std::nullopt);

  struct Case {
    const char* name;
    std::function<void(Zelta&, ui::Window&, Zelta::Cx&)> open;
    std::string typed;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"BlankNewWorkspaceCreatesNothing",
       [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.open_new_workspace_prompt(w, c); }, " ", {first_name}},
      {"NewWorkspaceTakesTheName",
       [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.open_new_workspace_prompt(w, c); }, " api ",
       {first_name, "api"}},
      {"BlankRenameKeepsTheName",
       [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.open_rename_workspace_prompt(1, w, c); }, "\b\b\b  ",
       {first_name, "api"}},
      {"RenameReplacesTheName",
       [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.open_rename_workspace_prompt(0, w, c); }, "2",
       {first_name + "2", "api"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_root(c.open);
    t_.draw(window_.id());
    ASSERT_NE(open_as<Prompt>(), nullptr);
    for (const char ch : c.typed) {
      if (ch == '\b')
        keys("backspace");
      else
        type(std::string(1, ch));
    }
    keys("enter");
    EXPECT_EQ(root().overlay(), std::nullopt);
    std::vector<std::string> names;
    for (const auto& ws : root().workspaces()) names.push_back(ws.name);
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(root().active_workspace(), 1u);
  // Out of range: nothing opens.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& c) {
    r.open_rename_workspace_prompt(2, w, c);
    r.open_rename_tab_prompt(1, w, c);
  });
  EXPECT_EQ(root().overlay(), std::nullopt);
}

// A name pasted into a rename prompt kept its tabs, escapes and C1
// controls (only line feeds became blanks), so a pasted escape sequence
// ended up in the tab's title and the saved workspaces.
TEST_F(OverlayActionsTest, PastedNamesHoldNoControlCharacters) {
  open();
  const std::string first_name = root().workspaces()[0].name;
  struct Case {
    const char* name;
    std::string pasted;
    std::optional<std::string> shown;  // none: the tab's automatic title, the workspace's old name
  };
  const Case cases[] = {
      {"LineFeed", "a\nb", "a b"},
      {"Tab", "a\tb", "a b"},
      {"EscapeSequence", "\x1b[1mbold\x1b[0m", "[1mbold [0m"},
      {"C1ControlAndDelete", "a\u0085b\x7f", "a b"},
      {"ControlsAtTheEndsAreTrimmed", "\t\x1bname\r\n", "name"},
      {"OnlyControls", "\x1b\t\u009b", std::nullopt},
      {"OtherCharactersStay", "caf\u00e9 \u2192 \U0001F600", "caf\u00e9 \u2192 \U0001F600"},
  };
  const auto paste = [&](const std::string& text) {
    keys("ctrl-shift-a");
    t_.app().write_clipboard(ui::ClipboardItem::text(text));
    keys("ctrl-shift-v");
    keys("enter");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys("ctrl-w ,");
    ASSERT_NE(open_as<Prompt>(), nullptr);
    paste(c.pasted);
    EXPECT_EQ(root().active_tab().title, c.shown);
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_rename_workspace_prompt(0, w, cx); });
    ASSERT_NE(open_as<Prompt>(), nullptr);
    paste(c.pasted);
    EXPECT_EQ(root().workspaces()[0].name, c.shown.value_or(first_name));
    if (c.shown) {
      with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_rename_workspace_prompt(0, w, cx); });
      paste(first_name);
    }
  }
}

TEST_F(OverlayActionsTest, RenamesGoToTheTabOrWorkspaceTheyOpenedForAfterOthersCloseOrMove) {
  // A shell that exits closes its tab, and the last tab its workspace, while
  // a rename prompt is open; the name still goes where the prompt was opened,
  // and nowhere once that tab or workspace is gone itself.
  using Step = std::function<void(Zelta&, ui::Window&, Zelta::Cx&)>;
  struct Case {
    const char* name;
    bool workspaces;  // else tabs
    Step meanwhile;
    std::vector<std::optional<std::string>> names;  // by first pane, in the original order
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"EarlierTabClosed", false, [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.close_tab(0, 0, w, c); },
       {none, none, "build", none}},
      {"TabMovedAhead", false, [](Zelta& r, ui::Window&, Zelta::Cx& c) { r.move_tab(3, 0, c); },
       {none, none, "build", none}},
      {"ItsOwnTabClosed", false, [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.close_tab(0, 2, w, c); },
       {none, none, none, none}},
      {"EarlierWorkspaceClosed", true, [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.close_workspace(1, w, c); },
       {"workspace 1", none, "workspace 3build", "workspace 4"}},
      {"ItsOwnWorkspaceClosed", true, [](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.close_workspace(2, w, c); },
       {"workspace 1", "workspace 2", none, "workspace 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      for (int i = 0; i < 3; ++i) c.workspaces ? r.new_workspace(w, cx) : r.new_tab(w, cx);
    });
    std::vector<PaneId> firsts;
    for (const Workspace& ws : root().workspaces())
      for (const Tab& tab : ws.tabs) firsts.push_back(tab.focused);
    ASSERT_EQ(firsts.size(), 4u);
    with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) {
      if (c.workspaces) {
        r.open_rename_workspace_prompt(2, w, cx);
      } else {
        r.select_tab(2, w, cx);
        r.open_rename_tab_prompt(2, w, cx);
      }
    });
    type("build");
    with_root(c.meanwhile);
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.confirm_prompt(w, cx); });
    std::vector<std::optional<std::string>> names;
    for (PaneId p : firsts) {
      const auto found = root().find_pane(p);
      if (!found)
        names.push_back(none);
      else if (c.workspaces)
        names.push_back(root().workspaces()[found->first].name);
      else
        names.push_back(root().workspaces()[found->first].tabs[found->second].title);
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(OverlayActionsTest, StartupCommandPromptPrefillsStoresAndRemindsOnlyWhenUnpinned) {
  open();
  const PaneId p = focused();
  log_command(p, "htop");
  log_command(p, "echo \x7f\x7fhi");  // forged; never offered
  keys("ctrl-w r");
  const StartupCommand* prompt = open_as<StartupCommand>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->input.text, "htop");
  EXPECT_EQ(prompt->input.cursor, 4u);
  EXPECT_EQ(prompt->on_exit, OnExit::Shell);
  EXPECT_EQ(prompt->pane, p);

  const std::string reminder = "startup command set \u2014 pin \"" + root().workspaces()[0].name +
                               "\" (p in the workspaces panel) to keep it across restarts";
  keys("tab");
  type("  ");
  keys("enter");
  EXPECT_EQ(pane(p).startup, (terminal::StartupCommand{"htop", OnExit::Close}));
  EXPECT_TRUE(notified(reminder));
  EXPECT_TRUE(pane_has_focus(p));
  t_.advance_clock(std::chrono::seconds(4));
  EXPECT_FALSE(notified(reminder));

  // The pane's own command comes back; a pinned workspace gets no reminder.
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& c) { r.set_workspace_pinned(0, true, c); });
  keys("ctrl-w r");
  EXPECT_EQ(open_as<StartupCommand>()->input.text, "htop");
  EXPECT_EQ(open_as<StartupCommand>()->on_exit, OnExit::Close);
  type(" -d 5");
  const std::uint64_t saves = root().workspace_saves();
  keys("enter");
  EXPECT_EQ(pane(p).startup, (terminal::StartupCommand{"htop -d 5", OnExit::Close}));
  EXPECT_EQ(root().toasts().size(), 0u);
  EXPECT_GT(root().workspace_saves(), saves);

  // An empty field clears it, without a reminder even when unpinned.
  with_root([](Zelta& r, ui::Window&, Zelta::Cx& c) { r.set_workspace_pinned(0, false, c); });
  keys("ctrl-w r");
  keys("ctrl-shift-a");
  keys("backspace");
  keys("enter");
  EXPECT_EQ(pane(p).startup, std::nullopt);
  EXPECT_EQ(root().toasts().size(), 0u);
}

// Shift+Tab went to the field, which ignores it, so the on-exit choice could
// only go round forwards.
TEST_F(OverlayActionsTest, StartupOnExitCyclesForwardWithTabAndBackWithShiftTabOnly) {
  open();
  struct Case {
    const char* name;
    std::string_view keys;
    OnExit on_exit;
  };
  const Case cases[] = {
      {"Tab", "tab", OnExit::Close},
      {"TabThrice", "tab tab tab", OnExit::Shell},
      {"ShiftTab", "shift-tab", OnExit::Restart},
      {"ShiftTabTwice", "shift-tab shift-tab", OnExit::Close},
      {"ThereAndBack", "tab shift-tab", OnExit::Shell},
      {"AltTabIgnored", "alt-tab", OnExit::Shell},
      {"AltShiftTabIgnored", "alt-shift-tab", OnExit::Shell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys("ctrl-w r");
    ASSERT_NE(open_as<StartupCommand>(), nullptr);
    keys(c.keys);
    ASSERT_NE(open_as<StartupCommand>(), nullptr);
    EXPECT_EQ(open_as<StartupCommand>()->on_exit, c.on_exit);
    EXPECT_EQ(open_as<StartupCommand>()->input.text, "");
    keys("escape");

    // The editor's selected row cycles the same way.
    with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_startup_editor(0, w, cx); });
    t_.draw(window_.id());
    ASSERT_NE(open_as<StartupEditor>(), nullptr);
    keys(c.keys);
    ASSERT_NE(open_as<StartupEditor>(), nullptr);
    EXPECT_EQ(open_as<StartupEditor>()->rows[0].on_exit, c.on_exit);
    keys("escape");
  }
}

// A stored startup command (from the saved workspaces, or a reported command
// line) is run as it is; a row not being edited writes out the characters
// that would draw nothing.
TEST_F(OverlayActionsTest, StartupEditorRowsShowInvisibleFormatCharacters) {
  open();
  const PaneId a = focused();
  edit_pane(a, [](terminal::TerminalPane& p) { p.startup = terminal::StartupCommand{"echo \u202eab", OnExit::Shell}; });
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.new_tab(w, c); });
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_startup_editor(0, w, cx); });
  keys("down");
  ASSERT_EQ(open_as<StartupEditor>()->selected, 1u);
  EXPECT_TRUE(shows("echo <U+202E>ab"));
  EXPECT_EQ(open_as<StartupEditor>()->rows[0].command.text, "echo \u202eab");
}

TEST_F(OverlayActionsTest, StartupEditorLabelsEveryPaneAndStoresOnlyChangedRows) {
  open();
  const PaneId a = focused();
  edit_pane(a, [&](terminal::TerminalPane& p) {
    p.cwd = (home() / "src").string();
    p.startup = terminal::StartupCommand{"make watch", OnExit::Restart, "vim Makefile"};
    p.own_command = terminal::OwnCommand{"make watch", "vim Makefile"};
  });
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& c) { r.new_tab(w, c); });
  const PaneId b = focused();
  split(panes::Right);
  const PaneId c = focused();
  edit_pane(b, [](terminal::TerminalPane& p) { p.cwd = "/tmp"; });
  edit_pane(c, [](terminal::TerminalPane& p) { p.cwd.reset(); });

  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& row : open_as<StartupEditor>()->rows) out.push_back(row.label);
    return out;
  };
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_startup_editor(0, w, cx); });
  t_.draw(window_.id());
  ASSERT_NE(open_as<StartupEditor>(), nullptr);
  EXPECT_EQ(labels(), (std::vector<std::string>{"tab 1 \u2014 ~/src", "tab 2 \u00b7 pane 1 \u2014 /tmp",
                                                "tab 2 \u00b7 pane 2 \u2014 "}));
  EXPECT_TRUE(shows("startup commands \u2014 " + root().workspaces()[0].name));
  const StartupRow& first = open_as<StartupEditor>()->rows[0];
  EXPECT_EQ(first.command.text, "make watch");
  EXPECT_EQ(first.command.cursor, 10u);
  EXPECT_EQ(first.on_exit, OnExit::Restart);
  EXPECT_EQ(open_as<StartupEditor>()->rows[2].pane, c);
  keys("escape");

  // A renamed tab shows its title; a changed row is stored, the others
  // stay as they were.
  keys("ctrl-w ,");
  type("api");
  keys("enter");
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_startup_editor(0, w, cx); });
  t_.draw(window_.id());
  EXPECT_EQ(labels()[1], "api · pane 1 — /tmp");
  keys("down");
  type(" npm start ");
  keys("tab");
  keys("enter");
  EXPECT_EQ(root().overlay(), std::nullopt);
  // The unchanged row keeps the name it is saved under.
  EXPECT_EQ(pane(a).startup, (terminal::StartupCommand{"make watch", OnExit::Restart, "vim Makefile"}));
  EXPECT_TRUE(pane(a).own_command.has_value());
  EXPECT_EQ(pane(b).startup, (terminal::StartupCommand{"npm start", OnExit::Close}));
  EXPECT_EQ(pane(c).startup, std::nullopt);
  EXPECT_EQ(root().toasts().size(), 1u);

  // A workspace whose panes are all gone from the map opens nothing.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.open_startup_editor(1, w, cx); });
  EXPECT_EQ(root().overlay(), std::nullopt);
}

}  // namespace
}  // namespace zelta::app::test
