#include "terminal/event_loop/pty_start.hpp"

#include <fcntl.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/check.hpp"
#include "os/poll.hpp"
#include "os/pty_child.hpp"

namespace zelta::terminal {

bool is_pty_open_error(const os::SysError& e) {
  static constexpr std::string_view pty_ops[] = {"posix_openpt", "grantpt",    "unlockpt",
                                                 "open slave",   "tcgetattr",  "tcsetattr",
                                                 "TIOCSWINSZ",   "fcntl O_NONBLOCK"};
  return std::find(std::begin(pty_ops), std::end(pty_ops), std::string_view(e.op)) !=
         std::end(pty_ops);
}

os::SysResult<StartedPty> start_pty(ui::App& app, PtyStart start) {
  auto child = start.child ? os::SysResult<os::PtyChild>(std::move(*start.child))
                           : os::PtyChild::start(start.command, start.window);
  if (!child) return child.error();
  // On any failure below, dropping the child hangs it up and waits for it.
  auto poller = os::Poller::create();
  if (!poller) return poller.error();
  auto process = child->process().duplicate();
  if (!process) return process.error();
  os::UniqueFd master(::fcntl(child->pty().master_fd(), F_DUPFD_CLOEXEC, 0));
  if (!master) return os::last_error("dup master");

  auto [pane_tx, pane_rx] = ui::channel<PaneMsg>(app);
  auto replies = std::make_shared<Replies>();
  auto term = std::make_shared<vt::Locked<vt::Term>>(
      start.grid, start.options, [tx = pane_tx, replies](vt::Event&& e) {
        // The core's replies stay on the PTY thread; queries for the pane go
        // to it a few at a time; bells, blinking changes, titles and
        // clipboard stores one at a time. Nothing goes that the pane does
        // nothing with: the output scanner answers size requests, and the
        // pane reads the mouse modes when it needs them.
        if (auto* write = std::get_if<vt::PtyWrite>(&e)) {
          replies->add(std::move(write->bytes));
          return;
        }
        if (std::holds_alternative<vt::TextAreaSizeRequest>(e) || std::holds_alternative<vt::MouseCursorDirty>(e)) {
          return;
        }
        if (std::holds_alternative<vt::Bell>(e) && !replies->begin_bell()) return;
        if (std::holds_alternative<vt::CursorBlinkingChange>(e) && !replies->begin_blink()) return;
        if (std::holds_alternative<vt::ClipboardStore>(e) && !replies->begin_clipboard(e)) return;
        if ((std::holds_alternative<vt::TitleSet>(e) || std::holds_alternative<vt::TitleReset>(e)) &&
            !replies->begin_title(e)) {
          return;
        }
        std::uint64_t place = 0;
        if (std::holds_alternative<vt::ColorRequest>(e) || std::holds_alternative<vt::ClipboardLoad>(e)) {
          const auto taken = replies->begin_request();
          if (!taken) return;
          place = *taken;
        }
        tx.send(PaneMsg{pane_msg::Term{TermEvent{std::move(e)}, place}});
      });

  auto queue = std::make_shared<detail::PtyQueue>();
  PtySender pty_tx(queue, poller->waker());
  auto stats = std::make_shared<PtyStats>();
  PtyEventLoop loop{queue,   std::move(child).value(), std::move(poller).value(), term,
                    pane_tx, start.images,             stats,                     replies,
                    std::move(start.mark_token)};
  std::thread thread;
  try {
    thread = std::thread(pty_event_loop, std::move(loop));
  } catch (const std::system_error&) {
    base::check(false, "cannot start a PTY thread");
  }
  PtyHandle handle(PtyHandle::Parts{std::move(term), std::move(pty_tx), std::move(thread),
                                    std::move(start.session), std::move(master),
                                    std::move(process).value(), std::move(stats),
                                    std::move(replies)});
  return StartedPty{std::move(handle), std::move(pane_rx)};
}

}  // namespace zelta::terminal
