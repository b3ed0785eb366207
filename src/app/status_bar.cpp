// The status bar's segments and their element, the automatic tab title, the
// ssh host patterns and the chrome's colour blend. UI thread only.

#include "app/status_bar.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/chrome.hpp"
#include "app/open_path.hpp"
#include "config/theme/parse_color.hpp"
#include "notifications/notify.hpp"
#include "os/cache_dir.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"

namespace zelta::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t bold = 700;
// The widest the workspace chip grows, as a share of the bar.
constexpr float workspace_chip_max_share = 1.0f / 3;
// The widest a running command's label and time grow, as a share of the bar.
constexpr float command_max_share = 0.4f;
// The tab chip sits this close to the workspace chip, as one pair.
constexpr float tab_chip_pull_px = 6;
constexpr char32_t folder_glyph = 0xF07B;

char32_t fold_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

std::u32string folded_characters(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    out.push_back(fold_ascii(d.ch));
    i += d.length;
  }
  return out;
}

// Left to right with one remembered star: on a mismatch the last star takes
// one more character. Linear in practice and never worse than the product
// of the two lengths, both short texts the user wrote or ssh was given.
bool glob_matches(const std::u32string& pattern, const std::u32string& text) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_text = t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

std::string duration_text(ui::Instant from, ui::Instant to) {
  const auto span = to > from ? to - from : ui::Duration{};
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - secs);
  return notifications::format_duration(static_cast<std::uint64_t>(secs.count()),
                                        static_cast<std::uint32_t>(nanos.count()));
}

std::optional<StatusSegment> command_segment(const terminal::CommandLog& log, const config::Theme& theme,
                                             ui::Instant now) {
  using K = StatusSegment::Kind;
  using L = StatusSegment::Look;
  if (const terminal::CommandRecord* running = terminal::running_record(log)) {
    // Written out as the history writes it: a command's invisible
    // characters (a right-to-left override) drew as nothing.
    const std::string time = "  " + duration_text(running->started, running->finished.value_or(now));
    const std::string text = fmt::format(
        "\u27f3 {}{}", unicode::with_stand_ins(terminal::pane_title_from_command(*running), true), time);
    return StatusSegment{K::Command, L::Text, text, theme.ansi[4], time.size()};
  }
  const auto last = std::find_if(log.records.rbegin(), log.records.rend(),
                                 [](const terminal::CommandRecord& r) { return r.finished.has_value(); });
  if (last == log.records.rend() || !last->exit_code || *last->exit_code == 0) return std::nullopt;
  const std::string text =
      fmt::format("\u2717 {} \u00b7 {}", *last->exit_code, duration_text(last->started, *last->finished));
  return StatusSegment{K::Command, L::Text, text, theme.ansi[1]};
}

