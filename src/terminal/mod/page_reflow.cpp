#include "terminal/mod/page_reflow.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/proc_info.hpp"

namespace zelta::terminal {
namespace {

// The program that shows markdown pages and reloads them on "R".
constexpr std::string_view pager_program = "less";

void apply_page(TerminalPane& pane, std::vector<std::string> blocks) {
  pane.copy_blocks = std::move(blocks);
  // The pager showing the re-rendered page draws it again on "R". It is
  // typed into the shell, so before it starts, after it failed or while it
  // is stopped the key would land in the shell's line: only while the pager
  // holds the terminal does it get the key.
  if (!pane.pty) return;
  const std::optional<os::ForegroundProcess> fg = os::read_process_info(pane.pty->master_fd());
  if (fg && fg->name == pager_program) send_input(*pane.pty, "R");
}

void start_render(TerminalPane& pane, std::uint64_t cols, ui::Context<TerminalPane>& cx) {
  pane.reflow_running = true;
  cx.spawn([render = pane.reflow, cols](ui::WeakEntity<TerminalPane> weak, ui::AsyncApp app) -> ui::Async<> {
      // Named first: g++ 12 mishandles a capturing temporary inside co_await.
      auto job = [render = std::move(render), cols] { return render(cols); };
      auto rendering = app.background(std::move(job));
      std::optional<ReflowedPage> page = co_await rendering;
      weak.update(app, [&](TerminalPane& p, ui::Context<TerminalPane>& pcx) {
        p.reflow_running = false;
        if (p.reflow_wanted_cols != cols) {
          // The pane changed width while this ran: this page is dropped
          // unwritten, since the pager reads on from the file without "R",
          // and the width wanted now is rendered instead.
          reflow_page(p, p.reflow_wanted_cols, pcx);
          return;
        }
        const std::optional<std::string> first_error = std::exchange(p.first_page_error, std::nullopt);
        if (!page) return;
        if (page->write && page->write()) return apply_page(p, std::move(page->copy_blocks));
        // A page shown before stays in its pager; a restored page's first
        // render had none to keep.
        if (first_error) pcx.emit(TerminalEvent{terminal_event::PageFailed{*first_error}});
      });
    }).detach();
}

}  // namespace

void reflow_page(TerminalPane& pane, std::uint64_t cols, ui::Context<TerminalPane>& cx) {
  if (!pane.reflow) return;
  pane.reflow_wanted_cols = cols;
  if (!pane.reflow_running) start_render(pane, cols, cx);
}

}  // namespace zelta::terminal
