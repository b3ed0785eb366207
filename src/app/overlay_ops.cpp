// The root view's overlay operations: opening, closing with the focus given
// back, confirming and cancelling, moving the selection, and the clipboard
// and select-all actions of the overlay's text field. UI thread only.

#include <fmt/core.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/logo.hpp"
#include "app/root_config_host.hpp"
#include "app/theme_picker_rewrite.hpp"
#include "app/zelta.hpp"
#include "config/theme/presets.hpp"
#include "line_edit/shown_field.hpp"
#include "panes/node.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {

using namespace overlays;

// Replaces any open overlay without giving its focus back, so a caller that needs that dismisses
// or cancels first. The overlay must arrive with its focus target already captured: once
// overlay_focus_ is focused below, the window can no longer tell where the focus was.
void Zelta::show_overlay(ModalOverlay overlay, ui::Window& window, Cx& cx) {
  // Decoded when first shown, not at the start: most windows never show
  // About, and the pixels would stay resident all the same.
  if (std::holds_alternative<About>(overlay) && !logo_) logo_ = load_logo();
  overlay_ = std::move(overlay);
  // A menu left open would come back when the overlay goes, over whatever
  // the overlay's action did.
  open_app_menu_.reset();
  workspace_menu_.reset();
  window.focus(overlay_focus_);
  cx.notify();
}

void Zelta::dismiss_overlay(ui::Window& window, Cx& cx) {
  if (!overlay_) return;
  // Moved out before the member is emptied, because the saved focus target lives inside the
  // overlay and is still needed afterwards.
  ModalOverlay taken = std::move(*overlay_);
  overlay_.reset();
  close_overlay(restore_focus(taken), window, cx);
  cx.notify();
}

// Gives the focus to the saved target or to the nearest thing that can still take it. A pane that
// has closed meanwhile, and a drawer list whose drawer is now hidden, both fall back to the active
// pane. The last branch serves the workspace list.
void Zelta::close_overlay(const FocusTarget& target, ui::Window& window, Cx& cx) {
  auto focus_active_pane = [&] { window.focus(active_pane_focus(cx.app())); };
  if (const PaneId* id = std::get_if<PaneId>(&target)) {
    if (auto p = pane(*id))
      window.focus(p->read(cx.app()).focus);
    else
      focus_active_pane();
  } else if (std::holds_alternative<FocusTree>(target)) {
    if (drawer_open_)
      window.focus(tree_focus());
    else
      focus_active_pane();
  } else if (drawer_open_) {
    // The list's selection restarts at the active workspace, wherever it stood before the overlay
    // opened.
    workspaces_selected_ = active_workspace_;
    window.focus(workspaces_focus_);
  } else {
    focus_active_pane();
  }
  cx.notify();
}

void Zelta::cancel_overlay(ui::Window& window, Cx& cx) {
  if (!overlay_) return;
  // The old theme goes back before the dismissal, since `picker` points into overlay_, which
  // dismiss_overlay empties.
  if (const auto* picker = std::get_if<ThemePicker>(&*overlay_)) apply_config(picker->saved_theme, cx);
  dismiss_overlay(window, cx);
}

// Sends a confirmation to the code for the open kind. An arm may close the overlay, so the chain
// is strictly either-or: after an arm has run, `*overlay_` must not be read again. The 0 given to
// the history and the file finder is the plain choice, as opposed to the 1 and 2 of
// confirm_overlay_choice.
void Zelta::confirm_overlay(ui::Window& window, Cx& cx) {
  if (!overlay_) return;
  if (std::holds_alternative<ThemePicker>(*overlay_)) {
    RootConfigHost host(*this, cx);
    ::app::apply_theme_to_config(host);
  } else if (std::holds_alternative<Confirm>(*overlay_)) {
    // The question's one use: the other panes of the active tab.
    dismiss_overlay(window, cx);
    close_other_panes(window, cx);
  } else if (std::holds_alternative<About>(*overlay_)) {
    dismiss_overlay(window, cx);
  } else if (std::holds_alternative<Palette>(*overlay_)) {
    run_palette_selection(window, cx);
  } else if (std::holds_alternative<History>(*overlay_)) {
    confirm_history(0, window, cx);
  } else if (std::holds_alternative<Prompt>(*overlay_)) {
    confirm_prompt(window, cx);
  } else if (std::holds_alternative<StartupCommand>(*overlay_)) {
    confirm_startup_command(window, cx);
  } else if (std::holds_alternative<StartupEditor>(*overlay_)) {
    confirm_startup_editor(window, cx);
  } else if (std::holds_alternative<FileFinder>(*overlay_)) {
    confirm_file_finder(0, window, cx);
  }
}

// The finder receives the choice as it is, the history knows only 1, and the rest ignore it.
// Choice 2 in the history therefore ends in confirm_overlay and acts as choice 0.
void Zelta::confirm_overlay_choice(int choice, ui::Window& window, Cx& cx) {
  if (overlay_ && std::holds_alternative<FileFinder>(*overlay_)) return confirm_file_finder(choice, window, cx);
  if (overlay_ && std::holds_alternative<History>(*overlay_) && choice == 1) return confirm_history(1, window, cx);
  confirm_overlay(window, cx);
}

