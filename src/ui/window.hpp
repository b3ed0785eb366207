#pragma once
// A top-level window: its root view, its focus, the key sequence being typed
// in it and the dispatch tree of its last frame. Owned by the App; views
// reach it through the Window& that listeners and render receive.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ui/action.hpp"
#include "ui/detail/dispatch_tree.hpp"
#include "ui/detail/unique_function.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/input.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

namespace ui {

class App;
class AnyElement;
using WindowId = std::uint64_t;

// How long a prefix of a multi-keystroke binding waits for the next key.
inline constexpr auto pending_keystroke_timeout = std::chrono::seconds(1);

class Window final : private PlatformWindowHandler {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }
  Bounds bounds() const { return platform_->bounds(); }
  Size viewport_size() const { return platform_->bounds().size; }
  float scale_factor() const { return platform_->scale_factor(); }
  bool is_active() const { return platform_->is_active(); }
  Appearance appearance() const { return platform_->appearance(); }
  Modifiers modifiers() const { return platform_->modifiers(); }
  Point mouse_position() const { return platform_->mouse_position(); }
  bool is_fullscreen() const { return platform_->is_fullscreen(); }
  float rem_size() const { return 16; }
  const AnyEntity& root_view() const { return root_; }
  PlatformWindow& platform_window() { return *platform_; }

  void set_title(std::string_view title) { platform_->set_title(title); }
  void set_background_appearance(WindowBackground b) { platform_->set_background(b); }
  void toggle_fullscreen() { platform_->toggle_fullscreen(); }
  void zoom() { platform_->zoom(); }
  void minimize() { platform_->minimize(); }
  void activate() { platform_->activate(); }
  // Closes after the event being dispatched, never in the middle of it.
  void close();
  // Draw again on the next frame.
  void refresh();

  // Delivered along the focus path once the current event is done.
  void dispatch_action(BoxedAction action);

  void focus(const FocusHandle& handle);
  void blur();
  // The focused handle, while some copy of it is alive.
  std::optional<FocusId> focused() const;
  bool is_focused(FocusId id) const;
  bool contains_focused(FocusId id) const;

  // Keystrokes typed so far of a multi-keystroke binding.
  const std::vector<KeyDownEvent>& pending_keystrokes() const { return pending_; }
  // Key contexts on the focus path of the last frame, outermost first.
  std::vector<KeyContext> context_stack() const;

  void on_next_frame(detail::UniqueFunction<void(Window&, App&)> f) {
    next_frame_.push_back(std::move(f));
  }

  // Used by elements while they paint: each element that listens or declares
  // a context opens a node; listeners attach to the open node.
  void begin_dispatch_node() { dispatch_.push(); }
  void end_dispatch_node() { dispatch_.pop(); }
  void set_key_context(KeyContext context) { dispatch_.current().context = std::move(context); }
  void track_focus(const FocusHandle& handle) { dispatch_.current().focus = handle.id(); }
  void on_action(ActionTypeId type, DispatchPhase phase, ActionListener listener);
  void on_key_down(DispatchPhase phase, KeyDownListener listener);
  void mark_view(EntityId view) { rendered_views_.insert(view); }

  // Framework side.
  bool is_dirty() const { return dirty_; }
  bool shows(EntityId view) const { return rendered_views_.count(view) != 0; }
  void draw();
  void dispatch_key_down(const KeyDownEvent& event);
  // True when some listener took the action.
  bool dispatch_action_now(const Action& action);

 private:
  friend class App;
  Window(App& app, WindowId id);

  void on_input(const PlatformInput& input) override;
  void on_bounds_changed() override;
  void on_active_changed() override;
  void on_appearance_changed() override;
  void on_close_requested() override;
  void on_frame() override;

  void ensure_drawn();
  void deliver_key_down(const KeyDownEvent& event);
  void replay_pending();
  void clear_pending();
  std::vector<int> focus_path() const;

  App* app_;
  WindowId id_;
  std::unique_ptr<PlatformWindow> platform_;
  AnyEntity root_;
  AnyElement (*render_root_)(const AnyEntity&) = nullptr;
  detail::DispatchTree dispatch_;
  std::unordered_set<EntityId> rendered_views_;
  std::vector<detail::UniqueFunction<void(Window&, App&)>> next_frame_;
  FocusId focused_ = 0;
  std::weak_ptr<detail::FocusCell> focused_cell_;
  std::vector<KeyDownEvent> pending_;
  Task pending_timeout_;
  bool dirty_ = true;
  bool closing_ = false;
};

// A window whose root view is a T.
template <class T>
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }

  // f(T& root, Window&, Context<T>&); empty when the window is gone.
  template <class F>
  auto update(App& app, F&& f) const;
  std::optional<Entity<T>> root(App& app) const;

  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;

 private:
  WindowId id_ = 0;
};

class AnyWindowHandle {
 public:
  explicit AnyWindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }
  template <class T>
  std::optional<WindowHandle<T>> downcast(App& app) const;
  friend bool operator==(const AnyWindowHandle&, const AnyWindowHandle&) = default;

 private:
  WindowId id_;
};

}  // namespace ui
