// The root view's markdown pages: a markdown file's preview and What's New,
// each shown by less in a new pane that keeps the page's copy blocks and
// lays the page out again when its width changes. UI thread; the page is
// rendered and written before the pane opens, and a re-flow runs on the
// background executor (terminal/mod/page_reflow.hpp), as does the first
// render of a page restored with a pinned workspace.

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/zelta.hpp"
#include "base/check.hpp"
#include "markdown/page.hpp"
#include "markdown/preview.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/invisible.hpp"

namespace zelta::app {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds page_error_fade{8};
constexpr const char* whats_new_error = "couldn't write the changelog to ~/.cache/zelta";
// Columns of a split preview asked for before the pane was ever laid out.
constexpr std::uint64_t unlaid_split_columns = 40;

// The re-flow of a page pane: the page laid out again in memory (with no
// `write` when it cannot be rendered), or nothing when there is nothing new
// to show; the pane keeps what it has unless it gets a page to write.
// Called on the background executor, one call at a time per pane; copies of
// it share what they capture.
using Reflow = std::function<std::optional<terminal::ReflowedPage>(std::uint64_t)>;

// A page for the pane to take, written into `name` of the cache directory
// when it does; `on_written` then runs too (on the UI thread).
terminal::ReflowedPage page_to_write(std::string name, markdown::PagerText text,
                                     std::function<void()> on_written = {}) {
  // Shared, not copied: the function that writes it is copyable, and a page
  // may be several MB.
  auto bytes = std::make_shared<const std::string>(std::move(text.out));
  return {std::move(text.copy_blocks), [name = std::move(name), bytes, on_written = std::move(on_written)]() mutable {
            if (!bytes || !markdown::write_cache_file(name, *bytes)) return false;
            // Written once: the bytes go, and a large page's memory goes back
            // to the system (it was taken on a thread of the background
            // executor, whose heap would keep it).
            const std::size_t page_bytes = bytes->size();
            bytes.reset();
            markdown::page_dropped(page_bytes);
            if (on_written) on_written();
            return true;
          }};
}

// The width the page already has is not rendered again: the new pane's
// first layout asks for it right after the opener rendered it, and a large
// page took as long again. The pane then keeps its copy blocks and its
// pager's page.
Reflow rerender_preview(std::string source, std::uint64_t opened_cols) {
  // The width of the page in the file: set on the UI thread when the pane
  // takes a page, read by the next render on the background executor.
  auto written = std::make_shared<std::atomic<std::uint64_t>>(opened_cols);
  return [source = std::move(source), written](std::uint64_t cols) -> std::optional<terminal::ReflowedPage> {
    if (cols == written->load()) return std::nullopt;
    std::optional<markdown::PagerText> text = markdown::render_preview_text(source, cols);
    // Told apart from nothing new: a restored preview whose first render
    // fails has no page of its own in its pager, and says why.
    if (!text) return terminal::ReflowedPage{};
    return page_to_write(markdown::preview_file_name(source), std::move(*text),
                         [written, cols] { written->store(cols); });
  };
}

Reflow rerender_whats_new() {
  return [](std::uint64_t cols) -> std::optional<terminal::ReflowedPage> {
    return page_to_write("changelog.txt",
                         markdown::render_for_pager(markdown::whats_new_markdown(markdown::release_notes()), cols));
  };
}

}  // namespace

std::uint64_t preview_page_columns(bool split, std::uint64_t tab_columns,
                                   const std::optional<terminal::GridLayout>& pane_layout, float padding_x) {
  if (!split) return tab_columns;
  if (!pane_layout || !(pane_layout->cell_width > 0)) return unlaid_split_columns;
  const float half = pane_layout->bounds.size.width * 0.5f - 2 * padding_x;
  const float fitted = std::floor(half / pane_layout->cell_width) - 1;
  return fitted > 0 ? static_cast<std::uint64_t>(fitted) : 0;
}

std::string preview_tab_title(const std::string& source) {
  return "preview: " + fs::path(source).filename().string();
}

std::string page_label(const std::optional<std::string>& preview_source) {
  if (!preview_source) return "what's new";
  return "preview " + fs::path(*preview_source).filename().string();
}

std::uint64_t Zelta::pane_columns(ui::App& app) const { return active_pane().read(app).grid.cols; }

void Zelta::push_fading_error(std::string text, Cx& cx) {
  push_toast(std::move(text), true, page_error_fade, cx);
  cx.notify();
}

void Zelta::show_page(const markdown::RenderedPage& page, Reflow reflow, std::string directory, std::string title,
                      bool split, std::optional<std::string> preview_source, bool whats_new, ui::Window& window,
                      Cx& cx) {
  std::string command = markdown::pager_command(page.path);
  const PaneId id = open_in_tab_or_split(command, std::move(directory), std::move(title), split, window, cx);
  auto opened = pane(id);
  base::check(opened.has_value(), "a pane just opened is in the pane map");
  opened->update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
    // The status bar names the page, not the pager's command line with the
    // cache file's path, and the history keeps it out.
    p.own_command = terminal::OwnCommand{std::move(command), page_label(preview_source)};
    p.copy_blocks = page.copy_blocks;
    p.reflow = std::move(reflow);
    p.preview_source = std::move(preview_source);
    p.whats_new = whats_new;
  });
  // The new tab was saved before the pane was marked as a page.
  save_workspaces();
}

