// What the file tree asks of its window (opening, previews, a shell's
// directory, inserting paths, prompts, the focus, a new root) and the
// status bar's git summary with its poll.

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "app/finder.hpp"
#include "app/zelta.hpp"
#include "os/shell_quote.hpp"
#include "prompt/integration.hpp"
#include "prompt/run_channel.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/startup.hpp"
#include "tree/mod/listing.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {
namespace {

namespace tev = tree::tree_event;
using PaneCx = ui::Context<terminal::TerminalPane>;

void pane_notice(const ui::Entity<terminal::TerminalPane>& pane, std::string text, ui::App& app) {
  pane.update(app, [&](terminal::TerminalPane&, PaneCx& pcx) {
    pcx.emit(terminal::TerminalEvent{terminal::terminal_event::Notice{std::move(text)}});
  });
}

}  // namespace

void Zelta::on_tree_event(const tree::FileTreeEvent& event, Cx& cx) {
  ui::App& app = cx.app();
  ui::Window* w = window(app);
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, tev::Prompt>) {
          if (w == nullptr) return;
          overlays::Prompt prompt;
          prompt.input.anchor = e.prompt.anchor;
          prompt.input.text = e.prompt.text;
          prompt.input.cursor = e.prompt.cursor;
          prompt.restore_focus = current_focus_target(*w);
          switch (e.prompt.kind) {
            case tree::TreePromptKind::Add: prompt.target = overlays::TreeAdd{e.prompt.target}; break;
            case tree::TreePromptKind::Rename: prompt.target = overlays::TreeRename{e.prompt.target}; break;
            case tree::TreePromptKind::Move: prompt.target = overlays::TreeMove{e.prompt.target}; break;
          }
          // The titles name the entry: a control character in a file name
          // shows as its picture, as on the entry's row, not as a break.
          prompt.title = unicode::with_stand_ins(e.prompt.title, false);
          prompt.hint = e.prompt.hint;
          overlay_.reset();
          show_overlay(std::move(prompt), *w, cx);
        } else if constexpr (std::is_same_v<E, tev::Open>) {
          if (w != nullptr) open_path(e.path, std::nullopt, *w, cx);
        } else if constexpr (std::is_same_v<E, tev::Preview>) {
          if (w != nullptr) preview_markdown(e.path, *w, cx);
        } else if constexpr (std::is_same_v<E, tev::RootPicked> || std::is_same_v<E, tev::CdHere>) {
          cd_active_pane(e.path, cx);
        } else if constexpr (std::is_same_v<E, tev::RootChanged>) {
          for (const auto& [id, p] : panes_.panes)
            p.update(app, [&](terminal::TerminalPane& pane, PaneCx&) { pane.tree_root = e.path; });
        } else if constexpr (std::is_same_v<E, tev::InsertPath>) {
          active_pane().update(app, [&](terminal::TerminalPane& pane, PaneCx& pcx) {
            terminal::insert_path(pane, e.path, e.absolute, pcx);
          });
          if (w != nullptr) w->focus(active_pane_focus(app));
          cx.notify();
        } else if constexpr (std::is_same_v<E, tev::FocusTerminal>) {
          if (w != nullptr) w->focus(active_pane_focus(app));
          cx.notify();
        } else if constexpr (std::is_same_v<E, tev::NotListed>) {
          // The name as its row would show it: a control character as its
          // picture, never as a break in the toast.
          const std::string name = unicode::with_stand_ins(tree::file_name_string(e.path), true);
          switch (e.why) {
            case tree::tree_event::NotShown::PastCap:
              return push_notice(fmt::format(finder_past_cap_notice, name, tree::max_listing), cx);
            case tree::tree_event::NotShown::IgnoreFile:
              return push_notice(fmt::format(reveal_ignore_file_notice, name), cx);
            case tree::tree_event::NotShown::NeverListed:
              return push_notice(fmt::format(reveal_never_listed_notice, name), cx);
            case tree::tree_event::NotShown::Unlisted:
              return push_notice(fmt::format(reveal_unlisted_notice, name), cx);
            case tree::tree_event::NotShown::Hidden:
              if (const std::optional<std::string> keys = keymap_->key_hint("tree::toggle_hidden"))
                return push_notice(fmt::format(reveal_hidden_notice, name, *keys), cx);
              return push_notice(fmt::format(reveal_hidden_unbound_notice, name), cx);
          }
        }
      },
      event);
}

