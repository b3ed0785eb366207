/*
 * Holds the action table as compile-time data and answers two questions about it: which row has a
 * given id, and which row builds a given action's type. Templates turn keyword lists and action
 * types into static arrays and plain function pointers, so a row stores only views, pointers and a
 * scope. The id lookup scans the rows directly. The type lookup first calls every row's
 * constructor once and keeps the resulting type ids in a second array whose indexes match the
 * table's. Both hand out pointers into the table, which stay valid for the whole run of the
 * program.
 */
#include "keymap/registry/action_registry.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "keymap/actions.hpp"

namespace zelta::keymap {
namespace {

// A string literal as a template argument, so that each row's keyword list
// can be spelled inline and still become its own static array.
template <std::size_t N>
struct Literal {
  // Holds the terminating zero too, since N counts it: "exit" gives N = 5. The member has to be
  // public, because the language accepts a class as the type of a template argument only if its
  // data members are public.
  char chars[N];
  // Must stay implicit: writing words<"exit"> initialises a Literal from the string as if by copy,
  // and that is also where N is deduced. All N characters are copied because an element left unset
  // would keep the object from being a constant.
  constexpr Literal(const char (&s)[N]) { std::copy_n(s, N, chars); }
  // Drops the terminator, so "exit" comes back as 4 characters, not 5. The view points into this
  // object, so it lasts only as long as the Literal does; a Literal used as a template argument
  // has static storage, which is what makes the views kept by `words` lasting.
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// One array per distinct list of keywords: the nine "Go to Workspace" rows all name
// words<"switch"> and share a single array, while a different order of the same words would make
// another one. The array has static storage, which a row's span needs, since a constant span
// cannot point at a temporary. With no arguments, words<> is an array of size zero and the row
// gets an empty span.
template <Literal... W>
inline constexpr std::array<std::string_view, sizeof...(W)> words = {W.view()...};

// Each instance is an ordinary function without parameters, so build<Quit> and build<Copy> have
// the same pointer type and fit the same field of a row, although they make different action
// types.
template <class A>
ui::BoxedAction build() {
  // A{} requires a type that can be made without arguments. An action that differs by number
  // therefore has one type per number here: tab::select_3 builds SelectTab3, rather than a shared
  // type that is told the 3.
  return ui::BoxedAction(A{});
}

using Scope = ActionScope;

// The nine category texts, named once so that the rows of a group cannot drift apart in spelling.
// A category is separate from the area at the front of an id: "app::quit" is listed under
// "Application".
constexpr std::string_view application = "Application";
constexpr std::string_view window = "Window";
constexpr std::string_view tab = "Tab";
constexpr std::string_view pane = "Pane";
constexpr std::string_view terminal = "Terminal";
constexpr std::string_view drawer = "Drawer";
constexpr std::string_view workspace = "Workspace";
// The category has a blank in it, while the ids of its rows start with "tree::", so neither can be
// derived from the other.
constexpr std::string_view file_tree = "File Tree";
constexpr std::string_view overlay = "Overlay";

// Takes all six fields as required parameters, so a row that forgets its scope or constructor does
// not compile. Plain braces would accept the shorter row and fill in a null constructor or
// Scope::Global.
constexpr ActionEntry row(std::string_view id, std::string_view title, std::string_view category,
                          std::span<const std::string_view> keywords, ui::BoxedAction (*make)(),
                          ActionScope scope) {
  // The order must follow the fields of ActionEntry. The first three are all string views, so
  // swapping id, title or category here would still compile and would put the wrong text in every
  // row.
  return {id, title, category, keywords, make, scope};
}

// The number of rows has to equal action_count. One row too many is a compile error, but one too
// few compiles and leaves a last entry with an empty id and a null constructor, which the lookup
// by type would then call. Change the count together with the rows. The groups add up as 16 + 5 +
// 16 + 19 + 18 + 6 + 19 + 26 + 6 = 131. Scope does not follow from the category: "workspace::new"
// and the nine "workspace::select_" rows are Global, while the other nine Workspace rows apply in
// the panel only.
constexpr std::array<ActionEntry, action_count> rows = {
    // Application
    row("app::quit", "Quit Zelta", application, words<"exit">, build<Quit>, Scope::Global),
    row("app::about", "About Zelta", application, words<>, build<About>, Scope::Global),
    row("app::settings", "Open Settings", application, words<"config", "preferences">,
        build<OpenSettings>, Scope::Global),
    row("app::select_theme", "Select Theme", application, words<"colors", "preset">,
        build<SelectTheme>, Scope::Global),
    row("app::palette", "Command Palette", application, words<"commands">, build<CommandPalette>,
        Scope::Global),
    row("app::file_finder", "Find File", application, words<"fuzzy", "open", "cmd-p">,
        build<FileFinder>, Scope::Global),
    row("app::hide", "Hide Zelta", application, words<>, build<Hide>, Scope::Global),
    row("app::hide_others", "Hide Others", application, words<>, build<HideOthers>, Scope::Global),
    row("app::help", "Open Help", application, words<"docs">, build<OpenHelp>, Scope::Global),
    row("app::report_issue", "Report an Issue", application, words<"bug", "github">,
        build<ReportIssue>, Scope::Global),
    row("app::check_for_updates", "Check for Updates", application, words<"upgrade">,
        build<CheckForUpdates>, Scope::Global),
    row("app::changelog", "What's New", application, words<"changelog", "release notes">,
        build<ShowChangelog>, Scope::Global),
    row("app::install_update", "Install Downloaded Update", application, words<>,
        build<InstallUpdate>, Scope::Global),
    row("app::toggle_status_bar", "Toggle Status Bar", application, words<>, build<ToggleStatusBar>,
        Scope::Global),
    row("app::toggle_tab_bar", "Toggle Tab Bar", application, words<"hide tabs", "show tabs">,
        build<ToggleTabBar>, Scope::Global),
    row("app::menu", "Show App Menu", application, words<"hamburger", "menu bar">,
        build<ShowAppMenu>, Scope::Global),

    // Window
    row("window::new", "New Window", window, words<>, build<NewWindow>, Scope::Global),
    row("window::close", "Close Pane or Window", window, words<"cmd-w">, build<CloseWindow>,
        Scope::Global),
    row("window::minimize", "Minimize", window, words<>, build<Minimize>, Scope::Global),
    row("window::zoom", "Zoom Window", window, words<"maximize">, build<Zoom>, Scope::Global),
    row("window::toggle_fullscreen", "Toggle Full Screen", window, words<>, build<ToggleFullscreen>,
        Scope::Global),

    // Tab
    row("tab::new", "New Tab", tab, words<>, build<NewTab>, Scope::Global),
    row("tab::next", "Next Tab", tab, words<>, build<SelectNextTab>, Scope::Global),
    row("tab::previous", "Previous Tab", tab, words<"prev">, build<SelectPreviousTab>,
        Scope::Global),
    row("tab::rename", "Rename Tab", tab, words<"title">, build<RenameTab>, Scope::Global),
    row("tab::reopen", "Reopen Closed Tab", tab, words<"restore", "undo close">,
        build<ReopenClosedTab>, Scope::Global),
    row("tab::move_left", "Move Tab Left", tab, words<"reorder">, build<MoveTabLeft>,
        Scope::Global),
    row("tab::move_right", "Move Tab Right", tab, words<"reorder">, build<MoveTabRight>,
        Scope::Global),
    row("tab::select_1", "Go to Tab 1", tab, words<>, build<SelectTab1>, Scope::Global),
    row("tab::select_2", "Go to Tab 2", tab, words<>, build<SelectTab2>, Scope::Global),
    row("tab::select_3", "Go to Tab 3", tab, words<>, build<SelectTab3>, Scope::Global),
    row("tab::select_4", "Go to Tab 4", tab, words<>, build<SelectTab4>, Scope::Global),
    row("tab::select_5", "Go to Tab 5", tab, words<>, build<SelectTab5>, Scope::Global),
    row("tab::select_6", "Go to Tab 6", tab, words<>, build<SelectTab6>, Scope::Global),
    row("tab::select_7", "Go to Tab 7", tab, words<>, build<SelectTab7>, Scope::Global),
    row("tab::select_8", "Go to Tab 8", tab, words<>, build<SelectTab8>, Scope::Global),
    row("tab::select_9", "Go to Tab 9", tab, words<>, build<SelectTab9>, Scope::Global),

    // Pane
    row("pane::split_right", "Split Right", pane, words<"vsplit", "vertical">, build<SplitRight>,
        Scope::Global),
    row("pane::split_left", "Split Left", pane, words<"vsplit">, build<SplitLeft>, Scope::Global),
    row("pane::split_up", "Split Up", pane, words<"hsplit">, build<SplitUp>, Scope::Global),
    row("pane::split_down", "Split Down", pane, words<"hsplit", "horizontal">, build<SplitDown>,
        Scope::Global),
    row("pane::focus_left", "Focus Pane Left", pane, words<>, build<FocusPaneLeft>, Scope::Global),
    row("pane::focus_right", "Focus Pane Right", pane, words<>, build<FocusPaneRight>,
        Scope::Global),
    row("pane::focus_up", "Focus Pane Up", pane, words<>, build<FocusPaneUp>, Scope::Global),
    row("pane::focus_down", "Focus Pane Down", pane, words<>, build<FocusPaneDown>, Scope::Global),
    row("pane::close", "Close Pane", pane, words<"kill">, build<ClosePane>, Scope::Global),
    row("pane::wider", "Grow Pane Horizontally", pane, words<"resize", "width">, build<PaneWider>,
        Scope::Global),
    row("pane::narrower", "Shrink Pane Horizontally", pane, words<"resize", "width">,
        build<PaneNarrower>, Scope::Global),
    row("pane::taller", "Grow Pane Vertically", pane, words<"resize", "height">, build<PaneTaller>,
        Scope::Global),
    row("pane::shorter", "Shrink Pane Vertically", pane, words<"resize", "height">,
        build<PaneShorter>, Scope::Global),
    row("pane::equalize", "Equalize Splits", pane, words<"resize", "even", "balance">,
        build<PaneEqualize>, Scope::Global),
    row("pane::zoom", "Toggle Pane Zoom", pane, words<"maximize", "fullscreen pane", "only">,
        build<PaneZoom>, Scope::Global),
    row("pane::broadcast", "Toggle Broadcast Input", pane, words<"synchronize", "type to all">,
        build<PaneBroadcast>, Scope::Global),
    row("pane::only", "Close Other Panes", pane, words<"only", "kill others">, build<PaneOnly>,
        Scope::Global),
    row("pane::swap", "Swap Pane with Neighbour", pane, words<"exchange", "rotate">,
        build<PaneSwap>, Scope::Global),
    row("pane::set_startup_command", "Set Startup Command…", pane,
        words<"run on restore", "autorun", "workspace", "tmuxinator">, build<SetStartupCommand>,
        Scope::Global),

    // Terminal
    row("terminal::copy", "Copy", terminal, words<>, build<Copy>, Scope::Global),
    row("terminal::paste", "Paste", terminal, words<>, build<Paste>, Scope::Global),
    row("terminal::select_all", "Select All", terminal, words<>, build<SelectAll>, Scope::Global),
    row("terminal::clear_scrollback", "Clear Scrollback", terminal, words<"clear", "history">,
        build<ClearScrollback>, Scope::Global),
    row("terminal::search", "Search Scrollback", terminal, words<"find">, build<Search>,
        Scope::Global),
    row("terminal::prompt_up", "Jump to Previous Prompt", terminal, words<>, build<PromptUp>,
        Scope::Global),
    row("terminal::prompt_down", "Jump to Next Prompt", terminal, words<>, build<PromptDown>,
        Scope::Global),
    row("terminal::font_increase", "Increase Font Size", terminal, words<"zoom in", "bigger">,
        build<FontIncrease>, Scope::Global),
    row("terminal::font_decrease", "Decrease Font Size", terminal, words<"zoom out", "smaller">,
        build<FontDecrease>, Scope::Global),
    row("terminal::font_reset", "Reset Font Size", terminal, words<>, build<FontReset>,
        Scope::Global),
    row("terminal::history", "Command History", terminal, words<"recent", "search commands">,
        build<CommandHistory>, Scope::Global),
    row("terminal::copy_last_output", "Copy Last Command's Output", terminal, words<"clipboard">,
        build<CopyLastOutput>, Scope::Global),
    row("terminal::copy_last_command", "Copy Last Command", terminal, words<"clipboard">,
        build<CopyLastCommand>, Scope::Global),
    row("terminal::copy_last_block", "Copy Last Command and Output", terminal,
        words<"clipboard", "issue">, build<CopyLastBlock>, Scope::Global),
    row("terminal::copy_mode", "Copy Mode (vim scrollback)", terminal,
        words<"vi", "vim", "visual", "scrollback">, build<CopyMode>, Scope::Global),
    row("terminal::search_regex", "Search: Toggle Regex", terminal, words<"find", ".*">,
        build<SearchToggleRegex>, Scope::Global),
    row("terminal::search_case", "Search: Toggle Case Sensitivity", terminal, words<"find", "Aa">,
        build<SearchToggleCase>, Scope::Global),
    row("terminal::search_word", "Search: Toggle Whole Word", terminal, words<"find">,
        build<SearchToggleWord>, Scope::Global),

    // Drawer
    row("drawer::toggle", "Toggle Drawer", drawer, words<"sidebar", "file tree">,
        build<ToggleDrawer>, Scope::Global),
    row("drawer::focus_tree", "Focus File Tree", drawer, words<"sidebar">, build<FocusTree>,
        Scope::Global),
    row("drawer::focus_terminal", "Focus Terminal", drawer, words<>, build<FocusTerminal>,
        Scope::Global),
    row("drawer::focus_toggle", "Toggle Focus: Drawer / Terminal", drawer, words<>,
        build<FocusToggle>, Scope::Global),
    row("drawer::focus_workspaces", "Focus Workspaces Panel", drawer, words<>,
        build<FocusWorkspaces>, Scope::Global),
    row("drawer::reveal", "Reveal Current Directory in Tree", drawer,
        words<"locate", "find in tree">, build<RevealInTree>, Scope::Global),

    // Workspace
    row("workspace::new", "New Workspace", workspace, words<>, build<NewWorkspace>, Scope::Global),
    row("workspace::select_1", "Go to Workspace 1", workspace, words<"switch">,
        build<SelectWorkspace1>, Scope::Global),
    row("workspace::select_2", "Go to Workspace 2", workspace, words<"switch">,
        build<SelectWorkspace2>, Scope::Global),
    row("workspace::select_3", "Go to Workspace 3", workspace, words<"switch">,
        build<SelectWorkspace3>, Scope::Global),
    row("workspace::select_4", "Go to Workspace 4", workspace, words<"switch">,
        build<SelectWorkspace4>, Scope::Global),
    row("workspace::select_5", "Go to Workspace 5", workspace, words<"switch">,
        build<SelectWorkspace5>, Scope::Global),
    row("workspace::select_6", "Go to Workspace 6", workspace, words<"switch">,
        build<SelectWorkspace6>, Scope::Global),
    row("workspace::select_7", "Go to Workspace 7", workspace, words<"switch">,
        build<SelectWorkspace7>, Scope::Global),
    row("workspace::select_8", "Go to Workspace 8", workspace, words<"switch">,
        build<SelectWorkspace8>, Scope::Global),
    row("workspace::select_9", "Go to Workspace 9", workspace, words<"switch">,
        build<SelectWorkspace9>, Scope::Global),
    row("workspace::down", "Workspaces: Move Down", workspace, words<>, build<WsDown>,
        Scope::WorkspacesPanel),
    row("workspace::up", "Workspaces: Move Up", workspace, words<>, build<WsUp>,
        Scope::WorkspacesPanel),
    row("workspace::open", "Workspaces: Switch to Selected", workspace, words<>, build<WsOpen>,
        Scope::WorkspacesPanel),
    row("workspace::add", "Workspaces: Add Named", workspace, words<"create">, build<WsAdd>,
        Scope::WorkspacesPanel),
    row("workspace::delete", "Workspaces: Delete Selected", workspace, words<"remove">,
        build<WsDelete>, Scope::WorkspacesPanel),
    row("workspace::rename", "Workspaces: Rename Selected", workspace, words<"rename workspace">,
        build<WsRename>, Scope::WorkspacesPanel),
    row("workspace::toggle_persist", "Workspaces: Pin / Unpin", workspace,
        words<"pin workspace", "unpin workspace", "persist", "save">, build<WsTogglePersist>,
        Scope::WorkspacesPanel),
    row("workspace::edit_startup_commands", "Workspaces: Edit Startup Commands…", workspace,
        words<"run on restore", "autorun">, build<WsEditStartup>, Scope::WorkspacesPanel),
    row("workspace::escape", "Workspaces: Dismiss", workspace, words<>, build<WsEscape>,
        Scope::WorkspacesPanel),

    // File Tree
    row("tree::down", "Tree: Move Down", file_tree, words<>, build<TreeDown>, Scope::FileTree),
    row("tree::up", "Tree: Move Up", file_tree, words<>, build<TreeUp>, Scope::FileTree),
    row("tree::top", "Tree: Go to Top", file_tree, words<"first">, build<TreeTop>, Scope::FileTree),
    row("tree::bottom", "Tree: Go to Bottom", file_tree, words<"last">, build<TreeBottom>,
        Scope::FileTree),
    row("tree::half_page_down", "Tree: Half Page Down", file_tree, words<>, build<TreeHalfPageDown>,
        Scope::FileTree),
    row("tree::half_page_up", "Tree: Half Page Up", file_tree, words<>, build<TreeHalfPageUp>,
        Scope::FileTree),
    row("tree::expand", "Tree: Expand", file_tree, words<"descend">, build<TreeExpand>,
        Scope::FileTree),
    row("tree::collapse", "Tree: Collapse", file_tree, words<"ascend">, build<TreeCollapse>,
        Scope::FileTree),
    row("tree::open", "Tree: Open", file_tree, words<"edit">, build<TreeOpen>, Scope::FileTree),
    row("tree::parent", "Tree: Select Parent", file_tree, words<>, build<TreeParent>,
        Scope::FileTree),
    row("tree::set_root", "Tree: Re-root at Selection", file_tree, words<"cd">, build<TreeSetRoot>,
        Scope::FileTree),
    row("tree::root_up", "Tree: Re-root One Level Up", file_tree, words<"cd ..">, build<TreeRootUp>,
        Scope::FileTree),
    row("tree::toggle_hidden", "Tree: Toggle Hidden Files", file_tree, words<"dotfiles">,
        build<TreeToggleHidden>, Scope::FileTree),
    row("tree::refresh", "Tree: Refresh", file_tree, words<"reload">, build<TreeRefresh>,
        Scope::FileTree),
    row("tree::filter", "Tree: Filter", file_tree, words<"search">, build<TreeFilter>,
        Scope::FileTree),
    row("tree::add", "Tree: New File or Folder", file_tree, words<"create">, build<TreeAdd>,
        Scope::FileTree),
    row("tree::rename", "Tree: Rename", file_tree, words<>, build<TreeRename>, Scope::FileTree),
    row("tree::move", "Tree: Move…", file_tree, words<"mv", "relocate">, build<TreeMove>,
        Scope::FileTree),
    row("tree::delete", "Tree: Delete to Trash", file_tree, words<"remove">, build<TreeDelete>,
        Scope::FileTree),
    row("tree::preview", "Tree: Preview Markdown", file_tree, words<"render", "md">,
        build<TreePreview>, Scope::FileTree),
    row("tree::escape", "Tree: Dismiss", file_tree, words<>, build<TreeEscape>, Scope::FileTree),
    row("tree::yank_path", "Tree: Insert Path at Prompt", file_tree, words<"paste", "relative">,
        build<TreeYankPath>, Scope::FileTree),
    row("tree::yank_path_absolute", "Tree: Insert Absolute Path at Prompt", file_tree,
        words<"paste">, build<TreeYankAbsolute>, Scope::FileTree),
    row("tree::copy_path", "Tree: Copy Path", file_tree, words<"clipboard">, build<TreeCopyPath>,
        Scope::FileTree),
    row("tree::cd", "Tree: cd the Shell Here", file_tree, words<"change directory">,
        build<TreeCdHere>, Scope::FileTree),
    row("tree::reveal_in_finder", "Tree: Reveal in File Manager", file_tree,
        words<"open in finder", "file manager">, build<TreeRevealFinder>, Scope::FileTree),

    // Overlay
    row("overlay::next", "Overlay: Next Item", overlay, words<>, build<PickerNext>, Scope::Overlay),
    row("overlay::prev", "Overlay: Previous Item", overlay, words<>, build<PickerPrev>,
        Scope::Overlay),
    row("overlay::confirm", "Overlay: Confirm", overlay, words<>, build<PickerConfirm>,
        Scope::Overlay),
    row("overlay::confirm_alt", "Overlay: Confirm (alternate)", overlay, words<"run">,
        build<PickerConfirmAlt>, Scope::Overlay),
    row("overlay::confirm_reveal", "Overlay: Reveal in Tree", overlay, words<>,
        build<PickerConfirmReveal>, Scope::Overlay),
    row("overlay::cancel", "Overlay: Cancel", overlay, words<>, build<PickerCancel>,
        Scope::Overlay),
};

}  // namespace

// The length is part of the returned type, so callers can size their own arrays by it at compile
// time. Nothing is copied: the span refers to the static table, and the address of an element is
// the same one that find_action returns for that row.
std::span<const ActionEntry, action_count> action_registry() { return rows; }

// A plain scan from the top, at most 131 steps, with no index to keep in step when rows are added.
// The result points into the table, so the caller must not free it and may keep it.
const ActionEntry* find_action(std::string_view id) {
  // The loop variable has to be a reference, since its address is returned; a copy would be gone
  // after the call. Lengths are compared before characters: for "tab::new", 8 characters long,
  // each of the 21 rows before it has another length, so the first text comparison is with the
  // matching row itself.
  for (const ActionEntry& entry : rows)
    if (entry.id.size() == id.size() && entry.id == id) return &entry;
  // Reached for an unknown id and for an empty one, as every row has a non-empty id. Callers have
  // to test for null before they use the result.
  return nullptr;
}

// Compares types only, so any values an action carries play no part in the answer. The first call
// pays for building every row's action; later calls only compare type ids. The language guarantees
// that the static array is filled once even if several threads make the first call together, and
// the others wait until it is complete.
const ActionEntry* find_action(const ui::Action& action) {
  // The menu asks this for every item it draws; the type of each row is
  // taken once instead of building 131 actions per question.
  static const std::array<ui::ActionTypeId, action_count> types = [] {
    // The braces give every slot a defined value before the loop assigns the real ones, so the
    // type id has to be default-constructible.
    std::array<ui::ActionTypeId, action_count> out{};
    // Slot i must describe row i, because the search below uses one index for both arrays. The
    // action built here is a temporary that is destroyed at the end of the statement; just its
    // type id is kept. Every row's constructor pointer is called, so none of them may be null.
    for (std::size_t i = 0; i < action_count; ++i) out[i] = rows[i].build()->type_id();
    // This array becomes the static one and is not filled again, which is sound because the rows
    // are constants and a row's constructor yields the same type each time.
    return out;
  }();
  // Read once, before the loop, since it cannot change between rows. It comes from the same
  // type_id() call that filled the array, so the two sides are comparable.
  const ui::ActionTypeId type = action.type_id();
  // Walks by index because a match in one array has to be turned into a row of the other. A
  // SelectNextTab action, for example, matches slot 22, and the answer is the address of rows[22],
  // "tab::next". If two rows built the same type, the earlier one would be returned and the later
  // could not be found this way.
  for (std::size_t i = 0; i < action_count; ++i)
    if (types[i] == type) return &rows[i];
  // Callers that handle actions from elsewhere must expect this and have no title or id to show
  // for them.
  return nullptr;
}

}  // namespace zelta::keymap
