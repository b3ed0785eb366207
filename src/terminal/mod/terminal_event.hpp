#pragma once
// TerminalEvent: what a pane tells its subscribers (the root view). Emitted
// through the UI framework's typed events, delivered after the pane's update
// returns, in the order emitted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zelta::terminal {

namespace terminal_event {
// The child ended; no code when it did not exit normally (killed by a signal).
struct ChildExited {
  std::optional<std::int32_t> exit_code;
};
struct TitleChanged {};  // the pane's title field holds the new one
struct CwdChanged {
  std::string path;
};
struct Output {};  // at most once per redraw interval while output flows
struct CommandStarted {};
struct CommandFinished {
  std::chrono::nanoseconds duration{0};
  std::optional<std::int32_t> exit_code;
  std::string title;
};
struct Notification {
  std::optional<std::string> title;
  std::string body;
};
struct OpenPath {
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
  std::string path;
};
struct RevealInTree {
  std::string path;
};
struct BroadcastInput {
  std::string bytes;
  // For a paste, its text as it came: each other pane pastes it framed and
  // filtered by its own program's modes (paste_here), since the bytes are
  // framed for this pane's program. A shell that asked for bracketed paste
  // must not get a paste framed for a `cat`, whose lines it would run.
  std::optional<std::string> pasted = std::nullopt;
};
struct Notice {
  std::string text;
};
// The first render of a page the pane was restored to show gave no page
// (its source deleted, unreadable or grown past the cap, or the page file
// not written): `text` says why its pager shows none.
struct PageFailed {
  std::string text;
};
struct ForegroundChanged {};  // the pane's `foreground` holds the new reading
struct CloseRequested {};
// The shell dropped a cd asked of it (it was busy): the directory stays.
struct CdDropped {};
}  // namespace terminal_event

// Alternatives in tag order (index() is the tag).
using TerminalEvent =
    std::variant<terminal_event::ChildExited, terminal_event::TitleChanged,
                 terminal_event::CwdChanged, terminal_event::Output,
                 terminal_event::CommandStarted, terminal_event::CommandFinished,
                 terminal_event::Notification, terminal_event::OpenPath,
                 terminal_event::RevealInTree, terminal_event::BroadcastInput,
                 terminal_event::Notice, terminal_event::ForegroundChanged,
                 terminal_event::CloseRequested, terminal_event::PageFailed,
                 terminal_event::CdDropped>;

}  // namespace zelta::terminal
