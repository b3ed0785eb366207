#pragma once
// The seam between the framework and a window system. A back end (X11,
// Wayland, headless) implements Platform and PlatformWindow; the framework
// implements PlatformWindowHandler and receives events through it, on the
// UI thread, from inside Platform::dispatch_events() or from the window
// calls themselves.
//
// The run loop polls fd() for readiness next to its own waker and timer;
// when it is readable the loop calls dispatch_events().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/input.hpp"
#include "ui/result.hpp"
#include "ui/style.hpp"

namespace ui {

enum class Backend : std::uint8_t { Auto, Wayland, X11, Headless };

enum class Appearance : std::uint8_t { Light, Dark, VibrantLight, VibrantDark };
inline bool is_dark(Appearance a) { return a == Appearance::Dark || a == Appearance::VibrantDark; }

enum class WindowBackground : std::uint8_t { Opaque, Transparent, Blurred };
enum class WindowKind : std::uint8_t { Normal, PopUp };
enum class WindowDecorations : std::uint8_t { Server, Client };

struct WindowOptions {
  static constexpr Size default_size{1024, 700};
  std::optional<Bounds> bounds;  // none: `default_size` where the back end may choose
  std::string title;
  std::string app_id;  // Wayland app-id, X11 WM_CLASS
  bool focus = true;
  bool show = true;
  WindowKind kind = WindowKind::Normal;
  bool movable = true;
  bool resizable = true;
  bool minimizable = true;
  std::optional<Size> min_size;
  WindowBackground background = WindowBackground::Opaque;
  std::optional<WindowDecorations> decorations;  // none: the platform's default
};

struct ClipboardImage {
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
};

struct ClipboardItem {
  std::vector<std::variant<std::string, ClipboardImage>> entries;

  static ClipboardItem text(std::string s) { return {{std::move(s)}}; }
  // Whether any entry is text (a picture alone gives a field nothing).
  bool has_text() const {
    for (const auto& e : entries)
      if (std::holds_alternative<std::string>(e)) return true;
    return false;
  }
  // Every text entry, joined.
  std::string joined_text() const {
    std::string out;
    for (const auto& e : entries)
      if (const auto* s = std::get_if<std::string>(&e)) out += *s;
    return out;
  }
};

// What a renderer needs to create a presentation surface on a window; the
// pointers are the window system's own handles, passed through opaquely.
struct NativeSurface {
  enum class Kind : std::uint8_t { Xcb, Wayland };
  Kind kind = Kind::Xcb;
  void* display = nullptr;     // xcb_connection_t* or wl_display*
  std::uintptr_t window = 0;  // xcb_window_t or wl_surface*
};

class PlatformWindowHandler {
 public:
  virtual void on_input(const PlatformInput& input) = 0;
  virtual void on_bounds_changed() = 0;
  virtual void on_active_changed() = 0;
  virtual void on_appearance_changed() = 0;
  // The user asked to close (window manager button); the framework decides.
  virtual void on_close_requested() = 0;
  // The compositor is ready for a frame.
  virtual void on_frame() = 0;
  // The window's pixels on screen were lost (mapped, uncovered): the frame
  // the back end asks for next shows all of them, even if nothing changed.
  virtual void on_exposed() {}

 protected:
  ~PlatformWindowHandler() = default;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual Bounds bounds() const = 0;
  virtual float scale_factor() const = 0;
  virtual bool is_active() const = 0;
  virtual Appearance appearance() const = 0;
  virtual Modifiers modifiers() const = 0;
  virtual Point mouse_position() const = 0;
  virtual bool is_fullscreen() const = 0;

  virtual void set_title(std::string_view title) = 0;
  virtual void set_background(WindowBackground background) = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void zoom() = 0;
  virtual void minimize() = 0;
  virtual void activate() = 0;
  // Ask for on_frame() once the window can draw.
  virtual void request_frame() = 0;
  // The pointer's shape over the window; the back end skips repeats.
  virtual void set_cursor_style(CursorStyle /*style*/) {}
  // None when the window has no surface to present to (headless).
  virtual std::optional<NativeSurface> native_surface() const { return std::nullopt; }
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::string_view name() const = 0;

  virtual int fd() const { return -1; }
  virtual void dispatch_events() {}

  virtual Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions& options,
                                                              PlatformWindowHandler& handler) = 0;
  virtual std::optional<Bounds> primary_display_bounds() const = 0;
  // Whether a window's bounds say where it is on the screen: Wayland tells
  // a client no position (its windows report the origin).
  virtual bool knows_window_positions() const { return true; }
  // Whether windows draw through the GPU (not headless ones), and at what
  // scale, known before any window opens.
  virtual bool presents() const { return false; }
  virtual float scale_factor() const { return 1; }

  virtual std::optional<ClipboardItem> read_clipboard() = 0;
  virtual void write_clipboard(ClipboardItem item) = 0;
  virtual std::optional<std::string> read_primary() = 0;
  virtual void write_primary(std::string text) = 0;

  // Nothing when the URL was handed to the desktop's opener, else why not.
  virtual std::optional<std::string> open_url(std::string_view url) = 0;
  virtual void reveal_path(std::string_view path) = 0;
  virtual void hide() = 0;
  virtual void hide_others() = 0;
  virtual void activate() = 0;
};

// Auto picks Wayland when WAYLAND_DISPLAY is set and not empty, else X11
// when DISPLAY is, else Headless. Wayland that cannot be loaded or reached
// falls back to X11 when DISPLAY is set. A headless platform chosen this
// way opens no windows: open_window fails with the reason.
Backend choose_backend(Backend requested);
std::unique_ptr<Platform> make_platform(Backend backend);

}  // namespace ui
