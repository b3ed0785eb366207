#pragma once
// The back end without a display. Chosen because no display is set, it
// refuses to open windows (the program reports why and exits). For tests it
// opens in-memory windows whose size, scale, activation, appearance and
// modifiers the test sets, and keeps the clipboard and primary selection in
// memory.

#include <optional>
#include <string>
#include <vector>

#include "ui/platform.hpp"

namespace ui {

class HeadlessPlatform;

class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options,
                 PlatformWindowHandler& handler);
  ~HeadlessWindow() override;

  Bounds bounds() const override { return bounds_; }
  float scale_factor() const override { return scale_; }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return appearance_; }
  Modifiers modifiers() const override { return modifiers_; }
  Point mouse_position() const override { return mouse_; }
  bool is_fullscreen() const override { return fullscreen_; }

  void set_title(std::string_view title) override {
    title_ = title;
    ++title_sets_;
  }
  void set_background(WindowBackground background) override { background_ = background; }
  void toggle_fullscreen() override { fullscreen_ = !fullscreen_; }
  void zoom() override { zoomed_ = true; }
  void minimize() override { minimized_ = true; }
  // Like a window manager: the others lose activation.
  void activate() override;
  void request_frame() override { frame_requested_ = true; }
  void set_cursor_style(CursorStyle style) override { cursor_ = style; }

  // Test controls: each tells the framework as a window system would.
  void set_bounds(Bounds bounds, float scale);
  void set_active(bool active);
  void set_appearance(Appearance appearance);
  void set_modifiers(Modifiers modifiers);
  void set_mouse_position(Point p) { mouse_ = p; }
  void send(const PlatformInput& input) { handler_->on_input(input); }
  void request_close() { handler_->on_close_requested(); }
  // Delivers a requested frame; false when none was requested.
  bool deliver_frame();

  const std::string& title() const { return title_; }
  // How many times a title was sent, the opening one included.
  std::uint64_t title_sets() const { return title_sets_; }
  WindowBackground background() const { return background_; }
  bool zoomed() const { return zoomed_; }
  bool minimized() const { return minimized_; }
  // The pointer shape the framework last asked for; none before any.
  std::optional<CursorStyle> cursor_style() const { return cursor_; }

 private:
  HeadlessPlatform* platform_;
  PlatformWindowHandler* handler_;
  Bounds bounds_;
  float scale_ = 1;
  bool active_ = false;
  Appearance appearance_ = Appearance::Light;
  Modifiers modifiers_;
  Point mouse_;
  bool fullscreen_ = false;
  bool zoomed_ = false;
  bool minimized_ = false;
  bool frame_requested_ = false;
  std::string title_;
  std::uint64_t title_sets_ = 0;
  std::optional<CursorStyle> cursor_;
  WindowBackground background_;
};

class HeadlessPlatform final : public Platform {
 public:
  // refusal: when set, open_window fails with this reason.
  explicit HeadlessPlatform(std::optional<std::string> refusal = std::nullopt)
      : refusal_(std::move(refusal)) {}

  std::string_view name() const override { return "headless"; }
  Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions& options,
                                                      PlatformWindowHandler& handler) override;
  std::optional<Bounds> primary_display_bounds() const override { return display_; }
  bool knows_window_positions() const override { return knows_positions_; }

  std::optional<ClipboardItem> read_clipboard() override { return clipboard_; }
  void write_clipboard(ClipboardItem item) override { clipboard_ = std::move(item); }
  std::optional<std::string> read_primary() override { return primary_; }
  void write_primary(std::string text) override { primary_ = std::move(text); }

  std::optional<std::string> open_url(std::string_view url) override {
    opened_urls.emplace_back(url);
    return open_url_failure;
  }
  void reveal_path(std::string_view path) override { revealed_paths.emplace_back(path); }
  void hide() override { ++hide_requests; }
  void hide_others() override { ++hide_others_requests; }
  void activate() override {}

  void set_primary_display(std::optional<Bounds> b) { display_ = b; }
  // As on Wayland: window positions are not known.
  void set_knows_window_positions(bool known) { knows_positions_ = known; }
  // What the program asked of the desktop, for tests to read.
  std::vector<std::string> opened_urls;
  // What open_url answers, as a desktop without an opener would.
  std::optional<std::string> open_url_failure;
  std::vector<std::string> revealed_paths;
  int hide_requests = 0;
  int hide_others_requests = 0;

 private:
  friend class HeadlessWindow;
  std::vector<HeadlessWindow*> windows_;
  std::optional<std::string> refusal_;
  std::optional<Bounds> display_ = Bounds{{0, 0}, {1920, 1080}};
  bool knows_positions_ = true;
  std::optional<ClipboardItem> clipboard_;
  std::optional<std::string> primary_;
};

}  // namespace ui
