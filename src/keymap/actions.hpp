/*
 * Gives each user command a distinct compile-time type and a fixed name. A struct passes itself to
 * ui::UnitAction and adds only its action_name. register_actions walks the registry table, builds
 * one sample per row, and hands the sample's name and type id to the UI framework with the row's
 * build function. app_menus skips the table and boxes values of these types directly. A new
 * command therefore needs a struct here and a registry row, and a menu item only if it should be
 * in the menu.
 */
#pragma once
// Every user command of Zelta as an action type. Each is a unit type: it
// carries no data, so any two values of one type are interchangeable and
// equality compares types only. Code that runs a command creates a value of
// its type directly (the application menu) or through its registry row
// (registry/action_registry.hpp); nothing dispatches by name text.
//
// The list is closed: every type here has exactly one registry row, and no
// action type of Zelta exists outside this file.

#include <string_view>

#include "ui/action.hpp"

namespace zelta {

// Application
struct Quit final : ui::UnitAction<Quit> {
  // The text after "zelta::" repeats the struct's name. The compiler does not compare the two, so
  // a rename has to change both. Being static constexpr, the name can be read without creating an
  // action.
  static constexpr std::string_view action_name = "zelta::Quit";
};
// A block copied to make a new command needs its name changed in three places: the struct, the
// argument of ui::UnitAction and the string. The argument gives each command a base class of its
// own, and final keeps a further type from deriving from a command.
struct About final : ui::UnitAction<About> {
  static constexpr std::string_view action_name = "zelta::About";
};
struct OpenSettings final : ui::UnitAction<OpenSettings> {
  static constexpr std::string_view action_name = "zelta::OpenSettings";
};
// Carries no theme, so the choice has to be made after dispatch. The menu title "Select Theme…"
// ends in an ellipsis for that reason.
struct SelectTheme final : ui::UnitAction<SelectTheme> {
  static constexpr std::string_view action_name = "zelta::SelectTheme";
};
// Grouped with the application commands here, but its menu item opens the View menu rather than
// the Zelta menu.
struct CommandPalette final : ui::UnitAction<CommandPalette> {
  static constexpr std::string_view action_name = "zelta::CommandPalette";
};
// Has no item in app_menus. It is a different type from TreeRevealFinder, despite the shared word.
struct FileFinder final : ui::UnitAction<FileFinder> {
  static constexpr std::string_view action_name = "zelta::FileFinder";
};
struct Hide final : ui::UnitAction<Hide> {
  static constexpr std::string_view action_name = "zelta::Hide";
};
// A type apart from Hide, because a unit type has no field in which to say how much to hide.
// Neither of the two has an item in app_menus.
struct HideOthers final : ui::UnitAction<HideOthers> {
  static constexpr std::string_view action_name = "zelta::HideOthers";
};
struct OpenHelp final : ui::UnitAction<OpenHelp> {
  static constexpr std::string_view action_name = "zelta::OpenHelp";
};
struct ReportIssue final : ui::UnitAction<ReportIssue> {
  static constexpr std::string_view action_name = "zelta::ReportIssue";
};
struct CheckForUpdates final : ui::UnitAction<CheckForUpdates> {
  static constexpr std::string_view action_name = "zelta::CheckForUpdates";
};
// Shown in the Help menu as "What's New", so a search for the menu text does not lead to this
// name.
struct ShowChangelog final : ui::UnitAction<ShowChangelog> {
  static constexpr std::string_view action_name = "zelta::ShowChangelog";
};
// Separate from CheckForUpdates, which has an item in the Zelta menu; this one has none.
struct InstallUpdate final : ui::UnitAction<InstallUpdate> {
  static constexpr std::string_view action_name = "zelta::InstallUpdate";
};
// Holds no on or off value. Whoever handles a toggle has to learn the present state elsewhere, and
// dispatching it twice is not the same as dispatching it once.
struct ToggleStatusBar final : ui::UnitAction<ToggleStatusBar> {
  static constexpr std::string_view action_name = "zelta::ToggleStatusBar";
};
struct ToggleTabBar final : ui::UnitAction<ToggleTabBar> {
  static constexpr std::string_view action_name = "zelta::ToggleTabBar";
};
// Not itself an item of the menus that app_menus builds.
struct ShowAppMenu final : ui::UnitAction<ShowAppMenu> {
  static constexpr std::string_view action_name = "zelta::ShowAppMenu";
};

// Window
struct NewWindow final : ui::UnitAction<NewWindow> {
  // Its menu item is in the File menu, next to "New Tab" and "New Workspace", not in the Window
  // menu.
  static constexpr std::string_view action_name = "zelta::NewWindow";
};
// The last item of the File menu, after ClosePane and PaneOnly.
struct CloseWindow final : ui::UnitAction<CloseWindow> {
  static constexpr std::string_view action_name = "zelta::CloseWindow";
};
struct Minimize final : ui::UnitAction<Minimize> {
  static constexpr std::string_view action_name = "zelta::Minimize";
};
// Not to be confused with PaneZoom: the Window menu holds both, this one as "Zoom" and the other
// as "Zoom Pane".
struct Zoom final : ui::UnitAction<Zoom> {
  static constexpr std::string_view action_name = "zelta::Zoom";
};
// The View menu shows this under the fixed title "Enter Full Screen", although the type's name is
// that of a toggle.
struct ToggleFullscreen final : ui::UnitAction<ToggleFullscreen> {
  static constexpr std::string_view action_name = "zelta::ToggleFullscreen";
};

// Tab
struct NewTab final : ui::UnitAction<NewTab> {
  static constexpr std::string_view action_name = "zelta::NewTab";
};
// Titled "Show Next Tab" in the Window menu; SelectPreviousTab is "Show Previous Tab".
struct SelectNextTab final : ui::UnitAction<SelectNextTab> {
  static constexpr std::string_view action_name = "zelta::SelectNextTab";
};
struct SelectPreviousTab final : ui::UnitAction<SelectPreviousTab> {
  static constexpr std::string_view action_name = "zelta::SelectPreviousTab";
};
// Carries neither the tab nor the new name, so both have to come from the state at dispatch or
// from later input.
struct RenameTab final : ui::UnitAction<RenameTab> {
  static constexpr std::string_view action_name = "zelta::RenameTab";
};
// Cannot say which closed tab is meant, as it has no data; that choice is left to the handler.
struct ReopenClosedTab final : ui::UnitAction<ReopenClosedTab> {
  static constexpr std::string_view action_name = "zelta::ReopenClosedTab";
};
struct MoveTabLeft final : ui::UnitAction<MoveTabLeft> {
  static constexpr std::string_view action_name = "zelta::MoveTabLeft";
};
struct MoveTabRight final : ui::UnitAction<MoveTabRight> {
  static constexpr std::string_view action_name = "zelta::MoveTabRight";
};
// Nine types stand in for one command with a number, because a unit type cannot carry an index.
// SelectTab1 and SelectTab2 are unequal by type alone, and each needs its own registry row. A
// tenth would take another struct and another row.
struct SelectTab1 final : ui::UnitAction<SelectTab1> {
  static constexpr std::string_view action_name = "zelta::SelectTab1";
};
struct SelectTab2 final : ui::UnitAction<SelectTab2> {
  static constexpr std::string_view action_name = "zelta::SelectTab2";
};
struct SelectTab3 final : ui::UnitAction<SelectTab3> {
  static constexpr std::string_view action_name = "zelta::SelectTab3";
};
struct SelectTab4 final : ui::UnitAction<SelectTab4> {
  static constexpr std::string_view action_name = "zelta::SelectTab4";
};
struct SelectTab5 final : ui::UnitAction<SelectTab5> {
  static constexpr std::string_view action_name = "zelta::SelectTab5";
};
struct SelectTab6 final : ui::UnitAction<SelectTab6> {
  static constexpr std::string_view action_name = "zelta::SelectTab6";
};
struct SelectTab7 final : ui::UnitAction<SelectTab7> {
  static constexpr std::string_view action_name = "zelta::SelectTab7";
};
struct SelectTab8 final : ui::UnitAction<SelectTab8> {
  static constexpr std::string_view action_name = "zelta::SelectTab8";
};
struct SelectTab9 final : ui::UnitAction<SelectTab9> {
  static constexpr std::string_view action_name = "zelta::SelectTab9";
};

// Pane
struct SplitRight final : ui::UnitAction<SplitRight> {
  // The four directions are separate types for the same reason as the numbered tabs. The File menu
  // lists them as right, down, left, up, which differs from the order here.
  static constexpr std::string_view action_name = "zelta::SplitRight";
};
struct SplitLeft final : ui::UnitAction<SplitLeft> {
  static constexpr std::string_view action_name = "zelta::SplitLeft";
};
struct SplitUp final : ui::UnitAction<SplitUp> {
  static constexpr std::string_view action_name = "zelta::SplitUp";
};
struct SplitDown final : ui::UnitAction<SplitDown> {
  static constexpr std::string_view action_name = "zelta::SplitDown";
};
// The four focus commands have no items in app_menus, unlike the four splits above.
struct FocusPaneLeft final : ui::UnitAction<FocusPaneLeft> {
  static constexpr std::string_view action_name = "zelta::FocusPaneLeft";
};
struct FocusPaneRight final : ui::UnitAction<FocusPaneRight> {
  static constexpr std::string_view action_name = "zelta::FocusPaneRight";
};
struct FocusPaneUp final : ui::UnitAction<FocusPaneUp> {
  static constexpr std::string_view action_name = "zelta::FocusPaneUp";
};
struct FocusPaneDown final : ui::UnitAction<FocusPaneDown> {
  static constexpr std::string_view action_name = "zelta::FocusPaneDown";
};
struct ClosePane final : ui::UnitAction<ClosePane> {
  static constexpr std::string_view action_name = "zelta::ClosePane";
};
// The four resize commands name a direction but no amount, so the size of a step is up to the
// handler. A variable step would need a field, and then two values of one type would no longer be
// interchangeable.
struct PaneWider final : ui::UnitAction<PaneWider> {
  static constexpr std::string_view action_name = "zelta::PaneWider";
};
struct PaneNarrower final : ui::UnitAction<PaneNarrower> {
  static constexpr std::string_view action_name = "zelta::PaneNarrower";
};
struct PaneTaller final : ui::UnitAction<PaneTaller> {
  static constexpr std::string_view action_name = "zelta::PaneTaller";
};
struct PaneShorter final : ui::UnitAction<PaneShorter> {
  static constexpr std::string_view action_name = "zelta::PaneShorter";
};
// Titled "Equalize Splits" in the Window menu.
struct PaneEqualize final : ui::UnitAction<PaneEqualize> {
  static constexpr std::string_view action_name = "zelta::PaneEqualize";
};
struct PaneZoom final : ui::UnitAction<PaneZoom> {
  static constexpr std::string_view action_name = "zelta::PaneZoom";
};
// Titled "Broadcast Input to All Panes" in the Window menu.
struct PaneBroadcast final : ui::UnitAction<PaneBroadcast> {
  static constexpr std::string_view action_name = "zelta::PaneBroadcast";
};
// The File menu's "Close Other Panes" boxes this type. It sits there right after ClosePane, so
// take care not to exchange the two.
struct PaneOnly final : ui::UnitAction<PaneOnly> {
  static constexpr std::string_view action_name = "zelta::PaneOnly";
};
// Names no partner for the swap; the menu title "Swap Pane with Neighbour" leaves open which
// neighbour.
struct PaneSwap final : ui::UnitAction<PaneSwap> {
  static constexpr std::string_view action_name = "zelta::PaneSwap";
};
// Listed with the pane commands, yet its menu item follows the tab items of the File menu.
// WsEditStartup is a separate type and does not compare equal to it.
struct SetStartupCommand final : ui::UnitAction<SetStartupCommand> {
  static constexpr std::string_view action_name = "zelta::SetStartupCommand";
};

// Terminal
struct Copy final : ui::UnitAction<Copy> {
  // Holds no text: the action is only the request, and what to copy has to be found when it is
  // handled.
  static constexpr std::string_view action_name = "zelta::Copy";
};
struct Paste final : ui::UnitAction<Paste> {
  static constexpr std::string_view action_name = "zelta::Paste";
};
struct SelectAll final : ui::UnitAction<SelectAll> {
  static constexpr std::string_view action_name = "zelta::SelectAll";
};
// Its menu item is in the View menu, not in Edit with Copy and Paste.
struct ClearScrollback final : ui::UnitAction<ClearScrollback> {
  static constexpr std::string_view action_name = "zelta::ClearScrollback";
};
// The Edit menu calls this "Find". The three SearchToggle types further down have no menu items.
struct Search final : ui::UnitAction<Search> {
  static constexpr std::string_view action_name = "zelta::Search";
};
struct PromptUp final : ui::UnitAction<PromptUp> {
  static constexpr std::string_view action_name = "zelta::PromptUp";
};
struct PromptDown final : ui::UnitAction<PromptDown> {
  static constexpr std::string_view action_name = "zelta::PromptDown";
};
// Like the pane resizing commands, the font commands carry no size or step. The three share one
// section of the View menu.
struct FontIncrease final : ui::UnitAction<FontIncrease> {
  static constexpr std::string_view action_name = "zelta::FontIncrease";
};
struct FontDecrease final : ui::UnitAction<FontDecrease> {
  static constexpr std::string_view action_name = "zelta::FontDecrease";
};
struct FontReset final : ui::UnitAction<FontReset> {
  static constexpr std::string_view action_name = "zelta::FontReset";
};
struct CommandHistory final : ui::UnitAction<CommandHistory> {
  static constexpr std::string_view action_name = "zelta::CommandHistory";
};
// The Edit menu offers three variants as separate types: this one for the last command's output,
// CopyLastCommand for the command, and CopyLastBlock for both together.
struct CopyLastOutput final : ui::UnitAction<CopyLastOutput> {
  static constexpr std::string_view action_name = "zelta::CopyLastOutput";
};
struct CopyLastCommand final : ui::UnitAction<CopyLastCommand> {
  static constexpr std::string_view action_name = "zelta::CopyLastCommand";
};
struct CopyLastBlock final : ui::UnitAction<CopyLastBlock> {
  static constexpr std::string_view action_name = "zelta::CopyLastBlock";
};
// Distinct from Copy: both are in the Edit menu, as "Copy" and "Copy Mode".
struct CopyMode final : ui::UnitAction<CopyMode> {
  static constexpr std::string_view action_name = "zelta::CopyMode";
};
struct SearchToggleRegex final : ui::UnitAction<SearchToggleRegex> {
  static constexpr std::string_view action_name = "zelta::SearchToggleRegex";
};
struct SearchToggleCase final : ui::UnitAction<SearchToggleCase> {
  static constexpr std::string_view action_name = "zelta::SearchToggleCase";
};
struct SearchToggleWord final : ui::UnitAction<SearchToggleWord> {
  static constexpr std::string_view action_name = "zelta::SearchToggleWord";
};

// Drawer
struct ToggleDrawer final : ui::UnitAction<ToggleDrawer> {
  // The View menu calls this "Toggle File Tree"; the word drawer does not appear in the menu text.
  static constexpr std::string_view action_name = "zelta::ToggleDrawer";
};
// Of the focus commands in this group, the only one with a menu item, "Focus File Tree".
struct FocusTree final : ui::UnitAction<FocusTree> {
  static constexpr std::string_view action_name = "zelta::FocusTree";
};
struct FocusTerminal final : ui::UnitAction<FocusTerminal> {
  static constexpr std::string_view action_name = "zelta::FocusTerminal";
};
// A type of its own beside FocusTree and FocusTerminal, which each name a fixed target; this name
// gives none.
struct FocusToggle final : ui::UnitAction<FocusToggle> {
  static constexpr std::string_view action_name = "zelta::FocusToggle";
};
struct FocusWorkspaces final : ui::UnitAction<FocusWorkspaces> {
  static constexpr std::string_view action_name = "zelta::FocusWorkspaces";
};
struct RevealInTree final : ui::UnitAction<RevealInTree> {
  static constexpr std::string_view action_name = "zelta::RevealInTree";
};

// Workspace
struct NewWorkspace final : ui::UnitAction<NewWorkspace> {
  // The only workspace command in app_menus, under File. WsAdd below is a different type, so a
  // binding or handler for one does not cover the other.
  static constexpr std::string_view action_name = "zelta::NewWorkspace";
};
// Numbered like the SelectTab types: one struct and one registry row per digit, with the digit
// present only in the type and its name.
struct SelectWorkspace1 final : ui::UnitAction<SelectWorkspace1> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace1";
};
struct SelectWorkspace2 final : ui::UnitAction<SelectWorkspace2> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace2";
};
struct SelectWorkspace3 final : ui::UnitAction<SelectWorkspace3> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace3";
};
struct SelectWorkspace4 final : ui::UnitAction<SelectWorkspace4> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace4";
};
struct SelectWorkspace5 final : ui::UnitAction<SelectWorkspace5> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace5";
};
struct SelectWorkspace6 final : ui::UnitAction<SelectWorkspace6> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace6";
};
struct SelectWorkspace7 final : ui::UnitAction<SelectWorkspace7> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace7";
};
struct SelectWorkspace8 final : ui::UnitAction<SelectWorkspace8> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace8";
};
struct SelectWorkspace9 final : ui::UnitAction<SelectWorkspace9> {
  static constexpr std::string_view action_name = "zelta::SelectWorkspace9";
};
struct WsDown final : ui::UnitAction<WsDown> {
  static constexpr std::string_view action_name = "zelta::WsDown";
};
struct WsUp final : ui::UnitAction<WsUp> {
  static constexpr std::string_view action_name = "zelta::WsUp";
};
struct WsOpen final : ui::UnitAction<WsOpen> {
  static constexpr std::string_view action_name = "zelta::WsOpen";
};
struct WsAdd final : ui::UnitAction<WsAdd> {
  static constexpr std::string_view action_name = "zelta::WsAdd";
};
// Does not say which workspace it applies to, and neither do the rename, persist and startup
// commands after it. The target has to come from state outside the action.
struct WsDelete final : ui::UnitAction<WsDelete> {
  static constexpr std::string_view action_name = "zelta::WsDelete";
};
struct WsRename final : ui::UnitAction<WsRename> {
  static constexpr std::string_view action_name = "zelta::WsRename";
};
// A toggle without a value, so the handler needs the present setting to know the new one.
struct WsTogglePersist final : ui::UnitAction<WsTogglePersist> {
  static constexpr std::string_view action_name = "zelta::WsTogglePersist";
};
struct WsEditStartup final : ui::UnitAction<WsEditStartup> {
  static constexpr std::string_view action_name = "zelta::WsEditStartup";
};
// Kept apart from TreeEscape and PickerCancel, so that each can be bound and handled without
// touching the others.
struct WsEscape final : ui::UnitAction<WsEscape> {
  static constexpr std::string_view action_name = "zelta::WsEscape";
};

