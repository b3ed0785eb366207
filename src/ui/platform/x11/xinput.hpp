#pragma once
// XInput 2 pointer events, for smooth scrolling: touchpads and high
// resolution wheels report scroll valuators whose changes become fractional
// line deltas, and the wheel button presses the server emulates from them
// are dropped. Windows that select these get no core pointer events, so
// buttons, motion and crossings come through here too. UI thread only.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/input.hpp"

namespace ui::x11 {

// A pointer event from the core protocol or XInput 2, in device pixels.
struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Release, Motion, Enter, Leave, Scroll };
  explicit PointerEvent(Kind k) : kind(k) {}
  Kind kind;
  xcb_window_t window = XCB_WINDOW_NONE;
  Point position;
  std::uint8_t button = 0;  // Press and Release
  std::optional<MouseButton> held;
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  Point lines;  // Scroll: positive y up, positive x left
};

class XInput {
 public:
  // None when the server lacks XInput 2.1, which smooth scrolling needs.
  static std::unique_ptr<XInput> create(xcb_connection_t* conn, xcb_window_t root);

  std::uint8_t opcode() const { return opcode_; }
  // Pointer events of every master device on the window.
  void select(xcb_window_t window);
  // An event of this extension; none for those that are not pointer input
  // (device changes, which re-read the scroll axes).
  std::optional<PointerEvent> translate(const xcb_generic_event_t& event);

 private:
  struct Axis {
    std::uint16_t number;
    bool vertical;
    double increment;
    std::optional<double> last;
  };
  XInput(xcb_connection_t* conn, std::uint8_t opcode) : conn_(conn), opcode_(opcode) {}
  void read_devices();
  std::vector<Axis>* axes(std::uint16_t source, std::uint16_t device);

  xcb_connection_t* conn_;
  std::uint8_t opcode_;
  std::unordered_map<std::uint16_t, std::vector<Axis>> axes_;
};

}  // namespace ui::x11
