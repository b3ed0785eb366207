/*
 * Runs a window's frames and routes its input. A draw rebuilds the layout, hitboxes, listeners and
 * dispatch tree from the root view, going through layout, prepaint, hover resolution and paint,
 * then compares the new scene with the last to find the damage. Input handlers first draw a dirty
 * window, so that events meet current hitboxes and listeners. Mouse events go to the listeners
 * registered by the frame, while keys and actions follow the focus path through the dispatch tree.
 * Changes call refresh(), which leaves the redraw to the next frame or the next event.
 */
#include "ui/window.hpp"

#include <algorithm>
#include <atomic>

#include "base/check.hpp"
#include "ui/app.hpp"
#include "ui/gpu/window_renderer.hpp"
#include "ui/text_shaper.hpp"

namespace ui {

Window::Window(App& app, WindowId id) : app_(&app), id_(id) {}

Window::~Window() = default;  // the renderer goes before the platform window it draws on

// Only queues the id, so a listener that closes its own window returns into an object that still
// exists. The flag keeps the id from being queued twice.
void Window::close() {
  if (closing_) return;
  closing_ = true;
  app_->closing_windows_.push_back(id_);
  app_->remote_->wake();
}

void Window::refresh() {
  // Many changes between two draws ask the platform for one frame.
  if (dirty_) return;
  dirty_ = true;
  if (platform_) platform_->request_frame();
}

void Window::dispatch_action(BoxedAction action) {
  // Captures the id instead of `this`: if the window is gone when the deferred call runs, the
  // action is dropped.
  app_->defer([id = id_, action = std::move(action)](App& app) {
    if (Window* w = app.window(id)) w->dispatch_action_now(*action);
  });
}

// ---- Focus ----

void Window::focus(const FocusHandle& handle) {
  if (focused() == handle.id()) return;
  focused_ = handle.id();
  // Held weakly, so focus does not keep the handle's cell alive; focused() reports nothing once
  // the cell has expired.
  focused_cell_ = handle.cell_;
  // Keys of an unfinished chord were typed for the old focus and must not complete a binding in
  // the new one.
  clear_pending();
  refresh();
}

void Window::blur() {
  // Tests the raw id, not focused(), so that an expired focus is cleared as well.
  if (focused_ == 0) return;
  focused_ = 0;
  focused_cell_.reset();
  clear_pending();
  refresh();
}

std::optional<FocusId> Window::focused() const {
  if (focused_ == 0 || focused_cell_.expired()) return std::nullopt;
  return focused_;
}

bool Window::is_focused(FocusId id) const { return focused() == id; }

bool Window::contains_focused(FocusId id) const {
  const auto f = focused();
  if (!f) return false;
  // Answered before the tree is asked, so a focused handle contains itself even when no node in
  // this frame carries it.
  if (*f == id) return true;
  const int ancestor = dispatch_.node_of(id);
  const int node = dispatch_.node_of(*f);
  return ancestor >= 0 && node >= 0 && dispatch_.is_ancestor(ancestor, node);
}

std::vector<int> Window::focus_path() const {
  const auto f = focused();
  return dispatch_.path_to(f ? dispatch_.node_of(*f) : -1);
}

std::vector<KeyContext> Window::context_stack() const {
  std::vector<KeyContext> stack;
  for (int n : focus_path())
    if (!dispatch_.node(n).context.empty()) stack.push_back(dispatch_.node(n).context);
  return stack;
}

// ---- Frames ----

void Window::on_action(ActionTypeId type, DispatchPhase phase, ActionListener listener) {
  // Shared ownership lets a dispatch keep the listener alive while a redraw clears the tree.
  dispatch_.current().actions.push_back(
      {type, phase, std::make_shared<ActionListener>(std::move(listener))});
}

void Window::on_key_down(DispatchPhase phase, KeyDownListener listener) {
  dispatch_.current().key_down.push_back(
      {phase, std::make_shared<KeyDownListener>(std::move(listener))});
}

void Window::draw() {
  // Cleared first, so a refresh() made while drawing marks the window dirty again and gets another
  // frame.
  dirty_ = false;
  dispatch_.clear();
  rendered_views_.clear();
  layout_.clear();
  // Keeps the scene just shown for the damage comparison at the end and reuses the other one for
  // this frame.
  std::swap(last_scene_, scene_);
  scene_.clear();
  hitboxes_.clear();
  mouse_listeners_.clear();
  records_.clear();
  ids_this_frame_.clear();
  next_state_.clear();
  const Bounds viewport{{0, 0}, viewport_size()};
  // Each stack starts with a base entry, because the push functions and readers use back() without
  // checking. Pushes and pops must balance within a pass, or later elements inherit the wrong
  // offset, mask or style.
  offsets_.assign(1, Point{});
  masks_.assign(1, ContentMask{viewport});
  opacities_.assign(1, 1.0f);
  text_styles_.assign(1, base_text_style_);
  id_path_.assign(1, std::string());
  dispatch_.push();  // the window's own node: the root of every focus path
  if (root_ && render_root_ != nullptr) {
    AnyElement root = render_root_(root_);
    const LayoutId id = root.request_layout(*this, *app_);
    layout_.compute(id, viewport.size, rem_size());
    root.prepaint(*this, *app_);
    if (drag_ && drag_->render_preview != nullptr)
      defer_draw(drag_->render_preview(drag_->preview),
                 {mouse_position_.x - drag_->grab_offset.x, mouse_position_.y - drag_->grab_offset.y});
    // The top layer, which may itself defer more.
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
      AnyElement& element = deferred_[i].element;
      const Point origin = deferred_[i].origin;
      const LayoutId top = element.request_layout(*this, *app_);
      layout_.compute(top, viewport.size, rem_size(), false);
      push_element_offset(origin);
      deferred_[i].element.prepaint(*this, *app_);
      pop_element_offset();
    }
    // Needs the hitboxes of the whole frame, top layer included, and must come before paint:
    // elements that ask is_hovered() while painting would otherwise compare new ids with the
    // previous frame's.
    update_hovered();
    // Paint walks the same ids as prepaint did.
    ids_this_frame_.clear();
    root.paint(*this, *app_);
    // Painted after the root, so deferred elements lie above it.
    for (auto& d : deferred_) d.element.paint(*this, *app_);
    deferred_.clear();
  }
  dispatch_.pop();
  // The state gathered in this frame becomes current; clearing the other map drops the previous
  // frame's entries.
  state_.swap(next_state_);
  next_state_.clear();
  text_shaper().finish_frame();
  // Taken out before they run: a callback that registers another one adds it to the next frame,
  // not to this loop.
  auto callbacks = std::move(next_frame_);
  next_frame_.clear();
  for (auto& f : callbacks) f(*this, *app_);
  app_->flush_effects();
  apply_cursor_style();
  // What changed is what the next frame shows; a new size or scale changes
  // every pixel.
  const float scale = scale_factor();
  if (viewport.size != drawn_size_ || scale != drawn_scale_) {
    damage_.add_all();
    drawn_size_ = viewport.size;
    drawn_scale_ = scale;
  } else {
    // Without a change of size or scale, only the difference between the two scenes is added to
    // damage not yet presented.
    damage_.add(scene_damage(last_scene_, scene_));
  }
  // Inside a frame callback it is shown right away; a scene like the last
  // one needs no frame at all.
  if (renderer_ && !in_frame_ && !damage_.empty()) platform_->request_frame();
}

