#include "terminal/mod/process_watch.hpp"

#include <vector>

#include "os/proc_info.hpp"
#include "terminal/mod/git.hpp"

namespace zelta::terminal {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(i, slash - i);
    // "." only counts at the start of a relative path.
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = slash + 1;
  }
  return out;
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

void poll_foreground_process(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.last_title_poll = cx.app().now();
  if (!pane.pty) return;
  os::ProcessReading reading = os::read_foreground(pane.pty->master_fd());
  // Mid-exec the comm is still the parent's (Zelta's own, just after the
  // pane's child starts): the last reading stands until the next poll.
  if (reading.not_known_yet) return;
  std::optional<os::ForegroundProcess> now = std::move(reading.process);
  if (now == pane.foreground) return;
  pane.foreground = std::move(now);
  cx.emit(TerminalEvent{terminal_event::ForegroundChanged{}});
  cx.notify();
}

void poll_cwd(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  pane.last_cwd_poll = cx.app().now();
  if (!pane.pty) return;
  const auto group = os::foreground_process_group(pane.pty->master_fd());
  if (!group) return;
  const auto dir = os::process_cwd(*group);
  if (!dir) return;
  std::string path = dir->string();
  if (pane.cwd && same_path(*pane.cwd, path)) return;
  pane.cwd = path;
  cx.emit(TerminalEvent{terminal_event::CwdChanged{std::move(path)}});
  probe_git_root(pane, cx);
}

void probe_git_root(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (!pane.cwd) return;
  if (pane.git_probe_dir && same_path(*pane.git_probe_dir, *pane.cwd)) return;
  pane.git_probe_dir = *pane.cwd;
  cx.spawn([dir = *pane.cwd](ui::WeakEntity<TerminalPane> weak,
                             ui::AsyncApp app) -> ui::Async<> {
      // Named, not a temporary of the co_await expression: g++ 12 copies such
      // temporaries bitwise into the frame, which breaks a captured string.
      auto job = [dir] { return git_toplevel(dir); };
      auto probe = app.background(std::move(job));
      std::optional<std::string> root = co_await probe;
      // A probe started since for another directory wins: this result is stale.
      weak.update(app, [&](TerminalPane& p, ui::Context<TerminalPane>&) {
        if (p.git_probe_dir && same_path(*p.git_probe_dir, dir)) p.git_root = std::move(root);
      });
    }).detach();
}

}  // namespace zelta::terminal