// `bar`: the bar's colour before window.opacity fades it, which the text
// is kept readable against (ui::legible), pills included.
ui::AnyElement segment_element(const StatusSegment& s, const config::Theme& theme, ui::Hsla bar_text, ui::Hsla bar) {
  using L = StatusSegment::Look;
  auto pill = [&](float alpha) {
    return ui::div().shrink(0).p_y(ui::rems(0.125f)).p_x(ui::rems(0.5f)).rounded(4).bg(s.color.with_alpha(alpha));
  };
  auto on_tint = [&](float alpha) {
    return ui::legible(s.color, ui::blend(bar, s.color, alpha), config::text_contrast);
  };
  switch (s.look) {
    case L::Chip: {
      auto chip = pill(0.16f).text_color(on_tint(0.16f));
      if (s.kind == StatusSegment::Kind::Tab) chip = std::move(chip).ml(ui::px(-tab_chip_pull_px));
      // A workspace may be named at any length; a whole long name pushed
      // the tab chip, the directory and the rest out of the window.
      if (s.kind == StatusSegment::Kind::Workspace)
        return std::move(chip)
            .max_w(ui::relative(workspace_chip_max_share))
            .min_w(ui::px(0))
            .overflow_hidden()
            .child(ui::div().shrink(1).min_w(ui::px(0)).overflow_hidden().child(ui::text(s.text).truncate()));
      return std::move(chip).child(ui::text(s.text));
    }
    case L::TintedPill:
      return pill(0.18f).text_color(on_tint(0.18f)).child(ui::text(s.text));
    case L::SolidPill:
      return pill(1.0f)
          .bg(s.color)
          .text_color(ui::legible(theme.background, s.color, config::text_contrast))
          .font_weight(bold)
          .child(ui::text(s.text));
    case L::Text: {
      // A long command line gives way before the directory and the branch,
      // cut at a share of the bar; its running time stays whole.
      if (s.kind == StatusSegment::Kind::Command) {
        const std::size_t cut = s.text.size() - std::min(s.whole_tail, s.text.size());
        return ui::div()
            .flex_row()
            .shrink(1)
            .min_w(ui::px(0))
            .max_w(ui::relative(command_max_share))
            .overflow_hidden()
            .text_color(on_tint(0))
            .child(ui::div().shrink(1).min_w(ui::px(0)).overflow_hidden().child(ui::text(s.text.substr(0, cut)).truncate()))
            .child(ui::div().shrink(0).child(ui::text(s.text.substr(cut))));
      }
      auto box = ui::div().text_color(on_tint(0));
      // The git text gives way first when the bar is too narrow.
      box = s.kind == StatusSegment::Kind::Git ? std::move(box).shrink(1).min_w(ui::px(0)).overflow_hidden()
                                               : std::move(box).shrink(0);
      return std::move(box).child(ui::text(s.text).truncate());
    }
    case L::Directory:
      return ui::div()
          .flex_row()
          .items(ui::Align::Center)
          .gap(ui::rems(0.25f))
          .shrink(1)
          .min_w(ui::px(0))
          .overflow_hidden()
          .child(ui::div().shrink(0).text_color(on_tint(0)).child(ui::text(unicode::to_utf8(folder_glyph))))
          .child(ui::div().shrink(1).min_w(ui::px(0)).text_color(bar_text).child(ui::text(s.text).truncate()));
    case L::Spacer:
      break;
  }
  return ui::div().id("status-spacer").grow(1).shrink(1).min_w(ui::px(0));
}

}  // namespace

std::optional<std::string> match_ssh_host(const std::vector<config::SshHost>& hosts, std::string_view host) {
  const std::u32string text = folded_characters(host);
  for (const config::SshHost& entry : hosts)
    if (glob_matches(folded_characters(entry.match), text)) return entry.accent;
  return std::nullopt;
}

namespace {

std::string raw_display_title(const Zelta& root, const Tab& tab, ui::App& app) {
  if (tab.title) return *tab.title;
  const auto entity = root.pane(tab.focused);
  if (!entity) return "shell";
  const terminal::TerminalPane& pane = entity->read(app);
  if (pane.foreground && !pane.foreground->name.empty() && !os::is_shell_name(pane.foreground->name)) {
    if (pane.foreground->ssh_host) return "ssh " + *pane.foreground->ssh_host;
    return pane.foreground->name;
  }
  if (!pane.cwd) return "shell";
  const fs::path cwd(*pane.cwd);
  if (tilde_path(cwd, os::home_dir()) == "~") return "~";
  std::string last;
  for (const fs::path& part : cwd)
    if (!part.empty() && part != cwd.root_directory() && part != cwd.root_name()) last = part.string();
  return last.empty() ? "/" : unicode::to_valid_utf8(last);
}

}  // namespace

std::string pane_display_title(const Zelta& root, const Tab& tab, ui::App& app) {
  return chrome_text(raw_display_title(root, tab, app));
}