// ---- Frame passes ----

LayoutId Window::request_layout(const LayoutStyle& style, std::vector<LayoutId> children) {
  return layout_.add(style, std::move(children));
}

LayoutId Window::request_measured_layout(const LayoutStyle& style, MeasureFn measure) {
  return layout_.add_measured(style, std::move(measure));
}

Bounds Window::layout_bounds(LayoutId id) const {
  Bounds b = layout_.bounds(id);
  // The offset is the one in force now, so the result is in window coordinates only while the
  // element's own offsets are pushed.
  b.origin.x += offsets_.back().x;
  b.origin.y += offsets_.back().y;
  return b;
}

void Window::defer_draw(AnyElement element, Point origin) {
  // The origin is in window coordinates: the draw loop pushes it after the root's prepaint, when
  // the stack is back to its zero base. For the same reason the element is not clipped by the mask
  // of its parent.
  deferred_.push_back({std::move(element), origin});
}

void Window::push_element_offset(Point offset) {
  const Point top = offsets_.back();
  offsets_.push_back({top.x + offset.x, top.y + offset.y});
}

void Window::push_content_mask(Bounds b) {
  const Bounds m = masks_.back().bounds;
  const float left = std::max(m.left(), b.left()), top = std::max(m.top(), b.top());
  const float right = std::min(m.right(), b.right()), bottom = std::min(m.bottom(), b.bottom());
  // Intersects with the enclosing mask, so a child can narrow it but not widen it. For a mask
  // ending at 100 and a box starting at 150 the width would be -50; it becomes 0 and nothing
  // shows.
  masks_.push_back({{{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}}});
}

