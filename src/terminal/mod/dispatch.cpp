#include "terminal/mod/dispatch.hpp"

#include <type_traits>
#include <variant>

#include "terminal/element/cell_colors.hpp"
#include "terminal/mod/timers.hpp"

namespace zelta::terminal {
namespace {

constexpr std::string_view core_device_attributes = "\x1b[?6c";
constexpr std::string_view image_device_attributes = "\x1b[?62;4;22c";

void set_title(TerminalPane& pane, std::string title, ui::Context<TerminalPane>& cx) {
  pane.title = std::move(title);
  cx.emit(TerminalEvent{terminal_event::TitleChanged{}});
  cx.notify();
}

// Replies to the shell are dropped once its child is gone.
void reply(TerminalPane& pane, std::string bytes) {
  if (pane.pty) send_input(*pane.pty, std::move(bytes));
}

void on_core_event(TerminalPane& pane, vt::Event& event, ui::Context<TerminalPane>& cx) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, vt::TitleSet>) {
          set_title(pane, std::move(e.title), cx);
        } else if constexpr (std::is_same_v<E, vt::TitleReset>) {
          set_title(pane, std::string(default_title), cx);
        } else if constexpr (std::is_same_v<E, vt::ClipboardStore>) {
          // Both the clipboard and the primary selection kinds land in the
          // clipboard.
          cx.app().write_clipboard(ui::ClipboardItem::text(std::move(e.text)));
        } else if constexpr (std::is_same_v<E, vt::ClipboardLoad>) {
          if (!pane.pty) return;
          const auto item = cx.app().read_clipboard();
          reply(pane, e.format(item ? item->joined_text() : std::string()));
        } else if constexpr (std::is_same_v<E, vt::ColorRequest>) {
          if (!pane.pty || !pane.theme) return;
          reply(pane, e.format(requested_color(e.index, *pane.theme)));
        } else if constexpr (std::is_same_v<E, vt::PtyWrite>) {
          if (!pane.pty) return;
          const bool images = pane.config && pane.config->images.enabled;
          reply(pane, rewrite_device_attributes(std::move(e.bytes), images));
        } else if constexpr (std::is_same_v<E, vt::CursorBlinkingChange>) {
          pane.cursor_visible = true;
          cx.notify();
        } else if constexpr (std::is_same_v<E, vt::Wakeup>) {
          on_wakeup(pane, cx);
        } else if constexpr (std::is_same_v<E, vt::Exit>) {
          pane.pty.reset();  // ends the PTY thread's side without waiting
          cx.notify();
        } else {
          // Text-area size requests are answered on the PTY thread; the
          // mouse cursor and the bell need no pane state here.
        }
      },
      event);
}

void on_child_exit(TerminalPane& pane, ChildExit e, ui::Context<TerminalPane>& cx) {
  const std::optional<std::int32_t> code = exit_code_of(e.wait_status);
  pane.exit_state = ExitState::exited(code);
  cx.emit(TerminalEvent{terminal_event::ChildExited{code}});
  cx.notify();
}

}  // namespace

std::optional<std::int32_t> exit_code_of(int wait_status) {
  if ((wait_status & 0x7f) != 0) return std::nullopt;
  return (wait_status >> 8) & 0xff;
}

std::string rewrite_device_attributes(std::string bytes, bool images_enabled) {
  if (images_enabled && bytes == core_device_attributes) return std::string(image_device_attributes);
  return bytes;
}

vt::Rgb requested_color(std::size_t index, const config::Theme& theme) {
  if (index < 256) return to_rgb8_rounded(indexed_color(static_cast<std::uint8_t>(index), theme));
  switch (index) {
    case 257: return to_rgb8_rounded(theme.background);
    case 258: return to_rgb8_rounded(theme.cursor);
    default: return to_rgb8_rounded(theme.foreground);
  }
}

void handle_terminal_event(TerminalPane& pane, std::vector<PaneMsg> batch,
                           ui::Context<TerminalPane>& cx) {
  for (PaneMsg& msg : batch) {
    auto& term = std::get<pane_msg::Term>(msg);
    if (auto* core = std::get_if<vt::Event>(&term.event)) {
      on_core_event(pane, *core, cx);
    } else {
      on_child_exit(pane, std::get<ChildExit>(term.event), cx);
    }
  }
}

}  // namespace zelta::terminal
