#pragma once
// The X11 back end on xcb: windows, keyboard through XKB, pointer, the
// CLIPBOARD and PRIMARY selections, drops from other programs, the scale
// from Xft.dpi and the desktop's light or dark setting. UI thread only.

#include <memory>
#include <optional>
#include <string>

#include "ui/platform.hpp"

namespace ui {

namespace x11 {
struct State;
}

class X11Platform final : public Platform {
 public:
  // display: a display name such as ":1"; none means $DISPLAY.
  static Result<std::unique_ptr<X11Platform>> connect(const char* display = nullptr);
  ~X11Platform() override;

  std::string_view name() const override { return "x11"; }
  int fd() const override;
  void dispatch_events() override;

  Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions& options,
                                                      PlatformWindowHandler& handler) override;
  std::optional<Bounds> primary_display_bounds() const override;
  bool presents() const override { return true; }
  float scale_factor() const override;

  // Reading blocks until the owner answers, a few seconds at most.
  std::optional<ClipboardItem> read_clipboard() override;
  void write_clipboard(ClipboardItem item) override;
  std::optional<std::string> read_primary() override;
  void write_primary(std::string text) override;

  std::optional<std::string> open_url(std::string_view url) override;
  void reveal_path(std::string_view path) override;
  // X has no hiding of a whole program: hide() minimises its windows.
  void hide() override;
  void hide_others() override {}
  void activate() override;

  Appearance appearance() const;

 private:
  explicit X11Platform(std::unique_ptr<x11::State> state);

  std::unique_ptr<x11::State> state_;
  bool lost_ = false;
};

}  // namespace ui
