// Toasts: adding a notice that fades, and a sticky error or keymap warning
// that replaces the last one of its kind, removing one by id, and their
// elements; the update pill and the inactive-window veil laid over the
// window beside them. UI thread only.

#include "app/toasts.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/chrome.hpp"
#include "app/status_bar.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "ui/window.hpp"

namespace zelta::app {

// ---- The root view's toasts ----

void Zelta::push_error_toast(std::string text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  remove_sticky_toasts();
  toasts_.push_back(Toast{std::move(text), next_toast_id_++, true, true});
}

void Zelta::remove_sticky_toasts() {
  std::erase_if(toasts_, [](const Toast& t) { return t.sticky && t.error; });
}

void Zelta::show_keymap_warnings(const keymap::ResolvedKeymap& keymap) {
  std::erase_if(toasts_, [](const Toast& t) { return t.sticky && !t.error; });
  std::optional<std::string> text = keymap::keymap_warning_text(keymap);
  if (!text) return;
  std::fprintf(stderr, "%s\n", text->c_str());
  toasts_.push_back(Toast{std::move(*text), next_toast_id_++, false, true});
}

void Zelta::open_url(std::string_view url, Cx& cx) {
  if (auto why = cx.app().open_url(url)) {
    push_logged_toast(ui::open_url_failure_text(url, *why), true, cx);
  }
}

void Zelta::push_logged_toast(std::string text, bool error, Cx& cx) {
  std::fprintf(stderr, "zelta: %s\n", text.c_str());
  push_toast(std::move(text), error, std::chrono::seconds{8}, cx);
}

void Zelta::push_notice(std::string text, Cx& cx, std::chrono::seconds fade_after) {
  push_toast(std::move(text), false, fade_after, cx);
}

void Zelta::push_toast(std::string text, bool error, std::chrono::seconds fade_after, Cx& cx) {
  const std::uint64_t id = next_toast_id_++;
  toasts_.push_back(Toast{std::move(text), id, error, false});
  // A program can provoke notices faster than they fade: past the cap the
  // oldest one that fades goes early (its fade then finds nothing).
  if (toasts_.size() > max_toasts) {
    const auto oldest = std::find_if(toasts_.begin(), toasts_.end(), [](const Toast& t) { return !t.sticky; });
    toasts_.erase(oldest);
  }
  fade_toast_later(id, fade_after, cx);
}

bool Zelta::remove_toast(std::uint64_t id) {
  return std::erase_if(toasts_, [id](const Toast& t) { return t.id == id; }) != 0;
}

void Zelta::fade_toast_later(std::uint64_t id, std::chrono::seconds after, Cx& cx) {
  cx.spawn([id, after](ui::WeakEntity<Zelta> weak, ui::AsyncApp app) -> ui::Async<> {
      co_await app.timer(after);
      weak.update(app, [id](Zelta& root, Cx& root_cx) {
        if (root.remove_toast(id)) root_cx.notify();
      });
    }).detach();
  cx.notify();
}

// ---- Elements ----

float toast_stack_bottom(bool status_bar_at_bottom) {
  return status_bar_at_bottom ? toast_stack_above_status_bar_px : toast_stack_margin_px;
}

std::string toast_shown_text(std::string_view text, bool on_standard_error) {
  std::size_t end = 0;
  for (std::size_t lines = 0; lines < toast_max_lines - 1; ++lines) {
    end = text.find('\n', end);
    if (end == std::string_view::npos) return std::string(text);
    ++end;
  }
  // Room for the last line itself when it is the only one left.
  const std::size_t rest = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), '\n')) + 1;
  if (rest == 1) return std::string(text);
  return fmt::format("{}\u2026 and {} more lines{}", text.substr(0, end), rest,
                     on_standard_error ? " (all on standard error)" : "");
}

ui::AnyElement render_toast(const Toast& toast, const config::Theme& theme, Zelta::Cx& cx) {
  const ui::Hsla background = toast.error ? theme.ansi[1] : blend(theme.background, theme.foreground, 0.12f);
  const ui::Hsla text = toast.error ? theme.background : theme.foreground;
  const std::uint64_t id = toast.id;
  auto close = ui::div()
                   .id("toast-close", id)
                   .shrink(0)
                   .text_color(blend(text, background, 0.4f))
                   .on_mouse_down(ui::MouseButton::Left,
                                  cx.listener([id](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Zelta::Cx& c) {
                                    c.app().stop_propagation();
                                    if (root.remove_toast(id)) c.notify();
                                  }))
                   .child(ui::text("\u00d7"));
  return ui::div()
      .id("toast", id)
      .flex_row()
      .items(ui::Align::Start)
      .gap(ui::rems(0.5f))
      .p_x(ui::rems(0.75f))
      .p_y(ui::rems(0.25f))
      .max_w(ui::px(toast_max_width_px))
      .rounded(6)
      .bg(background)
      .text_size(12)
      .text_color(text)
      .cursor(ui::CursorStyle::PointingHand)
      .on_mouse_down(ui::MouseButton::Left,
                     cx.listener([id](Zelta& root, const ui::MouseDownEvent&, ui::Window&, Zelta::Cx& c) {
                       if (root.remove_toast(id)) c.notify();
                     }))
      .child(ui::div().grow(1).shrink(1).min_w(ui::px(0)).child(ui::text(toast_shown_text(toast.text, toast.sticky))))
      .child(std::move(close));
}

