#include "ui/window.hpp"

#include <atomic>

#include "base/check.hpp"
#include "ui/app.hpp"

namespace ui {

Window::Window(App& app, WindowId id) : app_(&app), id_(id) {}

Window::~Window() = default;

void Window::close() {
  if (closing_) return;
  closing_ = true;
  app_->closing_windows_.push_back(id_);
  app_->remote_->wake();
}

void Window::refresh() {
  if (dirty_) return;
  dirty_ = true;
  if (platform_) platform_->request_frame();
}

void Window::dispatch_action(BoxedAction action) {
  app_->defer([id = id_, action = std::move(action)](App& app) {
    if (Window* w = app.window(id)) w->dispatch_action_now(*action);
  });
}

// ---- Focus ----

void Window::focus(const FocusHandle& handle) {
  if (focused() == handle.id()) return;
  focused_ = handle.id();
  focused_cell_ = handle.cell_;
  clear_pending();
  refresh();
}

void Window::blur() {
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
  dispatch_.current().actions.push_back(
      {type, phase, std::make_shared<ActionListener>(std::move(listener))});
}

void Window::on_key_down(DispatchPhase phase, KeyDownListener listener) {
  dispatch_.current().key_down.push_back(
      {phase, std::make_shared<KeyDownListener>(std::move(listener))});
}

void Window::draw() {
  dirty_ = false;
  dispatch_.clear();
  rendered_views_.clear();
  dispatch_.push();  // the window's own node: the root of every focus path
  if (root_ && render_root_ != nullptr) {
    AnyElement root = render_root_(root_);
    root.paint(*this, *app_);
  }
  dispatch_.pop();
  auto callbacks = std::move(next_frame_);
  next_frame_.clear();
  for (auto& f : callbacks) f(*this, *app_);
  app_->flush_effects();
}

void Window::ensure_drawn() {
  if (dirty_ && !closing_) draw();
}

// ---- Platform events ----

void Window::on_input(const PlatformInput& input) {
  ++app_->dispatch_depth_;
  if (const auto* key = std::get_if<KeyDownEvent>(&input)) {
    dispatch_key_down(*key);
  } else if (std::holds_alternative<ModifiersChangedEvent>(input)) {
    app_->window_event(WindowEvent::Modifiers, *this);
  }
  --app_->dispatch_depth_;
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

void Window::on_frame() { ensure_drawn(); }

// ---- Keys ----

void Window::dispatch_key_down(const KeyDownEvent& event) {
  ensure_drawn();
  pending_.push_back(event);
  std::vector<Keystroke> typed;
  for (const auto& e : pending_) typed.push_back(e.keystroke);
  const auto stack = context_stack();
  const Keymap::Match m = app_->keymap().match(typed, stack);
  switch (m.kind) {
    case Keymap::Match::Kind::Complete: {
      std::vector<KeyDownEvent> sequence = std::move(pending_);
      clear_pending();
      const BoxedAction action = m.binding->action;  // the keymap may change under the listener
      // An action nobody on the path takes leaves its keys to the view, so
      // a binding never silently swallows what a shell would have read.
      if (!dispatch_action_now(*action))
        for (const auto& e : sequence) deliver_key_down(e);
      break;
    }
    case Keymap::Match::Kind::Pending:
      pending_timeout_ = app_->spawn([id = id_](AsyncApp cx) -> Async<> {
        co_await cx.timer(pending_keystroke_timeout);
        if (Window* w = cx.app().window(id)) w->replay_pending();
      });
      break;
    case Keymap::Match::Kind::None:
      if (pending_.size() > 1) {
        // The earlier keys complete nothing with this one: they were typing.
        pending_.pop_back();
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
  std::vector<KeyDownEvent> keys = std::move(pending_);
  clear_pending();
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
  std::vector<std::pair<DispatchPhase, std::shared_ptr<KeyDownListener>>> listeners;
  for (int n : path)
    for (const auto& l : dispatch_.node(n).key_down)
      if (l.phase == DispatchPhase::Capture) listeners.emplace_back(l.phase, l.fn);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    for (const auto& l : dispatch_.node(*it).key_down)
      if (l.phase == DispatchPhase::Bubble) listeners.emplace_back(l.phase, l.fn);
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
  if (!stopped) handled |= app_->dispatch_global_action(action);
  return handled;
}

// ---- Focus handles ----

namespace {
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