void Window::push_text_style(const TextStyleRefinement& refinement) {
  TextStyle t = text_styles_.back();
  refinement.apply(t);
  text_styles_.push_back(std::move(t));
}

namespace {
// Multiplies instead of replacing: alpha 0.8 under opacity 0.5 gives 0.4.
Hsla faded(Hsla c, float opacity) { return c.with_alpha(c.a * opacity); }
}  // namespace

void Window::paint_quad(Quad quad) {
  // Overwrites any mask set by the caller; clipping comes from the stack at the time of the call.
  quad.mask = content_mask();
  quad.background = faded(quad.background, opacity());
  quad.border_color = faded(quad.border_color, opacity());
  scene_.insert(quad);
}

void Window::paint_shadow(Shadow shadow) {
  shadow.mask = content_mask();
  shadow.color = faded(shadow.color, opacity());
  scene_.insert(shadow);
}

void Window::paint_underline(Underline underline) {
  underline.mask = content_mask();
  underline.color = faded(underline.color, opacity());
  scene_.insert(underline);
}

HitboxId Window::insert_hitbox(Bounds bounds, bool occludes) {
  hitboxes_.push_back({bounds, content_mask(), occludes, std::nullopt});
  // The id is an index into this frame's hitboxes and loses its meaning when the next draw clears
  // them. Insertion order matters too: a later hitbox counts as lying on top.
  return static_cast<HitboxId>(hitboxes_.size() - 1);
}

bool Window::is_hovered(HitboxId id) const {
  return std::find(hovered_.begin(), hovered_.end(), id) != hovered_.end();
}

// The id must come from the current frame, as it is used as an index directly.
void Window::set_cursor_style(HitboxId id, CursorStyle style) { hitboxes_[id].cursor = style; }

CursorStyle Window::cursor_style() const {
  for (HitboxId id : hovered_)
    if (id < hitboxes_.size() && hitboxes_[id].cursor) return *hitboxes_[id].cursor;
  return CursorStyle::Arrow;
}

void Window::update_hovered() {
  hovered_.clear();
  // Goes from topmost to bottommost. An occluding hitbox is itself hovered but ends the search:
  // with boxes 0, 1 and 2 under the pointer and 1 occluding, the result is {2, 1}.
  for (std::size_t i = hitboxes_.size(); i-- > 0;) {
    const Hitbox& h = hitboxes_[i];
    // The mask counts as well, so the part of a box scrolled out of its container does not react.
    if (!h.bounds.contains(mouse_position_) || !h.mask.bounds.contains(mouse_position_)) continue;
    hovered_.push_back(static_cast<HitboxId>(i));
    if (h.occludes) break;
  }
}

void Window::on_mouse_event(MouseListener listener) {
  mouse_listeners_.push_back(std::make_shared<MouseListener>(std::move(listener)));
}

void Window::push_element_id(const std::string& id) {
  // Nested ids are joined, as in "files/row", so the same id may appear under different parents.
  std::string path = id_path_.back().empty() ? id : id_path_.back() + "/" + id;
#ifndef NDEBUG
  base::check(ids_this_frame_.insert(path).second, "two elements with one id under one parent");
#endif
  id_path_.push_back(std::move(path));
}

TextShaper& Window::text_shaper() { return app_->text_shaper(); }

void Window::dispatch_mouse(const PlatformInput& input, Point position) {
  // Set before drawing, since draw() resolves hover and places the drag preview from it.
  mouse_position_ = position;
  ensure_drawn();
  // Taken after the draw, so both sides of the comparison below hold ids of the same frame unless
  // a listener redraws.
  const std::vector<HitboxId> before = hovered_;
  update_hovered();
  // Listeners stay alive for the whole dispatch even if one redraws.
  const auto listeners = mouse_listeners_;
  app_->propagate_ = true;
  for (const auto& l : listeners) {
    (*l)(input, DispatchPhase::Capture, *this, *app_);
    if (!app_->propagate_) break;
  }
  if (app_->propagate_) {
    // Bubble runs in reverse registration order, so what was painted last hears the event first.
    // Stopping in the capture phase skips this pass altogether.
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
      (**it)(input, DispatchPhase::Bubble, *this, *app_);
      if (!app_->propagate_) break;
    }
  }
  // The drag ends only after the listeners have run, so a drop target can still find its payload
  // on mouse-up.
  if (drag_ && std::holds_alternative<MouseUpEvent>(input)) {
    drag_.reset();
    refresh();
  } else if (drag_ && std::holds_alternative<MouseMoveEvent>(input)) {
    refresh();  // the preview follows the pointer
  }
  // Hover styles follow the pointer on the next frame.
  if (hovered_ != before) {
    apply_cursor_style();
    refresh();
  }
}