namespace {

// The toasts laid out as one column in the corner, of which only the newest
// that fit between the corner and `top_` are shown, stacked down into the
// corner: notices arriving faster than they fade would otherwise climb over
// the tab bar. The sticky toasts (an error, the keymap's warnings) are
// shown whatever their age, above the notices that still fit beside them,
// so no burst of notices hides them.
class ToastStack final : public ui::Element {
 public:
  struct Entry {
    ui::AnyElement element;
    bool sticky = false;
  };
  ToastStack(std::vector<Entry> toasts, float top, float bottom)
      : toasts_(std::move(toasts)), top_(top), bottom_(bottom) {}

  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
    std::vector<ui::LayoutId> children;
    for (Entry& t : toasts_) children.push_back(t.element.request_layout(window, app));
    ids_ = children;
    ui::LayoutStyle s;
    s.position = ui::Position::Absolute;
    s.inset.right = ui::px(toast_stack_margin_px);
    s.inset.bottom = ui::px(bottom_);
    s.direction = ui::FlexDirection::Column;
    s.align_items = ui::Align::End;
    s.gap = {ui::px(toast_stack_gap_px), ui::px(toast_stack_gap_px)};
    return window.request_layout(s, std::move(children));
  }

  void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
    window.push_element_id("toasts");
    std::vector<ui::Bounds> laid;
    for (const ui::LayoutId id : ids_) laid.push_back(window.layout_bounds(id));
    const float corner = bounds.bottom();
    // The sticky toasts first (even when they alone are taller than the
    // room), then the notices from the newest back, up to the first that
    // no longer fits.
    shown_.assign(toasts_.size(), false);
    float used = 0;
    for (std::size_t i = 0; i < toasts_.size(); ++i) {
      if (toasts_[i].sticky) {
        shown_[i] = true;
        used += laid[i].size.height + (used > 0 ? toast_stack_gap_px : 0);
      }
    }
    for (std::size_t i = toasts_.size(); i-- > 0;) {
      if (toasts_[i].sticky) continue;
      const float need = laid[i].size.height + (used > 0 ? toast_stack_gap_px : 0);
      if (used + need > corner - top_) break;
      used += need;
      shown_[i] = true;
    }
    // Newest at the bottom, right edges in line, as the column would have
    // put them without the ones left out. An error taller than the room
    // (in a very low window) hangs from the top of the room instead, its
    // first lines and "×" in view.
    float y = std::max(corner, top_ + used);
    for (std::size_t i = toasts_.size(); i-- > 0;) {
      if (!shown_[i]) continue;
      const ui::Point to{bounds.right() - laid[i].size.width, y - laid[i].size.height};
      window.push_element_offset({to.x - laid[i].origin.x, to.y - laid[i].origin.y});
      toasts_[i].element.prepaint(window, app);
      window.pop_element_offset();
      y = to.y - toast_stack_gap_px;
    }
    window.pop_element_id();
  }

  void paint(ui::Bounds, ui::Window& window, ui::App& app) override {
    window.push_element_id("toasts");
    for (std::size_t i = 0; i < toasts_.size(); ++i)
      if (shown_[i]) toasts_[i].element.paint(window, app);
    window.pop_element_id();
  }

 private:
  std::vector<Entry> toasts_;
  float top_, bottom_;
  std::vector<ui::LayoutId> ids_;
  std::vector<bool> shown_;
};

}  // namespace

ui::AnyElement render_toast_stack(const Zelta& root, Zelta::Cx& cx) {
  const bool bar_shown = root.status_bar_visible();
  const bool bar_at_top = bar_shown && root.config()->status_bar.position == config::StatusBarPosition::Top;
  const float top = (bar_at_top ? status_bar_height_px : 0.0f) + (root.tab_bar_visible() ? tab_bar_height : 0.0f) +
                    toast_stack_margin_px;
  std::vector<ToastStack::Entry> toasts;
  for (const Toast& toast : root.toasts()) toasts.push_back({render_toast(toast, *root.theme(), cx), toast.sticky});
  return ToastStack(std::move(toasts), top, toast_stack_bottom(bar_shown && !bar_at_top));
}

std::optional<ui::AnyElement> render_update_pill(const Zelta& root, Zelta::Cx& cx) {
  const auto* offer = std::get_if<update::UpdateAvailable>(&root.update_state());
  if (offer == nullptr) return std::nullopt;
  const config::Theme& theme = *root.theme();
  return ui::div()
      .id("update-available")
      .absolute()
      .top(ui::px(5))
      .right(ui::px(8))
      .p_x(ui::rems(0.75f))
      .p_y(ui::rems(0.125f))
      .rounded(9999)
      .bg(theme.ansi[4])
      .text_size(11)
      .text_color(theme.background)
      .cursor(ui::CursorStyle::PointingHand)
      .on_mouse_down(ui::MouseButton::Left,
                     cx.listener([](Zelta& r, const ui::MouseDownEvent&, ui::Window&, Zelta::Cx& c) {
                       r.install_update(c);
                     }))
      .child(ui::text("\u2191 v" + offer->version + " available \u2014 click for the release"));
}

std::optional<float> inactive_veil_alpha(float inactive_window_opacity) {
  if (!(inactive_window_opacity < 1.0f)) return std::nullopt;
  return 1.0f - std::max(0.05f, inactive_window_opacity);
}

std::optional<ui::AnyElement> render_inactive_veil(const Zelta& root) {
  if (root.window_active()) return std::nullopt;
  const auto alpha = inactive_veil_alpha(root.config()->window.inactive_window_opacity);
  if (!alpha) return std::nullopt;
  return ui::div().id("veil").absolute().inset(ui::px(0)).bg(root.theme()->background.with_alpha(*alpha));
}

}  // namespace zelta::app
