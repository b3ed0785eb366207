#pragma once
// Events the terminal raises to its listener while it parses. They are raised
// on the parsing thread with the fair lock held, so a listener only queues
// them (a non-blocking channel) and never waits on another thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "vt/cell.hpp"

namespace vt {

enum class ClipboardKind : std::uint8_t { Clipboard, Selection };

struct TitleSet {
  std::string title;
};
struct TitleReset {};
struct ClipboardStore {
  ClipboardKind kind;
  std::string text;
};
// Only raised when the options allow programs to read the clipboard; the
// formatter turns the clipboard text into the reply for the pty.
struct ClipboardLoad {
  ClipboardKind kind;
  std::function<std::string(std::string_view text)> format;
};
// A program asked for a colour the terminal has not been told: index 0..255
// of the palette, 256 foreground, 257 background, 258 cursor.
struct ColorRequest {
  std::size_t index;
  std::function<std::string(Rgb)> format;
};
struct PtyWrite {
  std::string bytes;
};
// CSI 14 t; the pane answers it itself, from its pixel sizes.
struct TextAreaSizeRequest {};
struct CursorBlinkingChange {};
struct MouseCursorDirty {};
struct Wakeup {};
struct Bell {};
struct Exit {};

using Event = std::variant<TitleSet, TitleReset, ClipboardStore, ClipboardLoad, ColorRequest,
                           PtyWrite, TextAreaSizeRequest, CursorBlinkingChange, MouseCursorDirty,
                           Wakeup, Bell, Exit>;

using Listener = std::function<void(Event&&)>;

}  // namespace vt
