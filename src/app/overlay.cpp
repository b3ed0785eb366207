/*
 * Dispatches on the kind of overlay held in the ModalOverlay variant, so callers can reach its
 * focus target, its text field or its selection without knowing which kind is open. The visitors
 * name the kinds that differ and let a generic case take the rest. Nothing is kept between calls:
 * selection and scroll live in the overlay record and are changed in place. The remaining
 * functions cycle and name exit choices, build footer hints and look up a preset's row.
 */
#include "app/overlay.hpp"

#include <type_traits>

#include "config/theme/presets.hpp"
#include "keymap/resolve/keystroke_text.hpp"

namespace zelta::app::overlays {
namespace {

// Merges several lambdas into one visitor. Overload resolution prefers a lambda naming the exact
// type over a generic `auto&` one, so a kind added to the variant compiles and silently falls into
// the generic case until it gets its own.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The wrapped step, then the 12-row window around it.
void step_in_window(std::size_t& selected, std::size_t& scroll, std::size_t n, int step) {
  // `n` must be above zero, as the remainder divides by it. Signed arithmetic lets a step up from
  // row 0 go negative: with 20 rows, -1 % 20 is -1, which becomes 19, and scroll then moves to 8
  // so that rows 8 to 19 show.
  const auto count = static_cast<long long>(n);
  long long next = (static_cast<long long>(selected) + step) % count;
  if (next < 0) next += count;
  selected = static_cast<std::size_t>(next);
  if (selected < scroll) scroll = selected;
  if (selected >= scroll + visible_rows) scroll = selected - (visible_rows - 1);
}

}  // namespace

const FocusTarget& restore_focus(const ModalOverlay& overlay) {
  return std::visit([](const auto& o) -> const FocusTarget& { return o.restore_focus; }, overlay);
}

LineEdit* overlay_line_edit(ModalOverlay& overlay) {
  return std::visit(Overloaded{
                        [](Palette& o) -> LineEdit* { return &o.query; },
                        [](History& o) -> LineEdit* { return &o.query; },
                        [](FileFinder& o) -> LineEdit* { return &o.query; },
                        [](Prompt& o) -> LineEdit* { return &o.input; },
                        [](StartupCommand& o) -> LineEdit* { return &o.input; },
                        [](StartupEditor& o) -> LineEdit* {
                          // The pointer leads into `rows`, so it lasts only until that vector
                          // reallocates or the overlay is replaced.
                          return o.selected < o.rows.size() ? &o.rows[o.selected].command : nullptr;
                        },
                        [](auto&) -> LineEdit* { return nullptr; },
                    },
                    overlay);
}

const LineEdit* overlay_line_edit(const ModalOverlay& overlay) {
  return overlay_line_edit(const_cast<ModalOverlay&>(overlay));
}

bool move_selection(ModalOverlay& overlay, int step) {
  return std::visit(Overloaded{
                        [&](Palette& o) { return o.items.empty() ? false : (step_in_window(o.selected, o.scroll, o.items.size(), step), true); },
                        [&](History& o) { return o.results.empty() ? false : (step_in_window(o.selected, o.scroll, o.results.size(), step), true); },
                        [&](FileFinder& o) { return o.results.empty() ? false : (step_in_window(o.selected, o.scroll, o.results.size(), step), true); },
                        [&](ThemePicker& o) {
                          step_in_window(o.selected, o.scroll, config::PRESET_NAMES.size(), step);
                          return true;
                        },
                        [&](StartupEditor& o) {
                          if (o.rows.empty()) return false;
                          // Every row is drawn: the window is the whole list.
                          std::size_t whole = 0;
                          const std::size_t n = o.rows.size();
                          // The scroll computed into `whole` is discarded; only `selected` matters
                          // here.
                          step_in_window(o.selected, whole, n, step);
                          return true;
                        },
                        [](auto&) { return false; },
                    },
                    overlay);
}

OnExit next_on_exit(OnExit on_exit) {
  switch (on_exit) {
    case OnExit::Shell: return OnExit::Close;
    case OnExit::Close: return OnExit::Restart;
    case OnExit::Restart: return OnExit::Shell;
  }
  return OnExit::Shell;
}

// Exact inverse of next_on_exit; change the two together.
OnExit previous_on_exit(OnExit on_exit) {
  switch (on_exit) {
    case OnExit::Shell: return OnExit::Restart;
    case OnExit::Close: return OnExit::Shell;
    case OnExit::Restart: return OnExit::Close;
  }
  return OnExit::Shell;
}

std::string_view on_exit_name(OnExit on_exit) {
  switch (on_exit) {
    case OnExit::Shell: return "shell";
    case OnExit::Close: return "close";
    case OnExit::Restart: return "restart";
  }
  return "shell";
}

std::string format_key_hints(const keymap::ResolvedKeymap& keymap, std::span<const KeyHint> hints) {
  std::string out;
  for (const auto& [action, label] : hints) {
    const keymap::ResolvedBinding* binding = keymap.hint_binding(action);
    if (binding == nullptr) continue;
    out += keymap::format_keystrokes(binding->keystrokes);
    out += ' ';
    out += label;
    out += " \u00b7 ";
  }
  return out;
}

std::size_t preset_index(std::string_view name) {
  for (std::size_t i = 0; i < config::PRESET_NAMES.size(); ++i)
    if (config::PRESET_NAMES[i] == name) return i;
  return 0;
}

}  // namespace zelta::app::overlays