void Zelta::move_overlay_selection(int step, Cx& cx) {
  // A step that changes nothing ends here, which spares a redraw and, in the theme picker, another
  // preview of the same preset.
  if (!overlay_ || !move_selection(*overlay_, step)) return;
  if (std::holds_alternative<ThemePicker>(*overlay_)) {
    RootConfigHost host(*this, cx);
    ::app::preview_preset(host);
  }
  cx.notify();
}

void Zelta::copy_overlay_selection(Cx& cx) {
  if (!overlay_) return;
  const LineEdit* edit = overlay_line_edit(*overlay_);
  if (edit == nullptr) return;
  const auto range = edit->selection_range();
  if (!range) return;
  // The range is used as byte offsets, whereas cursor and anchor count characters: a lone "é" ends
  // at byte 2 but at character 1.
  cx.app().write_clipboard(ui::ClipboardItem::text(edit->text.substr(range->begin, range->end - range->begin)));
}

void Zelta::paste_into_overlay(Cx& cx) {
  if (!overlay_) return;
  const std::optional<ui::ClipboardItem> item = cx.app().read_clipboard();
  if (!item || !item->has_text()) return;
  LineEdit* edit = overlay_line_edit(*overlay_);
  if (edit == nullptr) return;
  edit->insert(item->joined_text());
  refresh_overlay_results(cx);
  cx.notify();
}

void Zelta::select_all_in_overlay(Cx& cx) {
  if (!overlay_) return;
  LineEdit* edit = overlay_line_edit(*overlay_);
  if (edit == nullptr) return;
  edit->anchor = 0;
  edit->cursor = unicode::character_count(edit->text);
  cx.notify();
}

// Only these three kinds derive a list from their text field; for the others a change of text
// needs nothing more than the redraw their callers request.
void Zelta::refresh_overlay_results(Cx& cx) {
  if (!overlay_) return;
  if (std::holds_alternative<Palette>(*overlay_)) return refresh_palette_results(cx);
  if (std::holds_alternative<History>(*overlay_)) return refresh_history_results(cx);
  if (std::holds_alternative<FileFinder>(*overlay_)) return refresh_finder_results(cx);
}

// Offers the key to one handler after another: the yes/no question, the on-exit cycling, cut, and
// finally the text field. The question swallows each key it is given, even those it has no answer
// for. Elsewhere a key nobody takes keeps propagating.
void Zelta::on_overlay_key(const ui::KeyDownEvent& event, Cx& cx) {
  if (!overlay_) return;
  const ui::Keystroke& key = event.keystroke;
  const ui::Modifiers& m = key.modifiers;
  // Shift is left out on purpose, so Shift+Tab still counts as plain and m.shift can choose the
  // direction of the cycle.
  const bool plain = !m.control && !m.alt && !m.platform && !m.function;
  ui::Window* window = cx.app().window(window_id_);
  if (std::holds_alternative<Confirm>(*overlay_)) {
    cx.app().stop_propagation();
    if (!plain || window == nullptr) return;
    if (key.key == "n") {
      dismiss_overlay(*window, cx);
    } else if (key.key == "y") {
      dismiss_overlay(*window, cx);
      close_other_panes(*window, cx);
    }
    return;
  }
  // Tab cycles the on-exit choice and Shift+Tab cycles it back; Tab with
  // any other modifier is left to the bindings.
  if (key.key == "tab" && plain) {
    const auto cycle = [&m](OnExit on_exit) { return m.shift ? previous_on_exit(on_exit) : next_on_exit(on_exit); };
    if (auto* prompt = std::get_if<StartupCommand>(&*overlay_)) {
      prompt->on_exit = cycle(prompt->on_exit);
      cx.app().stop_propagation();
      cx.notify();
      return;
    }
    if (auto* editor = std::get_if<StartupEditor>(&*overlay_)) {
      // Without a row to change, Tab is still swallowed.
      if (editor->selected < editor->rows.size())
        editor->rows[editor->selected].on_exit = cycle(editor->rows[editor->selected].on_exit);
      cx.app().stop_propagation();
      cx.notify();
      return;
    }
  }
  if (key.key == "x" && ((m.control && m.shift) || m.platform)) {
    copy_overlay_selection(cx);
    // Inserting nothing replaces the selected text with nothing, so the copy has to come first.
    if (LineEdit* edit = overlay_line_edit(*overlay_)) edit->insert("");
    cx.app().stop_propagation();
    refresh_overlay_results(cx);
    cx.notify();
    return;
  }
  LineEdit* edit = overlay_line_edit(*overlay_);
  if (edit == nullptr) return;
  const std::string before = edit->text;
  if (!edit->handle_key(key)) return;
  cx.app().stop_propagation();
  // A refresh puts the selection back on the first row; keys that only move
  // the caret or the field's selection leave the list as the user left it.
  if (edit->text != before) refresh_overlay_results(cx);
  cx.notify();
}

