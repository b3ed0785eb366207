#include "terminal/mod/input_ops.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <variant>

#include "os/proc_info.hpp"
#include "os/shell_quote.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/pane_images.hpp"
#include "terminal/mod/search.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/utf8.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7f && ch <= 0x9f); }

// `path` relative to `base` when `base` is a prefix of it component by
// component ("." when equal); absent otherwise.
std::optional<std::string> relative_under(const std::string& path, const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  const fs::path b(base);
  auto pi = p.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi) {
    // "/a/b/" ends in an empty component: the same directory as "/a/b".
    if (bi->empty() && std::next(bi) == b.end()) break;
    if (pi == p.end() || *pi != *bi) return std::nullopt;
    ++pi;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi) {
    if (!pi->empty()) rest /= *pi;
  }
  return rest.empty() ? std::string(".") : rest.string();
}

void scroll_to_bottom(const PtyHandle& pty) {
  pty.term().with_lock([](vt::Term& t) {
    if (t.display_offset() > 0) t.scroll_display({vt::Scroll::Kind::Bottom});
  });
}

// Control characters other than tab and the line ends. ESC could end a
// bracketed paste or send sequences of its own; the others act through the
// pseudo-terminal whatever the shell asked for: ^C, ^Z and ^\ become signals
// that cancel the shell's paste, so the lines after them ran as typed, and
// ^S stops all output. A program can put any of them on the clipboard.
bool dropped_from_paste(unsigned char ch) {
  return (ch < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') || ch == 0x7f;
}

}  // namespace

std::string paste_bytes(std::string_view text, bool bracketed) {
  std::string out;
  out.reserve(text.size() + (bracketed ? 12 : 0));
  if (bracketed) out += "\x1b[200~";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (dropped_from_paste(static_cast<unsigned char>(ch))) continue;
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (ch == '\n') {
      out += '\r';
    } else {
      out += ch;
    }
  }
  if (bracketed) out += "\x1b[201~";
  return out;
}

std::optional<std::string> prompt_path_text(std::string_view path, const std::optional<std::string>& cwd,
                                            bool absolute) {
  const std::string text = unicode::to_valid_utf8(path);
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    if (is_control(d.ch)) return std::nullopt;
    pos += d.length;
  }
  std::optional<std::string> relative;
  if (!absolute && cwd) relative = relative_under(text, *cwd);
  return os::quote_path_for_prompt(relative ? *relative : text);
}

bool shell_in_foreground(const TerminalPane& pane) {
  if (!has_live_child(pane)) return false;
  const int master = pane.pty->master_fd();
  if (const std::optional<pid_t> group = os::foreground_process_group(master); group && *group != pane.pty->pid())
    return false;
  const std::optional<os::ForegroundProcess> foreground = os::read_process_info(master);
  return !foreground || os::is_shell_name(foreground->name);
}

void write_to_pty(TerminalPane& pane, std::string_view bytes) {
  if (!pane.pty) return;
  send_user_input(pane, std::string(bytes));
  scroll_to_bottom(*pane.pty);
}

void report_focus(TerminalPane& pane, bool focused) {
  const std::optional<bool> before = std::exchange(pane.had_focus, focused);
  if (!before || *before == focused || !pane.pty) return;
  const bool wanted = pane.pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::FocusInOut); });
  if (wanted) send_input(*pane.pty, focused ? "\x1b[I" : "\x1b[O");
}

std::optional<std::string> paste_here(TerminalPane& pane, std::string_view text) {
  if (copy_mode_kind(pane) != copy_mode_off || !pane.pty) return std::nullopt;
  const bool bracketed = pane.pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); });
  std::string bytes = paste_bytes(text, bracketed);
  if (!hold_paste(pane, text)) send_user_input(pane, bytes);
  scroll_to_bottom(*pane.pty);
  return bytes;
}

void paste_text(TerminalPane& pane, std::string_view text, ui::Context<TerminalPane>& cx) {
  std::optional<std::string> bytes = paste_here(pane, text);
  if (!bytes) return;
  if (pane.broadcast) cx.emit(TerminalEvent{terminal_event::BroadcastInput{std::move(*bytes), std::string(text)}});
  cx.notify();
}

void on_terminal_paste(TerminalPane& pane, const zelta::Paste&, ui::Window&, ui::Context<TerminalPane>& cx) {
  const std::optional<ui::ClipboardItem> item = cx.app().read_clipboard();
  if (!item || !item->has_text()) return;
  // With the search bar open the keys are the bar's, and so is a paste.
  if (pane.search) return paste_into_search(pane, item->joined_text(), cx);
  paste_text(pane, item->joined_text(), cx);
}

void insert_path(TerminalPane& pane, std::string_view path, bool absolute, ui::Context<TerminalPane>& cx) {
  const std::optional<std::string> typed = prompt_path_text(path, pane.cwd, absolute);
  if (!typed) {
    cx.emit(TerminalEvent{terminal_event::Notice{std::string(control_name_notice)}});
    return;
  }
  if (!pane.pty) return;
  if (shell_in_foreground(pane)) {
    write_to_pty(pane, *typed + " ");
    return;
  }
  // A name chosen by someone else, typed into an editor's normal mode, is a
  // list of commands ("xggdGZZ" empties the file and saves it).
  const bool bracketed = pane.pty->term().with_lock([](vt::Term& t) { return t.mode(vt::Mode::BracketedPaste); });
  if (!bracketed) {
    cx.emit(TerminalEvent{terminal_event::Notice{std::string(busy_insert_notice)}});
    return;
  }
  write_to_pty(pane, paste_bytes(*typed + " ", true));
}

void apply_pane_config(TerminalPane& pane, std::shared_ptr<const config::Config> config,
                       std::shared_ptr<const config::Theme> theme, ui::Context<TerminalPane>& cx) {
  const bool had = pane.config != nullptr;
  const bool term_changed =
      !had || pane.config->cursor != config->cursor || pane.config->shell.scrollback != config->shell.scrollback;
  const bool images_changed = !had || pane.config->images != config->images;
  pane.config = std::move(config);
  pane.theme = std::move(theme);
  pane.line_cache->clear();
  if (term_changed && pane.pty) set_term_options(pane.pty->term(), term_options(*pane.config));
  if (images_changed && pane.pty) send_to_pty_loop(*pane.pty, pty_msg::SetImagesEnabled{pane.config->images.enabled});
  // A lower memory limit takes effect at once.
  if (images_changed) enforce_image_memory(pane, false, cx);
  cx.notify();
}

}  // namespace zelta::terminal
