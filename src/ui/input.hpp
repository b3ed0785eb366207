#pragma once
// Input events as back ends deliver them to a window.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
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

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

// Positions are in logical pixels in window space. The back end counts
// clicks: presses of one button close in time and place (as the desktop's
// double-click settings say) count up from 1.
struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

// The pointer left the window.
struct MouseExitEvent {
  Point position;
  Modifiers modifiers;
};

struct ScrollDelta {
  enum class Unit : std::uint8_t { Pixels, Lines } unit = Unit::Pixels;
  Point delta;  // positive y: towards the top of the content (the wheel rolled up)
  // In pixels, lines counted as line_height each.
  Point pixels(float line_height) const {
    return unit == Unit::Pixels ? delta : Point{delta.x * line_height, delta.y * line_height};
  }
};

struct ScrollWheelEvent {
  Point position;
  ScrollDelta delta;
  Modifiers modifiers;
};

// Files dragged in from another program: the paths while they hover (for
// drop-target styles), then once more when dropped.
struct FileDropEvent {
  enum class Phase : std::uint8_t { Entered, Moved, Dropped, Exited } phase = Phase::Entered;
  Point position;
  std::vector<std::string> paths;
};

using PlatformInput = std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, MouseDownEvent,
                                   MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                   FileDropEvent>;

}  // namespace ui
