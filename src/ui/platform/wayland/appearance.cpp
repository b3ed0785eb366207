/*
 * Subscribes to the portal's change signal, then asks once for the present value; both answers
 * pass through read_variant_u and appearance_from_color_scheme into current_. After that the owner
 * waits on fd() and calls process(), which runs the signal callback and reports whether the value
 * moved.
 */
#include "ui/platform/wayland/appearance.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace ui::wl {
namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// A missing portal answers at once; a stuck one must not hold up start-up.
constexpr std::uint64_t call_timeout_us = 500'000;

// The value inside the nested variants "Read" answers with ("v" holding
// "v" holding "u" in older portals, "v" holding "u" in newer ones).
std::optional<std::uint32_t> read_variant_u(sd_bus_message* m) {
  // Entering a variant takes one pass: "v" of "v" of "u" is read on the third, "v" of "u" on the
  // second. Deeper nesting yields none.
  for (int depth = 0; depth < 3; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return std::nullopt;
    if (type == SD_BUS_TYPE_UINT32) {
      std::uint32_t v = 0;
      if (sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &v) < 0) return std::nullopt;
      return v;
    }
    if (type != SD_BUS_TYPE_VARIANT || contents == nullptr) return std::nullopt;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return std::nullopt;
  }
  return std::nullopt;
}

int on_setting_changed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<Appearance*>(data);
  const char* ns = nullptr;
  const char* key = nullptr;
  // Reading both strings leaves the message at the value, where read_variant_u starts.
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0 || ns == nullptr || key == nullptr) return 0;
  if (std::strcmp(ns, appearance_namespace) != 0 || std::strcmp(key, color_scheme_key) != 0) return 0;
  if (auto v = read_variant_u(m)) *self = appearance_from_color_scheme(*v);
  return 0;
}

}  // namespace

Appearance appearance_from_color_scheme(std::uint32_t value) {
  return value == 2 ? Appearance::Light : Appearance::Dark;
}

std::unique_ptr<PortalAppearance> PortalAppearance::connect() {
  std::unique_ptr<PortalAppearance> p(new PortalAppearance());
  if (sd_bus_open_user(&p->bus_) < 0) {
    p->bus_ = nullptr;
    return nullptr;
  }
  sd_bus_set_method_call_timeout(p->bus_, call_timeout_us);
  // Matched before the read, so a change between the two is not missed. The callback keeps the
  // address of current_, which stays put because the object is on the heap and cannot be copied.
  sd_bus_match_signal(p->bus_, &p->match_, portal_service, portal_path, settings_interface, "SettingChanged",
                      on_setting_changed, &p->current_);
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_call_method(p->bus_, portal_service, portal_path, settings_interface, "Read", &error, &reply, "ss",
                         appearance_namespace, color_scheme_key) >= 0) {
    // A failed or timed-out call keeps the dark default and the connection, so a later signal can
    // still set the value.
    if (auto v = read_variant_u(reply)) p->current_ = appearance_from_color_scheme(*v);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return p;
}

PortalAppearance::~PortalAppearance() {
  // The slot refers to the bus, so it goes first.
  sd_bus_slot_unref(match_);
  sd_bus_flush_close_unref(bus_);
}

int PortalAppearance::fd() const { return sd_bus_get_fd(bus_); }

bool PortalAppearance::process() {
  const Appearance before = current_;
  // Bounded: a bus that keeps sending is handled on later turns.
  for (int i = 0; i < 64; ++i)
    if (sd_bus_process(bus_, nullptr) <= 0) break;
  // Compares only the ends: dark to light and back within one call returns false.
  return current_ != before;
}

}  // namespace ui::wl
