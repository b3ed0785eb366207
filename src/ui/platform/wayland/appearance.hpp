#pragma once
// The desktop's light or dark preference from the desktop portal's
// "color-scheme" setting ("org.freedesktop.appearance"), over the session
// bus, kept live through the portal's change signal. Without a bus or a
// portal there is no preference, and Zelta is dark. UI thread only.

#include <memory>
#include <optional>

#include "ui/platform.hpp"

struct sd_bus;
struct sd_bus_slot;

namespace ui::wl {

// The portal's value: 1 prefers dark, 2 prefers light, anything else
// (0: no preference, or a value from a later version) is dark.
Appearance appearance_from_color_scheme(std::uint32_t value);

class PortalAppearance {
 public:
  // None when there is no session bus.
  static std::unique_ptr<PortalAppearance> connect();
  ~PortalAppearance();
  PortalAppearance(const PortalAppearance&) = delete;
  PortalAppearance& operator=(const PortalAppearance&) = delete;

  Appearance current() const { return current_; }
  // The bus connection's fd, to wait on.
  int fd() const;
  // Handles what the bus sent; true when the appearance changed.
  bool process();

 private:
  PortalAppearance() = default;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  Appearance current_ = Appearance::Dark;
  bool changed_ = false;
};

}  // namespace ui::wl
