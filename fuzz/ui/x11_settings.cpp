// Fuzzes the desktop settings the X11 back end reads from other programs:
// the same bytes as an RESOURCE_MANAGER string (Xft.dpi) and as an XSETTINGS
// blob (either byte order). Any bytes give a usable scale and appearance.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "ui/platform/x11/desktop_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);

  const auto dpi = ui::x11::xft_dpi(bytes);
  if (dpi) fuzz::expect(*dpi > 0, "a dpi is positive");
  const float scale = ui::x11::scale_for_dpi(dpi);
  fuzz::expect(std::isfinite(scale) && scale >= 0.5f && scale <= 8.0f, "the scale is clamped");

  for (const std::string_view name : {"Net/DoubleClickTime", "Gtk/ColorScheme", "Net/ThemeName"}) {
    if (const auto setting = ui::x11::find_xsetting(bytes, name)) {
      fuzz::expect(!(setting->text && setting->number), "a setting is a string or a number");
      if (setting->text) fuzz::expect(setting->text->size() <= size, "a string lies in the blob");
    }
  }
  (void)ui::x11::appearance_from_xsettings(bytes);
  return 0;
}