void Zelta::hover_overlay_row(std::size_t kind, std::size_t row, Cx& cx) {
  // The listener carries the kind it was built for; an event that arrives after the overlay has
  // changed is dropped here.
  if (!overlay_ || overlay_->index() != kind) return;
  std::visit(
      [&](auto& o) {
        if constexpr (requires { o.scroll; }) {
          // Move events keep coming while the pointer stays on one row, and without this check
          // each would preview the theme again.
          if (o.selected == row) return;
          o.selected = row;
          if constexpr (std::is_same_v<std::decay_t<decltype(o)>, ThemePicker>) {
            RootConfigHost host(*this, cx);
            ::app::preview_preset(host);
          }
          cx.notify();
        }
      },
      *overlay_);
}

// A press selects the row and, in the palette, history, finder and theme picker, confirms it at
// once. In the startup editor it only moves the editing to that row.
void Zelta::press_overlay_row(std::size_t kind, std::size_t row, ui::Modifiers modifiers, ui::Window& window,
                              Cx& cx) {
  if (!overlay_ || overlay_->index() != kind) return;
  if (auto* palette = std::get_if<Palette>(&*overlay_)) {
    palette->selected = row;
    return run_palette_selection(window, cx);
  }
  if (auto* history = std::get_if<History>(&*overlay_)) {
    history->selected = row;
    return confirm_history(modifiers.control ? 1 : 0, window, cx);
  }
  if (auto* picker = std::get_if<ThemePicker>(&*overlay_)) {
    if (row >= config::PRESET_NAMES.size()) return;
    picker->selected = row;
    RootConfigHost host(*this, cx);
    ::app::apply_theme_to_config(host);
    return;
  }
  if (auto* editor = std::get_if<StartupEditor>(&*overlay_)) {
    editor->selected = row;
    cx.notify();
    return;
  }
  if (auto* finder = std::get_if<FileFinder>(&*overlay_)) {
    finder->selected = row;
    // Same numbers as the keyboard's choices: Ctrl gives 1, Alt gives 2, and Ctrl wins when both
    // are held.
    return confirm_file_finder(modifiers.control ? 1 : modifiers.alt ? 2 : 0, window, cx);
  }
  std::visit(
      [&](auto& o) {
        if constexpr (requires { o.scroll; }) o.selected = row;
      },
      *overlay_);
  cx.notify();
}

void Zelta::press_overlay_input(const ui::TextLayout& layout, ui::Point at, bool shift, Cx& cx) {
  LineEdit* edit = overlay_ ? overlay_line_edit(*overlay_) : nullptr;
  if (edit == nullptr) return;
  const std::size_t byte = layout.closest_index_for_point(at);
  if (shift) {
    if (!edit->anchor) edit->anchor = edit->cursor;
  } else {
    edit->anchor.reset();
  }
  // The layout measures the text as drawn, where invisible characters are written out, so its byte
  // must be mapped back to a character of the real text.
  edit->cursor = line_edit::shown_field(*edit).character_at(byte);
  cx.notify();
}

void Zelta::drag_overlay_input(const ui::TextLayout& layout, ui::Point at, Cx& cx) {
  LineEdit* edit = overlay_ ? overlay_line_edit(*overlay_) : nullptr;
  if (edit == nullptr) return;
  const std::size_t byte = layout.closest_index_for_point(at);
  // The press left no anchor, so the first move pins it at the pressed spot before the cursor
  // leaves; later moves only shift the cursor.
  if (!edit->anchor) edit->anchor = edit->cursor;
  edit->cursor = line_edit::shown_field(*edit).character_at(byte);
  cx.notify();
}

void Zelta::open_theme_picker(ui::Window& window, Cx& cx) {
  // The palette has to close first, or current_focus_target would be asked while the overlay still
  // holds the focus.
  if (overlay_ && std::holds_alternative<Palette>(*overlay_)) dismiss_overlay(window, cx);
  ThemePicker picker;
  picker.restore_focus = current_focus_target(window);
  picker.saved_theme = theme_;
  picker.selected = preset_index(theme_->name);
  picker.scroll = scroll_for(picker.selected);
  show_overlay(std::move(picker), window, cx);
}

void Zelta::open_about(ui::Window& window, Cx& cx) {
  dismiss_overlay(window, cx);
  show_overlay(About{current_focus_target(window)}, window, cx);
}

// Only the number is kept, for the message. The panes to close are worked out by close_other_panes
// when the answer is yes.
void Zelta::confirm_close_other_panes(std::size_t others, ui::Window& window, Cx& cx) {
  show_overlay(Confirm{current_focus_target(window), fmt::format("Close the other {} panes in this tab?", others)},
               window, cx);
}

}  // namespace zelta::app
