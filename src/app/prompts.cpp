// The name prompts (new workspace, rename workspace, rename tab), the
// startup-command prompt of one pane and the startup-command editor of a
// workspace: opening them filled from the model, and what confirming each
// one changes. UI thread only.

#include <fmt/core.h>

#include <cstdlib>
#include <utility>

#include "app/chrome.hpp"
#include "app/open_path.hpp"
#include "app/zelta.hpp"
#include "os/user.hpp"
#include "terminal/mod/startup.hpp"
#include "tree/mod/operations.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app {

using namespace overlays;

namespace {

using PaneCx = ui::Context<terminal::TerminalPane>;

// How long the reminder to pin a workspace stays.
constexpr std::chrono::seconds pin_reminder_fade{4};

// A field holding `text` with the cursor after its last character.
LineEdit field_with(std::string text) {
  LineEdit edit;
  for (std::size_t i = 0; i < text.size(); ++edit.cursor) i += unicode::decode_utf8(text, i).length;
  edit.text = std::move(text);
  return edit;
}

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  if (auto user = os::current_user(); user && !user->home.empty()) return std::filesystem::path(user->home);
  return std::nullopt;
}

// A workspace or tab name from what was typed or pasted: each C0 control,
// DEL and C1 control becomes a blank, as the field already does with line
// feeds, so a pasted tab or escape sequence cannot land in a title where it
// would draw as nothing or break the line; then trimmed. Names read back
// from the workspaces file are taken as they are.
std::string name_from(std::string_view typed) {
  std::string name;
  name.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size();) {
    const unicode::Decoded d = unicode::decode_utf8(typed, i);
    if (unicode::is_control(d.ch))
      name += ' ';
    else
      name.append(typed.substr(i, d.length));
    i += d.length;
  }
  return std::string(unicode::trim_white_space(name));
}

std::optional<terminal::StartupCommand> startup_from(std::string_view typed, OnExit on_exit) {
  const std::string_view text = unicode::trim_white_space(typed);
  if (text.empty()) return std::nullopt;
  return terminal::StartupCommand{std::string(text), on_exit};
}

// The prompts show only the text and what happens at the end, so a command
// confirmed with both unchanged is the pane's own command still, and keeps
// the name it is saved under (the editor opened on a file).
void set_typed_startup(terminal::TerminalPane& pane, std::optional<terminal::StartupCommand> command,
                       PaneCx& cx) {
  if (command && pane.startup && command->text == pane.startup->text && command->on_exit == pane.startup->on_exit)
    command->label = pane.startup->label;
  terminal::set_startup_command(pane, std::move(command), cx);
}

}  // namespace

// ---- Openers ----

void Zelta::open_new_workspace_prompt(ui::Window& window, Cx& cx) {
  show_overlay(Prompt{{}, current_focus_target(window), NewWorkspace{}, "New workspace", {}}, window, cx);
}

void Zelta::open_rename_workspace_prompt(std::size_t workspace, ui::Window& window, Cx& cx) {
  if (workspace >= workspaces_.size()) return;
  const std::string& name = workspaces_[workspace].name;
  RenameWorkspace target;
  for (const Tab& tab : workspaces_[workspace].tabs) panes::saved_leaves(tab.layout, target.panes);
  show_overlay(Prompt{field_with(name), current_focus_target(window), std::move(target),
                      fmt::format("Rename {}", chrome_text(name)), {}},
               window, cx);
}

void Zelta::open_rename_tab_prompt(std::size_t tab, ui::Window& window, Cx& cx) {
  const Workspace& workspace = workspaces_.at(active_workspace_);
  if (tab >= workspace.tabs.size()) return;
  show_overlay(Prompt{field_with(workspace.tabs[tab].title.value_or("")), current_focus_target(window),
                      RenameTab{panes::leaves_in_order(workspace.tabs[tab].layout)}, "Rename tab",
                      "empty name restores the automatic title"},
               window, cx);
}