void Zelta::show_whats_new(ui::Window& window, Cx& cx) {
  const markdown::PageResult<markdown::RenderedPage> page = markdown::render_whats_new(pane_columns(cx.app()));
  if (!page) return push_fading_error(std::string(whats_new_error) + ": " + page.error(), cx);
  std::string directory = active_pane().read(cx.app()).cwd.value_or(home_or_root());
  show_page(*page, rerender_whats_new(), std::move(directory), "what's new", false, std::nullopt, true, window, cx);
}

std::optional<PaneId> Zelta::whats_new_pane(ui::App& app) const {
  for (const Workspace& workspace : workspaces_)
    for (const Tab& tab : workspace.tabs)
      for (const PaneId id : panes::leaves_in_order(tab.layout))
        if (const auto p = pane(id); p && p->read(app).whats_new) return id;
  return std::nullopt;
}

void Zelta::preview_markdown(const std::string& path, ui::Window& window, Cx& cx) {
  const bool split = config_->markdown.preview_in == config::OpenIn::Split;
  const std::uint64_t cols = preview_page_columns(split, split ? 0 : tab_columns(cx.app()),
                                                  active_pane().read(cx.app()).grid_layout,
                                                  config_->window.padding.x_px());
  const markdown::PageResult<markdown::RenderedPage> page = markdown::render_preview_file(path, cols);
  // The name comes from the disk: its control and invisible characters are
  // written out so it can neither break the toast's line nor read reversed.
  // The reason says whether the file or the cache is at fault (a full disk,
  // a cache folder that cannot be written).
  if (!page)
    return push_fading_error(
        "couldn't render " + unicode::with_stand_ins(path, true) + " for preview: " + page.error(), cx);
  const fs::path source(path);
  std::string directory = source.has_parent_path() ? source.parent_path().string() : new_pane_directory(cx.app());
  show_page(*page, rerender_preview(path, cols), std::move(directory), preview_tab_title(path), split, path, false,
            window, cx);
}

PaneId Zelta::restore_page_pane(const panes::SavedPane& saved, std::string_view page_name, bool renderable,
                                Reflow reflow, const std::string& error, bool whats_new, Cx& cx,
                                std::optional<terminal::MeasuredGrid> grid) {
  bool enterable = true;
  const PaneId id = start_restored_shell(saved, cx, grid, enterable);
  // The page is not rendered here: a large one takes seconds, and every
  // page of the pinned workspaces would hold up the window's first frame.
  // The pager starts on the page file as it stands (a blank one where
  // there is none), and the pane's first layout renders the page in the
  // background and has the pager reload it: a tab never shown renders
  // nothing.
  const std::optional<fs::path> page = renderable ? markdown::page_file_to_show(page_name) : std::nullopt;
  if (!page) {
    push_fading_error(error, cx);
    return id;
  }
  // Shown whether or not startup commands run at this start: the pager is
  // how the page is shown, not a command the user gave the pane.
  const config::Duration timeout = config_->workspaces.startup_timeout;
  panes_.panes.at(id).update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    const std::string command = markdown::pager_command(*page);
    terminal::set_startup_command(p, terminal::StartupCommand{command, panes::OnExit::Close}, pcx);
    terminal::arm_startup_command(p, timeout, pcx);
    p.own_command = terminal::OwnCommand{command, page_label(whats_new ? std::nullopt : saved.preview)};
    p.reflow = std::move(reflow);
    p.page_pending = true;
    p.first_page_error = error;
    if (!whats_new) p.preview_source = saved.preview;
    p.whats_new = whats_new;
  });
  return id;
}

PaneId Zelta::restore_preview_pane(const panes::SavedPane& saved, const std::string& source, Cx& cx,
                                   std::optional<terminal::MeasuredGrid> grid) {
  // Checked now, not when it renders, so that a file gone since shows at
  // the start; the page file has no width yet.
  return restore_page_pane(saved, markdown::preview_file_name(source), markdown::can_preview(source),
                           rerender_preview(source, std::numeric_limits<std::uint64_t>::max()),
                           "couldn't render " + unicode::with_stand_ins(source, true) + " for preview", false, cx,
                           grid);
}

PaneId Zelta::restore_whats_new_pane(const panes::SavedPane& saved, Cx& cx,
                                     std::optional<terminal::MeasuredGrid> grid) {
  return restore_page_pane(saved, "changelog.txt", true, rerender_whats_new(), whats_new_error, true, cx, grid);
}

std::optional<std::string> Zelta::tree_preview_target(ui::App& app) const {
  const tree::FileTree& tree = tree_.read(app);
  if (tree.selected() >= tree.rows().size()) return std::nullopt;
  const tree::TreeRow& row = tree.rows()[tree.selected()];
  if (row.kind != tree::TreeRowKind::Entry || row.is_dir || !markdown::is_markdown_path(row.path)) return std::nullopt;
  return row.path;
}

void Zelta::preview_tree_selection(ui::Window& window, Cx& cx) {
  if (const auto path = tree_preview_target(cx.app())) preview_markdown(*path, window, cx);
}

}  // namespace zelta::app