// File Tree
struct TreeDown final : ui::UnitAction<TreeDown> {
  // The tree commands from here to TreeRevealFinder have no items in app_menus. Whatever entry of
  // the tree they act on is not part of the action.
  static constexpr std::string_view action_name = "zelta::TreeDown";
};
struct TreeUp final : ui::UnitAction<TreeUp> {
  static constexpr std::string_view action_name = "zelta::TreeUp";
};
struct TreeTop final : ui::UnitAction<TreeTop> {
  static constexpr std::string_view action_name = "zelta::TreeTop";
};
struct TreeBottom final : ui::UnitAction<TreeBottom> {
  static constexpr std::string_view action_name = "zelta::TreeBottom";
};
// Carries no row count. The length of half a page has to be worked out by the handler.
struct TreeHalfPageDown final : ui::UnitAction<TreeHalfPageDown> {
  static constexpr std::string_view action_name = "zelta::TreeHalfPageDown";
};
struct TreeHalfPageUp final : ui::UnitAction<TreeHalfPageUp> {
  static constexpr std::string_view action_name = "zelta::TreeHalfPageUp";
};
struct TreeExpand final : ui::UnitAction<TreeExpand> {
  static constexpr std::string_view action_name = "zelta::TreeExpand";
};
struct TreeCollapse final : ui::UnitAction<TreeCollapse> {
  static constexpr std::string_view action_name = "zelta::TreeCollapse";
};
struct TreeOpen final : ui::UnitAction<TreeOpen> {
  static constexpr std::string_view action_name = "zelta::TreeOpen";
};
struct TreeParent final : ui::UnitAction<TreeParent> {
  static constexpr std::string_view action_name = "zelta::TreeParent";
};
// Three types have to be kept apart here: TreeParent, TreeSetRoot and TreeRootUp. Their action
// names are distinct too, so one cannot stand in for another in the registry.
struct TreeSetRoot final : ui::UnitAction<TreeSetRoot> {
  static constexpr std::string_view action_name = "zelta::TreeSetRoot";
};
struct TreeRootUp final : ui::UnitAction<TreeRootUp> {
  static constexpr std::string_view action_name = "zelta::TreeRootUp";
};
struct TreeToggleHidden final : ui::UnitAction<TreeToggleHidden> {
  static constexpr std::string_view action_name = "zelta::TreeToggleHidden";
};
struct TreeRefresh final : ui::UnitAction<TreeRefresh> {
  static constexpr std::string_view action_name = "zelta::TreeRefresh";
};
struct TreeFilter final : ui::UnitAction<TreeFilter> {
  static constexpr std::string_view action_name = "zelta::TreeFilter";
};
// Carries no file name, and TreeRename and TreeMove carry no destination; that input has to be
// gathered after dispatch.
struct TreeAdd final : ui::UnitAction<TreeAdd> {
  static constexpr std::string_view action_name = "zelta::TreeAdd";
};
struct TreeRename final : ui::UnitAction<TreeRename> {
  static constexpr std::string_view action_name = "zelta::TreeRename";
};
struct TreeMove final : ui::UnitAction<TreeMove> {
  static constexpr std::string_view action_name = "zelta::TreeMove";
};
struct TreeDelete final : ui::UnitAction<TreeDelete> {
  static constexpr std::string_view action_name = "zelta::TreeDelete";
};
struct TreePreview final : ui::UnitAction<TreePreview> {
  static constexpr std::string_view action_name = "zelta::TreePreview";
};
struct TreeEscape final : ui::UnitAction<TreeEscape> {
  static constexpr std::string_view action_name = "zelta::TreeEscape";
};
// TreeYankPath, TreeYankAbsolute and TreeCopyPath are three distinct types with distinct names, so
// merging two of them would also remove a registry row and a name.
struct TreeYankPath final : ui::UnitAction<TreeYankPath> {
  static constexpr std::string_view action_name = "zelta::TreeYankPath";
};
struct TreeYankAbsolute final : ui::UnitAction<TreeYankAbsolute> {
  static constexpr std::string_view action_name = "zelta::TreeYankAbsolute";
};
struct TreeCopyPath final : ui::UnitAction<TreeCopyPath> {
  static constexpr std::string_view action_name = "zelta::TreeCopyPath";
};
struct TreeCdHere final : ui::UnitAction<TreeCdHere> {
  static constexpr std::string_view action_name = "zelta::TreeCdHere";
};
struct TreeRevealFinder final : ui::UnitAction<TreeRevealFinder> {
  static constexpr std::string_view action_name = "zelta::TreeRevealFinder";
};