void Window::start_drag(const void* type, std::shared_ptr<void> payload, AnyEntity preview,
                        AnyElement (*render_preview)(const AnyEntity&), Point grab_offset) {
  drag_ = Drag{type, std::move(payload), std::move(preview), render_preview, grab_offset};
  refresh();
}

void Window::ensure_drawn() {
  // A closing window stays dirty and is not drawn again.
  if (dirty_ && !closing_) draw();
}

// ---- Platform events ----

void Window::on_input(const PlatformInput& input) {
  ++app_->dispatch_depth_;
  if (const auto* key = std::get_if<KeyDownEvent>(&input)) {
    dispatch_key_down(*key);
  } else if (std::holds_alternative<ModifiersChangedEvent>(input)) {
    app_->window_event(WindowEvent::Modifiers, *this);
  } else if (const auto* e = std::get_if<MouseDownEvent>(&input)) {
    dispatch_mouse(input, e->position);
  } else if (const auto* e = std::get_if<MouseUpEvent>(&input)) {
    dispatch_mouse(input, e->position);
  } else if (const auto* e = std::get_if<MouseMoveEvent>(&input)) {
    dispatch_mouse(input, e->position);
  } else if (const auto* e = std::get_if<ScrollWheelEvent>(&input)) {
    dispatch_mouse(input, e->position);
  } else if (const auto* e = std::get_if<FileDropEvent>(&input)) {
    dispatch_mouse(input, e->position);
  } else if (std::holds_alternative<MouseExitEvent>(input)) {
    // Off every hitbox: leave listeners see nothing hovered.
    dispatch_mouse(input, Point{-1e9f, -1e9f});
  }
  --app_->dispatch_depth_;
  // Effects are flushed after the listeners return, and windows queued by close() are dealt with
  // last.
  app_->flush_effects();
  app_->close_pending_windows();
}

void Window::on_bounds_changed() {
  refresh();
  app_->window_event(WindowEvent::Bounds, *this);
}

void Window::on_active_changed() {
  refresh();
  app_->window_event(WindowEvent::Activation, *this);
}

void Window::on_appearance_changed() {
  refresh();
  app_->window_event(WindowEvent::Appearance, *this);
}

void Window::on_close_requested() { close(); }

void Window::on_frame() {
  // A held back frame leaves the window dirty and presents nothing; a clean window still goes on
  // to present().
  if (dirty_ && frame_held_back()) return;
  // Keeps draw() from requesting another frame for damage that present() handles right below.
  in_frame_ = true;
  ensure_drawn();
  in_frame_ = false;
  present();
}

void Window::on_exposed() { exposed_ = true; }

// ---- Keys ----

void Window::dispatch_key_down(const KeyDownEvent& event) {
  ensure_drawn();
  // A box that holds the keyboard (an open menu) hears the key before the
  // bindings do: a bound chord would otherwise act behind it.
  const std::shared_ptr<KeyDownListener> grab = dispatch_.key_grab();  // alive to the end
  const bool grabbed = grab != nullptr;
  if (grabbed) {
    // The key counts as taken unless the listener sets the flag to let it pass, the opposite of
    // deliver_key_down().
    app_->propagate_ = false;
    (*grab)(event, *this, *app_);
    const bool passed = app_->propagate_;
    app_->flush_effects();
    if (!passed) {
      clear_pending();
      return;
    }
  }
  pending_.push_back(event);
  std::vector<Keystroke> typed;
  // The whole sequence typed so far is matched, not just the newest key, so multi-key chords can
  // complete.
  for (const auto& e : pending_) typed.push_back(e.keystroke);
  const auto stack = context_stack();
  const Keymap::Match m = app_->keymap().match(typed, stack);
  switch (m.kind) {
    case Keymap::Match::Kind::Complete: {
      // Emptied before the action runs, so its listeners start with no half-typed chord.
      clear_pending();
      const BoxedAction action = m.binding->action;  // the keymap may change under the listener
      // The binding ends the keys here even when nobody takes its action.
      // Passed on, they would reach the key listeners as typing: a terminal
      // view would send a Ctrl+Shift+C bound to copy as ^C.
      dispatch_action_now(*action);
      break;
    }
    case Keymap::Match::Kind::Pending:
      // Each further pending key replaces the timer and so restarts the wait. If it runs out, the
      // keys are delivered as typing.
      pending_timeout_ = app_->spawn([id = id_](AsyncApp cx) -> Async<> {
        co_await cx.timer(pending_keystroke_timeout);
        if (Window* w = cx.app().window(id)) w->replay_pending();
      });
      break;
    case Keymap::Match::Kind::None:
      // A key the grab let through is offered to the bindings but does not become typing behind
      // the box.
      if (grabbed) {
        clear_pending();
      } else if (pending_.size() > 1) {
        // The earlier keys complete nothing with this one: they were typing.
        pending_.pop_back();
        // If "g g" is bound and g, x arrive, g is delivered as typing first and x then starts over
        // alone, so x can still begin or complete a binding of its own.
        replay_pending();
        dispatch_key_down(event);
      } else {
        clear_pending();
        deliver_key_down(event);
      }
      break;
  }
}