void Zelta::open_startup_command_prompt(ui::Window& window, Cx& cx) {
  if (active_workspace_ >= workspaces_.size()) return;
  const Workspace& workspace = workspaces_[active_workspace_];
  if (workspace.active_tab >= workspace.tabs.size()) return;
  const PaneId id = workspace.tabs[workspace.active_tab].focused;
  const auto entity = pane(id);
  if (!entity) return;
  const terminal::TerminalPane& p = entity->read(cx.app());
  StartupCommand prompt;
  // A page's pager or a picture's viewer is not the user's to edit; a
  // command typed in its place replaces it.
  prompt.viewer = terminal::shows_own_viewer(p);
  if (p.startup && !prompt.viewer) {
    prompt.input = field_with(p.startup->text);
    prompt.on_exit = p.startup->on_exit;
  } else if (!prompt.viewer) {
    // The newest command the shell reported, passing over lines a program
    // forged with control characters in them.
    const auto& records = p.command_log.records;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      if (!r->command_line || has_control_characters(*r->command_line)) continue;
      prompt.input = field_with(*r->command_line);
      break;
    }
  }
  prompt.restore_focus = current_focus_target(window);
  prompt.cwd = p.cwd;
  prompt.pane = id;
  show_overlay(std::move(prompt), window, cx);
}

void Zelta::open_startup_editor(std::size_t workspace, ui::Window& window, Cx& cx) {
  if (workspace >= workspaces_.size()) return;
  const Workspace& ws = workspaces_[workspace];
  const std::optional<std::filesystem::path> home = home_directory();
  StartupEditor editor;
  for (std::size_t t = 0; t < ws.tabs.size(); ++t) {
    const Tab& tab = ws.tabs[t];
    const std::vector<PaneId> leaves = panes::leaves_in_order(tab.layout);
    const std::string tab_text = tab.title.value_or(fmt::format("tab {}", t + 1));
    for (std::size_t n = 0; n < leaves.size(); ++n) {
      const auto entity = pane(leaves[n]);
      if (!entity) continue;  // the others keep their numbers
      const terminal::TerminalPane& p = entity->read(cx.app());
      const std::string directory = p.cwd ? tilde_path(*p.cwd, home) : std::string();
      StartupRow& row = editor.rows.emplace_back();
      row.label = leaves.size() < 2 ? fmt::format("{} \u2014 {}", tab_text, directory)
                                    : fmt::format("{} \u00b7 pane {} \u2014 {}", tab_text, n + 1, directory);
      row.pane = leaves[n];
      row.viewer = terminal::shows_own_viewer(p);
      if (p.startup && !row.viewer) {
        row.command = field_with(p.startup->text);
        row.on_exit = p.startup->on_exit;
      }
    }
  }
  if (editor.rows.empty()) return;
  editor.restore_focus = current_focus_target(window);
  editor.workspace_name = ws.name;
  editor.workspace = workspace;
  show_overlay(std::move(editor), window, cx);
}

// ---- Confirming ----

