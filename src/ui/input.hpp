#pragma once
// Input events as back ends deliver them to a window.

#include <cstdint>
#include <variant>

#include "ui/keystroke.hpp"

namespace ui {

// Listeners see an event twice: root to target (capture), then target to
// root (bubble). Most listen in the bubble phase.
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;  // auto-repeat
};

struct KeyUpEvent {
  Keystroke keystroke;
};

struct ModifiersChangedEvent {
  Modifiers modifiers;
};

using PlatformInput = std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent>;

}  // namespace ui
