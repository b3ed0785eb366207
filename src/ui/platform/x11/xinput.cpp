/*
 * Turns XInput 2 events into PointerEvents and scroll valuators into line counts. Valuators report
 * absolute values, so a scroll is the difference between two of them, and the last value of each
 * scroll axis is kept per device id between events. create checks the version, reads the axes and
 * asks for device changes; select then has to be called for each window that wants pointer input.
 * translate both reads and updates the stored values, so events must reach it in the order they
 * arrive: a device change rebuilds the table, a crossing forgets the last values and a motion
 * replaces them.
 */
#include "ui/platform/x11/xinput.hpp"

#include <xcb/xinput.h>

#include <bit>
#include <cstdlib>

#include "ui/platform/x11/connection.hpp"
#include "ui/platform/x11/pointer.hpp"

namespace ui::x11 {
namespace {

double fp3232(const xcb_input_fp3232_t& v) {
  // The fraction is unsigned and counts upwards even for negative values: -1.5 comes as integral
  // -2 and frac 2^31, and -2 + 0.5 gives it back.
  return static_cast<double>(v.integral) + static_cast<double>(v.frac) / 4294967296.0;
}

float fp1616(xcb_input_fp1616_t v) { return static_cast<float>(v) / 65536.0f; }

// The held button from an XInput button mask (bit n is button n).
std::optional<MouseButton> held_from_mask(const std::uint32_t* mask, int words) {
  // Without a mask word, mask[0] must not be read. Otherwise button 3 alone is 0x8, and shifted by
  // 7 it is 0x400, bit 10.
  if (words <= 0) return std::nullopt;
  // The same order as the core state mask: bits 8 to 10 there are buttons
  // 1 to 3 here.
  return held_button(static_cast<std::uint16_t>((mask[0] & 0xe) << 7));
}

}  // namespace

std::unique_ptr<XInput> XInput::create(xcb_connection_t* conn, xcb_window_t root) {
  // The reply belongs to the connection's cache and must not be freed, hence no ReplyPtr.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
  if (ext == nullptr || !ext->present) return nullptr;
  // The server has to be told the client's version before other XInput 2 requests. A failed query
  // gives a null reply and ends like a version that is too old.
  ReplyPtr<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
      conn, xcb_input_xi_query_version(conn, 2, 2), nullptr));
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 1))
    return nullptr;
  std::unique_ptr<XInput> xi(new XInput(conn, ext->major_opcode));
  xi->read_devices();
  // Device changes (another touchpad becomes the master's source, a device
  // is plugged in) are reported on the root window.
  struct {
    // The request reads the mask words straight after the head, so bits must follow it directly;
    // the 1 in the head counts those 32-bit words.
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL, 1},
         XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED | XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
  xcb_input_xi_select_events(conn, root, 1, &mask.head);
  return xi;
}

void XInput::select(xcb_window_t window) {
  struct {
    xcb_input_event_mask_t head;
    // Master devices only: with all devices selected, the physical device behind a master would
    // report the same input a second time.
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER |
             XCB_INPUT_XI_EVENT_MASK_LEAVE};
  xcb_input_xi_select_events(conn_, window, 1, &mask.head);
}

void XInput::read_devices() {
  // Cleared first, so if the query fails no axes remain and motion events simply carry no
  // scrolling.
  axes_.clear();
  ReplyPtr<xcb_input_xi_query_device_reply_t> reply(xcb_input_xi_query_device_reply(
      conn_, xcb_input_xi_query_device(conn_, XCB_INPUT_DEVICE_ALL), nullptr));
  if (!reply) return;
  for (auto dev = xcb_input_xi_query_device_infos_iterator(reply.get()); dev.rem > 0;
       xcb_input_xi_device_info_next(&dev)) {
    std::vector<Axis> found;
    // Scroll classes and valuator classes are separate entries that share a number; both are
    // collected before they are joined, so their order does not matter.
    std::unordered_map<std::uint16_t, double> values;
    for (auto c = xcb_input_xi_device_info_classes_iterator(dev.data); c.rem > 0;
         xcb_input_device_class_next(&c)) {
      if (c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) {
        const auto* s = reinterpret_cast<const xcb_input_scroll_class_t*>(c.data);
        const double increment = fp3232(s->increment);
        // translate divides by the increment.
        if (increment != 0)
          found.push_back({s->number, s->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL, increment,
                           std::nullopt});
      } else if (c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
        const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(c.data);
        values[v->number] = fp3232(v->value);
      }
    }
    // Start from the current values so the first event is not one big jump.
    for (Axis& a : found)
      if (auto it = values.find(a.number); it != values.end()) a.last = it->second;
    if (!found.empty()) axes_[dev.data->deviceid] = std::move(found);
  }
}

