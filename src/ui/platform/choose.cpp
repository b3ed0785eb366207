/*
 * Turns a requested back end into a Platform: the environment settles Auto, connect() is tried on
 * the chosen window system, and a failure's text is carried along until a HeadlessPlatform takes
 * it as its reason.
 */
#include <cstdlib>
#include <string>

#include "ui/platform.hpp"
#include "ui/platform/headless.hpp"
#include "ui/platform/wayland/wayland_platform.hpp"
#include "ui/platform/x11/x11_platform.hpp"

namespace ui {
namespace {
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  // The null test comes first because getenv returns null for a missing name; a variable set to
  // nothing counts as unset.
  return v != nullptr && *v != '\0';
}

std::unique_ptr<Platform> x11_or_headless(const std::string& why_not_wayland) {
  if (env_set("DISPLAY")) {
    auto x11 = X11Platform::connect();
    if (x11) return std::move(x11.value());
    if (why_not_wayland.empty()) return std::make_unique<HeadlessPlatform>(x11.error());
    // With both failures known, Wayland's comes first: "a" and "b" give "a; b".
    return std::make_unique<HeadlessPlatform>(why_not_wayland + "; " + x11.error());
  }
  return std::make_unique<HeadlessPlatform>(
      why_not_wayland.empty() ? std::string("no display: neither WAYLAND_DISPLAY nor DISPLAY is set")
                              : why_not_wayland);
}
}  // namespace

Backend choose_backend(Backend requested) {
  if (requested != Backend::Auto) return requested;
  if (env_set("WAYLAND_DISPLAY")) return Backend::Wayland;
  if (env_set("DISPLAY")) return Backend::X11;
  return Backend::Headless;
}

std::unique_ptr<Platform> make_platform(Backend backend) {
  switch (choose_backend(backend)) {
    case Backend::Wayland: {
      // A compositor that cannot be reached (or a missing library) leaves
      // X11 when there is an X server, else the reason.
      auto wayland = WaylandPlatform::connect();
      if (wayland) return std::move(wayland.value());
      return x11_or_headless(wayland.error());
    }
    case Backend::X11: {
      // Tried without looking at DISPLAY, so a failure here reports X11's own error.
      auto x11 = X11Platform::connect();
      if (!x11) return std::make_unique<HeadlessPlatform>(x11.error());
      return std::move(x11.value());
    }
    // choose_backend() never returns Auto; listing it keeps every enumerator covered by the
    // switch.
    case Backend::Auto:
    case Backend::Headless:
      break;
  }
  return x11_or_headless({});
}

}  // namespace ui