std::vector<StatusSegment> status_segments(const Zelta& root, const std::optional<GitSummary>& git, ui::App& app) {
  using K = StatusSegment::Kind;
  using L = StatusSegment::Look;
  const config::Theme& theme = *root.theme();
  const config::Config& config = *root.config();
  const Workspace& workspace = root.workspaces().at(root.active_workspace());
  const Tab& tab = root.active_tab();
  const terminal::TerminalPane& pane = root.active_pane().read(app);
  std::vector<StatusSegment> out;

  // A name read back from the workspaces file may hold any character.
  out.push_back({K::Workspace, L::Chip, chrome_text(workspace.name), theme.ansi[4]});
  out.push_back({K::Tab, L::Chip,
                 config.status_bar.tab == config::StatusBarTab::Name
                     ? pane_display_title(root, tab, app)
                     : fmt::format("{}/{}", workspace.active_tab + 1, workspace.tabs.size()),
                 theme.ansi[6]});
  out.push_back({K::Directory, L::Directory,
                 pane.cwd ? chrome_text(tilde_path(*pane.cwd, os::home_dir())) : std::string(),
                 theme.ansi[4]});
  if (tab.broadcast) out.push_back({K::Broadcast, L::SolidPill, "\u21f6 BROADCAST", theme.ansi[1]});
  if (tab.zoomed)
    out.push_back({K::Zoom, L::TintedPill,
                   fmt::format("\u2922 zoom \u00b7 {} panes", panes::leaves_in_order(tab.layout).size()),
                   theme.ansi[3]});
  static constexpr std::string_view copy_labels[] = {"COPY", "VISUAL", "V-LINE", "V-BLOCK"};
  if (const std::uint8_t kind = terminal::copy_mode_kind(pane); kind < std::size(copy_labels))
    out.push_back({K::CopyMode, L::SolidPill, std::string(copy_labels[kind]), theme.ansi[3]});
  if (pane.foreground && pane.foreground->name == "ssh" && pane.foreground->ssh_host) {
    ui::Hsla accent = theme.ansi[5];
    if (const auto text = match_ssh_host(config.ssh.hosts, *pane.foreground->ssh_host))
      if (auto parsed = config::parse_color(*text); parsed.ok()) accent = parsed.value();
    out.push_back({K::Ssh, L::TintedPill, "ssh: " + *pane.foreground->ssh_host, accent});
  }
  if (auto command = command_segment(pane.command_log, theme, app.now())) out.push_back(std::move(*command));
  out.push_back({K::Spacer, L::Spacer, {}, {}});
  if (git) {
    out.push_back({K::Git, L::Text, tree::git_summary_text(*git), git->dirty ? theme.ansi[3] : theme.ansi[2]});
  }
  return out;
}

ui::AnyElement render_status_bar(const Zelta& root, ui::Window&, Zelta::Cx& cx) {
  const config::Theme& theme = *root.theme();
  const config::Config& config = *root.config();
  const ui::Hsla surface = config::bar_surface(theme);
  const ui::Hsla background = surface.with_alpha(theme.background.a * config.window.chrome_opacity());
  const ui::Hsla bar_text = ui::legible(blend(theme.foreground, theme.background, 0.35f), surface, config::text_contrast);
  const bool top = config.status_bar.position == config::StatusBarPosition::Top;
  auto bar = ui::div()
                 .id("status-bar")
                 .flex_row()
                 .items(ui::Align::Center)
                 .gap(ui::rems(0.75f))
                 .h(ui::px(status_bar_height_px))
                 .w_full()
                 .shrink(0)
                 .p_x(ui::rems(0.75f))
                 .overflow_hidden()
                 .bg(background)
                 .text_size(12)
                 .text_color(bar_text);
  if (top) bar = std::move(bar).pl(ui::px(status_bar_menu_room_px));
  for (const StatusSegment& s : status_segments(root, root.git_summary(), cx.app()))
    bar = std::move(bar).child(segment_element(s, theme, bar_text, surface));
  return bar;
}

}  // namespace zelta::app