// The physical device's own axes come before those of the master that delivers the event. The
// pointer is good only until read_devices next clears the table.
std::vector<XInput::Axis>* XInput::axes(std::uint16_t source, std::uint16_t device) {
  if (auto it = axes_.find(source); it != axes_.end()) return &it->second;
  if (auto it = axes_.find(device); it != axes_.end()) return &it->second;
  return nullptr;
}

// The caller must already have matched the event to opcode(): event types are numbered per
// extension, and only the type is checked here.
std::optional<PointerEvent> XInput::translate(const xcb_generic_event_t& event) {
  const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
  switch (ge.event_type) {
    case XCB_INPUT_DEVICE_CHANGED:
    case XCB_INPUT_HIERARCHY:
      // Waits for a reply from the server, and restarts each axis from its current value.
      read_devices();
      return std::nullopt;
    case XCB_INPUT_ENTER:
    case XCB_INPUT_LEAVE: {
      const auto& e = reinterpret_cast<const xcb_input_enter_event_t&>(event);
      // Crossings into our own children and those of grabs are not the
      // pointer arriving or leaving.
      if (e.detail == XCB_INPUT_NOTIFY_DETAIL_INFERIOR || e.mode != XCB_INPUT_NOTIFY_MODE_NORMAL)
        return std::nullopt;
      // Scrolling elsewhere moved the valuators; count from the next event.
      for (auto& [id, list] : axes_)
        for (Axis& a : list) a.last.reset();
      PointerEvent p{ge.event_type == XCB_INPUT_ENTER ? PointerEvent::Kind::Enter
                                                      : PointerEvent::Kind::Leave};
      p.window = e.event;
      p.position = {fp1616(e.event_x), fp1616(e.event_y)};
      p.time = e.time;
      p.held = held_from_mask(xcb_input_enter_buttons(&e), e.buttons_len);
      return p;
    }
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION: {
      const auto& e = reinterpret_cast<const xcb_input_button_press_event_t&>(event);
      PointerEvent p{PointerEvent::Kind::Motion};
      p.window = e.event;
      p.position = {fp1616(e.event_x), fp1616(e.event_y)};
      p.time = e.time;
      p.held = held_from_mask(xcb_input_button_press_button_mask(&e), e.buttons_len);
      if (ge.event_type != XCB_INPUT_MOTION) {
        // Wheel presses made up from scroll valuators arrive as motion too.
        if (e.flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) return std::nullopt;
        p.kind = ge.event_type == XCB_INPUT_BUTTON_PRESS ? PointerEvent::Kind::Press
                                                         : PointerEvent::Kind::Release;
        p.button = static_cast<std::uint8_t>(e.detail);
        return p;
      }
      // Null for a device without scroll axes; its motion goes out as plain motion.
      std::vector<Axis>* list = axes(e.sourceid, e.deviceid);
      if (list == nullptr) return p;
      const std::uint32_t* mask = xcb_input_button_press_valuator_mask(&e);
      const xcb_input_fp3232_t* values = xcb_input_button_press_axisvalues(&e);
      const int count = xcb_input_button_press_axisvalues_length(&e);
      Point lines;
      for (Axis& a : *list) {
        const int word = a.number / 32, bit = a.number % 32;
        // An event carries only some valuators; an axis that is absent keeps its last value.
        if (word >= e.valuators_len || !(mask[word] >> bit & 1)) continue;
        // Values come in the order of the set bits.
        int index = 0;
        for (int w = 0; w < word; ++w) index += std::popcount(mask[w]);
        // With mask 0b1101 and axis 3, the bits below are 0b101, two of them, so the axis has the
        // value at index 2.
        index += std::popcount(mask[word] & ((1u << bit) - 1));
        if (index >= count) continue;
        const double value = fp3232(values[index]);
        // With last 100, value 130 and increment 15 the step is -2 lines. Without a last value, as
        // after a crossing, the event only sets the starting point.
        if (a.last) {
          // Valuators grow downwards and rightwards; our deltas point the
          // other way.
          const auto step = static_cast<float>(-(value - *a.last) / a.increment);
          (a.vertical ? lines.y : lines.x) += step;
        }
        a.last = value;
      }
      // Both directions share one event, which replaces the motion but keeps its position.
      if (lines.x != 0 || lines.y != 0) {
        p.kind = PointerEvent::Kind::Scroll;
        p.lines = lines;
      }
      return p;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace ui::x11
