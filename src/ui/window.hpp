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

#include <functional>
#include <string>
#include <unordered_map>

#include "ui/action.hpp"
#include "ui/detail/dispatch_tree.hpp"
#include "ui/detail/frame_pacer.hpp"
#include "ui/detail/type_tag.hpp"
#include "ui/element.hpp"
#include "ui/layout.hpp"
#include "ui/damage.hpp"
#include "ui/scene.hpp"
#include "ui/style.hpp"
#include "ui/detail/unique_function.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/input.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"
#include "base/check.hpp"

namespace ui {

class App;
class TextShaper;
class WindowRenderer;
using WindowId = std::uint64_t;
using HitboxId = std::uint32_t;

// A mouse listener of the current frame: every mouse event, in both phases.
using MouseListener = std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)>;

// What a frame showed, for tests and tools: each element with an id or a
// text, in paint order.
struct ElementRecord {
  std::string id;  // the id path, "root/list/item#3"; empty for anonymous text
  Bounds bounds;
  std::string text;
  bool has_hitbox = false;
};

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
  Point mouse_position() const { return mouse_position_; }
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
  // Whether what this window shows streams: output arriving faster than it
  // can be read, where fewer frames leave more CPU to the program and the
  // reader. Said by the views that show it (the last word holds); frames are
  // then spaced further apart, and back to the usual pacing at once when a
  // view says the stream has stopped.
  void set_streaming(bool streaming) { pacer_.set_streaming(streaming); }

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
  void grab_keys(KeyDownListener listener) {
    dispatch_.grab_keys(std::make_shared<KeyDownListener>(std::move(listener)));
  }
  void mark_view(EntityId view) { rendered_views_.insert(view); }

  // Used by elements in the frame passes.
  App& app() { return *app_; }
  TextShaper& text_shaper();
  LayoutId request_layout(const LayoutStyle& style, std::vector<LayoutId> children);
  LayoutId request_measured_layout(const LayoutStyle& style, MeasureFn measure);
  // Lays out a tree requested after the frame's layout (list items, the top
  // layer); its bounds start at the origin until an element offset moves it.
  void compute_layout(LayoutId root, Size available, bool fill_width = true) {
    layout_.compute(root, available, rem_size(), fill_width);
  }
  // The top layer: painted after the whole tree, at a window position
  // (menus, drag previews). Call it in prepaint.
  void defer_draw(AnyElement element, Point origin);
  // Laid-out bounds, moved by the element offsets in force (scrolling).
  Bounds layout_bounds(LayoutId id) const;
  void push_element_offset(Point offset);
  void pop_element_offset() { offsets_.pop_back(); }
  // Clip to bounds (intersected with the mask in force).
  void push_content_mask(Bounds bounds);
  void pop_content_mask() { masks_.pop_back(); }
  ContentMask content_mask() const { return masks_.back(); }
  void push_opacity(float opacity) { opacities_.push_back(opacities_.back() * opacity); }
  void pop_opacity() { opacities_.pop_back(); }
  float opacity() const { return opacities_.back(); }
  void push_text_style(const TextStyleRefinement& refinement);
  void pop_text_style() { text_styles_.pop_back(); }
  const TextStyle& text_style() const { return text_styles_.back(); }
  void set_base_text_style(TextStyle style) { base_text_style_ = std::move(style); }

  // Paint into the frame's scene, clipped by the mask and faded by the
  // opacity in force.
  void paint_quad(Quad quad);
  void paint_shadow(Shadow shadow);
  void paint_underline(Underline underline);
  const Scene& scene() const { return scene_; }
  // What changed on screen since the last frame shown; taking it marks the
  // window as shown (tests of back ends that present nothing).
  const Damage& damage() const { return damage_; }
  Damage take_damage() {
    Damage d = std::move(damage_);
    damage_.clear();
    exposed_ = false;
    return d;
  }
  Scene& scene_for_painting() { return scene_; }

  // Hitboxes: inserted in prepaint, in paint order. The hovered ones are
  // those under the pointer, from the topmost down to the first that
  // occludes what lies beneath.
  HitboxId insert_hitbox(Bounds bounds, bool occludes);
  bool is_hovered(HitboxId id) const;
  void set_cursor_style(HitboxId id, CursorStyle style);
  // The cursor of the topmost hovered hitbox that set one.
  CursorStyle cursor_style() const;
  void on_mouse_event(MouseListener listener);

  // Element ids: a path of ids keys state kept from one frame to the next.
  void push_element_id(const std::string& id);
  void pop_element_id() { id_path_.pop_back(); }
  const std::string& element_path() const { return id_path_.back(); }
  // State of the element at the current id path, created on first use and
  // dropped after a frame that does not ask for it.
  template <class S>
  std::shared_ptr<S> element_state();
  // Drag and drop: a typed payload carried by the pointer, with a preview
  // view drawn at the pointer less the grab offset. Ends at the release.
  void start_drag(const void* type, std::shared_ptr<void> payload, AnyEntity preview,
                  AnyElement (*render_preview)(const AnyEntity&), Point grab_offset);
  bool has_active_drag() const { return drag_.has_value(); }
  const void* active_drag_type() const { return drag_ ? drag_->type : nullptr; }
  const void* active_drag_payload() const { return drag_ ? drag_->payload.get() : nullptr; }
  template <class T>
  const T* active_drag() const {
    return drag_ && drag_->type == detail::type_tag<T>() ? static_cast<const T*>(drag_->payload.get()) : nullptr;
  }

  void record_element(ElementRecord record) { records_.push_back(std::move(record)); }
  const std::vector<ElementRecord>& elements() const { return records_; }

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
  void on_exposed() override;

  void ensure_drawn();
  // Shows the last scene through the window's renderer, if it has one.
  void present();
  void apply_cursor_style();
  void dispatch_mouse(const PlatformInput& input, Point position);
  void update_hovered();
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
  // Presentation: absent on a back end without surfaces (headless).
  std::unique_ptr<WindowRenderer> renderer_;
  bool in_frame_ = false;
  bool reported_present_error_ = false;
  std::optional<CursorStyle> applied_cursor_;

  // What changed since the frame on screen, and whether the screen lost
  // its pixels; present() shows nothing while both are empty.
  Damage damage_ = Damage::all();
  bool exposed_ = true;
  // Frame pacing; a frame asked for sooner than it may be drawn is shown
  // when it may be.
  detail::FramePacer pacer_;
  // When the scheduled frame is asked for (empty: none is), and which timer
  // that is: only the latest clears it.
  std::optional<Instant> present_at_;
  std::uint64_t present_timer_ = 0;
  // The renderer's first frame pays once for what later frames reuse
  // (shaders compiled on first use, the atlas uploaded whole): its cost
  // does not space the next frame.
  bool renderer_warm_ = false;
  void present_later(Instant at);
  // True while pacing holds the next frame back; the frame is then asked
  // for when it may be shown, and the window is not built before.
  bool frame_held_back();

  // Frame state, rebuilt by draw().
  LayoutEngine layout_;
  Scene scene_;
  Scene last_scene_;  // the one before, which scene_ is compared with
  Size drawn_size_;
  float drawn_scale_ = 0;
  std::vector<Point> offsets_;
  std::vector<ContentMask> masks_;
  std::vector<float> opacities_;
  std::vector<TextStyle> text_styles_;
  TextStyle base_text_style_;
  struct Hitbox {
    Bounds bounds;
    ContentMask mask;
    bool occludes;
    std::optional<CursorStyle> cursor;
  };
  std::vector<Hitbox> hitboxes_;
  std::vector<HitboxId> hovered_;  // topmost first
  std::vector<std::shared_ptr<MouseListener>> mouse_listeners_;
  std::vector<std::string> id_path_;
  struct StateSlot {
    const void* type;
    std::shared_ptr<void> value;
  };
  std::unordered_map<std::string, StateSlot> state_, next_state_;
  std::unordered_set<std::string> ids_this_frame_;
  std::vector<ElementRecord> records_;
  struct Deferred {
    AnyElement element;
    Point origin;
  };
  std::vector<Deferred> deferred_;
  struct Drag {
    const void* type;
    std::shared_ptr<void> payload;
    AnyEntity preview;
    AnyElement (*render_preview)(const AnyEntity&);
    Point grab_offset;
  };
  std::optional<Drag> drag_;
  Point mouse_position_;
};

template <class S>
std::shared_ptr<S> Window::element_state() {
  static const char tag = 0;
  // One element may keep several kinds of state (click counts and hover, say),
  // so the key is the id path and the state's type together.
  std::string key = id_path_.back();
  key += '#';
  key += std::to_string(reinterpret_cast<std::uintptr_t>(&tag));
  if (auto it = next_state_.find(key); it != next_state_.end())
    return std::static_pointer_cast<S>(it->second.value);
  std::shared_ptr<void> value;
  if (auto it = state_.find(key); it != state_.end()) value = it->second.value;
  if (!value) value = std::make_shared<S>();
  next_state_[key] = {&tag, value};
  return std::static_pointer_cast<S>(value);
}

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
