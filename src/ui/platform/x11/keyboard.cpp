#include "ui/platform/x11/keyboard.hpp"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "ui/platform/x11/key_names.hpp"
#include "ui/platform/x11/xcb_xkb.hpp"

namespace ui::x11 {
namespace {

bool select_xkb_events(xcb_connection_t* conn, std::int32_t device) {
  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                               XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const std::uint16_t nkn = XCB_XKB_NKN_DETAIL_KEYCODES;
  const std::uint16_t map_parts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  const std::uint16_t state_parts =
      XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = nkn;
  details.newKeyboardDetails = nkn;
  details.affectState = state_parts;
  details.stateDetails = state_parts;
  xcb_void_cookie_t c = xcb_xkb_select_events_aux_checked(
      conn, static_cast<xcb_xkb_device_spec_t>(device), events, 0, 0, map_parts, map_parts,
      &details);
  xcb_generic_error_t* err = xcb_request_check(conn, c);
  std::free(err);
  return err == nullptr;
}

}  // namespace

Result<std::unique_ptr<Keyboard>> Keyboard::create(xcb_connection_t* conn, const char* display) {
  using R = Result<std::unique_ptr<Keyboard>>;
  std::unique_ptr<Keyboard> kb(new Keyboard(conn));
  std::uint16_t major = 0, minor = 0;
  std::uint8_t base_error = 0;
  if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor,
                                   &kb->event_base_, &base_error))
    return R::failure("the X server has no usable XKB extension");
  kb->device_ = xkb_x11_get_core_keyboard_device_id(conn);
  kb->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (kb->context_ != nullptr) kb->keys_ = std::make_unique<xkb::Keys>(kb->context_);
  if (kb->device_ < 0 || kb->context_ == nullptr || !kb->load_keymap())
    return R::failure("cannot read the keyboard map from the X server");
  // The watcher listens first, so it hears every announcement this
  // connection will.
  kb->watcher_ = KeymapWatcher::start(display, kb->device_);
  select_xkb_events(conn, kb->device_);
  // Held keys then repeat as presses alone, without a release before each,
  // so a repeat is a press of a key that is already down.
  const std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  std::free(xcb_xkb_per_client_flags_reply(
      conn,
      xcb_xkb_per_client_flags(conn, static_cast<xcb_xkb_device_spec_t>(kb->device_), detectable,
                               detectable, 0, 0, 0),
      nullptr));
  return kb;
}

Keyboard::~Keyboard() {
  keys_.reset();
  xkb_context_unref(context_);
}

bool Keyboard::load_keymap(const xcb_generic_event_t* announcement) {
  // A reload answers an event the server sent a while ago: the map it would
  // read now may already have changed again (a spare key bound, pressed and
  // taken back), and the keys queued behind the announcement need the map
  // it announced.
  xkb_keymap* keymap = nullptr;
  if (announcement != nullptr && watcher_) keymap = watcher_->take(*announcement, watcher_wait);
  if (keymap == nullptr)
    keymap = xkb_x11_keymap_new_from_device(context_, conn_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return false;
  // Likewise the state the server has now may already hold modifiers of
  // keys still queued for us: a reload keeps the state the events so far
  // gave (Keys::set_keymap), and the state events queued after this one
  // bring it up to date in order.
  xkb_state* state = keys_->has_keymap() ? xkb_state_new(keymap)
                                         : xkb_x11_state_new_from_device(keymap, conn_, device_);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return false;
  }
  keys_->set_keymap(keymap, state);
  return true;
}

bool Keyboard::handle_xkb_event(const xcb_generic_event_t& event) {
  // Every XKB event shares the first bytes of this layout.
  struct Any {
    std::uint8_t response_type;
    std::uint8_t xkb_type;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t device_id;
  };
  const auto& any = reinterpret_cast<const Any&>(event);
  if (any.device_id != device_) return false;
  const Modifiers before = modifiers();
  switch (any.xkb_type) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event);
      if (e.changed & XCB_XKB_NKN_DETAIL_KEYCODES) load_keymap(&event);
      break;
    }
    case XCB_XKB_MAP_NOTIFY:
      load_keymap(&event);
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
      keys_->update_mask(e.baseMods, e.latchedMods, e.lockedMods,
                         static_cast<xkb_layout_index_t>(e.baseGroup),
                         static_cast<xkb_layout_index_t>(e.latchedGroup),
                         static_cast<xkb_layout_index_t>(e.lockedGroup));
      break;
    }
    default:
      break;
  }
  return !(modifiers() == before);
}

std::optional<KeyDownEvent> Keyboard::press_sent(xcb_keycode_t keycode, std::uint16_t core_state) {
  xkb_state* st = keys_->state();
  const xkb_mod_mask_t depressed = xkb_state_serialize_mods(st, XKB_STATE_MODS_DEPRESSED);
  const xkb_mod_mask_t latched = xkb_state_serialize_mods(st, XKB_STATE_MODS_LATCHED);
  const xkb_mod_mask_t locked = xkb_state_serialize_mods(st, XKB_STATE_MODS_LOCKED);
  const xkb_layout_index_t base_group = xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_DEPRESSED);
  const xkb_layout_index_t latched_group = xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_LATCHED);
  const xkb_layout_index_t locked_group = xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_LOCKED);
  // In keymaps from the server the eight real modifiers hold the first
  // eight indices, in core bit order.
  keys_->update_mask(core_state & 0xffu, 0, 0, 0, 0, (core_state >> 13) & 3u);
  std::optional<KeyDownEvent> e = press(keycode);
  keys_->update_mask(depressed, latched, locked, base_group, latched_group, locked_group);
  return e;
}

}  // namespace ui::x11