void Zelta::cd_active_pane(const std::string& path, Cx& cx) {
  ui::App& app = cx.app();
  const PaneId id = active_pane_id();
  auto p = pane(id);
  if (!p || !p->read(app).pty) return;  // the shell has ended: nobody to tell
  // Typed into whatever runs, "cd '…'" becomes keys of that program (an
  // editor's normal mode takes it as commands); only an idle shell gets it.
  // A cd still on its way to bash's next prompt: whatever the prompt runs
  // meanwhile is the shell's own, and the request waits for that prompt.
  if (pane_busy(id, app) && !terminal::cd_in_flight(p->read(app), app.now())) {
    pane_notice(*p, std::string(busy_cd_notice), app);
    return tree_after_dropped_cd(id, app);
  }
  bool unwritten = false;
  p->update(app, [&](terminal::TerminalPane& pane, PaneCx& pcx) {
    // The keys follow the script the shell was started with: a carriage
    // return sent to zsh would accept whatever the user had half typed.
    if (terminal::startup_integrated(pane)) {
      if (terminal::request_cd(pane, path, pcx.app().now())) return;
      // The request could not be written (a full disk). A shell with the
      // integration may be reading anything but a command (a here-document,
      // a loop's body): a typed "cd" would become a line of it.
      if (pane.integrated_shell) {
        unwritten = true;
        return;
      }
    }
    if (has_control_characters(path)) {
      return pcx.emit(terminal::TerminalEvent{terminal::terminal_event::Notice{std::string(control_cd_notice)}});
    }
    terminal::write_to_pty(pane, prompt::typed_command_line("cd " + os::quote_path_for_prompt(path)));
  });
  if (unwritten) {
    pane_notice(*p, std::string(unwritten_cd_notice), app);
    tree_after_dropped_cd(id, app);
  }
}

void Zelta::tree_after_dropped_cd(PaneId id, ui::App& app) {
  if (!config_->tree.follow_cwd) return;  // a root picked stays the user's
  const auto p = pane(id);
  if (!p) return;
  if (const std::optional<std::string>& cwd = p->read(app).cwd) set_tree_root(*cwd, app);
}

void Zelta::refresh_git_summary(Cx& cx) {
  if (!config_->status_bar.enabled) return;
  const std::optional<std::string> dir = active_pane().read(cx.app()).cwd;
  if (!dir) return;
  if (!git_summary_gate_.begin()) return;
  cx.spawn([dir = *dir](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
      // A named job: g++ 12 destroys a temporary inside a co_await twice.
      auto job = [dir] { return tree::read_git_summary(dir); };
      std::optional<tree::GitSummary> summary = co_await app.background(std::move(job));
      weak.update(app, [&](Zelta& root, Cx& root_cx) {
        if (summary != root.git_summary_) {
          root.git_summary_ = std::move(summary);
          root_cx.notify();
        }
        if (root.git_summary_gate_.finish()) root.refresh_git_summary(root_cx);
      });
    }).detach();
}

void Zelta::start_git_poll_loop(Cx& cx) {
  cx.spawn([](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
      while (true) {
        co_await app.timer(git_summary_poll);
        if (!weak.update(app, [](Zelta& root, Cx& root_cx) { root.refresh_git_summary(root_cx); })) co_return;
      }
    }).detach();
}

}  // namespace zelta::app