// Overlay
struct PickerNext final : ui::UnitAction<PickerNext> {
  // The picker commands do not say which picker they are for, and none of them has an item in
  // app_menus.
  static constexpr std::string_view action_name = "zelta::PickerNext";
};
struct PickerPrev final : ui::UnitAction<PickerPrev> {
  static constexpr std::string_view action_name = "zelta::PickerPrev";
};
// The ways to confirm are three types, this one, PickerConfirmAlt and PickerConfirmReveal, instead
// of one type with a flag. Code that handles only this type does not see the other two.
struct PickerConfirm final : ui::UnitAction<PickerConfirm> {
  static constexpr std::string_view action_name = "zelta::PickerConfirm";
};
struct PickerConfirmAlt final : ui::UnitAction<PickerConfirmAlt> {
  static constexpr std::string_view action_name = "zelta::PickerConfirmAlt";
};
struct PickerConfirmReveal final : ui::UnitAction<PickerConfirmReveal> {
  static constexpr std::string_view action_name = "zelta::PickerConfirmReveal";
};
struct PickerCancel final : ui::UnitAction<PickerCancel> {
  static constexpr std::string_view action_name = "zelta::PickerCancel";
};

// Registers all 131 types with the UI framework under their "zelta::" names.
// Called once on the UI thread at start-up, before the application object
// exists; a second call registers the same records again and changes nothing.
void register_actions();

}  // namespace zelta