void Zelta::confirm_prompt(ui::Window& window, Cx& cx) {
  auto* open = overlay_ ? std::get_if<Prompt>(&*overlay_) : nullptr;
  if (open == nullptr) return;
  Prompt prompt = std::move(*open);
  overlay_.reset();
  close_overlay(prompt.restore_focus, window, cx);
  // The tree's prompts take paths, which may hold any character but NUL.
  const bool names_something = std::holds_alternative<NewWorkspace>(prompt.target) ||
                               std::holds_alternative<RenameWorkspace>(prompt.target) ||
                               std::holds_alternative<RenameTab>(prompt.target);
  const std::string text =
      names_something ? name_from(prompt.input.text) : std::string(unicode::trim_white_space(prompt.input.text));
  if (text.empty() && !std::holds_alternative<RenameTab>(prompt.target)) return cx.notify();
  if (std::holds_alternative<NewWorkspace>(prompt.target)) {
    new_workspace(window, cx);
    workspaces_.at(active_workspace_).name = text;
    save_workspaces();
  } else if (const auto* rename = std::get_if<RenameWorkspace>(&prompt.target)) {
    for (PaneId id : rename->panes) {
      const auto found = find_pane(id);
      if (!found) continue;
      workspaces_[found->first].name = text;
      save_workspaces();
      break;
    }
  } else if (const auto* rename_tab = std::get_if<RenameTab>(&prompt.target)) {
    for (PaneId id : rename_tab->panes) {
      const auto found = find_pane(id);
      if (!found) continue;
      workspaces_[found->first].tabs[found->second].title =
          text.empty() ? std::nullopt : std::optional<std::string>(text);
      break;
    }
    save_workspaces();
  }
  // The tree's add, rename and move prompts act through the tree.
  std::optional<std::pair<tree::TreePromptKind, std::string>> tree_prompt;
  if (const auto* add = std::get_if<TreeAdd>(&prompt.target)) {
    tree_prompt.emplace(tree::TreePromptKind::Add, add->directory);
  } else if (const auto* rename = std::get_if<TreeRename>(&prompt.target)) {
    tree_prompt.emplace(tree::TreePromptKind::Rename, rename->path);
  } else if (const auto* move = std::get_if<TreeMove>(&prompt.target)) {
    tree_prompt.emplace(tree::TreePromptKind::Move, move->path);
  }
  if (tree_prompt)
    tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) {
      tree::apply_tree_prompt(tree, tree_prompt->first, tree_prompt->second, text, tcx);
    });
  cx.notify();
}

void Zelta::confirm_startup_command(ui::Window& window, Cx& cx) {
  auto* prompt = overlay_ ? std::get_if<StartupCommand>(&*overlay_) : nullptr;
  if (prompt == nullptr) return;
  const PaneId id = prompt->pane;
  std::optional<terminal::StartupCommand> command = startup_from(prompt->input.text, prompt->on_exit);
  const bool set = command.has_value();
  if (auto entity = pane(id); entity && (set || !prompt->viewer))
    entity->update(cx.app(), [&](terminal::TerminalPane& p, PaneCx& pcx) {
      set_typed_startup(p, std::move(command), pcx);
    });
  dismiss_overlay(window, cx);
  const auto found = find_pane(id);
  toast_startup_command_set(found.has_value(), found ? found->first : 0, set, cx);
}

void Zelta::confirm_startup_editor(ui::Window& window, Cx& cx) {
  auto* editor = overlay_ ? std::get_if<StartupEditor>(&*overlay_) : nullptr;
  if (editor == nullptr) return;
  const std::size_t workspace = editor->workspace;
  bool any = false;
  for (const StartupRow& row : editor->rows) {
    std::optional<terminal::StartupCommand> command = startup_from(row.command.text, row.on_exit);
    any = any || command.has_value();
    if (!command && row.viewer) continue;
    // An unchanged row leaves its pane alone: no redraw, no new state.
    if (auto entity = pane(row.pane))
      entity->update(cx.app(), [&](terminal::TerminalPane& p, PaneCx& pcx) {
        set_typed_startup(p, std::move(command), pcx);
      });
  }
  dismiss_overlay(window, cx);
  toast_startup_command_set(true, workspace, any, cx);
}

void Zelta::toast_startup_command_set(bool found, std::size_t workspace, bool set, Cx& cx) {
  save_workspaces();
  if (set && found && workspace < workspaces_.size() && !workspaces_[workspace].pinned) {
    push_toast(fmt::format("startup command set \u2014 pin \"{}\" (p in the workspaces panel) to keep it "
                           "across restarts",
                           chrome_text(workspaces_[workspace].name)),
               false, pin_reminder_fade, cx);
  }
  cx.notify();
}

}  // namespace zelta::app
