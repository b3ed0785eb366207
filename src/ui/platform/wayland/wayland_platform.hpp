#pragma once
// The Wayland back end: xdg-shell windows, the seat's keyboard (xkbcommon,
// key repeat made here) and pointer, the clipboard and primary selection,
// drops of files, integer or fractional scale, and the desktop portal's
// colour scheme. libwayland-client is opened at run time. UI thread only.

#include <memory>
#include <optional>
#include <string>

#include "ui/platform.hpp"

namespace ui {

namespace wl {
struct State;
}

class WaylandPlatform final : public Platform {
 public:
  // display: a socket name or path such as "wayland-1"; none means
  // $WAYLAND_DISPLAY. Fails when the library cannot be opened, the
  // compositor cannot be reached, or it lacks what windows need.
  static Result<std::unique_ptr<WaylandPlatform>> connect(const char* display = nullptr);
  ~WaylandPlatform() override;

  std::string_view name() const override { return "wayland"; }
  // One fd for everything the back end waits on.
  int fd() const override;
  void dispatch_events() override;

  Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions& options,
                                                      PlatformWindowHandler& handler) override;
  std::optional<Bounds> primary_display_bounds() const override;
  bool knows_window_positions() const override { return false; }
  bool presents() const override { return true; }
  float scale_factor() const override;

  // Reading waits for the owner's data, a few seconds at most; reading our
  // own selection answers from memory.
  std::optional<ClipboardItem> read_clipboard() override;
  void write_clipboard(ClipboardItem item) override;
  std::optional<std::string> read_primary() override;
  void write_primary(std::string text) override;

  std::optional<std::string> open_url(std::string_view url) override;
  void reveal_path(std::string_view path) override;
  // Wayland lets no client hide itself or others.
  void hide() override {}
  void hide_others() override {}
  void activate() override;

  // Why the connection ended; empty while it lives.
  const std::string& error() const;

 private:
  explicit WaylandPlatform(std::unique_ptr<wl::State> state);
  void connection_lost();

  std::unique_ptr<wl::State> state_;
};

}  // namespace ui
