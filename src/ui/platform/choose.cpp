#include <cstdlib>
#include <string>

#include "ui/platform.hpp"
#include "ui/platform/headless.hpp"
#include "ui/platform/x11/x11_platform.hpp"

namespace ui {
namespace {
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}
}  // namespace

// No Wayland back end is built in yet: a session that offers both (an X
// server beside the compositor) opens on X11, and Wayland is chosen only
// to say why no window can open. Wayland goes first once it exists.
Backend choose_backend(Backend requested) {
  if (requested != Backend::Auto) return requested;
  if (env_set("DISPLAY")) return Backend::X11;
  if (env_set("WAYLAND_DISPLAY")) return Backend::Wayland;
  return Backend::Headless;
}

std::unique_ptr<Platform> make_platform(Backend backend) {
  switch (choose_backend(backend)) {
    case Backend::Wayland:
      return std::make_unique<HeadlessPlatform>("the Wayland back end is not built in");
    case Backend::X11: {
      auto x11 = X11Platform::connect();
      if (!x11) return std::make_unique<HeadlessPlatform>(x11.error());
      return std::move(x11.value());
    }
    case Backend::Auto:
    case Backend::Headless:
      break;
  }
  return std::make_unique<HeadlessPlatform>(
      "no display: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

}  // namespace ui