void Window::replay_pending() {
  // Moved out first, because clear_pending() empties the member and would lose the keys.
  std::vector<KeyDownEvent> keys = std::move(pending_);
  clear_pending();
  // Typing never goes past a box that holds the keyboard.
  ensure_drawn();
  // The grab may have appeared since the keys were typed; they are then dropped.
  if (dispatch_.key_grab()) return;
  ++app_->dispatch_depth_;
  for (const auto& e : keys) deliver_key_down(e);
  --app_->dispatch_depth_;
  app_->flush_effects();
  app_->close_pending_windows();
}

void Window::clear_pending() {
  pending_.clear();
  pending_timeout_.cancel();
}

void Window::deliver_key_down(const KeyDownEvent& event) {
  ensure_drawn();
  const std::vector<int> path = focus_path();
  // Collected in full before the first call, since a listener may redraw and rebuild the tree
  // being walked. Capture goes from the window's node to the focused one, bubble goes back.
  std::vector<std::pair<DispatchPhase, std::shared_ptr<KeyDownListener>>> listeners;
  for (int n : path)
    for (const auto& l : dispatch_.node(n).key_down)
      if (l.phase == DispatchPhase::Capture) listeners.emplace_back(l.phase, l.fn);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (const auto& l : dispatch_.node(*it).key_down)
      if (l.phase == DispatchPhase::Bubble) listeners.emplace_back(l.phase, l.fn);
  // A key travels on until a listener stops it.
  app_->propagate_ = true;
  for (const auto& [phase, fn] : listeners) {
    (*fn)(event, *this, *app_);
    if (!app_->propagate_) break;
  }
  app_->flush_effects();
}

bool Window::dispatch_action_now(const Action& action) {
  ensure_drawn();
  const std::vector<int> path = focus_path();
  std::vector<std::shared_ptr<ActionListener>> listeners;
  for (int n : path)
    for (const auto& l : dispatch_.node(n).actions)
      if (l.phase == DispatchPhase::Capture && l.type == action.type_id()) listeners.push_back(l.fn);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (const auto& l : dispatch_.node(*it).actions)
      if (l.phase == DispatchPhase::Bubble && l.type == action.type_id()) listeners.push_back(l.fn);
  ++app_->dispatch_depth_;
  bool handled = false;
  bool stopped = false;
  for (const auto& fn : listeners) {
    // Reset before each call: an action ends at the first listener that runs, unless that listener
    // asks for it to go on.
    app_->propagate_ = false;
    (*fn)(action, *this, *app_);
    handled = true;
    if (!app_->propagate_) {
      stopped = true;
      break;
    }
  }
  --app_->dispatch_depth_;
  app_->flush_effects();
  // Global handlers get the action when no listener matched or each one passed it on. The result
  // is true if either side handled it.
  if (!stopped) handled |= app_->dispatch_global_action(action);
  return handled;
}

// ---- Focus handles ----

namespace {
// Starts at 1 because a focused_ of 0 means that nothing has focus.
std::atomic<FocusId> next_focus_id{1};
}

FocusHandle::FocusHandle()
    : cell_(std::make_shared<detail::FocusCell>(detail::FocusCell{next_focus_id.fetch_add(1)})) {}

bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(id()); }
bool FocusHandle::contains_focused(const Window& window) const {
  return window.contains_focused(id());
}
void FocusHandle::focus(Window& window) const { window.focus(*this); }

}  // namespace ui
