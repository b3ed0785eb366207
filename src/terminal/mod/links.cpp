/*
 * Finds what lies under a cell of the grid, a link, a path or a copy block, and carries out a
 * click on it or marks it as hovered. Lookups read the terminal under its lock and take copies
 * out, so resolving text against the file system happens after the lock is released. Opening a
 * path or showing a notice leaves as an event from the pane. Hovering with control held uses the
 * lookup for click targets, and the span and label it stores change together.
 */
#include "terminal/mod/links.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "os/cache_dir.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

// Follows symbolic links, so a link to a directory counts as one; a path that cannot be read
// counts as none.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<click::ResolvedTarget> resolve_click_target(TerminalPane& pane, std::uint64_t column, int line,
                                                          ui::Instant now) {
  if (!pane.pty) return std::nullopt;
  click::RowReading reading =
      pane.pty->term().with_lock([&](vt::Term& t) { return click::read_click_row(t, column, line); });
  // A link carried by the cell wins over anything its text looks like, and a refused one ends the
  // search instead of falling back to the text.
  if (reading.link) return reading.link;
  if (reading.link_refused || reading.chars.empty()) return std::nullopt;
  const auto home = os::home_dir();
  const click::PathBases bases{pane.cwd, pane.git_root, pane.tree_root,
                               home ? std::optional<std::string>(home->string()) : std::nullopt};
  return click::resolve_text_target(reading.chars, column, bases, [&](const std::string& path) {
    return click::path_exists_cached(pane.path_cache, path, now);
  });
}

void open_click_target(TerminalPane& pane, const click::ClickTarget& target, ui::Context<TerminalPane>& cx) {
  (void)pane;
  if (const auto* url = std::get_if<click::UrlTarget>(&target)) {
    if (auto why = cx.app().open_url(url->text))
      cx.emit(TerminalEvent{terminal_event::Notice{ui::open_url_failure_text(url->text, *why)}});
    return;
  }
  const auto& path = std::get<click::PathTarget>(target);
  if (is_directory(path.path)) {
    cx.emit(TerminalEvent{terminal_event::RevealInTree{path.path}});
    return;
  }
  cx.emit(TerminalEvent{terminal_event::OpenPath{path.line, path.column, path.path}});
}

std::optional<std::string> copy_block_at(const TerminalPane& pane, std::uint64_t column, int line) {
  if (pane.copy_blocks.empty() || !pane.pty) return std::nullopt;
  const std::optional<std::string> uri = pane.pty->term().with_lock([&](vt::Term& t) -> std::optional<std::string> {
    // Checked before the row is touched, and the column while still unsigned, so that a huge value
    // cannot wrap in the cast to int.
    if (!click::line_in_range(t, line) || column >= static_cast<std::uint64_t>(t.cols())) return std::nullopt;
    const vt::CellExtra* extra = t.row(line).extra(static_cast<int>(column));
    if (extra == nullptr || !extra->hyperlink) return std::nullopt;
    return extra->hyperlink->uri;
  });
  if (!uri) return std::nullopt;
  const std::optional<std::uint64_t> index = click::copy_link_index(*uri);
  // The index comes from terminal contents, so it may name no block: with 3 blocks, index 3 yields
  // nothing.
  if (!index || *index >= pane.copy_blocks.size()) return std::nullopt;
  return pane.copy_blocks[*index];
}

void copy_block_click(TerminalPane&, const std::string& block, ui::Context<TerminalPane>& cx) {
  cx.app().write_clipboard(ui::ClipboardItem::text(block));
  cx.emit(TerminalEvent{terminal_event::Notice{click::copied_lines_notice(block)}});
}

void update_hovered_link(TerminalPane& pane, std::optional<std::pair<std::uint64_t, std::uint64_t>> cell, bool control,
                         ui::Context<TerminalPane>& cx) {
  // Both stay empty without a cell or a layout, which clears an earlier hover below.
  std::optional<LinkSpan> span;
  std::optional<std::string> label;
  if (cell && pane.grid_layout) {
    const auto [col, row] = *cell;
    // Signed, since scrolled-back rows lie below zero: row 2 at offset 5 is line -3.
    const int line = static_cast<int>(row) - static_cast<int>(pane.grid_layout->display_offset);
    if (control) {
      if (auto found = resolve_click_target(pane, col, line, cx.app().now())) {
        span = LinkSpan{row, found->first_col, found->end_col};
        if (const auto* url = std::get_if<click::UrlTarget>(&found->target)) label = url->text;
      }
    } else if (pane.pty && copy_block_at(pane, col, line)) {
      span = pane.pty->term().with_lock([&](vt::Term& t) -> std::optional<LinkSpan> {
        // The lock was released after copy_block_at, so the line may be gone by now.
        if (!click::line_in_range(t, line)) return std::nullopt;
        const vt::Row& r = t.row(line);
        const int c = static_cast<int>(col);
        const vt::CellExtra* extra = r.extra(c);
        const vt::Hyperlink* link = extra != nullptr ? extra->hyperlink.get() : nullptr;
        // Widens both ways over cells of the same link; the end is exclusive. A link on cells 4 to
        // 9 gives 4 and 10.
        int first = c;
        while (first > 0 && click::same_hyperlink(r, link, first - 1)) --first;
        int end = c + 1;
        while (end < r.cols() && click::same_hyperlink(r, link, end)) ++end;
        return LinkSpan{row, static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
      });
    }
  }
  // Two absent spans count as equal.
  const bool same_span =
      span.has_value() == pane.hovered_link.has_value() &&
      (!span || (span->row == pane.hovered_link->row && span->first_col == pane.hovered_link->first_col &&
                 span->end_col == pane.hovered_link->end_col));
  if (same_span && label == pane.hover_label) return;
  pane.hovered_link = span;
  pane.hover_label = std::move(label);
  cx.notify();
}

void on_terminal_hover(TerminalPane& pane, const bool& hovered, ui::Window&, ui::Context<TerminalPane>& cx) {
  if (hovered || !pane.hovered_link) return;
  pane.hovered_link.reset();
  pane.hover_label.reset();
  cx.notify();
}

}  // namespace zelta::terminal
